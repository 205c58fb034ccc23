// The audio thread must never allocate: counts every operator new made while a block
// is being processed.
#include "TestHelpers.h"
#include "../support/AllocationCounter.h"

using namespace testhelpers;

TEST (AudioThread, ProcessBlockNeverAllocates)
{
    TarnovelleAudioProcessor p;
    setParameter (p, "lfopitch", 1.0f);
    setParameter (p, "lfofilter", 0.5f);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    long total = 0;
    for (int block = 0; block < 200; ++block)
    {
        midi.clear();
        // Notes from MIDI and from the on-screen keyboard, wheels and controllers.
        midi.addEvent (noteOn (36 + block % 60), block % 256);
        midi.addEvent (noteOff (36 + (block + 50) % 60), (block * 7) % 256);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 97) % 16384), 100);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 200);
        if (block % 50 == 49)
            midi.addEvent (juce::MidiMessage::allNotesOff (3), 250);
        if (block % 3 == 0)
            p.keyboardState.noteOn (1, 60 + block % 12, 0.7f);
        else
            p.keyboardState.noteOff (1, 60 + (block - 1) % 12, 0.0f);

        allocations::start();
        p.processBlock (buffer, midi);
        total += allocations::stop();
    }
    EXPECT_EQ (total, 0);
}
