// Pitch measured from a recorded signal, the two ways the C++ tests use: rising zero
// crossings for a plain tone (a sine, or a lone sawtooth), and normalised autocorrelation
// for a rich one (detuned oscillators through the filter). tests/support/audio.py measures
// rich tones for the Python drivers the same way.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport
{
    // Frequency in hertz from the rising zero crossings of signal[from..], each placed
    // between its two samples by linear interpolation; 0 with fewer than two crossings.
    inline double zeroCrossingFrequency (const std::vector<float>& signal, double sampleRate, size_t from = 0)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (size_t n = from + 1; n < signal.size(); ++n)
        {
            const float a = signal[n - 1], b = signal[n];
            if (a < 0.0f && b >= 0.0f)
            {
                const double t = (double) (n - 1) + (double) a / (double) (a - b);
                if (first < 0.0)
                    first = t;
                last = t;
                ++crossings;
            }
        }
        return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
    }

    // The fundamental in hertz of signal[from, from + count) between 50 Hz and 2 kHz: the
    // first lag whose normalised autocorrelation peaks above 0.8 (not a multiple of the
    // period), refined by a parabola through it and its neighbours; 0 when none does.
    inline double autocorrelationPitch (const std::vector<float>& x, size_t from, size_t count, double rate)
    {
        const int minLag = (int) (rate / 2000.0), maxLag = (int) (rate / 50.0);
        std::vector<double> scores ((size_t) maxLag + 2, 0.0);
        for (int lag = minLag; lag <= maxLag + 1; ++lag)
        {
            double num = 0, e1 = 0, e2 = 0;
            for (size_t i = from; i + (size_t) lag < from + count && i + (size_t) lag < x.size(); ++i)
            {
                num += (double) x[i] * x[i + (size_t) lag];
                e1 += (double) x[i] * x[i];
                e2 += (double) x[i + (size_t) lag] * x[i + (size_t) lag];
            }
            scores[(size_t) lag] = num / std::sqrt (e1 * e2 + 1e-30);
        }
        for (int lag = minLag + 1; lag <= maxLag; ++lag)
        {
            const double a = scores[(size_t) lag - 1], b = scores[(size_t) lag], c = scores[(size_t) lag + 1];
            if (b > 0.8 && b >= a && b >= c)
                return rate / ((double) lag + 0.5 * (a - c) / (a - 2 * b + c));
        }
        return 0.0;
    }
} // namespace testsupport
