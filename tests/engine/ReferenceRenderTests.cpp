// Reference renders: whole phrases through the engine's block callback at several rates,
// block sizes and sounds, each reduced to a digest of its output bits and compared with the
// digests recorded in tests/data/render-digests.tsv. Any change to a single output bit,
// however it comes about (a reordered operation, a skipped call, a block split differently),
// fails here and names the render. With TARNOVELLE_RECORD_DIGESTS set (the build target
// tarnovelle-record-digests), the test writes the digests it computed into the table
// instead, for a change of sound that is meant: the table's diff is the review.
#include "EngineTestHelpers.h"
#include "../support/TsvRows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <string>

using tarnovelle::ParameterSnapshot;
using tarnovelle::SynthEngine;

namespace
{
    // Sounds that reach every path of the voice and the output stage between them.
    ParameterSnapshot sound (const std::string& name)
    {
        auto s = enginetest::defaultSnapshot();
        if (name == "default")
            return s;

        if (name == "bright") // saws and square, resonance, full drive, short delay fed back hard
        {
            s.wave1 = 2, s.wave2 = 1, s.detune = -7.03f, s.mix = 0.5f;
            s.cutoff = 900.0f, s.res = 0.95f, s.filterenv = 1.0f, s.drive = 1.0f;
            s.attack = 0.001f, s.decay = 0.2f, s.sustain = 0.4f, s.release = 0.05f;
            s.lforate = 15.0f, s.lfofilter = 1.0f, s.chorus = 1.0f;
            s.delay = 0.8f, s.delaytime = 0.08f, s.feedback = 0.8f, s.master = 1.0f;
        }
        else if (name == "sines") // both oscillators as sines, noise and sub, slow envelope
        {
            s.wave1 = 0, s.wave2 = 0, s.detune = 12.0f, s.noise = 0.6f, s.sub = 1.0f;
            s.cutoff = 18000.0f, s.res = 0.0f, s.filterenv = -0.5f, s.drive = 0.0f;
            s.attack = 0.3f, s.decay = 5.0f, s.sustain = 0.0f, s.release = 1.2f;
            s.lforate = 0.05f, s.lfopitch = 2.0f, s.lfofilter = 0.3f, s.chorus = 0.5f;
            s.delay = 0.3f, s.delaytime = 0.9f, s.feedback = 0.5f, s.master = 0.8f;
        }
        else if (name == "pluck") // triangle and pulse, closed filter opened by a fast envelope
        {
            s.wave1 = 3, s.wave2 = 4, s.detune = 0.0f, s.osc1 = 1.0f, s.osc2 = 1.0f, s.mix = 0.7f;
            s.cutoff = 40.0f, s.res = 0.6f, s.filterenv = 1.0f, s.drive = 0.5f;
            s.attack = 0.001f, s.decay = 0.005f, s.sustain = 0.0f, s.release = 0.005f;
            s.lforate = 6.0f, s.lfopitch = 0.2f, s.chorus = 0.0f, s.delay = 0.0f, s.feedback = 0.0f;
        }
        else if (name == "edge-low") // each control at the end that strains the voice most
        {
            s.wave1 = 4, s.wave2 = 3, s.detune = -12.0f, s.osc1 = 1.0f, s.osc2 = 1.0f, s.mix = 0.5f;
            s.noise = 1.0f, s.sub = 1.0f, s.cutoff = 40.0f, s.res = 0.95f, s.filterenv = -1.0f, s.drive = 1.0f;
            s.attack = 0.001f, s.decay = 0.005f, s.sustain = 1.0f, s.release = 0.005f;
            s.lforate = 15.0f, s.lfopitch = 2.0f, s.lfofilter = 1.0f, s.chorus = 1.0f;
            s.delay = 0.8f, s.delaytime = 0.08f, s.feedback = 0.8f, s.master = 1.0f;
        }
        else if (name == "edge-high") // the other end of each: open filter, slow times, no modulation
        {
            s.wave1 = 2, s.wave2 = 0, s.detune = 12.0f, s.osc1 = 1.0f, s.osc2 = 1.0f, s.mix = 1.0f;
            s.noise = 0.0f, s.sub = 0.0f, s.cutoff = 18000.0f, s.res = 0.0f, s.filterenv = 1.0f, s.drive = 0.0f;
            s.attack = 5.0f, s.decay = 5.0f, s.sustain = 0.0f, s.release = 8.0f;
            s.lforate = 0.05f, s.lfopitch = 0.0f, s.lfofilter = 0.0f, s.chorus = 0.0f;
            s.delay = 0.0f, s.delaytime = 0.9f, s.feedback = 0.0f, s.master = 1.0f;
        }
        else if (name == "echo") // short echoes fed back lightly: the tail dies out to nothing
        {
            s.delay = 0.8f, s.delaytime = 0.08f, s.feedback = 0.1f;
        }
        else
        {
            ADD_FAILURE() << "no sound named " << name;
        }
        return s;
    }

    // MIDI events at sample positions of the whole render.
    struct TimedMessage
    {
        int position;
        juce::MidiMessage message;
    };

