// Measurements of rendered sound shared by the tests of every layer.
#pragma once

// Where a sound starts: the index of the first sample that is not exactly zero, or -1.
inline int firstNonZero (const float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        if (samples[i] != 0.0f)
            return i;
    return -1;
}
