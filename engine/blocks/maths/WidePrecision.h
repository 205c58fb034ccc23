// Numbers of about 226 bits, as pairs of IEEE quadruple-precision values, for working out
// the replicas' double-precision tables: each entry is the exact rounding of a value that
// the C library's own table holds (2^(k/128) and the rounding error of that, as a double),
// and a pair carries far more bits than a double's rounding can need. Only these few
// operations, all error-free transformations (Dekker and Knuth): no library call.
#pragma once

#include <cstdint>

namespace tarnovelle::maths
{
    namespace
    {
#if defined(__x86_64__)
        using Quad = __float128;
#else
        using Quad = long double; // binary128 on arm64
        static_assert (__LDBL_MANT_DIG__ == 113, "long double must be IEEE quadruple precision here");
#endif

        struct Wide
        {
            Quad hi = 0, lo = 0;
        };

        inline Wide twoSum (Quad a, Quad b) noexcept
        {
            const Quad s = a + b;
            const Quad bb = s - a;
            return { s, (a - (s - bb)) + (b - bb) };
        }

        inline Wide quickSum (Quad a, Quad b) noexcept // |a| >= |b|
        {
            const Quad s = a + b;
            return { s, b - (s - a) };
        }

        // a = high + low, each half of a's 113 bits.
        inline Wide split (Quad a) noexcept
        {
            const Quad c = ((Quad) 144115188075855872.0 + 1) * a; // 2^57 + 1
            const Quad high = c - (c - a);
            return { high, a - high };
        }

        inline Wide twoProduct (Quad a, Quad b) noexcept
        {
            const Quad p = a * b;
            const Wide x = split (a), y = split (b);
            return { p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo };
        }

        inline Wide operator+ (Wide a, Wide b) noexcept
        {
            Wide s = twoSum (a.hi, b.hi);
            s.lo += a.lo + b.lo;
            return quickSum (s.hi, s.lo);
        }

        inline Wide operator- (Wide a) noexcept { return { -a.hi, -a.lo }; }
        inline Wide operator- (Wide a, Wide b) noexcept { return a + -b; }

        inline Wide operator* (Wide a, Wide b) noexcept
        {
            Wide p = twoProduct (a.hi, b.hi);
            p.lo += a.hi * b.lo + a.lo * b.hi;
            return quickSum (p.hi, p.lo);
        }

        inline Wide operator/ (Wide a, Wide b) noexcept
        {
            const Quad q1 = a.hi / b.hi;
            const Wide r = a - b * Wide { q1, 0 };
            const Quad q2 = r.hi / b.hi;
            const Wide r2 = r - b * Wide { q2, 0 };
            const Quad q3 = r2.hi / b.hi;
            return quickSum (q1, q2) + Wide { q3, 0 };
        }

        inline Wide wide (double x) noexcept { return { (Quad) x, 0 }; }

        // ln 2 = 2 atanh (1/3) = 2 (1/3 + 1/(3 3^3) + 1/(5 3^5) + ...)
        inline Wide lnTwo() noexcept
        {
            const Wide third = wide (1.0) / wide (3.0);
            const Wide ninth = third * third;
            Wide power = third, sum {};
            for (int j = 0; j < 80; ++j)
            {
                sum = sum + power / wide (2.0 * j + 1.0);
                power = power * ninth;
            }
            return sum + sum;
        }

        // e^t for |t| < 1, by its series.
        inline Wide expOf (Wide t) noexcept
        {
            Wide sum = wide (1.0), term = wide (1.0);
            for (int n = 1; n < 60; ++n)
            {
                term = term * t / wide ((double) n);
                sum = sum + term;
            }
            return sum;
        }

        // x rounded to the nearest double (its two halves taken together).
        inline double nearestDouble (Wide x) noexcept
        {
            double d = (double) x.hi;
            const Wide rest = x - wide (d);
            const double next = __builtin_nextafter (d, rest.hi > 0 ? __builtin_inf() : -__builtin_inf());
            // Past half the way to the neighbour, the neighbour is the nearer.
            const Wide half = (wide (next) - wide (d)) / wide (2.0);
            const Quad excess = (rest - half).hi;
            if (rest.hi > 0 ? excess > 0 : excess < 0)
                d = next;
            return d;
        }
    } // namespace
} // namespace tarnovelle::maths
