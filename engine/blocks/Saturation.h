// The output stage's saturation: the voices' sum through tanh at 0.7, times the master
// level.
#pragma once

#include "engine/blocks/Lanes.h"

#include <cmath>

namespace tarnovelle::saturation
{
    TARNOVELLE_INLINE float apply (float sum, float master) noexcept { return std::tanh (sum * 0.7f) * master; }
} // namespace tarnovelle::saturation
