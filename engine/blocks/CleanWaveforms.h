// The clean oscillators: square, saw and pulse (and so the sub oscillator) band-limited,
// read from tables summed from their Fourier series, one table an octave of harmonic count.
// A voice reads the table with the most harmonics that all lie below half the rate at its
// step, so nothing folds back; the harmonics it keeps are the naive waveform's own.
//
// Tables rather than polyBLEP: a two-sample polyBLEP corrects only the samples beside each
// jump, which leaves a saw's aliases only 15 to 18 dB below the naive ones over notes 60 to
// 108; the tables leave none but their interpolation's, for one lookup a sample.
#pragma once

#include "engine/blocks/Lanes.h"
#include "engine/blocks/Waveforms.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarnovelle::clean
{
    // Table length (a power of two) and octaves of harmonics: level L holds harmonics 1 to
    // 2^L, level 9 (512 harmonics) serving every step below 2^-10, note 24 at 44.1 kHz.
    constexpr int tableSize = 2048;
    constexpr int numLevels = 10;

    // The shapes that have tables, in their order there, and -1 for the others.
    constexpr int tableOf (int shape) noexcept
    {
        return shape == waveforms::square ? 0 : shape == waveforms::saw ? 1 : shape == waveforms::pulse ? 2 : -1;
    }
    constexpr bool hasTable (int shape) noexcept { return tableOf (shape) >= 0; }

    struct Tables
    {
        // One guard sample at the end (the table's first again) for the interpolation.
        std::array<std::array<std::array<float, tableSize + 1>, numLevels>, 3> wave;
        std::array<float, 3> mean; // what is left above half the rate: the shape's DC alone
        Tables();
    };

    // The tables, summed on the first call (a few milliseconds); the engine calls this as it
    // is made, so that the audio thread never does the summing.
    const Tables& tables();

    // The level for a step in cycles a sample: the most harmonics 2^L whose highest, 2^L
    // times the step, is still below half a cycle; -1 when even the first is not (the step is
    // at least half a cycle), and the top level for a step of 0 (a voice not sounding). With
    // the step m 2^e (m in [1, 2)), that is L = -2 - e: read off the step's exponent bits.
    TARNOVELLE_INLINE int levelOf (double step) noexcept
    {
        std::uint64_t bits = 0;
        std::memcpy (&bits, &step, sizeof step);
        const int exponent = (int) ((bits >> 52) & 0x7ff) - 1023;
        const int level = -2 - exponent;
        return level < numLevels ? level : numLevels - 1;
    }

    // A shape's value at a phase in [0, 1) and a step, interpolated between table samples.
    template <int shape> TARNOVELLE_INLINE float wave (const Tables& t, double phase, double step) noexcept
    {
        constexpr int table = tableOf (shape);
        static_assert (table >= 0, "only square, saw and pulse have tables");
        const int level = levelOf (step);
        if (level < 0)
            return t.mean[(size_t) table];
        const auto& samples = t.wave[(size_t) table][(size_t) level];
        const double position = phase * (double) tableSize;
        const int index = std::min ((int) position, tableSize - 1);
        const double fraction = position - (double) index;
        const double a = samples[(size_t) index], b = samples[(size_t) index + 1];
        return (float) (a + fraction * (b - a));
    }
} // namespace tarnovelle::clean
