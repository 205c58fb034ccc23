// Drive: the filter's output through tanh at a gain of 1 + 8 drive, before the envelope,
// so that it shapes the waveform, not the level. The tanhf of a run of these inputs is
// taken at once (maths::ReplicaKernels).
#pragma once

#include "engine/blocks/Lanes.h"

namespace tarnovelle::drive
{
    template <typename T> TARNOVELLE_INLINE T input (T filtered, float driveGain) noexcept
    {
        return driveGain * filtered;
    }
} // namespace tarnovelle::drive
