// The replicas for any x86-64 processor (the library's SSE2 variant's arithmetic).
#include "engine/blocks/maths/LibraryReplicas.h"

namespace tarnovelle::maths
{
#if defined(__x86_64__) && defined(__GLIBC__)
    namespace
    {
        constexpr ReplicaKernels kernels = kernelsOf<false>();
    }
    const ReplicaKernels* const unfusedSse2Kernels = &kernels;
#else
    const ReplicaKernels* const unfusedSse2Kernels = nullptr;
#endif
} // namespace tarnovelle::maths
