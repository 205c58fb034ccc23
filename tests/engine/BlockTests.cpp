// The voice's blocks, each written once for one voice and for four lanes of voices: a lane
// in a group of four must give the very bits of the same voice computed alone, whatever
// its neighbours hold. Inputs include the values where a slip would show: the ends of a
// cycle, the points where a waveform turns, signed zeros, infinities and NaN.
#include "engine/blocks/Envelope.h"
#include "engine/blocks/Filter.h"
#include "engine/blocks/Mix.h"
#include "engine/blocks/Noise.h"
#include "engine/blocks/SubOscillator.h"
#include "engine/blocks/Waveforms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace tarnovelle;
using lanes::Double2;
using lanes::Float4;
using lanes::Uint4;

namespace
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

    template <typename T> std::uint64_t bitsOf (T x)
    {
        std::uint64_t bits = 0;
        std::memcpy (&bits, &x, sizeof x);
        return bits;
    }

    // Phases as voices have them (wrapped, so within [0, 1], 1 where a wrap rounded up), the
    // turning points of each shape, and values no voice should have but a fault could give.
    std::vector<double> testPhases()
    {
        std::vector<double> phases {
            0.0,    -0.0,       0.25,    0.2499999999999999, 0.5, 0.4999999999999999, 0.75, 1.0, 0.9999999999999999,
            1e-300, notANumber, infinity
        };
        std::mt19937_64 random (2026);
        std::uniform_real_distribution<double> cycle (0.0, 1.0);
        for (int i = 0; i < 64; ++i)
            phases.push_back (cycle (random));
        return phases;
    }

    // Each phase in lane `lane` of a pair whose other lane holds something else entirely.
    template <typename Scalar, typename Lanes>
    void expectLaneIsVoice (Scalar (*voice) (double), Lanes (*group) (Double2))
    {
        for (double phase : testPhases())
            for (int lane = 0; lane < 2; ++lane)
            {
                Double2 pair { 0.625, 0.625 };
                pair[lane] = phase;
                EXPECT_EQ (bitsOf (group (pair)[lane]), bitsOf (voice (phase)))
                    << "phase " << phase << " lane " << lane;
            }
    }

    template <int shape> double waveVoice (double p) { return waveforms::arithmeticWave<shape> (p); }
    template <int shape> Double2 waveLanes (Double2 p) { return waveforms::arithmeticWave<shape> (p); }
} // namespace

TEST (Blocks, WaveformLaneIsTheVoiceAlone)
{
    for (int shape : { waveforms::square, waveforms::saw, waveforms::triangle, waveforms::pulse, -1 })
    {
        SCOPED_TRACE (shape);
        waveforms::withShape (shape,
                              [] (auto s)
                              {
                                  constexpr int value = decltype (s)::value;
                                  if constexpr (value != waveforms::sine)
                                      expectLaneIsVoice (&waveVoice<value>, &waveLanes<value>);
                              });
    }
}

TEST (Blocks, SubOscillatorLaneIsTheVoiceAlone)
{
    expectLaneIsVoice (
        +[] (double p) { return sub::wave (p); }, +[] (Double2 p) { return sub::wave (p); });

    // Its wave is a square an octave down: +1 in the first half of its cycle.
    EXPECT_EQ (sub::wave (0.0), 1.0);
    EXPECT_EQ (sub::wave (0.4999999999999999), 1.0);
    EXPECT_EQ (sub::wave (0.5), -1.0);
}

// The sub oscillator's step is taken as half oscillator 1's: it must be the very double of
// oscillator 1's frequency over twice the rate, from the lowest note bent and modulated down
// to far above any audible pitch, at every common rate and at absurd ones.
TEST (Blocks, SubOscillatorStepIsOscillatorOnesFrequencyOverTwiceTheRate)
{
    std::mt19937_64 random (20270101);
    std::uniform_real_distribution<double> octaves (-12.0, 24.0);
    for (double rate : { 1.0, 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 768000.0, 1.0e12 })
    {
        for (int n = 0; n < 20000; ++n)
        {
            const double frequency = 8.175798915643707 * std::exp2 (octaves (random));
            const double expected = frequency / (rate * 2.0);
            ASSERT_EQ (bitsOf (sub::phaseStep (frequency / rate)), bitsOf (expected)) << frequency << " Hz at " << rate;
            ASSERT_EQ (bitsOf (sub::phaseStep (Double2 { frequency / rate, 0.0 })[0]), bitsOf (expected));
        }
        EXPECT_EQ (bitsOf (sub::phaseStep (0.0 / rate)), bitsOf (0.0 / (rate * 2.0))); // past a voice's last sample
    }
}

