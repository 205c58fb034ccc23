// The replicas for arm64 processors.
#include "engine/blocks/maths/LibraryReplicas.h"

namespace tarnovelle::maths
{
#if defined(__aarch64__) && defined(__GLIBC__)
    namespace
    {
        constexpr ReplicaKernels kernels = kernelsOf<true>();
    }
    const ReplicaKernels* const fusedNeonKernels = &kernels;
#else
    const ReplicaKernels* const fusedNeonKernels = nullptr;
#endif
} // namespace tarnovelle::maths
