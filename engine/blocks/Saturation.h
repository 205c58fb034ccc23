// The output stage's saturation: the voices' sum through tanh at 0.7, times the master
// level. The tanhf of a run of inputs is taken at once (maths::ReplicaKernels), between
// the two halves.
#pragma once

#include "engine/blocks/Lanes.h"

namespace tarnovelle::saturation
{
    TARNOVELLE_INLINE float input (float sum) noexcept { return sum * 0.7f; }
    TARNOVELLE_INLINE float level (float shaped, float master) noexcept { return shaped * master; }
} // namespace tarnovelle::saturation
