// The sub oscillator: a square wave an octave below oscillator 1. Its phase moves on by
// oscillator 1's frequency over twice the rate, and it is the square of the waveforms.
#pragma once

#include "engine/blocks/Waveforms.h"

namespace tarnovelle::sub
{
    // The rate its phase step is oscillator 1's frequency over: twice the sample rate.
    TARNOVELLE_INLINE double stepRate (double sampleRate) noexcept { return sampleRate * 2.0; }

    // +1 in the first half of the cycle, -1 in the second; one phase or two lanes.
    template <typename T> TARNOVELLE_INLINE T wave (T phase) noexcept
    {
        return waveforms::arithmeticWave<waveforms::square> (phase);
    }
} // namespace tarnovelle::sub
