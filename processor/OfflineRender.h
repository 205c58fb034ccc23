// Rendering without a device: a processor fed MIDI events at exact sample positions, block
// by block, the way the offline renderer and the Python module both render. The same
// events and settings give the same samples whatever the block size.
#pragma once

#include "processor/PluginProcessor.h"

#include <functional>
#include <optional>
#include <vector>

namespace tarnovelle
{

    struct TimedEvent
    {
        juce::int64 sample; // where it lands: the sample nearest to its time
        juce::MidiMessage message;
    };

    // The events of a Standard MIDI File (format 0 or 1), meta events left out, times in
    // seconds, sorted; or nothing, with the reason in `error`, for a file that cannot be
    // read, is not such a file or has events without a time.
    std::optional<juce::MidiMessageSequence> readMidiFile (const juce::File&, juce::String& error);

    // The sample a time in seconds lands on at the rate (times before 0 land on 0).
    juce::int64 sampleAt (double seconds, double sampleRate);

    // Gives the processor one output bus of 1 or 2 channels.
    void useOutputChannels (TarnovelleAudioProcessor&, int channels);

    // Prepares the processor at the rate and block size, renders `totalSamples` samples with
    // the events (sorted by sample) and hands each block to `consume` (its buffer holds
    // `length` samples starting at `start`). `consume` returns false to stop early.
    using BlockConsumer = std::function<bool (const juce::AudioBuffer<float>&, int length, juce::int64 start)>;
    void renderOffline (TarnovelleAudioProcessor&, double sampleRate, int blockSize,
                        const std::vector<TimedEvent>& events, juce::int64 totalSamples, const BlockConsumer& consume);

} // namespace tarnovelle
