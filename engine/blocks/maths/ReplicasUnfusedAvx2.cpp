// The replicas for x86-64 processors with AVX2 (the arithmetic of glibc's SSE2 variants); none where the build is not
// GCC's for glibc.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
#pragma GCC target("avx2")
#endif
#include "engine/blocks/maths/ReplicaKernels.h"

#include <cstdint> // defines __GLIBC__ where the C library is glibc

#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__) && ! defined(__clang__)
#include "engine/blocks/maths/LibraryReplicas.h"

namespace tarnovelle::maths
{
    namespace
    {
        constexpr ReplicaKernels kernels = kernelsOf<Build::sse2Variants>();
    }
    const ReplicaKernels* const unfusedAvx2Kernels = &kernels;
} // namespace tarnovelle::maths
#else
const tarnovelle::maths::ReplicaKernels* const tarnovelle::maths::unfusedAvx2Kernels = nullptr;
#endif
