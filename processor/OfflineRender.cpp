// The offline block loop.
#include "processor/OfflineRender.h"

#include "sounds/FactoryLibrary.h"

#include <cmath>
#include <memory>

namespace tarnovelle
{

    // Each failure fills `error` and returns at once; on success `error` is left as it was.
    std::optional<juce::MidiMessageSequence> readMidiFile (const juce::File& file, juce::String& error)
    {
        const auto name = file.getFullPathName();
        if (! file.existsAsFile())
        {
            error = "cannot read " + name + ": no such file";
            return std::nullopt;
        }

        juce::FileInputStream in (file);
        if (! in.openedOk())
        {
            error = "cannot read " + name + ": " + in.getStatus().getErrorMessage();
            return std::nullopt;
        }

        juce::MidiFile midi;
        int format = 0;
        // The `true` has the reader pair note-ons with note-offs, adding missing ones. Format 2
        // holds independent sequences, which do not share one time line.
        if (! midi.readFrom (in, true, &format) || format > 1)
        {
            error = name + " is not a Standard MIDI File of format 0 or 1";
            return std::nullopt;
        }

        // A time division of zero (ticks per quarter note, or SMPTE frames or subframes)
        // gives no times at all.
        const int division = midi.getTimeFormat();
        // A negative division is SMPTE: the high byte holds minus the frames per second, the low
        // byte the ticks per frame. For 0xE728, read as -6360, the shift gives -25 and the mask
        // 40, so 1000 ticks a second.
        if (division == 0 || (division < 0 && ((-(division >> 8)) <= 0 || (division & 0xff) == 0)))
        {
            error = name + " has a time division of 0 in its header: its events have no times";
            return std::nullopt;
        }

        // This must come before the loop drops the meta events, since the conversion reads the
        // tempo changes among them.
        midi.convertTimestampTicksToSeconds();

        juce::MidiMessageSequence events;
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (const auto* e : *midi.getTrack (t))
            {
                if (! std::isfinite (e->message.getTimeStamp()))
                {
                    error = name + " has an event whose time is not a finite number of seconds";
                    return std::nullopt;
                }
                if (! e->message.isMetaEvent())
                    events.addEvent (e->message);
            }

        events.sort();
        return events;
    }

    juce::int64 sampleAt (double seconds, double sampleRate)
    {
        // Halves round away from zero: 0.5 s at 11025 Hz is 5512.5, which lands on 5513.
        return (juce::int64) std::llround (std::max (0.0, seconds) * sampleRate);
    }

    void renderOffline (const std::array<float, numParameters>& heldValues, double sampleRate, int blockSize,
                        int channels, const std::vector<TimedEvent>& events, juce::int64 totalSamples,
                        const BlockConsumer& consume, const PlayingSettings& playing, const Tuning& tuning)
    {
        // Large: kept off the caller's stack.
        auto engine = std::make_unique<SynthEngine>();
        engine->prepare (sampleRate);
        engine->playing = playing;
        engine->tuning = tuning;
        engine->programs = &librarySnapshots();
        auto snapshot = snapshotOf (heldValues);

        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        size_t next = 0;

        for (juce::int64 start = 0; start < totalSamples; start += blockSize)
        {
            const int length = (int) std::min<juce::int64> (blockSize, totalSamples - start);
            buffer.setSize (channels, length, false, false, true);
            midi.clear();
            for (; next < events.size() && events[next].sample < start + length; ++next)
                midi.addEvent (events[next].message, (int) (events[next].sample - start));

            {
                // As the plug-in's block callback: denormals flushed, the channels cleared.
                juce::ScopedNoDenormals noDenormals;
                buffer.clear();
                engine->renderBlock (buffer, midi, snapshot);
            }
            // A program change goes on sounding as the parameters would then hold it.
            if (engine->programChosen >= 0)
                snapshot = librarySnapshots()[(size_t) engine->programChosen];

            if (! consume (buffer, length, start))
                break;
        }
    }

} // namespace tarnovelle
