// The clean oscillators measured from their spectra: across notes 60 to 108 at 44.1 kHz,
// what is not a harmonic of the note at least 30 dB below the naive waveform's, and the
// harmonics below 5 kHz within 0.5 dB of the naive ones, for each band-limited shape and
// the sub oscillator (the square at half oscillator 1's step).
#include "engine/blocks/CleanWaveforms.h"
#include "engine/blocks/SubOscillator.h"
#include "../support/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

using namespace tarnovelle;

namespace
{
    constexpr double rate = 44100.0;
    constexpr size_t length = 16384;

    struct Shape
    {
        const char* name;
        int shape;
        double stepFactor;   // of the note's frequency over the rate
        bool (*has) (int k); // whether the shape has a k-th harmonic at all
    };
    bool odd (int k) { return k % 2 == 1; }
    bool every (int) { return true; }
    bool notFourth (int k) { return k % 4 != 0; } // a pulse a quarter of the cycle wide
    const Shape shapes[] = {
        { "square", waveforms::square, 1.0, odd },
        { "saw", waveforms::saw, 1.0, every },
        { "pulse", waveforms::pulse, 1.0, notFourth },
        { "sub", waveforms::square, 0.5, odd },
    };

    // The naive and the clean waveform at a step, the phase moved on as a voice's is.
    std::pair<std::vector<double>, std::vector<double>> render (int shape, double step)
    {
        std::vector<double> naive (length), clean (length);
        const auto& tables = clean::tables();
        double phase = 0.0;
        for (size_t n = 0; n < length; ++n)
        {
            phase = waveforms::advancePhase (phase, step);
            waveforms::withShape (shape,
                                  [&] (auto s)
                                  {
                                      constexpr int sh = decltype (s)::value;
                                      if constexpr (clean::hasTable (sh))
                                      {
                                          naive[n] = waveforms::wave<sh> (phase);
                                          clean[n] = clean::wave<sh> (tables, phase, step);
                                      }
                                  });
        }
        return { naive, clean };
    }

} // namespace

TEST (CleanOscillators, AliasesAtLeast30dBBelowTheNaiveAndHarmonicsKept)
{
    for (const auto& shape : shapes)
    {
        double leastGain = 1e9, worstHarmonic = 0.0, worstFloor = -1e9;
        for (int note = 60; note <= 108; ++note)
        {
            const double frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0) * shape.stepFactor;
            const auto [naive, clean] = render (shape.shape, frequency / rate);
            const auto n = testsupport::harmonicSplit (testsupport::powerSpectrum (naive), frequency, rate);
            const auto c = testsupport::harmonicSplit (testsupport::powerSpectrum (clean), frequency, rate);

            // Where the naive aliases all land on harmonics (the sub at note 67, 196 Hz, 225
            // samples a cycle), there is nothing to remove: the clean must then be at the
            // window's floor.
            const double gain = 10.0 * std::log10 (n.other / c.other);
            const double floor = 10.0 * std::log10 (c.other / c.total);
            if (10.0 * std::log10 (n.other / n.total) < -85.0 + 30.0)
                EXPECT_LE (floor, -85.0) << shape.name << " note " << note;
            else
            {
                EXPECT_GE (gain, 30.0) << shape.name << " note " << note;
                leastGain = std::min (leastGain, gain);
            }
            worstFloor = std::max (worstFloor, floor);

            for (size_t k = 0; k < n.harmonicPowers.size(); ++k)
            {
                if (! shape.has ((int) k + 1))
                    continue;
                const double difference = 10.0 * std::log10 (c.harmonicPowers[k] / n.harmonicPowers[k]);
                EXPECT_LE (std::abs (difference), 0.5) << shape.name << " note " << note << " harmonic " << k + 1;
                worstHarmonic = std::max (worstHarmonic, std::abs (difference));
            }
        }
        std::cout << shape.name << ": aliases at least " << leastGain << " dB below the naive's and at most "
                  << worstFloor << " dB of the signal; harmonics below 5 kHz within " << worstHarmonic << " dB\n";
    }
}

// The tables away from the jumps are the naive shapes, and a step of half a cycle or more
// leaves only the shape's mean.
TEST (CleanOscillators, TablesFollowTheShapesAndStopAtHalfTheRate)
{
    const auto& tables = clean::tables();
    const double step = 1.0 / 4096.0; // level 9, 512 harmonics
    for (double phase = 0.02; phase < 0.98; phase += 0.01)
    {
        if (std::abs (phase - 0.25) < 0.02 || std::abs (phase - 0.5) < 0.02)
            continue;
        EXPECT_NEAR (clean::wave<waveforms::saw> (tables, phase, step), waveforms::wave<waveforms::saw> (phase), 0.02);
        EXPECT_NEAR (clean::wave<waveforms::square> (tables, phase, step), waveforms::wave<waveforms::square> (phase),
                     0.02);
        EXPECT_NEAR (clean::wave<waveforms::pulse> (tables, phase, step), waveforms::wave<waveforms::pulse> (phase),
                     0.02);
    }
    EXPECT_EQ (clean::levelOf (0.25), 0);         // the second harmonic would be at half the rate
    EXPECT_EQ (clean::levelOf (0.25 - 1e-12), 1); // just below it
    EXPECT_EQ (clean::levelOf (1.0 / 1024.0), 8); // 512 harmonics would reach half the rate
    EXPECT_EQ (clean::levelOf (1e-6), clean::numLevels - 1);
    EXPECT_EQ (clean::levelOf (0.5), -1);
    EXPECT_EQ (clean::wave<waveforms::pulse> (tables, 0.1, 0.6), -0.5f);
    EXPECT_EQ (clean::wave<waveforms::saw> (tables, 0.1, 0.6), 0.0f);
}
