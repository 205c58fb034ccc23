// The voices' maths calls over a run of values: powf (2, y) for the cutoff's factor, sinf
// for the filter's coefficient, tanhf for the drive and the output stage, and pow (2, y)
// for the pitch. Each value is what the C library's own call returns for it; how it is
// worked out is chosen once per process:
//   - several lanes at once, by the replica of this very library's algorithm, where the
//     library is a build the exhaustive tests have proved the replica against (its GNU
//     build-id is on the list in LibraryMaths.cpp, and the processor variant is the one the
//     library itself resolved), and the replica passes a known-answer check against the
//     library at start-up;
//   - the library's calls one value at a time everywhere else (another glibc, musl,
//     Windows, the web), or when TARNOVELLE_MATHS=library is set.
#pragma once

#include "engine/blocks/maths/ReplicaKernels.h"

#include <string>

namespace tarnovelle::maths
{
    enum class Path
    {
        libraryCalls, // the library's calls, a value at a time
        fusedAvx2,    // x86-64 AVX2 and FMA, for glibc's FMA variants
        unfusedAvx2,  // x86-64 AVX2, for glibc's SSE2 variants
        unfusedSse2,  // any x86-64, for glibc's SSE2 variants
        fusedNeon,    // arm64
    };

    struct PathChoice
    {
        Path path = Path::libraryCalls;
        std::string reason; // why this path: which library build, or why not the replicas
    };

    // The path of this process, chosen on the first call (make it before the first block:
    // the engine's constructor does), and its kernels.
    const PathChoice& chosenPath();
    const ReplicaKernels& kernels() noexcept;

    // "vector (AVX2 and FMA)", "library calls", ...
    const char* nameOf (Path path) noexcept;
    // One line for --version and the Python package: the path and its reason.
    std::string describePath();

    // What the choice is made of, for the tests.
    const ReplicaKernels& libraryKernels() noexcept;
    const ReplicaKernels* replicaOf (Path path) noexcept; // null where not built or not runnable here
    std::string libraryBuildId();                         // hex; empty where it cannot be read
    bool isVerifiedBuild (const std::string& buildId) noexcept;
    Path replicaForResolvedVariant() noexcept; // what the library resolved, as a replica
    bool resolvedFusedVariant() noexcept;      // whether the library runs its fused variants
    bool passesKnownAnswers (const ReplicaKernels& candidate);
} // namespace tarnovelle::maths
