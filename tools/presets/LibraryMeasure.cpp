// Phrases by category, the render, and the level and brightness measures.
#include "LibraryMeasure.h"

#include <cmath>
#include <complex>

namespace tarnovelle::library
{

    namespace
    {
        // Note positions, the processor's set-up and the width of a spectrum bin all use this one
        // rate, so they cannot drift apart.
        constexpr double rate = 48000.0;
        constexpr int blockSize = 256;

        struct Note
        {
            // In seconds from the start of the phrase; number is the MIDI note.
            double start, length;
            int number;
        };

        // Phrases as a player of each kind of sound plays it, 120 beats per minute.
        std::vector<Note> phraseFor (const juce::String& category)
        {
            std::vector<Note> notes;
            // Spaces the notes by step and holds each for length, so a length below step leaves a
            // gap: Bass starts a note every 0.25 s and releases it after 0.2 s.
            const auto line = [&notes] (std::initializer_list<int> numbers, double step, double length, double from = 0)
            {
                auto at = from;
                for (auto n : numbers)
                {
                    notes.push_back ({ at, length, n });
                    at += step;
                }
            };
            const auto chord = [&notes] (std::initializer_list<int> numbers, double start, double length)
            {
                for (auto n : numbers)
                    notes.push_back ({ start, length, n });
            };

            if (category == "Bass")
                line ({ 36, 36, 43, 41, 36, 39, 41, 43 }, 0.25, 0.2);
            else if (category == "Lead")
                line ({ 72, 74, 76, 79, 77, 76, 74, 72 }, 0.5, 0.45);
            else if (category == "Pad")
            {
                chord ({ 60, 64, 67, 71 }, 0.0, 3.0);
                // Starts at the very moment the first chord ends, and shares notes 60, 64 and 67
                // with it. This chord must come second in the list, so that measure() queues the
                // old note-offs before the new note-ons.
                chord ({ 57, 60, 64, 67 }, 3.0, 3.0);
            }
            else if (category == "Keys")
            {
                chord ({ 60, 64, 67 }, 0.0, 1.0);
                chord ({ 62, 65, 69 }, 1.0, 1.0);
                chord ({ 59, 62, 67 }, 2.0, 1.5);
            }
            else if (category == "Pluck")
                line ({ 60, 64, 67, 72, 76, 72, 67, 64 }, 0.25, 0.2);
            else if (category == "Brass and Strings")
            {
                chord ({ 55, 60, 64 }, 0.0, 1.5);
                chord ({ 53, 57, 62 }, 1.5, 1.5);
            }
            else if (category == "Sequence")
                for (int bar = 0; bar < 2; ++bar)
                    line ({ 48, 55, 60, 63, 48, 55, 60, 65 }, 0.125, 0.1, bar * 1.0);
            else
                chord ({ 60 }, 0.0, 3.0);
            return notes;
        }