TEST (Blocks, PhaseAdvanceLaneIsTheVoiceAlone)
{
    for (double step : { 0.0, 1e-9, 0.0091666, 0.5, 0.9999999999, 3.5, infinity, notANumber })
        for (double phase : testPhases())
        {
            const Double2 lanesResult = waveforms::advancePhase (Double2 { phase, 0.3 }, Double2 { step, 0.1 });
            EXPECT_EQ (bitsOf (lanesResult[0]), bitsOf (waveforms::advancePhase (phase, step)))
                << phase << " + " << step;
        }
}

TEST (Blocks, NoiseLaneIsTheVoiceAlone)
{
    // States from the note-start seeds and the ends of the range.
    std::uint32_t x = 123456789u;
    std::vector<std::uint32_t> states { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu };
    for (int i = 0; i < 200; ++i)
        states.push_back (x = noise::advance (x));

    for (size_t i = 0; i + 4 <= states.size(); ++i)
    {
        const Uint4 group { states[i], states[i + 1], states[i + 2], states[i + 3] };
        const Uint4 next = noise::advance (group);
        const Float4 values = noise::value (group);
        for (int lane = 0; lane < 4; ++lane)
        {
            EXPECT_EQ (next[lane], noise::advance (group[lane]));
            EXPECT_EQ (bitsOf (values[lane]), bitsOf (noise::value (group[lane]))) << group[lane];
        }
    }

    // The mapping's ends: 0 is -1, and 2^31 is 0.
    EXPECT_EQ (noise::value (0u), -1.0f);
    EXPECT_EQ (noise::value (0x80000000u), 0.0f);

    // The sample is the state over 2^31, less 1, worked out in double and rounded to float
    // once: a million states of the generator from a seed, and every state whose rounding is a
    // tie or next to one for the largest offsets, whose float step is 256 (low bits 0x7f to 0x81).
    auto expected = [] (std::uint32_t state) { return (float) ((double) state * 4.656612873077393e-10 - 1.0); };
    x = 987654321u;
    for (int i = 0; i < 1000000; ++i)
    {
        x = noise::advance (x);
        ASSERT_EQ (bitsOf (noise::value (x)), bitsOf (expected (x))) << x;
    }
    for (std::uint32_t high = 0; high < 0x10000u; ++high)
        for (std::uint32_t low : { 0x00u, 0x7fu, 0x80u, 0x81u, 0xffu, 0x17fu, 0x180u, 0x181u })
        {
            const std::uint32_t state = (high << 16) | low;
            ASSERT_EQ (bitsOf (noise::value (state)), bitsOf (expected (state))) << state;
        }
}

