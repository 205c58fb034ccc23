// The voice's low-pass filter: two passes of a Chamberlin state-variable filter sharing
// input and coefficient, its cutoff moved by the envelope (four octaves per unit of
// filterenv) and the LFO, and kept where the recursion stays stable.
#pragma once

#include "engine/blocks/Lanes.h"

namespace tarnovelle::filter
{
    // The factor on the cutoff knob at a sample is 2 to the power of the envelope's and the
    // LFO's octaves, powf (2, octaves), taken a run at a time (maths::ReplicaKernels).
    TARNOVELLE_INLINE float cutoffOctaves (float filterenv, float envelope, float filterLfo) noexcept
    {
        return filterenv * envelope * 4.0f + filterLfo;
    }

    // The cutoff kept within 35 Hz .. 0.18 x rate (`upper`), so that the coefficient stays
    // below sin(0.18 pi), and turned into the coefficient sine's argument, pi cutoff / rate.
    // Below a rate of 194.4 Hz the two limits cross and the upper one wins: 35 Hz would be
    // past the Nyquist frequency there, and the filter would run away to infinity and NaN.
    template <typename T>
    TARNOVELLE_INLINE T coefficientArgument (T factor, float cutoff, float upper, float rate) noexcept
    {
        using lanes::select, lanes::splat;
        T hz = factor * cutoff;
        hz = select (hz < 35.0f, splat<T> (35.0f), hz);
        hz = select (upper < hz, splat<T> (upper), hz); // std::min (hz, upper)
        return hz * 3.1415927f / rate;
    }

    // The coefficient is sinf of that argument, taken a run at a time (maths::ReplicaKernels).

    // One sample through both passes, for one voice or four lanes: g is the coefficient, q
    // the damping (1.65 - 1.53 res). Returns nothing; low and band are the state and the
    // output (low-pass).
    template <typename T> TARNOVELLE_INLINE void twoPasses (T& low, T& band, T input, T g, float q) noexcept
    {
        T l = low;
        T b = band;
        for (int pass = 0; pass < 2; ++pass)
        {
            l = l + g * b;
            const T high = input - l - q * b;
            b = b + g * high;
        }
        low = l;
        band = b;
    }
} // namespace tarnovelle::filter