        // The centroid of a signal's magnitude spectrum, from Hann-windowed frames of 4096.
        double spectralCentroid (const std::vector<float>& samples)
        {
            constexpr int size = 4096;
            std::vector<double> magnitudes (size / 2, 0.0);
            std::vector<std::complex<double>> frame (size);
            // Frames overlap by half. Samples after the last full frame are left out, and a signal
            // shorter than 4096 samples gives no frame at all.
            for (size_t start = 0; start + size <= samples.size(); start += size / 2)
            {
                for (int i = 0; i < size; ++i)
                {
                    const auto window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size);
                    frame[(size_t) i] = samples[start + (size_t) i] * window;
                }
                // Iterative radix-2 FFT.
                for (int i = 1, j = 0; i < size; ++i)
                {
                    // Bit-reversal order: j counts upwards with its bits mirrored, the carry
                    // running from the top bit down. For i = 1, j becomes 2048; for i = 2, it
                    // becomes 1024. Swapping only when i < j keeps a pair from being swapped back.
                    int bit = size >> 1;
                    for (; (j & bit) != 0; bit >>= 1)
                        j ^= bit;
                    j ^= bit;
                    if (i < j)
                        std::swap (frame[(size_t) i], frame[(size_t) j]);
                }
                // Each pass joins pairs of half-length transforms into one of this length, in
                // place, until a single one spans the frame. It relies on the reordering above.
                for (int length = 2; length <= size; length <<= 1)
                {
                    const auto angle = -2.0 * juce::MathConstants<double>::pi / length;
                    const std::complex<double> step (std::cos (angle), std::sin (angle));
                    for (int i = 0; i < size; i += length)
                    {
                        std::complex<double> w (1.0, 0.0);
                        for (int k = 0; k < length / 2; ++k)
                        {
                            const auto u = frame[(size_t) (i + k)];
                            const auto v = frame[(size_t) (i + k + length / 2)] * w;
                            frame[(size_t) (i + k)] = u + v;
                            frame[(size_t) (i + k + length / 2)] = u - v;
                            w *= step;
                        }
                    }
                }
                // The upper half of the spectrum mirrors the lower for real input, so half the
                // bins suffice. The sum over frames needs no averaging, as the frame count cancels
                // in the final ratio.
                for (int k = 0; k < size / 2; ++k)
                    magnitudes[(size_t) k] += std::abs (frame[(size_t) k]);
            }
            double weighted = 0, total = 0;
            // Bin k lies at k * 48000 / 4096, about 11.72 Hz apart. Bin 0 is skipped, so a
            // constant offset does not add to the total.
            for (int k = 1; k < size / 2; ++k)
            {
                weighted += magnitudes[(size_t) k] * k * rate / size;
                total += magnitudes[(size_t) k];
            }
            // Silence, or no full frame, gives 0 rather than a division by zero.
            return total > 0 ? weighted / total : 0.0;
        }
    } // namespace

    juce::MemoryBlock stateOf (const LibrarySound& sound)
    {
        TarnovelleAudioProcessor processor;
        applySound (processor.parameters, sound);
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    Measures measure (TarnovelleAudioProcessor& processor, const juce::String& category)
    {
        const auto notes = phraseFor (category);
        // The latest release, found over all notes, since the notes of a chord end together and
        // the list alone does not promise an order of endings.
        double playedUntil = 0;
        for (const auto& n : notes)
            playedUntil = std::max (playedUntil, n.start + n.length);
        const auto playedFrames = (int) std::lround (playedUntil * rate);
        // Three more seconds let the releases and effects ring out; they count for the peak and
        // the clamp, but not for the RMS or the centroid.
        const auto totalFrames = playedFrames + (int) (3.0 * rate);

        processor.setPlayConfigDetails (0, 2, rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        std::vector<float> left;
        Measures result;
        double sumSquares = 0, peak = 0;

        for (int start = 0; start < totalFrames; start += blockSize)
        {
            juce::MidiBuffer midi;
            for (const auto& n : notes)
            {
                // Positions are relative to this block, and as blocks adjoin, each event falls
                // into exactly one. A note at 0.25 s is sample 12000, which lands in the block
                // starting at 11776, at offset 224.
                const auto on = (int) std::lround (n.start * rate) - start;
                const auto off = (int) std::lround ((n.start + n.length) * rate) - start;
                if (on >= 0 && on < blockSize)
                    midi.addEvent (juce::MidiMessage::noteOn (1, n.number, (juce::uint8) 100), on);
                if (off >= 0 && off < blockSize)
                    midi.addEvent (juce::MidiMessage::noteOff (1, n.number), off);
            }
            buffer.clear();
            processor.processBlock (buffer, midi);

            for (int i = 0; i < blockSize; ++i)
                for (int channel = 0; channel < 2; ++channel)
                {
                    const auto v = (double) buffer.getSample (channel, i);
                    peak = std::max (peak, std::abs (v));
                    result.reachesClamp = result.reachesClamp || std::abs (v) >= 1.0;
                    // The phrase may end inside a block, so the limit is tested per sample.
                    if (start + i < playedFrames)
                    {
                        sumSquares += v * v;
                        if (channel == 0)
                            left.push_back ((float) v);
                    }
                }
        }
        processor.releaseResources();

        // The lower bound keeps the logarithm finite: pure silence reads -240 dB.
        const auto toDb = [] (double v) { return 20.0 * std::log10 (std::max (v, 1.0e-12)); };
        result.peakDb = toDb (peak);
        // Two channels were summed, hence twice the frames. Every category, including the
        // fallback, has notes, so the divisor is not zero.
        result.rmsDb = toDb (std::sqrt (sumSquares / (2.0 * playedFrames)));
        result.centroidHz = spectralCentroid (left);
        return result;
    }

    Measures measure (const LibrarySound& sound)
    {
        TarnovelleAudioProcessor processor;
        applySound (processor.parameters, sound);
        return measure (processor, sound.category);
    }

    double distance (const LibrarySound& a, const LibrarySound& b)
    {
        double sum = 0;
        for (size_t i = 0; i < numParameters; ++i)
        {
            const auto& info = parameterTable[i];
            // Dividing by the range lets parameters of different units weigh the same. Values 0.2
            // and 0.7 on a 0 to 1 range give 0.5; if the other 23 match, the distance is sqrt(0.25
            // / 24), about 0.10. A parameter's maximum must differ from its minimum.
            const auto d = (double) (a.values[i] - b.values[i]) / (info.maximum - info.minimum);
            sum += d * d;
        }
        return std::sqrt (sum / (double) numParameters);
    }

} // namespace tarnovelle::library