TEST (Blocks, MixAndFilterLanesAreTheVoiceAlone)
{
    std::mt19937 random (33);
    std::uniform_real_distribution<float> signal (-1.5f, 1.5f), unit (0.0f, 1.0f);
    const float finf = std::numeric_limits<float>::infinity();
    const float fnan = std::numeric_limits<float>::quiet_NaN();

    for (int round = 0; round < 300; ++round)
    {
        Float4 osc1, osc2, sub, noise, input, g, low, band, factor;
        for (int lane = 0; lane < 4; ++lane)
        {
            osc1[lane] = signal (random), osc2[lane] = signal (random);
            sub[lane] = unit (random) < 0.5f ? 1.0f : -1.0f, noise[lane] = signal (random);
            input[lane] = signal (random), g[lane] = unit (random) * 0.85f;
            low[lane] = signal (random), band[lane] = signal (random);
            factor[lane] = std::pow (2.0f, 12.0f * unit (random) - 6.0f);
        }
        // Now and then a lane at a limit, or not a number.
        if (round % 7 == 0)
            factor[round % 4] = (round % 3 == 0) ? finf : (round % 3 == 1 ? 0.0f : fnan);
        if (round % 11 == 0)
            input[(round + 1) % 4] = fnan;

        const float subGain = 0.45f * unit (random), noiseGain = 0.4f * unit (random);
        const float q = 1.65f - 1.53f * 0.95f * unit (random);
        const float cutoff = 40.0f + 17960.0f * unit (random);

        const Float4 mixed = mix::sources (osc1, osc2, sub, noise, subGain, noiseGain);
        const Float4 argument = filter::coefficientArgument (factor, cutoff, 8640.0f, 48000.0f);
        Float4 groupLow = low, groupBand = band;
        filter::twoPasses (groupLow, groupBand, input, g, q);

        for (int lane = 0; lane < 4; ++lane)
        {
            SCOPED_TRACE (testing::Message() << "round " << round << " lane " << lane);
            EXPECT_EQ (bitsOf (mixed[lane]),
                       bitsOf (mix::sources (osc1[lane], osc2[lane], sub[lane], noise[lane], subGain, noiseGain)));
            EXPECT_EQ (bitsOf (argument[lane]),
                       bitsOf (filter::coefficientArgument (factor[lane], cutoff, 8640.0f, 48000.0f)));
            float voiceLow = low[lane], voiceBand = band[lane];
            filter::twoPasses (voiceLow, voiceBand, input[lane], g[lane], q);
            EXPECT_EQ (bitsOf (groupLow[lane]), bitsOf (voiceLow));
            EXPECT_EQ (bitsOf (groupBand[lane]), bitsOf (voiceBand));
        }
    }
}

TEST (Blocks, CutoffLimits)
{
    // 35 Hz at the bottom, 0.18 x rate at the top, and the top wins where they cross.
    const float pi = 3.1415927f;
    EXPECT_EQ (filter::coefficientArgument (0.001f, 40.0f, 8640.0f, 48000.0f), 35.0f * pi / 48000.0f);
    EXPECT_EQ (filter::coefficientArgument (64.0f, 18000.0f, 8640.0f, 48000.0f), 8640.0f * pi / 48000.0f);
    EXPECT_EQ (filter::coefficientArgument (1.0f, 40.0f, 18.0f, 100.0f), 18.0f * pi / 100.0f);
}

// Once a decay settles, the envelope writes the settled level for the rest of the run
// without working it out again: every level must still be the plain recursion's, sample
// for sample and run after run, and a new sustain level must move it at once.
TEST (Blocks, EnvelopeDecayThatSettlesIsThePlainRecursion)
{
    struct Case
    {
        float decaySteps, sustain; // samples from full level to sustain, sustain level
    };
    const Case cases[] = { { 100.0f, 0.5f }, { 3.0f, 0.25f }, { 1.0f, 0.0f },
                           { 1.0e9f, 0.7f }, { 50.0f, 1.0f }, { 7.0f, -0.0f } };
    for (const auto& c : cases)
    {
        VoiceRenderParams params {};
        params.attack = 0.0f;
        params.decay = c.decaySteps; // at a rate of 1 Hz, seconds are samples
        params.release = 1.0f;
        params.sustain = c.sustain;

        Voice voice;
        voice.envLevel = 1.0f;
        voice.decaying = true;
        float model = 1.0f;
        for (int run = 0; run < 40; ++run)
        {
            if (run == 30)
                params.sustain = 0.125f; // a new level while held
            const auto steps = envelope::Steps::make (1.0f, params);
            const int length = 1 + run % 17;
            std::vector<float> levels ((size_t) length, -1.0f);
            const int sounding =
                envelope::render (voice, steps, length, [&] (int i, float level) { levels[(size_t) i] = level; });
            ASSERT_EQ (sounding, length);
            for (int i = 0; i < length; ++i)
            {
                model = std::max (model - steps.decay, steps.sustain);
                ASSERT_EQ (bitsOf (levels[(size_t) i]), bitsOf (model))
                    << "sustain " << c.sustain << ", run " << run << ", sample " << i;
            }
            ASSERT_EQ (bitsOf (voice.envLevel), bitsOf (model));
        }
    }
}
