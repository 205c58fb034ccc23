#include "engine/blocks/CleanWaveforms.h"

namespace tarnovelle::clean
{
    namespace
    {
        constexpr double pi = 3.141592653589793;

        // The k-th harmonic's sine and cosine coefficients of each shape (in cycles of the
        // table: a(k) sin(2 pi k t) + b(k) cos(2 pi k t)), from its Fourier series: the saw
        // 2t - 1, the square +1 in the first half, the pulse +1 in the first quarter.
        struct Harmonic
        {
            double sine, cosine;
        };
        Harmonic harmonicOf (int table, int k)
        {
            const double kk = (double) k;
            switch (table)
            {
                case 0: return { k % 2 == 1 ? 4.0 / (pi * kk) : 0.0, 0.0 };
                case 1: return { -2.0 / (pi * kk), 0.0 };
                default:
                    // (4 / pi k) sin(pi k / 4) cos(2 pi k (t - 1/8)), the cosine of the
                    // difference opened up.
                    {
                        const double amplitude = 4.0 / (pi * kk) * std::sin (pi * kk / 4.0);
                        return { amplitude * std::sin (pi * kk / 4.0), amplitude * std::cos (pi * kk / 4.0) };
                    }
            }
        }
    } // namespace

    Tables::Tables()
    {
        mean = { 0.0f, 0.0f, -0.5f };
        std::array<double, tableSize> sine {};
        for (int n = 0; n < tableSize; ++n)
            sine[(size_t) n] = std::sin (2.0 * pi * (double) n / (double) tableSize);

        std::array<double, tableSize> sum {};
        for (int table = 0; table < 3; ++table)
        {
            sum.fill ((double) mean[(size_t) table]);
            int k = 1;
            for (int level = 0; level < numLevels; ++level)
            {
                for (; k <= (1 << level); ++k)
                {
                    const auto [a, b] = harmonicOf (table, k);
                    if (a == 0.0 && b == 0.0)
                        continue;
                    for (int n = 0; n < tableSize; ++n)
                    {
                        const int at = (k * n) % tableSize;
                        sum[(size_t) n] +=
                            a * sine[(size_t) at] + b * sine[(size_t) ((at + tableSize / 4) % tableSize)];
                    }
                }
                auto& samples = wave[(size_t) table][(size_t) level];
                for (int n = 0; n < tableSize; ++n)
                    samples[(size_t) n] = (float) sum[(size_t) n];
                samples[tableSize] = samples[0];
            }
        }
    }

    const Tables& tables()
    {
        static const Tables made;
        return made;
    }
} // namespace tarnovelle::clean
