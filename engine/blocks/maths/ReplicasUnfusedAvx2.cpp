// The replicas for x86-64 processors with AVX2 (the library's SSE2 variant's arithmetic).
#if defined(__x86_64__)
#pragma GCC target("avx2")
#endif
#include "engine/blocks/maths/LibraryReplicas.h"

namespace tarnovelle::maths
{
#if defined(__x86_64__) && defined(__GLIBC__)
    namespace
    {
        constexpr ReplicaKernels kernels = kernelsOf<false>();
    }
    const ReplicaKernels* const unfusedAvx2Kernels = &kernels;
#else
    const ReplicaKernels* const unfusedAvx2Kernels = nullptr;
#endif
} // namespace tarnovelle::maths
