// The replicas for arm64 processors; none where the build is not GCC's for glibc.
#include "engine/blocks/maths/ReplicaKernels.h"

#include <cstdint> // defines __GLIBC__ where the C library is glibc

#if defined(__aarch64__) && defined(__GLIBC__) && defined(__GNUC__) && ! defined(__clang__)
#include "engine/blocks/maths/LibraryReplicas.h"

namespace tarnovelle::maths
{
    namespace
    {
        constexpr ReplicaKernels kernels = kernelsOf<Build::arm64>();
    }
    const ReplicaKernels* const fusedNeonKernels = &kernels;
} // namespace tarnovelle::maths
#else
const tarnovelle::maths::ReplicaKernels* const tarnovelle::maths::fusedNeonKernels = nullptr;
#endif
