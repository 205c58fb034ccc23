// The playing settings, measured from the sound: velocity's level, the sustain pedal, mono
// and legato, glide and the bend's range. (With every default the reference renders hold
// the engine to the bits it always made.)
#include "EngineTestHelpers.h"
#include "../support/Spectrum.h"

#include <cmath>

using namespace tarnovelle;
using juce::MidiMessage;

namespace
{
    constexpr double rate = 48000.0;

    int at (double seconds) { return (int) std::lround (seconds * rate); }

    struct Event
    {
        double seconds;
        MidiMessage message;
    };

    // The voices' sum of a sine patch over `seconds`, each event handled before its sample.
    std::vector<float> play (SynthEngine& engine, std::vector<Event> events, double seconds,
                             ParameterSnapshot snapshot = enginetest::pureSineSnapshot())
    {
        const auto params = engine.makeVoiceRenderParams (snapshot);
        std::vector<float> out ((size_t) at (seconds));
        int done = 0;
        for (const auto& e : events)
        {
            const int until = std::min (at (e.seconds), (int) out.size());
            engine.renderVoices (out.data() + done, until - done, params);
            done = until;
            engine.handleMidiMessage (e.message);
        }
        engine.renderVoices (out.data() + done, (int) out.size() - done, params);
        return out;
    }

    SynthEngine engineWith (const PlayingSettings& playing)
    {
        SynthEngine engine;
        engine.prepare (rate);
        engine.playing = playing;
        return engine;
    }

    std::vector<float> slice (const std::vector<float>& x, double from, double to)
    {
        return { x.begin() + at (from), x.begin() + std::min ((int) x.size(), at (to)) };
    }

    double rms (const std::vector<float>& x)
    {
        double sum = 0.0;
        for (auto v : x)
            sum += (double) v * v;
        return std::sqrt (sum / (double) std::max<size_t> (x.size(), 1));
    }

    double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

    double pitchIn (const std::vector<float>& x, double from, double to)
    {
        return enginetest::measureFrequency (slice (x, from, to), rate);
    }

