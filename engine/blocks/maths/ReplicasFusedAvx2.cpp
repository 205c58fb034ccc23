// The replicas for x86-64 processors with AVX2 and FMA.
#if defined(__x86_64__)
#pragma GCC target("avx2,fma")
#endif
#include "engine/blocks/maths/LibraryReplicas.h"

namespace tarnovelle::maths
{
#if defined(__x86_64__) && defined(__GLIBC__)
    namespace
    {
        constexpr ReplicaKernels kernels = kernelsOf<true>();
    }
    const ReplicaKernels* const fusedAvx2Kernels = &kernels;
#else
    const ReplicaKernels* const fusedAvx2Kernels = nullptr;
#endif
} // namespace tarnovelle::maths
