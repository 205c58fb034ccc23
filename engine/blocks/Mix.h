// The sources into the filter: both oscillators (each already times its gain), the sub
// oscillator and the noise, at 0.3 of their sum so that a full mix leaves headroom.
#pragma once

#include "engine/blocks/Lanes.h"

namespace tarnovelle::mix
{
    template <typename T>
    TARNOVELLE_INLINE T sources (T osc1, T osc2, T sub, T noise, float subGain, float noiseGain) noexcept
    {
        return (osc2 + osc1 + subGain * sub + noiseGain * noise) * 0.3f;
    }
} // namespace tarnovelle::mix
