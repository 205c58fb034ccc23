// The oscillators' five waveforms, 0 Sine, 1 Square, 2 Saw, 3 Triangle, 4 Pulse, at a phase
// in cycles; any other shape is silent. Worked out in double up to the rounding to float.
#pragma once

#include "engine/blocks/Lanes.h"

#include <type_traits>

namespace tarnovelle::waveforms
{
    constexpr int sine = 0, square = 1, saw = 2, triangle = 3, pulse = 4;
    constexpr double twoPi = 6.283185307179586;

    // A phase in cycles with its whole cycles taken off, back into [0, 1) (a phase just under
    // a whole cycle below zero rounds up to 1); for one phase or two lanes.
    template <typename T> TARNOVELLE_INLINE T wrapPhase (T phase) noexcept { return phase - lanes::floorOf (phase); }

    // A phase moved on by its step (added first) and wrapped; for one phase or two lanes.
    template <typename T> TARNOVELLE_INLINE T advancePhase (T phase, T step) noexcept
    {
        return wrapPhase (step + phase);
    }

    // The sine, which calls the library: one voice at a time.
    TARNOVELLE_INLINE float sineWave (double phase) noexcept { return (float) std::sin (twoPi * wrapPhase (phase)); }

    // The shapes that are arithmetic alone (square, saw, triangle, pulse, silence), for one
    // phase or two lanes of phases, in cycles within [0, 1): a voice's phases always are, as
    // the wrap of a phase moved on by a step that is not negative is exact.
    template <int shape, typename T> TARNOVELLE_INLINE T arithmeticWave (T t) noexcept
    {
        using lanes::select, lanes::splat;

        if constexpr (shape == square || shape == pulse)
            return select (t < (shape == square ? 0.5 : 0.25), splat<T> (1.0), splat<T> (-1.0));
        else if constexpr (shape == saw)
            return 2.0 * t - 1.0;
        else if constexpr (shape == triangle)
            return 1.0 - 4.0 * lanes::magnitude (t - 0.5);
        else
            return splat<T> (0.0);
    }

    // Calls f with the shape as a compile-time constant (std::integral_constant); any shape
    // outside 0..4 as -1, silence. The one list of the shapes.
    template <typename Function> TARNOVELLE_INLINE decltype (auto) withShape (int shape, Function&& f)
    {
        switch (shape)
        {
            case sine: return f (std::integral_constant<int, sine> {});
            case square: return f (std::integral_constant<int, square> {});
            case saw: return f (std::integral_constant<int, saw> {});
            case triangle: return f (std::integral_constant<int, triangle> {});
            case pulse: return f (std::integral_constant<int, pulse> {});
            default: return f (std::integral_constant<int, -1> {});
        }
    }

    // One waveform's value for one voice.
    template <int shape> TARNOVELLE_INLINE float wave (double phase) noexcept
    {
        if constexpr (shape == sine)
            return sineWave (phase);
        else
            return lanes::toFloat (arithmeticWave<shape> (phase));
    }
} // namespace tarnovelle::waveforms
