// The lane types the voice's blocks are written over, and every processor-specific detail
// of the engine. A block is written once, as a template over its sample type: a plain
// float or double for one voice, or a lane type for four voices side by side (two for
// doubles), where each lane is computed exactly as the same operation on one value. The
// helpers below have a scalar and a lane form each, so the same lines serve both.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The one place that chooses the processor variants. Where the platform picks at load
// time, the voices' and the output stage's rendering is compiled twice: for any x86-64, and
// for x86-64-v2 processors (SSE4.1 and up), where each floor is one instruction. Both give
// the same bits: floor is exact either way, and neither build contracts or reorders any
// arithmetic.
// Not under ThreadSanitizer: the variant's resolver runs while the program is being loaded,
// before the sanitizer's runtime is up, and its instrumented entry crashes there.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && ! defined(__clang__)                               \
    && ! defined(__SANITIZE_THREAD__)
#define TARNOVELLE_PROCESSOR_VARIANTS __attribute__ ((target_clones ("default", "arch=x86-64-v2")))
#else
#define TARNOVELLE_PROCESSOR_VARIANTS
#endif

// Forced inline: a block's lines belong inside the stage loop that calls them, and each
// variant above needs its own copy of them.
#define TARNOVELLE_INLINE [[gnu::always_inline]] inline

namespace tarnovelle::lanes
{
    using Float4 = float __attribute__ ((vector_size (16)));
    using Float2 = float __attribute__ ((vector_size (8)));
    using Int4 = std::int32_t __attribute__ ((vector_size (16)));
    using Uint4 = std::uint32_t __attribute__ ((vector_size (16)));
    using Double2 = double __attribute__ ((vector_size (16)));
    using Long2 = std::int64_t __attribute__ ((vector_size (16)));

    // The same value in every lane (or the value itself, for one voice).
    template <typename T, typename Value> TARNOVELLE_INLINE T splat (Value x) noexcept
    {
        if constexpr (std::is_arithmetic_v<T>)
            return (T) x;
        else
            return T {} + x;
    }

    template <typename Vector, typename T> TARNOVELLE_INLINE Vector load (const T* p) noexcept
    {
        Vector v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    template <typename T, typename Vector> TARNOVELLE_INLINE void store (T* p, Vector v) noexcept
    {
        std::memcpy (p, &v, sizeof v);
    }

    // a where the condition holds, b where it does not: a bool for one voice, a mask of all
    // ones or zero per lane for lanes.
    template <typename T> TARNOVELLE_INLINE T select (bool condition, T a, T b) noexcept { return condition ? a : b; }

    template <typename Vector, typename Mask,
              typename = std::enable_if_t<! std::is_same_v<Mask, bool> && sizeof (Vector) == sizeof (Mask)>>
    TARNOVELLE_INLINE Vector select (Mask mask, Vector a, Vector b) noexcept
    {
        Mask bitsA, bitsB;
        std::memcpy (&bitsA, &a, sizeof a);
        std::memcpy (&bitsB, &b, sizeof b);
        const Mask bits = (bitsA & mask) | (bitsB & ~mask);
        Vector r;
        std::memcpy (&r, &bits, sizeof r);
        return r;
    }

    // |x|, by clearing the sign bit, as fabs does.
    TARNOVELLE_INLINE double magnitude (double x) noexcept { return std::fabs (x); }
    TARNOVELLE_INLINE Double2 magnitude (Double2 x) noexcept
    {
        constexpr auto allButSign = std::numeric_limits<std::int64_t>::max();
        return select (Long2 { allButSign, allButSign }, x, Double2 {});
    }

    // Rounded towards minus infinity, exactly (one instruction on SSE4.1 processors).
    TARNOVELLE_INLINE double floorOf (double x) noexcept { return std::floor (x); }
    TARNOVELLE_INLINE Double2 floorOf (Double2 x) noexcept { return Double2 { std::floor (x[0]), std::floor (x[1]) }; }

    // Doubles rounded to floats: one voice's, or two pairs as four floats, in order.
    TARNOVELLE_INLINE float toFloat (double x) noexcept { return (float) x; }
    TARNOVELLE_INLINE Float4 toFloat (Double2 low, Double2 high) noexcept
    {
#if defined(__SSE2__)
        return (Float4) _mm_movelh_ps (_mm_cvtpd_ps ((__m128d) low), _mm_cvtpd_ps ((__m128d) high));
#else
        return __builtin_shufflevector (__builtin_convertvector(low, Float2), __builtin_convertvector(high, Float2), 0,
                                        1, 2, 3);
#endif
    }

    // Unsigned 32-bit values less 2^31, as signed ones (one voice's, or four lanes), and
    // signed ones rounded to floats.
    TARNOVELLE_INLINE std::int32_t offsetFromMiddle (std::uint32_t x) noexcept
    {
        return (std::int32_t) (x ^ 0x80000000u);
    }
    TARNOVELLE_INLINE Int4 offsetFromMiddle (Uint4 x) noexcept { return (Int4) (x ^ 0x80000000u); }
    TARNOVELLE_INLINE float toFloat (std::int32_t x) noexcept { return (float) x; }
    TARNOVELLE_INLINE Float4 toFloat (Int4 x) noexcept { return __builtin_convertvector(x, Float4); }

    // Which of four voices, from the first given, still sound at a sample: all ones where
    // the voice does, zero where it does not.
    template <typename Counts>
    TARNOVELLE_INLINE Int4 soundingLanes (const Counts& sounding, int first, int sample) noexcept
    {
        return Int4 { sample, sample, sample, sample } < load<Int4> (sounding.data() + first);
    }
} // namespace tarnovelle::lanes

namespace tarnovelle::lanes
{
    // Whether two floats are the very same bits (-0 is not 0, and a NaN is its own payload).
    TARNOVELLE_INLINE bool sameBits (float a, float b) noexcept
    {
        std::uint32_t bitsA, bitsB;
        std::memcpy (&bitsA, &a, sizeof a);
        std::memcpy (&bitsB, &b, sizeof b);
        return bitsA == bitsB;
    }

    // Whether a float is +0 (not -0, not anything else).
    TARNOVELLE_INLINE bool isPositiveZero (float v) noexcept { return sameBits (v, 0.0f); }
} // namespace tarnovelle::lanes
