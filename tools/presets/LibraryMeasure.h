// The factory library's sounds played and measured: each on a phrase that suits its
// category, through the processor as a host plays it (48 kHz, 256-sample blocks).
#pragma once

#include "processor/SoundSetting.h"
#include "processor/PluginProcessor.h"

namespace tarnovelle::library
{

    struct Measures
    {
        double peakDb = 0;         // the largest sample of either channel, dBFS
        double rmsDb = 0;          // both channels while the phrase plays (first note to last release)
        double centroidHz = 0;     // the spectral centroid of the left channel while it plays
        bool reachesClamp = false; // a sample at the output's limit of 1
    };

    // The sound's state block, as "Save current state..." writes it.
    juce::MemoryBlock stateOf (const LibrarySound&);

    // Plays the sound's phrase on a processor that holds it.
    Measures measure (TarnovelleAudioProcessor&, const juce::String& category);

    // Plays a sound's phrase on a fresh processor set to it.
    Measures measure (const LibrarySound&);

    // How far apart two sounds are: the root mean square of the differences of their 24
    // values, each over its parameter's range (0 the same sound, 1 as far as can be).
    double distance (const LibrarySound&, const LibrarySound&);

} // namespace tarnovelle::library
