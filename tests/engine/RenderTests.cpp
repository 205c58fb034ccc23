// Voice rendering: waveforms, pitch measured from the output, envelope timing, filter limits.
#include "EngineTestHelpers.h"

using tarnovelle::SynthEngine;
using namespace enginetest;

// Drives the synth engine with fixed settings and compares its output and voice state with values
// worked out by hand. Apart from the direct waveform checks, a test prepares an engine at a chosen
// rate, fills a parameter snapshot, starts notes with allocateVoice and renders sample by sample.
// Pitch is judged from the rendered signal or from the phase advance, envelopes from the level
// stored in the voice, and filter limits by comparing whole renders for exact equality. Rates are
// often picked so that a time or limit becomes a round number of samples or hertz.
TEST (Waveform, ValuesAtKnownPhases)
{
    struct Case
    {
        int shape;
        double phase;
        float expected;
    };
    // Pairs such as 0.4999 and 0.5 pin the jump of a shape: the switching phase itself already
    // belongs to the second part. Shapes 5 and -1 lie outside the known range and must give
    // silence.
    const Case cases[] = {
        { 0, 0.0, 0.0f },   { 0, 0.25, 1.0f }, { 0, 0.75, -1.0f }, { 1, 0.0, 1.0f },  { 1, 0.4999, 1.0f },
        { 1, 0.5, -1.0f },  { 2, 0.0, -1.0f }, { 2, 0.5, 0.0f },   { 2, 0.75, 0.5f }, { 3, 0.0, -1.0f },
        { 3, 0.25, 0.0f },  { 3, 0.5, 1.0f },  { 3, 0.75, 0.0f },  { 4, 0.0, 1.0f },  { 4, 0.2499, 1.0f },
        { 4, 0.25, -1.0f }, { 4, 0.9, -1.0f }, { 5, 0.3, 0.0f },   { -1, 0.3, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (SynthEngine::renderWaveform (c.shape, c.phase), c.expected, 1e-7f)
            << "shape " << c.shape << " phase " << c.phase;

    // Phases outside [0, 1) wrap.
    for (int shape = 0; shape < 5; ++shape)
        EXPECT_EQ (SynthEngine::renderWaveform (shape, 1.25), SynthEngine::renderWaveform (shape, 0.25)) << shape;
}

TEST (Pitch, MeasuredFromTheOutput)
{
    struct Case
    {
        const char* name;
        int note;
        float detune;
        bool oscillator2;
        double expectedHz;
    };
    const Case cases[] = {
        { "A4", 69, 0.0f, false, 440.0 },
        { "middle C", 60, 0.0f, false, 261.6255653005986 },
        { "oscillator 2 detuned +12", 69, 12.0f, true, 880.0 },
        { "oscillator 2 detuned -12", 69, -12.0f, true, 220.0 },
        { "oscillator 1 ignores detune", 69, 12.0f, false, 440.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SynthEngine engine;
        engine.prepare (48000.0);
        auto s = pureSineSnapshot();
        s.detune = c.detune;
        // Oscillator 2 is heard alone here, so its detune shows directly: +12 semitones is a
        // factor of 2^(12/12) = 2, taking 440 Hz to 880.
        if (c.oscillator2)
        {
            s.mix = 1.0f;
            s.osc2 = 1.0f;
        }
        engine.allocateVoice (c.note);
        const auto signal = renderVoiceSum (engine, s, 48000);
        // The tolerance scales with the pitch: at 440 Hz it is 0.0088 Hz.
        EXPECT_NEAR (measureFrequency (signal, 48000.0, 1000), c.expectedHz, c.expectedHz * 2e-5);
    }
}

TEST (Pitch, SubOscillatorIsAnOctaveDown)
{
    SynthEngine engine;
    engine.prepare (48000.0);
    auto s = pureSineSnapshot();
    // With oscillator 1 silenced, the pitch measured is that of the sub oscillator: 440 / 2 = 220
    // Hz.
    s.osc1 = 0.0f;
    s.sub = 1.0f;
    engine.allocateVoice (69);
    const auto signal = renderVoiceSum (engine, s, 48000);
    EXPECT_NEAR (measureFrequency (signal, 48000.0, 1000), 220.0, 0.05);
}

TEST (Pitch, WheelAndLfoMoveThePitch)
{
    // Pitch bend +1 semitone.
    {
        SynthEngine engine;
        engine.prepare (48000.0);
        // The wheel rests at 8192 and 12288 is 4096 above it, half the upward travel. One semitone
        // there means two at full travel, so 440 Hz becomes about 466.16.
        engine.handleMidiMessage (juce::MidiMessage::pitchWheel (1, 12288));
        engine.allocateVoice (69);
        const auto signal = renderVoiceSum (engine, pureSineSnapshot(), 48000);
        EXPECT_NEAR (measureFrequency (signal, 48000.0, 1000), 440.0 * std::pow (2.0, 1.0 / 12.0), 0.05);
    }

    // LFO depth 2 semitones, doubled by the mod wheel: the phase advance of one sample
    // spans 2^(+-4/12) around 440 Hz.
    for (int wheel : { 0, 127 })
    {
        SCOPED_TRACE (wheel);
        SynthEngine engine;
        engine.prepare (48000.0);
        engine.handleMidiMessage (juce::MidiMessage::controllerEvent (1, 1, wheel));
        auto s = pureSineSnapshot();
        s.lfopitch = 2.0f;
        // At 1 Hz the 48000 samples below cover exactly one LFO cycle, so both the highest and the
        // lowest pitch are passed.
        s.lforate = 1.0f;
        engine.allocateVoice (69);
        const auto params = engine.makeVoiceRenderParams (s);

        double lowest = 1e9, highest = 0.0;
        // A new voice starts at phase 0, so the first difference is already a true step.
        double previous = 0.0;
        for (int n = 0; n < 48000; ++n)
        {
            renderVoiceSample (engine, params);
            double step = engine.voices[0].phase1 - previous;
            // The phase wraps at 1, which makes the raw difference negative. From 0.995 to 0.004
            // it is -0.991, corrected to 0.009, or 432 Hz.
            if (step < 0.0)
                step += 1.0;
            previous = engine.voices[0].phase1;
            lowest = std::min (lowest, step * 48000.0);
            highest = std::max (highest, step * 48000.0);
        }
        const double depth = wheel == 0 ? 2.0 : 4.0;
        // Depth 2 peaks at about 493.88 Hz and depth 4 at about 554.37 Hz.
        EXPECT_NEAR (highest, 440.0 * std::pow (2.0, depth / 12.0), 0.01);
        EXPECT_NEAR (lowest, 440.0 * std::pow (2.0, -depth / 12.0), 0.01);
    }
}

//==============================================================================
TEST (Envelope, AttackOfOneMillisecondAt44100ReachesFullOnThe45thSample)
{
    SynthEngine engine;
    engine.prepare (44100.0);
    auto s = defaultSnapshot();
    s.attack = 0.001f;
    const auto params = engine.makeVoiceRenderParams (s);
    engine.allocateVoice (60);

    // 0.001 s at 44100 Hz is 44.1 samples, so after 44 the level is about 0.998, just short of
    // full.
    for (int n = 1; n <= 44; ++n)
        renderVoiceSample (engine, params);
    EXPECT_LT (engine.voices[0].envLevel, 1.0f);
    EXPECT_FALSE (engine.voices[0].decaying);

    renderVoiceSample (engine, params);
    EXPECT_EQ (engine.voices[0].envLevel, 1.0f);
    EXPECT_TRUE (engine.voices[0].decaying);
}

TEST (Envelope, DecayHoldsAtSustainAndFollowsIt)
{
    SynthEngine engine;
    engine.prepare (1000.0);
    auto s = defaultSnapshot();
    s.attack = 0.001f; // one sample at 1 kHz
    s.decay = 0.1f;    // 100 samples from 1 to sustain
    s.sustain = 0.5f;
    engine.allocateVoice (60);
    renderVoiceSum (engine, s, 1);
    EXPECT_EQ (engine.voices[0].envLevel, 1.0f);

    renderVoiceSum (engine, s, 50);
    EXPECT_NEAR (engine.voices[0].envLevel, 0.75f, 1e-5f); // halfway down
    // 50 + 60 samples run 10 past the end of the decay; the level must stop exactly at sustain
    // instead of falling further.
    renderVoiceSum (engine, s, 60);
    EXPECT_EQ (engine.voices[0].envLevel, 0.5f);

    s.sustain = 0.9f; // raised: lifted in one sample
    renderVoiceSum (engine, s, 1);
    EXPECT_EQ (engine.voices[0].envLevel, 0.9f);

    s.sustain = 1.0f;
    renderVoiceSum (engine, s, 10);
    EXPECT_EQ (engine.voices[0].envLevel, 1.0f);
}

TEST (Envelope, ReleaseFallsExponentiallyAndFreesTheVoice)
{
    SynthEngine engine;
    engine.prepare (44100.0);
    auto s = defaultSnapshot();
    s.attack = 0.001f;
    s.sustain = 1.0f;
    s.release = 0.1f; // time constant 4410 samples
    engine.allocateVoice (60);
    // 100 samples outlast the 44.1 of the attack, so the release starts from a level of 1 and the
    // expected value below needs no scaling.
    renderVoiceSum (engine, s, 100);
    engine.releaseNote (60);

    renderVoiceSum (engine, s, 4410);
    EXPECT_NEAR (engine.voices[0].envLevel, std::exp (-1.0f), 1e-3f);
    EXPECT_TRUE (engine.voices[0].active);

    // ln(1 / 0.00015) time constants, about 38800 samples in all.
    const auto tail = renderVoiceSum (engine, s, 40000);
    // 4410 + 40000 = 44410 samples go well past that point, so the last one must be exact silence.
    EXPECT_FALSE (engine.voices[0].active);
    EXPECT_EQ (tail.back(), 0.0f);

    // A freed voice stands still.
    const auto frozen = engine.voices[0];
    // The voice was copied, not referenced; a reference would compare the voice with itself.
    renderVoiceSum (engine, s, 100);
    EXPECT_EQ (engine.voices[0].phase1, frozen.phase1);
    EXPECT_EQ (engine.voices[0].filterLow, frozen.filterLow);
}

TEST (Envelope, NoteOffInTheSameSampleNeverSounds)
{
    SynthEngine engine;
    engine.prepare (44100.0);
    engine.allocateVoice (60);
    // Released before a sample is rendered, the envelope is still at 0, so the voice is freed
    // without advancing its phase.
    engine.releaseNote (60);
    const auto out = renderVoiceSum (engine, defaultSnapshot(), 1);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_FALSE (engine.voices[0].active);
    EXPECT_EQ (engine.voices[0].phase1, 0.0);
}

//==============================================================================
namespace
{
    // Each call uses a fresh engine and the same note, so two results differ only through the
    // arguments and can be compared sample for sample.
    std::vector<float> renderNoteWithCutoff (double rate, float cutoff, float filterenv)
    {
        SynthEngine engine;
        engine.prepare (rate);
        auto s = defaultSnapshot();
        s.cutoff = cutoff;
        s.filterenv = filterenv;
        s.attack = 0.001f;
        s.sustain = 1.0f;
        engine.allocateVoice (45);
        return renderVoiceSum (engine, s, 2000);
    }
} // namespace

TEST (Filter, CutoffIsHeldBelowPoint18OfTheRate)
{
    struct Case
    {
        double rate;
        float limit;
    };
    for (const auto& c : { Case { 44100.0, 7938.0f }, Case { 48000.0, 8640.0f } })
    {
        SCOPED_TRACE (c.rate);
        const auto atLimit = renderNoteWithCutoff (c.rate, c.limit, 0.0f);
        // 0.18 x 44100 = 7938 and 0.18 x 48000 = 8640. Anything above must match the limit bit for
        // bit, while 1 Hz below must differ, which also proves that the output reacts to so small
        // a change.
        EXPECT_EQ (renderNoteWithCutoff (c.rate, 18000.0f, 0.0f), atLimit);
        EXPECT_EQ (renderNoteWithCutoff (c.rate, c.limit + 1.0f, 0.0f), atLimit);
        EXPECT_NE (renderNoteWithCutoff (c.rate, c.limit - 1.0f, 0.0f), atLimit);
    }
}

TEST (Filter, CutoffNeverFallsBelow35Hz)
{
    // At 1 kHz a 1 ms attack completes in one sample, so the envelope sweeps the cutoff
    // four octaves down from the first sample on: 40 and 500 both land below 35 Hz.
    const auto low = renderNoteWithCutoff (1000.0, 40.0f, -1.0f);
    // Four octaves down divides by 16: 500 becomes 31.25 Hz and 40 becomes 2.5 Hz.
    EXPECT_EQ (renderNoteWithCutoff (1000.0, 500.0f, -1.0f), low);
    // Without the envelope sweep 40 Hz stays above the floor, so the output has to differ.
    EXPECT_NE (renderNoteWithCutoff (1000.0, 40.0f, 0.0f), low);
}

TEST (Filter, StaysFiniteAtRatesWhereTheLimitsCross)
{
    // Below 194.4 Hz, 0.18 x rate is under 35 Hz: the upper limit holds, so the filter
    // coefficient stays sin(0.18 pi) and a bright, resonant note stays finite. (Found by
    // the block fuzzer at 2 Hz, where 35 Hz was used and the filter ran away to NaN.)
    for (const double rate : { 1.0, 2.0, 50.0, 194.0 })
    {
        SCOPED_TRACE (rate);
        SynthEngine engine;
        engine.prepare (rate);
        auto s = defaultSnapshot();
        s.cutoff = 18000.0f;
        s.res = 0.95f;
        s.filterenv = -1.0f;
        s.attack = 0.001f;
        s.sustain = 1.0f;
        // Note 108 is about 4186 Hz, thousands of cycles per sample at a rate of 1 Hz, so these
        // rates stress the phase wrap as well.
        engine.allocateVoice (108);
        engine.allocateVoice (24);
        const auto out = renderVoiceSum (engine, s, 5000);
        // The finite check comes first because NaN is unequal even to itself and would spoil the
        // comparison below.
        for (const float v : out)
            ASSERT_TRUE (std::isfinite (v));
        // Nothing left to move: any cutoff above the limit gives the same output.
        SynthEngine other;
        other.prepare (rate);
        // Even 40 Hz is above the limit at the highest rate here, 0.18 x 194 = 34.92 Hz.
        s.cutoff = 40.0f;
        s.filterenv = 0.0f;
        other.allocateVoice (108);
        other.allocateVoice (24);
        EXPECT_EQ (renderVoiceSum (other, s, 5000), out);
    }
}

TEST (Voices, SameNoteTwiceRunsIndependently)
{
    SynthEngine engine;
    engine.prepare (44100.0);
    auto s = defaultSnapshot();
    s.noise = 1.0f;
    engine.allocateVoice (60);
    renderVoiceSum (engine, s, 300);
    // The first voice is still fading when the note starts again, so the second takes the next
    // slot. Releasing before allocating marks only the older one.
    engine.releaseNote (60);
    engine.allocateVoice (60);
    renderVoiceSum (engine, s, 10);

    const auto& a = engine.voices[0];
    const auto& b = engine.voices[1];
    EXPECT_TRUE (a.released);
    EXPECT_FALSE (b.released);
    EXPECT_NE (a.phase1, b.phase1);
    EXPECT_NE (a.noiseState, b.noiseState);
    EXPECT_NE (a.filterLow, b.filterLow);
}

// The LFO phase belongs to the engine, not to a voice, so it advances with no note held: 12 x 2000
// / 48000 = 0.5.
TEST (Voices, LfoRunsWithoutVoices)
{
    SynthEngine engine;
    engine.prepare (48000.0);
    auto s = defaultSnapshot();
    s.lforate = 12.0f;
    renderVoiceSum (engine, s, 2000); // half a cycle
    EXPECT_NEAR (engine.lfoPhase, 0.5, 1e-12);
}
