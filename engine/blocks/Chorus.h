// The stereo chorus: two taps 18 ms +- 4 ms behind the write position, moved in opposite
// phase by a 0.28 Hz sine, mixed with the dry signal. Both lines store the dry mono signal.
#pragma once

#include "engine/Records.h"
#include "engine/blocks/Waveforms.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tarnovelle::chorus
{
    constexpr double rateHz = 0.28;

    // The line position `distance` samples behind `position` (both within the line).
    TARNOVELLE_INLINE int behind (int position, int distance, int length) noexcept
    {
        const int p = position - distance;
        return p < 0 ? p + length : p;
    }

    // The modulation's sine at a phase in cycles.
    TARNOVELLE_INLINE float modulation (double phase) noexcept { return (float) std::sin (waveforms::twoPi * phase); }

    // One sample: x in, the modulation's sine c; writes x into both lines and moves on.
    TARNOVELLE_INLINE StereoSample process (std::vector<float>& lineL, std::vector<float>& lineR,
                                            std::int32_t& writePos, float x, float c, double sampleRate,
                                            const OutputStageParams& params) noexcept
    {
        const int length = (int) lineL.size();
        const int w = writePos;
        const int delayLeft = (int) ((double) (0.018f + 0.004f * c) * sampleRate);
        const int delayRight = (int) ((double) (0.018f - 0.004f * c) * sampleRate);
        const float tapLeft = lineL[(std::size_t) behind (w, delayLeft, length)];
        const float tapRight = lineR[(std::size_t) behind (w, delayRight, length)];

        StereoSample out;
        out.left = params.chorus * tapLeft + params.chorusDry * x;
        out.right = params.chorusDry * x + params.chorus * tapRight;

        lineL[(std::size_t) w] = x;
        lineR[(std::size_t) w] = x;
        writePos = w + 1 < length ? w + 1 : 0;
        return out;
    }
} // namespace tarnovelle::chorus
