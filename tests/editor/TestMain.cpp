// Editor tests run headless, or in real windows under a virtual display.
#include "../support/XErrors.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    ignoreXErrorsLikeAHost();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
