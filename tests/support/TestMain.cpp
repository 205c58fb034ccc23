// The test programs' main: JUCE's message manager and GUI statics (the processor and the
// editor need them, with or without a window), and an X error handler like a host's for
// the tests that open real windows under a virtual display; a settings folder of its own.
#include "PrivateConfigFolder.h"
#include "XErrors.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    ignoreXErrorsLikeAHost();
    PrivateConfigFolder configFolder;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
