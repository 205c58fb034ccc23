// Rendering without a device: the engine fed MIDI events at exact sample positions, block
// by block, as the plug-in's block callback feeds it, the way the offline renderer and the
// Python module both render. The same events and settings give the same samples whatever
// the block size. Plain code on the engine and JUCE's audio basics.
#pragma once

#include "engine/Parameters.h"
#include "engine/SynthEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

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

    // Prepares a new engine at the rate, renders `totalSamples` samples of 1 or 2 channels
    // with the 24 held values, the playing settings and the events (sorted by sample) and
    // hands each block to `consume` (its buffer holds `length` samples starting at `start`).
    // `consume` returns false to stop early.
    using BlockConsumer = std::function<bool (const juce::AudioBuffer<float>&, int length, juce::int64 start)>;
    void renderOffline (const std::array<float, numParameters>& heldValues, double sampleRate, int blockSize,
                        int channels, const std::vector<TimedEvent>& events, juce::int64 totalSamples,
                        const BlockConsumer& consume, const PlayingSettings& playing = {}, const Tuning& tuning = {});

} // namespace tarnovelle