    MidiMessage on (int note, int velocity = 100) { return MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
    MidiMessage off (int note) { return MidiMessage::noteOff (1, note); }
    MidiMessage pedal (bool down) { return MidiMessage::controllerEvent (1, 64, down ? 127 : 0); }
} // namespace

TEST (Velocity, LevelFollowsTheDocumentedCurve)
{
    // 1 - amount + amount * (v / 127)^2, measured on the steady sine.
    for (float amount : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (amount);
        PlayingSettings playing;
        playing.velocityToLevel = amount;
        auto loud = engineWith (playing), soft = engineWith (playing);
        const auto a = play (loud, { { 0.0, on (69, 127) } }, 0.5);
        const auto b = play (soft, { { 0.0, on (69, 32) } }, 0.5);
        const double expected = 1.0 - amount + amount * std::pow (32.0 / 127.0, 2.0);
        EXPECT_NEAR (decibels (rms (slice (b, 0.2, 0.5)) / rms (slice (a, 0.2, 0.5))), decibels (expected), 0.1);
    }

    // Amount 0, the default: velocity changes no sample.
    auto loud = engineWith ({}), soft = engineWith ({});
    EXPECT_EQ (play (loud, { { 0.0, on (69, 127) } }, 0.2), play (soft, { { 0.0, on (69, 1) } }, 0.2));
}

TEST (Velocity, SofterKeysCloseTheFilterEnvelope)
{
    auto snapshot = enginetest::pureSineSnapshot();
    snapshot.wave1 = 2; // a saw, whose brightness the filter shapes
    snapshot.cutoff = 200.0f;
    snapshot.filterenv = 1.0f;
    PlayingSettings playing;
    playing.velocityToFilter = 1.0f;
    auto loud = engineWith (playing), soft = engineWith (playing);
    const auto a = play (loud, { { 0.0, on (45, 127) } }, 0.3, snapshot);
    const auto b = play (soft, { { 0.0, on (45, 20) } }, 0.3, snapshot);
    // The same oscillator through a filter opened less: its highs (the sample-to-sample
    // differences) weaker by more than 10 dB.
    const auto highs = [] (const std::vector<float>& x)
    {
        std::vector<float> d;
        for (size_t n = 1; n < x.size(); ++n)
            d.push_back (x[n] - x[n - 1]);
        return rms (d);
    };
    EXPECT_LT (decibels (highs (slice (b, 0.1, 0.3)) / highs (slice (a, 0.1, 0.3))), -10.0);
}

TEST (SustainPedal, HoldsReleasedNotesUntilItComesUp)
{
    auto snapshot = enginetest::pureSineSnapshot();
    snapshot.release = 0.02f;
    PlayingSettings playing;
    playing.sustainPedal = true;
    auto engine = engineWith (playing);
    const auto x = play (engine, { { 0.0, pedal (true) }, { 0.0, on (69) }, { 0.2, off (69) }, { 0.6, pedal (false) } },
                         1.0, snapshot);
    const double held = rms (slice (x, 0.1, 0.2));
    EXPECT_NEAR (decibels (rms (slice (x, 0.4, 0.6)) / held), 0.0, 0.1); // still sounding at full level
    EXPECT_LT (rms (slice (x, 0.75, 1.0)), held * 1e-3);                 // ended after the pedal came up

    // With the pedal setting off (the default), controller 64 does nothing: the note ends at 0.2 s.
    auto plain = engineWith ({});
    const auto y = play (plain, { { 0.0, pedal (true) }, { 0.0, on (69) }, { 0.2, off (69) } }, 0.6, snapshot);
    EXPECT_LT (rms (slice (y, 0.35, 0.6)), held * 1e-3);

    // Controller 123 releases a held note under the pedal.
    auto cleared = engineWith (playing);
    const auto z = play (
        cleared, { { 0.0, pedal (true) }, { 0.0, on (69) }, { 0.1, off (69) }, { 0.2, MidiMessage::allNotesOff (1) } },
        0.6, snapshot);
    EXPECT_LT (rms (slice (z, 0.35, 0.6)), held * 1e-3);
}

TEST (VoiceMode, MonoPlaysOneVoiceAndReturnsToTheHeldKey)
{
    PlayingSettings playing;
    playing.voiceMode = PlayingSettings::VoiceMode::mono;
    auto engine = engineWith (playing);
    const auto x = play (engine, { { 0.0, on (57) }, { 0.3, on (69) } }, 0.6);
    int active = 0;
    for (const auto& v : engine.voices)
        active += v.active ? 1 : 0;
    EXPECT_EQ (active, 1);
    EXPECT_NEAR (pitchIn (x, 0.1, 0.3), 220.0, 0.5);
    EXPECT_NEAR (pitchIn (x, 0.4, 0.6), 440.0, 0.5);

    // Letting go of the newest key goes back to the one still held.
    const auto y = play (engine, { { 0.0, off (69) } }, 0.3);
    EXPECT_NEAR (pitchIn (y, 0.1, 0.3), 220.0, 0.5);
}

TEST (VoiceMode, LegatoMovesThePitchWithoutANewAttack)
{
    auto snapshot = enginetest::pureSineSnapshot();
    snapshot.attack = 0.1f;
    for (auto mode : { PlayingSettings::VoiceMode::legato, PlayingSettings::VoiceMode::mono })
    {
        SCOPED_TRACE ((int) mode);
        PlayingSettings playing;
        playing.voiceMode = mode;
        auto engine = engineWith (playing);
        const auto x = play (engine, { { 0.0, on (57) }, { 0.3, on (69) } }, 0.5, snapshot);
        // The level just after the second key against the level before it.
        const double change = decibels (rms (slice (x, 0.301, 0.311)) / rms (slice (x, 0.28, 0.3)));
        if (mode == PlayingSettings::VoiceMode::legato)
            EXPECT_NEAR (change, 0.0, 0.5);
        else
            EXPECT_LT (change, -20.0); // mono starts the attack again
    }
}

TEST (Glide, ReachesTheNoteInTheGlideTime)
{
    PlayingSettings playing;
    playing.voiceMode = PlayingSettings::VoiceMode::mono;
    playing.glideSeconds = 0.2f;
    auto engine = engineWith (playing);
    const auto x = play (engine, { { 0.0, on (57) }, { 0.3, off (57) }, { 0.3, on (69) } }, 0.8);
    EXPECT_NEAR (pitchIn (x, 0.1, 0.3), 220.0, 0.5);                // A3
    EXPECT_NEAR (pitchIn (x, 0.395, 0.405), 311.13, 311.13 * 0.02); // halfway in semitones
    EXPECT_LT (pitchIn (x, 0.46, 0.48), 440.0 * 0.97);              // not there yet
    EXPECT_NEAR (pitchIn (x, 0.51, 0.8), 440.0, 0.5);               // A4 from 0.2 s on
}

TEST (BendRange, TwelveSemitonesBendAnOctave)
{
    PlayingSettings playing;
    playing.bendUp = 12.0f;
    playing.bendDown = 12.0f;
    auto engine = engineWith (playing);
    const auto up = play (engine, { { 0.0, MidiMessage::pitchWheel (1, 16383) }, { 0.0, on (69) } }, 0.3);
    EXPECT_NEAR (pitchIn (up, 0.1, 0.3), 440.0 * std::pow (2.0, 12.0 * 8191.0 / 8192.0 / 12.0), 1.0);
    const auto down = play (engine, { { 0.0, MidiMessage::pitchWheel (1, 0) } }, 0.3);
    EXPECT_NEAR (pitchIn (down, 0.1, 0.3), 220.0, 0.5);
}

TEST (ProgramChange, SwitchesToTheLibrarysSoundAtTheEventsSample)
{
    // Two sounds for programs 0 and 1, as a driver gives the library's.
    auto bright = enginetest::pureSineSnapshot();
    bright.wave1 = 2;
    const std::vector<ParameterSnapshot> programs { enginetest::pureSineSnapshot(), bright };
    const int block = 4096, at = 1000;
    const auto render = [&] (bool programChange, bool splitByHand)
    {
        SynthEngine engine;
        engine.prepare (rate);
        engine.playing.programChange = programChange;
        engine.programs = &programs;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (on (57), 0);
        if (! splitByHand)
        {
            midi.addEvent (MidiMessage::programChange (1, 1), at);
            engine.renderBlock (buffer, midi, programs[0]);
            return std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        // The same block cut at the event's sample, the sound switched there.
        float* const channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        juce::AudioBuffer<float> first (channels, 2, 0, at), second (channels, 2, at, block - at);
        engine.renderBlock (first, midi, programs[0]);
        engine.renderBlock (second, {}, programs[1]);
        return std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    };
    const auto switched = render (true, false);
    EXPECT_EQ (switched, render (false, true));
    EXPECT_NE (switched, render (false, false)); // off (the default), the program change does nothing
    auto plain = render (false, false);
    EXPECT_TRUE (std::equal (plain.begin(), plain.begin() + at, switched.begin()));
}

namespace
{
    // The level of one frequency in a signal (a single-bin DFT), for the notes of a chord.
    double levelAt (const std::vector<float>& x, double frequency)
    {
        double re = 0.0, im = 0.0;
        for (size_t n = 0; n < x.size(); ++n)
        {
            const double phase = 2.0 * 3.141592653589793 * frequency * (double) n / rate;
            re += x[n] * std::cos (phase);
            im += x[n] * std::sin (phase);
        }
        return 2.0 * std::sqrt (re * re + im * im) / (double) x.size();
    }
} // namespace

TEST (Mpe, AMemberChannelsBendMovesItsNoteAlone)
{
    PlayingSettings playing;
    playing.mpe = true;
    auto engine = engineWith (playing);
    // A3 on channel 2 and A5 on channel 3; channel 2 bends +12 of its 48 semitones.
    const auto x = play (engine,
                         { { 0.0, MidiMessage::noteOn (2, 57, (juce::uint8) 100) },
                           { 0.0, MidiMessage::noteOn (3, 81, (juce::uint8) 100) },
                           { 0.2, MidiMessage::pitchWheel (2, 8192 + 2048) } },
                         0.5);
    const auto before = slice (x, 0.1, 0.2), after = slice (x, 0.3, 0.5);
    EXPECT_GT (levelAt (before, 220.0), 0.1);
    EXPECT_LT (levelAt (after, 220.0), 0.01);                            // the bent note has left A3...
    EXPECT_GT (levelAt (after, 440.0), 0.1);                             // ...for A4
    EXPECT_NEAR (levelAt (after, 880.0), levelAt (before, 880.0), 0.01); // A5 untouched

    // Channel 1, the zone's own, bends every note by the bend range (2 semitones here).
    const auto y = play (engine, { { 0.0, MidiMessage::pitchWheel (1, 16383) } }, 0.3);
    EXPECT_GT (levelAt (slice (y, 0.1, 0.3), 880.0 * std::pow (2.0, 2.0 * 8191.0 / 8192.0 / 12.0)), 0.1);

    // Off (the default), the channels make no difference: the bend moves both notes.
    auto plain = engineWith ({});
    const auto z = play (plain,
                         { { 0.0, MidiMessage::noteOn (2, 57, (juce::uint8) 100) },
                           { 0.0, MidiMessage::noteOn (3, 81, (juce::uint8) 100) },
                           { 0.0, MidiMessage::pitchWheel (2, 8192 + 2048) } },
                         0.3);
    EXPECT_LT (levelAt (slice (z, 0.1, 0.3), 880.0), 0.01);
}

TEST (Mpe, PressureMovesItsNotesLevelAndTheConfigurationSetsTheZone)
{
    PlayingSettings playing;
    playing.mpe = true;
    auto engine = engineWith (playing);
    const auto x = play (engine,
                         { { 0.0, MidiMessage::noteOn (2, 69, (juce::uint8) 100) },
                           { 0.2, MidiMessage::channelPressureChange (2, 127) } },
                         0.4);
    // From 0.5 with no pressure to 1 at full: 6 dB.
    EXPECT_NEAR (decibels (rms (slice (x, 0.25, 0.4)) / rms (slice (x, 0.05, 0.2))), 20.0 * std::log10 (2.0), 0.1);

    // A zone of one member channel: a note on channel 3 is no member's note.
    auto zone = engineWith (playing);
    for (const auto& m : { MidiMessage::controllerEvent (1, 101, 0), MidiMessage::controllerEvent (1, 100, 6),
                           MidiMessage::controllerEvent (1, 6, 1) })
        zone.handleMidiMessage (m);
    EXPECT_EQ (zone.mpeMembers, 1);
    zone.handleMidiMessage (MidiMessage::noteOn (3, 69, (juce::uint8) 100));
    EXPECT_EQ (zone.voices[0].channel, 0);
}

TEST (Glide, OnlyBetweenOverlappingNotesWhenSoSet)
{
    PlayingSettings playing;
    playing.voiceMode = PlayingSettings::VoiceMode::legato;
    playing.glideSeconds = 0.2f;
    playing.glideMode = PlayingSettings::GlideMode::overlapping;
    // Detached keys: the new note starts at its own pitch.
    auto detached = engineWith (playing);
    const auto x = play (detached, { { 0.0, on (57) }, { 0.3, off (57) }, { 0.3, on (69) } }, 0.5);
    EXPECT_NEAR (pitchIn (x, 0.31, 0.35), 440.0, 0.5);
    // Overlapping keys: it glides.
    auto overlapping = engineWith (playing);
    const auto y = play (overlapping, { { 0.0, on (57) }, { 0.3, on (69) } }, 0.8);
    EXPECT_NEAR (pitchIn (y, 0.395, 0.405), 311.13, 311.13 * 0.02);
    EXPECT_NEAR (pitchIn (y, 0.51, 0.8), 440.0, 0.5);
}

namespace
{
    int noteValueIndex (const char* word)
    {
        for (int i = 0; i < numNoteValues; ++i)
            if (std::string (noteValues[i].word) == word)
                return i;
        return -1;
    }

    // The whole synth's left channel, a block of `length` samples at a time.
    std::vector<float> output (SynthEngine& engine, const ParameterSnapshot& snapshot, const juce::MidiBuffer& midi,
                               int length)
    {
        juce::AudioBuffer<float> buffer (2, length);
        engine.renderBlock (buffer, midi, snapshot);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + length };
    }
} // namespace

TEST (TempoSync, TheLfoMakesACycleAQuarterNoteAt140Bpm)
{
    PlayingSettings playing;
    playing.lfoSync = noteValueIndex ("1/4");
    playing.syncTempo = 140.0f;
    auto engine = engineWith (playing);
    auto snapshot = enginetest::pureSineSnapshot();
    snapshot.lfopitch = 1.0f; // a semitone of vibrato around A4
    snapshot.lforate = 9.0f;  // the knob, which the sync takes over
    juce::MidiBuffer midi;
    midi.addEvent (on (69), 0);
    const auto x = output (engine, snapshot, midi, at (4.0));

    // The pitch from each rising zero crossing to the next, and the vibrato's period from
    // the times that pitch rises through its middle.
    std::vector<double> crossings;
    for (size_t n = 1; n < x.size(); ++n)
        if (x[n - 1] < 0.0f && x[n] >= 0.0f)
            crossings.push_back ((double) (n - 1) + x[n - 1] / (x[n - 1] - x[n]));
    std::vector<double> rises;
    for (size_t k = 2; k < crossings.size(); ++k)
    {
        const double before = rate / (crossings[k - 1] - crossings[k - 2]),
                     after = rate / (crossings[k] - crossings[k - 1]);
        if (before < 440.0 && after >= 440.0)
            rises.push_back (crossings[k - 1] / rate);
    }
    ASSERT_GT (rises.size(), 6u);
    const double period = (rises.back() - rises.front()) / (double) (rises.size() - 1);
    EXPECT_NEAR (period, 60.0 / 140.0, 60.0 / 140.0 * 0.001);
}

TEST (TempoSync, TheDelayEchoesADottedEighthLater)
{
    PlayingSettings playing;
    playing.delaySync = noteValueIndex ("1/8d");
    playing.syncTempo = 120.0f;
    auto engine = engineWith (playing);
    auto snapshot = enginetest::pureSineSnapshot();
    snapshot.attack = 0.001f;
    snapshot.decay = 0.02f;
    snapshot.sustain = 0.0f;
    snapshot.release = 0.005f;
    snapshot.delay = 0.8f;
    snapshot.feedback = 0.0f;
    snapshot.delaytime = 0.2f;                      // the knob, which the sync takes over
    const int expected = (int) (0.75 * 0.5 * rate); // 3/4 of a beat at 120 BPM: 18000 samples
    EXPECT_EQ (engine.makeOutputStageParams (engine.withTempo (snapshot)).delaySamples, expected);

    juce::MidiBuffer midi;
    midi.addEvent (on (69), 100);
    const auto x = output (engine, snapshot, midi, 24000);
    // The lag at which the echo lines up with the note best.
    const auto dry = std::vector<float> (x.begin() + 100, x.begin() + 2100);
    int best = 0;
    double bestScore = -1.0;
    for (int lag = expected - 500; lag <= expected + 500; ++lag)
    {
        double score = 0.0;
        for (size_t n = 0; n < dry.size(); ++n)
            score += (double) dry[n] * x[100 + (size_t) lag + n];
        if (score > bestScore)
            std::tie (best, bestScore) = std::pair { lag, score };
    }
    EXPECT_NEAR (best, expected, 1);
}

// The clean oscillators in the engine: each band-limited source (oscillator 1's square, saw
// and pulse, the sub oscillator) leaves a high note's inharmonic part far below the naive
// one's, and the sine and triangle are as ever, to the bit.
TEST (CleanOscillators, EveryBandLimitedSourceLosesItsAliasesAndTheOthersKeepTheirBits)
{
    const double frequency = 440.0 * std::pow (2.0, (96 - 69) / 12.0);
    struct Source
    {
        const char* name;
        int wave;
        float osc1, sub;
        double frequency;
    };
    const Source sources[] = {
        { "square", 1, 1.0f, 0.0f, frequency },
        { "saw", 2, 1.0f, 0.0f, frequency },
        { "pulse", 4, 1.0f, 0.0f, frequency },
        { "sub", 0, 0.0f, 1.0f, frequency / 2 },
    };
    for (const auto& source : sources)
    {
        SCOPED_TRACE (source.name);
        auto snapshot = enginetest::pureSineSnapshot();
        snapshot.wave1 = source.wave;
        snapshot.osc1 = source.osc1;
        snapshot.sub = source.sub;
        PlayingSettings clean;
        clean.cleanOscillators = true;
        auto naiveEngine = engineWith ({}), cleanEngine = engineWith (clean);
        const auto spectrum = [&] (SynthEngine& engine)
        {
            const auto x = play (engine, { { 0.0, on (96) } }, 0.5, snapshot);
            const std::vector<double> frame (x.begin() + at (0.1), x.begin() + at (0.1) + 16384);
            return testsupport::harmonicSplit (testsupport::powerSpectrum (frame), source.frequency, rate);
        };
        const auto naive = spectrum (naiveEngine), cleaned = spectrum (cleanEngine);
        EXPECT_GT (10.0 * std::log10 (naive.other / cleaned.other), 30.0);
        EXPECT_NEAR (10.0 * std::log10 (cleaned.harmonicPowers[0] / naive.harmonicPowers[0]), 0.0, 0.5);
    }
    for (int wave : { 0, 3 })
    {
        auto snapshot = enginetest::pureSineSnapshot();
        snapshot.wave1 = wave;
        PlayingSettings clean;
        clean.cleanOscillators = true;
        auto naiveEngine = engineWith ({}), cleanEngine = engineWith (clean);
        EXPECT_EQ (play (naiveEngine, { { 0.0, on (96) } }, 0.2, snapshot),
                   play (cleanEngine, { { 0.0, on (96) } }, 0.2, snapshot));
    }
}
