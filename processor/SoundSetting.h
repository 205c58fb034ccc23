// Setting the processor's parameters to a sound, each value reaching the host and every
// listener as a change of its own, with no gesture around it.
#pragma once

#include "sounds/FactoryLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tarnovelle
{

    // Sets the 24 parameters to values in their own units, in host order.
    void applyValues (juce::AudioProcessorValueTreeState&, const std::array<float, numParameters>& values);

    // Sets the 24 parameters to a sound of the library, as applyValues does.
    void applySound (juce::AudioProcessorValueTreeState&, const LibrarySound&);

    // A preset button's sound: every parameter to its default in host order (the base),
    // then the sound's changes in the table's order, a change equal to its default set again.
    // INIT (no changes) is 24 changes, WARM PAD 32, BASS 35, LEAD 34.
    void applyPanelSound (juce::AudioProcessorValueTreeState&, const LibrarySound&);

} // namespace tarnovelle
