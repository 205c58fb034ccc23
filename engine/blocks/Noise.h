// White noise: a 32-bit xorshift per voice (shifts 13, 17, 5), seeded at each note start,
// its state mapped onto [-1, 1).
#pragma once

#include "engine/blocks/Lanes.h"

namespace tarnovelle::noise
{
    // The next state, of one voice's generator or of four side by side.
    template <typename Bits> TARNOVELLE_INLINE Bits advance (Bits x) noexcept
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    // The state as a sample, state / 2^31 - 1 rounded to float, for one voice or four lanes.
    // That is the state's offset from 2^31 times 2^-31, exactly: so the offset is rounded to
    // float once, and scaled by the power of two, which rounds nothing.
    template <typename Bits> TARNOVELLE_INLINE auto value (Bits state) noexcept
    {
        return lanes::toFloat (lanes::offsetFromMiddle (state)) * 0x1p-31f;
    }
} // namespace tarnovelle::noise
