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

    // The state as a sample: state / 2^31 - 1, in double, rounded to float.
    constexpr double scale = 4.656612873077393e-10; // 2^-31

    TARNOVELLE_INLINE float value (std::uint32_t state) noexcept
    {
        return lanes::toFloat (lanes::toDouble (state) * scale - 1.0);
    }

    TARNOVELLE_INLINE lanes::Float4 value (lanes::Uint4 state) noexcept
    {
        lanes::Double2 low, high;
        lanes::toDoubles (state, low, high);
        return lanes::toFloat (low * scale - 1.0, high * scale - 1.0);
    }
} // namespace tarnovelle::noise
