// The voices' maths calls over a run of values, as one processor variant computes them: the
// library's scalar calls a value at a time, or one of the replicas of LibraryReplicas.h.
// Every kernel reads `count` values from `in` and writes as many to `out`, which may be
// the same array.
#pragma once

namespace tarnovelle::maths
{
    struct ReplicaKernels
    {
        void (*powersOfTwo) (const float* in, float* out, int count) noexcept;         // powf (2, y)
        void (*sines) (const float* in, float* out, int count) noexcept;               // sinf (x)
        void (*tanhs) (const float* in, float* out, int count) noexcept;               // tanhf (x)
        void (*doublePowersOfTwo) (const double* in, double* out, int count) noexcept; // pow (2, y)
    };

    // The variants compiled into this build (each is null where the build has none).
    extern const ReplicaKernels* const fusedAvx2Kernels;   // x86-64 AVX2 and FMA
    extern const ReplicaKernels* const unfusedAvx2Kernels; // x86-64 AVX2
    extern const ReplicaKernels* const unfusedSse2Kernels; // any x86-64
    extern const ReplicaKernels* const fusedNeonKernels;   // arm64
} // namespace tarnovelle::maths
