// The voices' maths calls several lanes at once (eight floats, four doubles), each giving
// the very bits that the C library's own call gives, so that the engine may run them side
// by side instead of one at a time. Each follows the library's algorithm operation for operation, in the
// same precision and order; where the library's build fuses a multiply and an add, the
// `fused` replica fuses the same pair and the other one does not.
//
// This header is included by one source per processor variant, each compiled with that
// variant's instruction set and with no contraction. Everything here has internal linkage
// and calls only the compiler's builtins, no library header's inline functions, so that no
// variant's copy of a function can stand in for another's (an AVX2 copy of an inline
// function, picked by the linker, would fault on a processor without AVX2).
//
// A lane whose input lies outside the path a replica reproduces is handed to the library's
// scalar call, for that lane alone. Nothing here decides whether a replica may be trusted:
// LibraryMaths.cpp does, from the library's build and a known-answer check.
#pragma once

#include "engine/blocks/maths/ReplicaKernels.h"
#include "engine/blocks/maths/WidePrecision.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace tarnovelle::maths
{
    namespace
    {
        constexpr int width = 8;
        using Floats = float __attribute__ ((vector_size (4 * width)));
        using Ints = std::int32_t __attribute__ ((vector_size (4 * width)));
        using Uints = std::uint32_t __attribute__ ((vector_size (4 * width)));
        using HalfFloats = float __attribute__ ((vector_size (2 * width)));
        using Doubles = double __attribute__ ((vector_size (4 * width)));
        using Longs = std::uint64_t __attribute__ ((vector_size (4 * width)));
        using LongMask = std::int64_t __attribute__ ((vector_size (4 * width)));

        template <typename To, typename From> inline To bitsAs (From x) noexcept
        {
            static_assert (sizeof (To) == sizeof (From));
            To r;
            __builtin_memcpy (&r, &x, sizeof r);
            return r;
        }

        template <typename Vector, typename Value> inline Vector splat (Value x) noexcept { return Vector {} + x; }

        // Whether any lane of a mask (of 32-bit or 64-bit lanes) is set.
        template <typename Mask> inline bool anyLane (Mask mask) noexcept
        {
            static_assert (sizeof (Mask) == 4 * width);
            std::uint64_t words[width / 2];
            __builtin_memcpy (words, &mask, sizeof words);
            return (words[0] | words[1] | words[2] | words[3]) != 0;
        }

        // a where the mask is all ones, b where it is zero.
        template <typename Vector> inline Vector select (Ints mask, Vector a, Vector b) noexcept
        {
            return mask ? a : b;
        }

        // a b + c: one rounding where the library's build fused the pair, two where it did not.
        template <bool fused> inline Doubles multiplyAdd (Doubles a, Doubles b, Doubles c) noexcept
        {
            if constexpr (! fused)
                return a * b + c;
#if defined(__x86_64__) // only instantiated where the source is compiled for FMA
            else
                return (Doubles) _mm256_fmadd_pd ((__m256d) a, (__m256d) b, (__m256d) c);
#elif defined(__aarch64__)
            else
            {
                using Pair = double __attribute__ ((vector_size (16)));
                Pair r[2];
                for (int h = 0; h < 2; ++h)
                {
                    const Pair pa { a[2 * h], a[2 * h + 1] }, pb { b[2 * h], b[2 * h + 1] },
                        pc { c[2 * h], c[2 * h + 1] };
                    r[h] = (Pair) vfmaq_f64 ((float64x2_t) pc, (float64x2_t) pa, (float64x2_t) pb);
                }
                return Doubles { r[0][0], r[0][1], r[1][0], r[1][1] };
            }
#else
            else
                static_assert (! fused, "a fused replica needs the processor's fused multiply-add");
#endif
        }

        // a b + c for floats, the same way: fused only where arm64's build fuses (glibc's x86-64
        // single-precision code has no fused variant).
        template <bool fused> inline Floats multiplyAdd (Floats a, Floats b, Floats c) noexcept
        {
            if constexpr (! fused)
                return a * b + c;
#if defined(__aarch64__)
            else
            {
                using Quad = float __attribute__ ((vector_size (16)));
                Quad r[2];
                for (int h = 0; h < 2; ++h)
                {
                    const Quad qa { a[4 * h], a[4 * h + 1], a[4 * h + 2], a[4 * h + 3] },
                        qb { b[4 * h], b[4 * h + 1], b[4 * h + 2], b[4 * h + 3] },
                        qc { c[4 * h], c[4 * h + 1], c[4 * h + 2], c[4 * h + 3] };
                    r[h] = (Quad) vfmaq_f32 ((float32x4_t) qc, (float32x4_t) qa, (float32x4_t) qb);
                }
                return __builtin_shufflevector (r[0], r[1], 0, 1, 2, 3, 4, 5, 6, 7);
            }
#else
            else
                static_assert (! fused, "fused single precision is arm64's alone");
#endif
        }

        // Four table entries at four indices, built in registers: a vector put together from
        // four stores would wait for them to reach memory.
        inline Longs gather (const std::uint64_t* base, Longs index) noexcept
        {
            return Longs { base[index[0]], base[index[1]], base[index[2]], base[index[3]] };
        }

        inline Doubles lowHalf (Floats x) noexcept
        {
            return __builtin_convertvector(__builtin_shufflevector (x, x, 0, 1, 2, 3), Doubles);
        }
        inline Doubles highHalf (Floats x) noexcept
        {
            return __builtin_convertvector(__builtin_shufflevector (x, x, 4, 5, 6, 7), Doubles);
        }
        inline Floats joined (Doubles low, Doubles high) noexcept
        {
            const HalfFloats l = __builtin_convertvector(low, HalfFloats);
            const HalfFloats h = __builtin_convertvector(high, HalfFloats);
            return __builtin_shufflevector (l, h, 0, 1, 2, 3, 4, 5, 6, 7);
        }

        // The lanes the mask marks, through the library's own call.
        template <typename Vector, typename Mask, typename T>
        inline Vector byLibrary (Vector x, Vector r, Mask outside, T (*call) (T) noexcept) noexcept
        {
            if (! anyLane (outside))
                return r;
            for (int j = 0; j < (int) (sizeof (Vector) / sizeof (T)); ++j)
                if (outside[j] != 0)
                    r[j] = call (x[j]);
            return r;
        }

        // Runs this short take the library's calls, which cost less than a vector of lanes.
        constexpr int fewest = 2;

        // f over a run of floats or doubles, a vector at a time (the last few padded with
        // zeros). The kernels' steps are forced inline into these loops: a call would pass their
        // lanes through memory.
        template <typename T, typename Vector, Vector (*f) (Vector) noexcept, T (*call) (T) noexcept>
        inline void overRun (const T* in, T* out, int count) noexcept
        {
            constexpr std::size_t lanes = sizeof (Vector) / sizeof (T);
            if (count <= fewest) // a vector's worth of work for one or two values: the library's
            {
                for (int i = 0; i < count; ++i)
                    out[i] = call (in[i]);
                return;
            }
            int start = 0;
            for (; start + (int) lanes <= count; start += (int) lanes)
            {
                Vector x;
                __builtin_memcpy (&x, in + start, sizeof x);
                const Vector r = f (x);
                __builtin_memcpy (out + start, &r, sizeof r);
            }
            if (start < count)
            {
                T padded[lanes] {};
                const auto bytes = sizeof (T) * (std::size_t) (count - start);
                __builtin_memcpy (padded, in + start, bytes);
                Vector x;
                __builtin_memcpy (&x, padded, sizeof x);
                const Vector r = f (x);
                __builtin_memcpy (padded, &r, sizeof r);
                __builtin_memcpy (out + start, padded, bytes);
            }
        }

        //==============================================================================
        // powf (2, y), glibc 2.36 (sysdeps/ieee754/flt-32/e_powf.c; x86-64's __powf_fma and
        // __powf_sse2, arm64's generic build, which fuses as __powf_fma does). With x = 2 its
        // log2 is exactly 1, so the result is the exp2 core at y, in double: y = k/32 + r with
        // k rounded to nearest by adding 1.5 2^47, then 2^(k/32) from the table times
        // 1 + C2 r + C1 r^2 + C0 r^3, rounded to float. Replicated for |y| < 126, where the
        // library takes no overflow or underflow path (y = 0 gives 1 on both paths).
        struct ExpTwoTable
        {
            // Entry i: the bits of 2^(i/32) rounded to nearest, less i 2^47, so that adding
            // k 2^47 to the entry of k mod 32 gives 2^(k/32). Worked out in long double and
            // rounded once; the known-answer check and the exhaustive test prove each entry.
            std::uint64_t entries[32];

            ExpTwoTable() noexcept
            {
                for (int i = 0; i < 32; ++i)
                {
                    const double power = (double) __builtin_exp2l ((long double) i / 32.0L);
                    entries[i] = bitsAs<std::uint64_t> (power) - ((std::uint64_t) i << 47);
                }
            }
        };

        inline const ExpTwoTable& expTwoTable() noexcept
        {
            static const ExpTwoTable table;
            return table;
        }

        template <bool fused>
        [[gnu::always_inline]] inline Doubles expTwoCore (Doubles y, const ExpTwoTable& table) noexcept
        {
            const Doubles shift = splat<Doubles> (0x1.8p+52 / 32);
            Doubles kd = y + shift;
            const Longs ki = bitsAs<Longs> (kd);
            kd = kd - shift;
            const Doubles r = y - kd;
            const Longs t = gather (table.entries, ki % 32) + (ki << 47);
            const Doubles s = bitsAs<Doubles> (t);
            const Doubles z =
                multiplyAdd<fused> (splat<Doubles> (0x1.c6af84b912394p-5), r, splat<Doubles> (0x1.ebfce50fac4f3p-3));
            const Doubles r2 = r * r;
            Doubles p = multiplyAdd<fused> (splat<Doubles> (0x1.62e42ff0c52d6p-1), r, splat<Doubles> (1.0));
            p = multiplyAdd<fused> (z, r2, p);
            return p * s;
        }

        inline float libraryPower (float y) noexcept { return __builtin_powf (2.0f, y); }

        template <bool fused> [[gnu::always_inline]] inline Floats powerOfTwoOf (Floats y) noexcept
        {
            const Floats magnitude = bitsAs<Floats> (bitsAs<Uints> (y) & 0x7fffffffu);
            const Ints outside = ! (magnitude < 126.0f);
            const Floats safe = select (outside, Floats {}, y);
            const auto& table = expTwoTable();
            const Floats r =
                joined (expTwoCore<fused> (lowHalf (safe), table), expTwoCore<fused> (highHalf (safe), table));
            return byLibrary (y, r, outside, libraryPower);
        }

        //==============================================================================
        // pow (2, y) in double precision, glibc 2.36 (sysdeps/ieee754/dbl-64/e_pow.c; x86-64's
        // __ieee754_pow_fma and __ieee754_pow_sse2, arm64's generic build, which fuses as the
        // FMA variant does but rounds y ln2 128/ln2 to an integer with the processor's own
        // instructions, halves away from zero: `roundToInt`). With x = 2, log_inline's table
        // entry is c = 1 and its result is ln 2 as hi + lo; y ln 2 becomes ehi + elo, and
        // exp_inline takes 2^(k/128) from its table, times 1 + tail + r + C2 r^2 + C3 r^3 +
        // C4 r^4 + C5 r^5. Replicated where pow takes that path or returns 1 + y (|y| < 2^-65)
        // and exp_inline takes it or returns 1 + ehi (|ehi| < 2^-54): |ehi| < 512.

        struct ExpTable
        {
            // Entry 2k: the double nearest (2^(k/128) - s) / s, where s is the double nearest
            // 2^(k/128); entry 2k + 1: s's bits less k 2^45, so that adding k 2^45 to it gives
            // 2^(k/128)'s scale for any k with the same k mod 128.
            std::uint64_t entries[256];
            double logHi, logLo;        // ln 2 as log_inline returns it for x = 2
            double logHiTop, logLoRest; // the split of it that the unfused build multiplies y by

            ExpTable() noexcept
            {
                // 2^(1/128) by its series, its powers by repeated products: some 2^-210 apart
                // from the true values at the last, far below a rounding's reach.
                const Wide step = expOf (lnTwo() / wide (128.0));
                Wide power = wide (1.0);
                for (int k = 0; k < 128; ++k, power = power * step)
                {
                    const double scale = nearestDouble (power);
                    const double tail = nearestDouble ((power - wide (scale)) / wide (scale));
                    entries[2 * k] = bitsAs<std::uint64_t> (tail);
                    entries[2 * k + 1] = bitsAs<std::uint64_t> (scale) - ((std::uint64_t) k << 45);
                }
                // log_inline at 2 = 2^1 x 1: k ln2hi + log c + r with c = 1, r = 0, and its tail.
                const double ln2hi = 0x1.62e42fefa3800p-1, ln2lo = 0x1.ef35793c76730p-45;
                logHi = ln2hi + ln2lo;
                logLo = ln2hi - logHi + ln2lo;
                logHiTop = bitsAs<double> (bitsAs<std::uint64_t> (logHi) & (~0ull << 27));
                logLoRest = logHi - logHiTop + logLo;
            }
        };

        inline const ExpTable& expTable() noexcept
        {
            static const ExpTable table;
            return table;
        }

        inline double libraryPowerDouble (double y) noexcept { return __builtin_pow (2.0, y); }

        template <bool fused, bool roundToInt>
        [[gnu::always_inline]] inline Doubles powerOfTwoDoubleOf (Doubles y) noexcept
        {
            const auto& table = expTable();
            const Longs iy = bitsAs<Longs> (y);
            const Longs topY = (iy >> 52) & 0x7ff;
            const LongMask tinyY = (LongMask) (topY < 0x3be);  // |y| < 2^-65: 1 + y
            const LongMask hugeY = (LongMask) (topY >= 0x43e); // |y| >= 2^63, inf, NaN
            const Doubles safeY = (hugeY | tinyY) ? splat<Doubles> (1.0) : y;

            Doubles ehi, elo;
            if constexpr (fused)
            {
                ehi = safeY * table.logHi;
                elo = multiplyAdd<true> (safeY, splat<Doubles> (table.logLo),
                                         multiplyAdd<true> (safeY, splat<Doubles> (table.logHi), -ehi));
            }
            else
            {
                const Doubles yHi = bitsAs<Doubles> (bitsAs<Longs> (safeY) & (~0ull << 27));
                const Doubles yLo = safeY - yHi;
                ehi = yHi * table.logHiTop;
                elo = yLo * table.logHiTop + safeY * table.logLoRest;
            }

            const Longs topE = (bitsAs<Longs> (ehi) >> 52) & 0x7ff;
            const LongMask tinyE = (LongMask) (topE < 0x3c9);  // |ehi| < 2^-54: 1 + ehi
            const LongMask hugeE = (LongMask) (topE >= 0x408); // |ehi| >= 512: the library's call

            const double invLn2N = 0x1.71547652b82fep0 * 128, shift = 0x1.8p52;
            const double negLn2HiN = -0x1.62e42fefa0000p-8, negLn2LoN = -0x1.cf79abc9e3b3ap-47;
            const Doubles x = (hugeE | tinyE) ? Doubles {} : ehi;
            Doubles kd;
            Longs ki;
            if constexpr (roundToInt)
            {
                const Doubles z = x * invLn2N;
                for (int j = 0; j < 4; ++j)
                {
                    kd[j] = __builtin_round (z[j]);
                    ki[j] = (std::uint64_t) (std::int64_t) kd[j];
                }
            }
            else
            {
                kd = fused ? multiplyAdd<true> (x, splat<Doubles> (invLn2N), splat<Doubles> (shift))
                           : x * invLn2N + shift;
                ki = bitsAs<Longs> (kd);
                kd -= shift;
            }
            Doubles r = fused ? multiplyAdd<true> (kd, splat<Doubles> (negLn2LoN),
                                                   multiplyAdd<true> (kd, splat<Doubles> (negLn2HiN), x))
                              : (x + kd * negLn2HiN) + kd * negLn2LoN;
            r += (hugeE | tinyE) ? Doubles {} : elo;
            const Longs index = (ki % 128) * 2;
            const Longs tail = gather (table.entries, index);
            const Longs scaleBits = gather (table.entries + 1, index) + (ki << 45);
            const Doubles r2 = r * r;
            const double c2 = 0x1.ffffffffffdbdp-2, c3 = 0x1.555555555543cp-3, c4 = 0x1.55555cf172b91p-5,
                         c5 = 0x1.1111167a4d017p-7;
            const Doubles scale = bitsAs<Doubles> (scaleBits);
            Doubles result;
            if constexpr (fused)
            {
                const Doubles a = multiplyAdd<true> (r, splat<Doubles> (c3), splat<Doubles> (c2));
                const Doubles b = multiplyAdd<true> (r, splat<Doubles> (c5), splat<Doubles> (c4));
                const Doubles tmp =
                    multiplyAdd<true> (r2 * r2, b, multiplyAdd<true> (r2, a, bitsAs<Doubles> (tail) + r));
                result = multiplyAdd<true> (scale, tmp, scale);
            }
            else
            {
                const Doubles tmp = ((bitsAs<Doubles> (tail) + r) + r2 * (c2 + r * c3)) + (r2 * r2) * (c4 + r * c5);
                result = scale + scale * tmp;
            }
            result = tinyE ? 1.0 + ehi : result;
            result = tinyY ? 1.0 + y : result;

            return byLibrary (y, result, hugeY | (hugeE & ~tinyY), libraryPowerDouble);
        }

        template <bool fused, bool roundToInt>
        void powersOfTwoDouble (const double* in, double* out, int count) noexcept
        {
            overRun<double, Doubles, powerOfTwoDoubleOf<fused, roundToInt>, libraryPowerDouble> (in, out, count);
        }

        //==============================================================================
        // sinf, glibc 2.36 (sysdeps/ieee754/flt-32/s_sinf.c; x86-64's __sinf_fma and
        // __sinf_sse2, arm64's generic build), its path for arguments whose top twelve bits are
        // below pi/4's: below 2^-12 the argument itself, else x + s1 x^3 + x^7 (s2 + s3 x^2)
        // in double, rounded to float. Larger arguments take the library's call.
        template <bool fused> [[gnu::always_inline]] inline Doubles sinePolynomial (Doubles x) noexcept
        {
            const Doubles x2 = x * x;
            const Doubles x3 = x * x2;
            const Doubles s1 =
                multiplyAdd<fused> (x2, splat<Doubles> (-0x1.994eb3774cf24p-13), splat<Doubles> (0x1.1107605230bc4p-7));
            const Doubles x7 = x3 * x2;
            const Doubles s = multiplyAdd<fused> (x3, splat<Doubles> (-0x1.555545995a603p-3), x);
            return multiplyAdd<fused> (x7, s1, s);
        }

        inline float librarySine (float x) noexcept { return __builtin_sinf (x); }

        template <bool fused> [[gnu::always_inline]] inline Floats sineOf (Floats y) noexcept
        {
            const Uints top = (bitsAs<Uints> (y) >> 20) & 0x7ffu;
            const Ints outside = top >= 0x3f4u; // abstop12 (pi/4)
            const Ints tiny = top < 0x398u;     // abstop12 (2^-12)
            const Floats safe = select (outside, Floats {}, y);
            Floats r = joined (sinePolynomial<fused> (lowHalf (safe)), sinePolynomial<fused> (highHalf (safe)));
            r = select (tiny, y, r);
            return byLibrary (y, r, outside, librarySine);
        }

        //==============================================================================
        // tanhf, glibc 2.36 (sysdeps/ieee754/flt-32/s_tanhf.c, with the expm1f of
        // s_expm1f.c it calls): single precision throughout, no processor variant on x86-64,
        // nothing fused there. Every branch of both is here, for every finite argument; an
        // infinity or a NaN takes the library's call.

        // expm1f at u, for the arguments tanhf gives it: -2 < u <= -2^-54 and 2 <= u < 44.
        // `fused`: as arm64's build, which fuses the polynomial's steps, t's and the divisor's
        // products, and the two products of x after the division (x86-64's fuses nothing).
        template <bool fused> [[gnu::always_inline]] inline Floats expMinusOne (Floats u) noexcept
        {
            const Uints bits = bitsAs<Uints> (u);
            const Uints hx = bits & 0x7fffffffu;
            const Ints negative = bitsAs<Ints> (bits) < 0;

            // Reduction to u = k ln2 + x, x within 0.5 ln2, with its rounding's error c.
            const Ints reduced = hx > 0x3eb17218u;      // |u| > 0.5 ln2
            const Ints nearOne = hx < 0x3f851592u;      //  and |u| < 1.5 ln2: k = +-1
            const Ints tinyArgument = hx < 0x33000000u; // |u| < 2^-25: u itself
            const float ln2Hi = 6.9313812256e-01f, ln2Lo = 9.0580006145e-06f, invLn2 = 1.4426950216e+00f;
            const Ints kRounded = __builtin_convertvector(
                invLn2 * u + select (negative, splat<Floats> (-0.5f), splat<Floats> (0.5f)), Ints);
            const Floats tk = __builtin_convertvector(kRounded, Floats);
            const Floats hiNear = select (negative, u + ln2Hi, u - ln2Hi);
            const Floats loNear = select (negative, splat<Floats> (-ln2Lo), splat<Floats> (ln2Lo));
            const Floats hi = select (nearOne, hiNear, u - tk * ln2Hi);
            const Floats lo = select (nearOne, loNear, tk * ln2Lo);
            const Ints kReduced = select (nearOne, select (negative, splat<Ints> (-1), splat<Ints> (1)), kRounded);
            const Floats xReduced = hi - lo;
            const Floats c = (hi - xReduced) - lo;
            const Floats x = select (reduced, xReduced, u);
            const Ints k = select (reduced, kReduced, Ints {});

            // The primary range.
            const float q1 = -3.3333335072e-02f, q2 = 1.5873016091e-03f, q3 = -7.9365076090e-05f,
                        q4 = 4.0082177293e-06f, q5 = -2.0109921195e-07f;
            const Floats hfx = 0.5f * x;
            const Floats hxs = x * hfx;
            Floats p = multiplyAdd<fused> (hxs, splat<Floats> (q5), splat<Floats> (q4));
            p = multiplyAdd<fused> (hxs, p, splat<Floats> (q3));
            p = multiplyAdd<fused> (hxs, p, splat<Floats> (q2));
            p = multiplyAdd<fused> (hxs, p, splat<Floats> (q1));
            const Floats r1 = multiplyAdd<fused> (hxs, p, splat<Floats> (1.0f));
            const Floats t = multiplyAdd<fused> (-r1, hfx, splat<Floats> (3.0f));
            Floats e = hxs * ((r1 - t) / multiplyAdd<fused> (-x, t, splat<Floats> (6.0f)));
            const Floats whenZero = x - multiplyAdd<fused> (x, e, -hxs);

            e = multiplyAdd<fused> (x, e - c, -c);
            e -= hxs;
            const Floats whenMinusOne = 0.5f * (x - e) - 0.5f;
            // (k = 1 needs 0.5 ln2 < u < 1.5 ln2, and tanhf's positive arguments are 2 and up.)

            // y's exponent raised by k: its bits plus k 2^23. Each of the last three forms is
            // worked out only where some lane needs it.
            const Uints exponentStep = bitsAs<Uints> (k) << 23;
            Floats r = select (k == -1, whenMinusOne, whenZero);
            const Ints far = k <= -2 || k > 56, small = k > 0 && k < 23, large = k >= 23 && k <= 56;
            if (anyLane (far))
            {
                const Floats whenFar = bitsAs<Floats> (bitsAs<Uints> (1.0f - (e - x)) + exponentStep) - 1.0f;
                r = select (far, whenFar, r);
            }
            if (anyLane (small))
            {
                const Uints shiftBy = bitsAs<Uints> (select (small, k, Ints {}));
                const Floats oneLessTwoToMinusK = bitsAs<Floats> (0x3f800000u - (0x1000000u >> shiftBy));
                r = select (small, bitsAs<Floats> (bitsAs<Uints> (oneLessTwoToMinusK - (e - x)) + exponentStep), r);
            }
            if (anyLane (large))
            {
                const Uints exponent = bitsAs<Uints> (select (large, splat<Ints> (0x7f) - k, Ints {}));
                const Floats twoToMinusK = bitsAs<Floats> (exponent << 23);
                r = select (large, bitsAs<Floats> (bitsAs<Uints> ((x - (e + twoToMinusK)) + 1.0f) + exponentStep), r);
            }
            return select (! reduced && tinyArgument, u, r);
        }

        inline float libraryTanh (float x) noexcept { return __builtin_tanhf (x); }

        template <bool fused> [[gnu::always_inline]] inline Floats tanhOf (Floats x) noexcept
        {
            const Ints jx = bitsAs<Ints> (x);
            const Ints ix = jx & 0x7fffffff;
            const Floats magnitude = bitsAs<Floats> (ix);

            const Ints atLeastOne = ix >= 0x3f800000;
            const Floats u = select (atLeastOne, 2.0f * magnitude, -2.0f * magnitude);
            const Ints main = ix >= 0x24000000 && ix < 0x41b00000; // 2^-55 <= |x| < 22
            const Floats t = expMinusOne<fused> (select (main, u, splat<Floats> (-1.0f)));
            // 1 - 2 / (t + 2) from |x| = 1 up, -t / (t + 2) below: one division for both.
            const Floats quotient = select (atLeastOne, splat<Floats> (2.0f), -t) / (t + 2.0f);
            Floats z = select (atLeastOne, 1.0f - quotient, quotient);
            z = select (ix >= 0x41b00000, splat<Floats> (1.0f - 1.0e-30f), z); // |x| >= 22: 1
            z = select (jx >= 0, z, -z);
            z = select (ix < 0x24000000, x * (1.0f + x), z); // tiny: x (1 + x)
            z = select (ix == 0, x, z);
            return byLibrary (x, z, ix >= 0x7f800000, libraryTanh);
        }

        template <bool fused> void powersOfTwo (const float* in, float* out, int count) noexcept
        {
            overRun<float, Floats, powerOfTwoOf<fused>, libraryPower> (in, out, count);
        }
        template <bool fused> void sines (const float* in, float* out, int count) noexcept
        {
            overRun<float, Floats, sineOf<fused>, librarySine> (in, out, count);
        }
        template <bool fused> void tanhs (const float* in, float* out, int count) noexcept
        {
            overRun<float, Floats, tanhOf<fused>, libraryTanh> (in, out, count);
        }

        // Whose arithmetic a replica follows: glibc's x86-64 FMA variants (the double-precision
        // steps of powf, sinf and pow fused), its SSE2 variants (nothing fused), or arm64's
        // build (fused as the FMA variants, expm1f's steps too, and pow's rounding to an
        // integer by instruction).
        enum class Build
        {
            fmaVariants,
            sse2Variants,
            arm64,
        };

        template <Build build> constexpr ReplicaKernels kernelsOf() noexcept
        {
            constexpr bool fused = build != Build::sse2Variants, arm = build == Build::arm64;
            return { &powersOfTwo<fused>, &sines<fused>, &tanhs<arm>, &powersOfTwoDouble<fused, arm> };
        }
    } // namespace
} // namespace tarnovelle::maths
