// The VST3 soak run (Vst3Soak.cpp), started from the VST3 host program with --soak.
#pragma once

#include <juce_core/juce_core.h>

// Plays the bundle for the given minutes of audio and prints the figures; 0 when every
// sample stayed finite and within [-1, 1].
int runVst3Soak (const juce::String& bundle, double audioMinutes);
