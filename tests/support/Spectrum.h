// Power spectra for the tests that measure harmonics and aliases: a Blackman-Harris window
// (sidelobes 92 dB down, main lobe four bins each side) and a radix-2 FFT.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace testsupport
{
    // |X(b)|^2 for b in [0, size / 2] of the windowed signal; its size a power of two.
    inline std::vector<double> powerSpectrum (const std::vector<double>& signal)
    {
        const size_t size = signal.size();
        constexpr double pi = 3.141592653589793;
        std::vector<std::complex<double>> x (size);
        for (size_t n = 0; n < size; ++n)
        {
            const double t = 2.0 * pi * (double) n / (double) size;
            const double window =
                0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
            x[n] = signal[n] * window;
        }
        for (size_t i = 1, j = 0; i < size; ++i)
        {
            size_t bit = size >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (x[i], x[j]);
        }
        for (size_t length = 2; length <= size; length <<= 1)
        {
            const auto turn = std::polar (1.0, -2.0 * pi / (double) length);
            for (size_t start = 0; start < size; start += length)
            {
                std::complex<double> w (1.0);
                for (size_t k = 0; k < length / 2; ++k, w *= turn)
                {
                    const auto a = x[start + k], b = x[start + k + length / 2] * w;
                    x[start + k] = a + b;
                    x[start + k + length / 2] = a - b;
                }
            }
        }
        std::vector<double> power (size / 2 + 1);
        for (size_t b = 0; b < power.size(); ++b)
            power[b] = std::norm (x[b]);
        return power;
    }

    // A power spectrum of `bins` parted into a note's harmonics (each within five bins of
    // k times its frequency, below half the rate) and everything else.
    struct HarmonicSplit
    {
        double other = 0.0;                 // every bin not within five of a harmonic
        double total = 0.0;                 // every bin
        std::vector<double> harmonicPowers; // each harmonic below 5 kHz, its bins' sum
    };

    inline HarmonicSplit harmonicSplit (const std::vector<double>& power, double frequency, double rate)
    {
        constexpr long lobe = 5;
        const double binWidth = rate / (double) (2 * (power.size() - 1));
        std::vector<bool> harmonic (power.size(), false);
        HarmonicSplit result;
        for (int k = 0; k * frequency < rate / 2; ++k)
        {
            const long centre = std::lround (k * frequency / binWidth);
            double sum = 0.0;
            for (long b = std::max (0L, centre - lobe); b <= centre + lobe && b < (long) power.size(); ++b)
            {
                harmonic[(size_t) b] = true;
                sum += power[(size_t) b];
            }
            if (k > 0 && k * frequency < 5000.0)
                result.harmonicPowers.push_back (sum);
        }
        for (size_t b = 0; b < power.size(); ++b)
        {
            result.total += power[b];
            if (! harmonic[b])
                result.other += power[b];
        }
        return result;
    }
} // namespace testsupport
