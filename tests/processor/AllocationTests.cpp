// The audio thread must never allocate: counts every operator new made while a block
// is being processed.
#include "TestHelpers.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    std::atomic<bool> counting { false };
    std::atomic<long> allocations { 0 };

    void* countedAllocate (std::size_t size)
    {
        if (counting.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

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

        allocations = 0;
        counting = true;
        p.processBlock (buffer, midi);
        counting = false;
        total += allocations.load();
    }
    EXPECT_EQ (total, 0);
}
