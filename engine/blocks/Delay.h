// The cross-feedback delay: each line is fed the other side's damped tap, so that repeats
// change sides; the heard echoes are the undamped taps, added on top of the input. Whatever
// is written back is limited to [-1, 1].
#pragma once

#include "engine/Records.h"
#include "engine/blocks/Chorus.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tarnovelle::delay
{
    // Limits to [-1, 1]; the lower limit is tested first.
    TARNOVELLE_INLINE float clampUnit (float v) noexcept { return v < -1.0f ? -1.0f : std::min (v, 1.0f); }

    // The lines, their write position and the one-pole low-pass states on the taps.
    struct State
    {
        std::vector<float>& lineL;
        std::vector<float>& lineR;
        std::int32_t& writePos;
        float& dampL;
        float& dampR;
    };

    // One sample: in is the chorus's output. Returns the output with the echoes, and says
    // through wroteZeros whether both lines were written +0.
    TARNOVELLE_INLINE StereoSample process (const State& s, StereoSample in, const OutputStageParams& params,
                                            bool& wroteZeros) noexcept
    {
        const int length = (int) s.lineL.size();
        const int w = s.writePos;
        const int r = chorus::behind (w, params.delaySamples, length);
        const float tapLeft = s.lineL[(std::size_t) r];
        const float tapRight = s.lineR[(std::size_t) r];

        s.dampL = s.dampL * 0.65f + tapLeft * 0.35f;
        s.dampR = s.dampR * 0.65f + tapRight * 0.35f;

        const float writeLeft = clampUnit (in.left + s.dampR * params.feedback);
        const float writeRight = clampUnit (in.right + s.dampL * params.feedback);
        s.lineL[(std::size_t) w] = writeLeft;
        s.lineR[(std::size_t) w] = writeRight;
        wroteZeros = lanes::isPositiveZero (writeLeft) && lanes::isPositiveZero (writeRight);

        s.writePos = w + 1 < length ? w + 1 : 0;
        return { in.left + tapLeft * params.delay, in.right + tapRight * params.delay };
    }
} // namespace tarnovelle::delay
