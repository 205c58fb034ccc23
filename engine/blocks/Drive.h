// Drive: the filter's output through tanh at a gain of 1 + 8 drive, before the envelope,
// so that it shapes the waveform, not the level.
#pragma once

#include "engine/blocks/Lanes.h"

#include <cmath>

namespace tarnovelle::drive
{
    TARNOVELLE_INLINE float shape (float filtered, float driveGain) noexcept
    {
        return std::tanh (driveGain * filtered);
    }
} // namespace tarnovelle::drive