    // A phrase in seconds, so that it means the same at every rate.
    std::vector<TimedMessage> phrase (const std::string& name, double rate)
    {
        std::vector<TimedMessage> events;
        auto at = [rate] (double seconds) { return (int) (seconds * rate); };
        auto add = [&] (double seconds, const juce::MidiMessage& m) { events.push_back ({ at (seconds), m }); };

        if (name == "stress") // ten notes for eight voices, wheels, controllers, a tail
        {
            for (int i = 0; i < 10; ++i)
                add (0.02 * i, juce::MidiMessage::noteOn (1 + i % 3, 40 + 7 * i, (juce::uint8) 100));
            add (0.05, juce::MidiMessage::pitchWheel (1, 0));
            add (0.15, juce::MidiMessage::controllerEvent (1, 1, 127));
            add (0.25, juce::MidiMessage::pitchWheel (2, 16383));
            add (0.30, juce::MidiMessage::noteOff (1, 47));
            add (0.30, juce::MidiMessage::noteOn (1, 47, (juce::uint8) 90)); // same sample: restarts
            add (0.35, juce::MidiMessage::noteOn (3, 60, (juce::uint8) 1));
            add (0.35, juce::MidiMessage::noteOff (3, 60));
            add (0.40, juce::MidiMessage::controllerEvent (1, 64, 127)); // not acted on
            add (0.45, juce::MidiMessage::controllerEvent (1, 123, 0));
            add (0.50, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 64));
            add (0.55, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 64)); // same note twice
            add (0.60, juce::MidiMessage::controllerEvent (1, 1, 20));
            add (0.60, juce::MidiMessage::pitchWheel (1, 8192));
            add (0.70, juce::MidiMessage::controllerEvent (1, 120, 0));
            add (0.75, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127));
            add (0.90, juce::MidiMessage::noteOff (1, 36));
        }
        else if (name == "silence-then-note") // a tail dying out, a long silence, then one note
        {
            add (0.0, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100));
            add (0.1, juce::MidiMessage::noteOff (1, 57));
            add (6.5, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
            add (6.7, juce::MidiMessage::noteOff (1, 64));
        }
        else
        {
            ADD_FAILURE() << "no phrase named " << name;
        }
        return events;
    }

    // 64-bit FNV-1a over the bytes of each sample's bits, left then right.
    struct Digest
    {
        std::uint64_t value = 14695981039346656037ull;

        void add (float sample)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &sample, sizeof bits);
            for (int i = 0; i < 4; ++i)
            {
                value ^= (bits >> (8 * i)) & 0xffu;
                value *= 1099511628211ull;
            }
        }

        std::string hex() const
        {
            char text[17];
            std::snprintf (text, sizeof text, "%016llx", (unsigned long long) value);
            return text;
        }
    };

    // Renders the phrase in blocks of the given size, each block's events placed at their
    // offsets, with denormals flushed as the processor's callback flushes them or kept.
    std::string renderDigest (double rate, int blockSize, const std::string& soundName, const std::string& phraseName,
                              double seconds, bool flushDenormals)
    {
        std::unique_ptr<juce::ScopedNoDenormals> noDenormals;
        if (flushDenormals)
            noDenormals = std::make_unique<juce::ScopedNoDenormals>();

        SynthEngine engine;
        engine.prepare (rate);
        const auto snapshot = sound (soundName);
        const auto events = phrase (phraseName, rate);
        const int length = (int) (seconds * rate);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        Digest digest;
        for (int start = 0; start < length; start += blockSize)
        {
            const int n = std::min (blockSize, length - start);
            midi.clear();
            for (const auto& e : events)
                if (e.position >= start && e.position < start + n)
                    midi.addEvent (e.message, e.position - start);

            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            engine.renderBlock (buffer, midi, snapshot);
            for (int i = 0; i < n; ++i)
            {
                digest.add (buffer.getSample (0, i));
                digest.add (buffer.getSample (1, i));
            }
        }
        return digest.hex();
    }
} // namespace

namespace
{
    // Rewrites the table's digest column with the given digests, row by row, and leaves
    // its comments and everything else as they are.
    void recordDigests (const std::string& path, const std::vector<std::string>& digests)
    {
        std::ifstream in (path);
        std::ostringstream out;
        size_t row = 0;
        for (std::string line; std::getline (in, line);)
        {
            if (! line.empty() && line[0] != '#')
            {
                ASSERT_LT (row, digests.size());
                line = line.substr (0, line.rfind ('\t') + 1) + digests[row++];
            }
            out << line << '\n';
        }
        ASSERT_EQ (row, digests.size());
        std::ofstream (path, std::ios::trunc) << out.str();
    }
} // namespace

TEST (ReferenceRenders, EveryRenderKeepsItsRecordedBits)
{
    const std::string table = TARNOVELLE_TEST_DATA_DIR "/render-digests.tsv";
    const auto rows = testsupport::readTsvRows (table, 7);
    ASSERT_FALSE (rows.empty());
    const bool record = std::getenv ("TARNOVELLE_RECORD_DIGESTS") != nullptr;
    std::vector<std::string> digests;

    // TARNOVELLE_REFERENCE_RATE keeps the renders at one rate (for slow runs, under emulation).
    const char* onlyRate = std::getenv ("TARNOVELLE_REFERENCE_RATE");

    for (const auto& row : rows)
    {
        if (record)
        {
            digests.push_back (renderDigest (std::stod (row[0]), std::stoi (row[1]), row[2], row[3], std::stod (row[4]),
                                             row[5] == "flush"));
            continue;
        }
        if (onlyRate != nullptr && row[0] != onlyRate)
            continue;
        const double rate = std::stod (row[0]);
        const int blockSize = std::stoi (row[1]);
        const double seconds = std::stod (row[4]);
        const bool flush = row[5] == "flush";
        const auto actual = renderDigest (rate, blockSize, row[2], row[3], seconds, flush);
        EXPECT_EQ (actual, row[6]) << "the render " << row[0] << '\t' << row[1] << '\t' << row[2] << '\t' << row[3]
                                   << '\t' << row[4] << '\t' << row[5] << '\t' << actual;
    }
    if (record)
        recordDigests (table, digests);
}
