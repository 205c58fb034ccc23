// The sub oscillator: a square wave an octave below oscillator 1. Its phase moves on by
// oscillator 1's frequency over twice the rate, and it is the square of the waveforms.
#pragma once

#include "engine/blocks/Waveforms.h"

namespace tarnovelle::sub
{
    // Its phase step, oscillator 1's frequency over twice the rate, from oscillator 1's step:
    // half of it, which is exact (halving rounds nothing while the step is 0 or at least
    // 2^-1021, as it is at any rate a voice can render at); for one voice or two lanes.
    template <typename T> TARNOVELLE_INLINE T phaseStep (T oscillator1Step) noexcept { return oscillator1Step * 0.5; }

    // +1 in the first half of the cycle, -1 in the second; one phase or two lanes.
    template <typename T> TARNOVELLE_INLINE T wave (T phase) noexcept
    {
        return waveforms::arithmeticWave<waveforms::square> (phase);
    }
} // namespace tarnovelle::sub
