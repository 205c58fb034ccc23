// Fuzz target: a stream of blocks with any MIDI bytes at any positions, any block sizes,
// any parameter values in range and any sample rate from 1 Hz to 384 kHz. The output
// stays finite and within [-1, 1], and the block callback allocates nothing (the one
// exception is the framework copying a MIDI message longer than eight bytes out of the
// buffer while it updates the on-screen keyboard).
#include "FuzzSupport.h"
#include "../support/AllocationCounter.h"

#include <algorithm>
#include <array>
#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    fuzz::initialiseJuceOnce();
    fuzz::ByteReader in (data, size);

    TarnovelleAudioProcessor processor;
    const double sampleRate = 1.0 + (double) (in.u32() % 384000u);
    const int channels = 1 + in.byte() % 3;

    for (auto* param : processor.getParameters())
        param->setValueNotifyingHost ((float) in.byte() / 255.0f);

    processor.prepareToPlay (sampleRate, 1024);

    juce::AudioBuffer<float> buffer (channels, 1024);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16);

    const int numBlocks = 1 + in.byte() % 8;
    for (int b = 0; b < numBlocks; ++b)
    {
        const int numSamples = (int) (in.u16() % 1025u);
        buffer.setSize (channels, numSamples, false, false, true);

        midi.clear();
        bool hasLongMessage = false;
        const int numEvents = in.byte() % 16;
        for (int e = 0; e < numEvents; ++e)
        {
            const int position = (int) (std::int16_t) in.u16();
            std::array<std::uint8_t, 32> bytes {};
            const size_t length = 1 + in.byte() % bytes.size();
            std::generate_n (bytes.begin(), length, [&in] { return in.byte(); });
            midi.addEvent (bytes.data(), (int) length, position);
        }
        for (const auto meta : midi)
            hasLongMessage |= meta.numBytes > 8;

        // Parameter moves between blocks, as the message thread makes them.
        if (in.byte() % 4 == 0)
        {
            auto* param = processor.getParameters()[in.byte() % 24];
            param->setValueNotifyingHost ((float) in.byte() / 255.0f);
        }

        allocations::start();
        processor.processBlock (buffer, midi);
        const long allocated = allocations::stop();
        FUZZ_CHECK (hasLongMessage || allocated == 0, "%ld allocations in the block callback", allocated);

        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < numSamples; ++n)
            {
                const float v = buffer.getSample (c, n);
                FUZZ_CHECK (std::isfinite (v) && v >= -1.0f && v <= 1.0f, "sample %d of channel %d is %f", n, c,
                            (double) v);
            }

        if (in.empty())
            break;
    }
    return 0;
}
