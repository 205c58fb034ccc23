#include "engine/blocks/maths/LibraryMaths.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__aarch64__))
#define TARNOVELLE_GLIBC_REPLICAS 1
#include <link.h>
#if defined(__x86_64__) && defined(__clang__)
#define _Bool bool // glibc 2.36's header spells C's boolean type, which clang's C++ lacks
#include <sys/platform/x86.h>
#undef _Bool
#elif defined(__x86_64__)
#include <sys/platform/x86.h>
#endif
#else
#define TARNOVELLE_GLIBC_REPLICAS 0
#endif

namespace tarnovelle::maths
{
    namespace
    {
        // The maths library builds the exhaustive tests (tests/maths) have proved the
        // replicas against: every float of each replica's domain, both variants on x86-64. A
        // build not listed here runs the library's calls, and the tests fail on a machine
        // whose library is not listed, so that a new build is proved before it is trusted.
        struct VerifiedBuild
        {
            const char* buildId;
            const char* library;
        };
        constexpr VerifiedBuild verifiedBuilds[] = {
#if defined(__x86_64__)
            { "d6e6f9e3af1243eed9bf5efd366dd015a9f22c13", "Debian 12 glibc 2.36-9+deb12u14, amd64" },
            { "afaf0d02ff504709cabf85cb4bab746dd79ccf42", "Debian 12 glibc 2.36-9+deb12u15, amd64" },
#elif defined(__aarch64__)
            { "f68c2dd13b2e35335f626321ae06e85817657333", "Debian 12 glibc 2.36-9+deb12u15, arm64" },
#endif
            { nullptr, nullptr }, // the end, so that no platform's list is empty
        };

        const VerifiedBuild* verifiedBuildOf (const std::string& buildId) noexcept
        {
            for (const auto& build : verifiedBuilds)
                if (build.buildId != nullptr && buildId == build.buildId)
                    return &build;
            return nullptr;
        }

        void libraryPowers (const float* in, float* out, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
                out[i] = std::pow (2.0f, in[i]);
        }
        void librarySines (const float* in, float* out, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
                out[i] = std::sin (in[i]);
        }
        void libraryTanhs (const float* in, float* out, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
                out[i] = std::tanh (in[i]);
        }
        void libraryDoublePowers (const double* in, double* out, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
                out[i] = std::pow (2.0, in[i]);
        }
        constexpr ReplicaKernels libraryCallKernels { &libraryPowers, &librarySines, &libraryTanhs,
                                                      &libraryDoublePowers };

#if TARNOVELLE_GLIBC_REPLICAS
        // The GNU build-id note of the loaded libm.so.6.
        int findBuildId (dl_phdr_info* info, size_t, void* data)
        {
            if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, "/libm.so.6") == nullptr)
                return 0;
            for (int h = 0; h < info->dlpi_phnum; ++h)
            {
                const auto& header = info->dlpi_phdr[h];
                if (header.p_type != PT_NOTE)
                    continue;
                const auto* p = reinterpret_cast<const unsigned char*> (info->dlpi_addr + header.p_vaddr);
                const auto* end = p + header.p_memsz;
                auto aligned = [] (std::size_t n) { return (n + 3) & ~(std::size_t) 3; };
                while (p + sizeof (ElfW (Nhdr)) <= end)
                {
                    ElfW (Nhdr) note;
                    std::memcpy (&note, p, sizeof note);
                    const auto* name = p + sizeof note;
                    const auto* desc = name + aligned (note.n_namesz);
                    if (desc + note.n_descsz > end)
                        break;
                    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp (name, "GNU", 4) == 0)
                    {
                        static const char digits[] = "0123456789abcdef";
                        auto& id = *static_cast<std::string*> (data);
                        for (std::size_t i = 0; i < note.n_descsz; ++i)
                        {
                            id += digits[desc[i] >> 4];
                            id += digits[desc[i] & 15];
                        }
                        return 1;
                    }
                    p = desc + aligned (note.n_descsz);
                }
            }
            return 0;
        }
#endif

        // Inputs that reach every branch and table entry of each replica, and a little
        // beyond its domain on every side (those lanes take the library's call).
        std::vector<float> knownAnswerInputs (int function)
        {
            std::vector<float> inputs { 0.0f, -0.0f, 1.0e-40f, -1.0e-40f, INFINITY, -INFINITY, NAN };
            auto both = [&inputs] (float x)
            {
                inputs.push_back (x);
                inputs.push_back (-x);
            };
            if (function == 0) // powf (2, y): every table entry at three places, over |y| < 126 and past it
            {
                for (int k = -4100; k <= 4100; k += 13)
                    for (const float r : { 0.0f, 0.37f, -0.49f })
                        inputs.push_back (((float) k + r) / 32.0f);
                for (const float y : { 1.0e-30f, 125.99999f, 126.0f, 127.5f, 200.0f })
                    both (y);
            }
            else if (function == 1) // sinf: the tiny branch, the polynomial, and past pi/4
            {
                for (const float x : { 1.0e-30f, 1.0e-5f, 0x1.fffffep-13f, 0x1p-12f, 0.7498f, 0.75f, 3.0f, 200.0f })
                    both (x);
                for (int i = 1; i < 1000; ++i)
                    both ((float) i * 7.5e-4f);
            }
            else // tanhf: tiny, each of expm1f's reductions and results, and |x| >= 22
            {
                for (const float x : { 1.0e-30f, 0x1.fffffep-56f, 0x1p-55f, 1.0e-8f, 0.17f, 0.35f, 0.52f, 0.9f, 0.999f,
                                       1.0f, 1.3f, 5.0f, 11.6f, 12.0f, 19.7f, 20.0f, 21.99f, 22.0f, 30.0f })
                    both (x);
                for (int i = 1; i < 2300; ++i)
                    both ((float) i * 0.0097f);
            }
            return inputs;
        }

        // The same for pow (2, y) in double precision: every table entry at three places, both
        // of pow's and exp_inline's small-argument returns, and past |y ln2| = 512.
        std::vector<double> knownAnswerDoubles()
        {
            std::vector<double> inputs { 0.0,   -0.0,   1.0e-25, -1.0e-25, 1.0e-17,  -1.0e-17,  0x1p-65, -0x1p-66,
                                         600.0, -800.0, 0x1p63,  -1.0e300, INFINITY, -INFINITY, NAN };
            for (int k = -95000; k <= 95000; k += 97)
                for (const double r : { 0.0, 0.3, -0.45 })
                    inputs.push_back (((double) k + r) / 128.0);
            return inputs;
        }

        // Whether a replica's kernel gives the library's kernel's very bits for these inputs.
        template <typename T>
        bool sameBits (void (*library) (const T*, T*, int) noexcept, void (*replica) (const T*, T*, int) noexcept,
                       const std::vector<T>& inputs)
        {
            std::vector<T> expected (inputs.size()), actual (inputs.size());
            library (inputs.data(), expected.data(), (int) inputs.size());
            replica (inputs.data(), actual.data(), (int) inputs.size());
            return std::memcmp (expected.data(), actual.data(), inputs.size() * sizeof (T)) == 0;
        }

        PathChoice choose()
        {
            if (const char* forced = std::getenv ("TARNOVELLE_MATHS");
                forced != nullptr && std::strcmp (forced, "library") == 0)
                return { Path::libraryCalls, "TARNOVELLE_MATHS=library" };
#if TARNOVELLE_GLIBC_REPLICAS
            const std::string id = libraryBuildId();
            const VerifiedBuild* build = verifiedBuildOf (id);
            if (build == nullptr)
                return { Path::libraryCalls, "libm build " + (id.empty() ? std::string ("(unknown)") : id)
                                                 + " is not one the tests proved" };
#if defined(__x86_64__)
            // Without FMA and AVX2 but with AMD's FMA4, glibc's pow runs a variant of its own.
            if (! resolvedFusedVariant() && CPU_FEATURE_ACTIVE (FMA4))
                return { Path::libraryCalls, "libm runs its FMA4 variants, which no replica follows" };
#endif
            const Path candidate = replicaForResolvedVariant();
            const ReplicaKernels* kernels = replicaOf (candidate);
            if (kernels == nullptr)
                return { Path::libraryCalls, "no replica for this processor" };
            if (! passesKnownAnswers (*kernels))
                return { Path::libraryCalls, std::string (nameOf (candidate)) + " failed its known-answer check" };
            return { candidate, std::string (build->library) + ", build " + id.substr (0, 12) };
#else
            return { Path::libraryCalls, "no replica of this platform's maths library" };
#endif
        }
    } // namespace

    const char* nameOf (Path path) noexcept
    {
        switch (path)
        {
            case Path::fusedAvx2: return "vector (AVX2 and FMA)";
            case Path::unfusedAvx2: return "vector (AVX2)";
            case Path::unfusedSse2: return "vector (SSE2)";
            case Path::fusedNeon: return "vector (NEON)";
            case Path::libraryCalls: break;
        }
        return "library calls";
    }

    const PathChoice& chosenPath()
    {
        static const PathChoice choice = choose();
        return choice;
    }

    const ReplicaKernels& kernels() noexcept
    {
        static const ReplicaKernels* const chosen = []
        {
            const ReplicaKernels* replica = replicaOf (chosenPath().path);
            return replica != nullptr ? replica : &libraryCallKernels;
        }();
        return *chosen;
    }

    std::string describePath()
    {
        const auto& choice = chosenPath();
        return std::string (nameOf (choice.path)) + ": " + choice.reason;
    }

    const ReplicaKernels& libraryKernels() noexcept { return libraryCallKernels; }

    const ReplicaKernels* replicaOf (Path path) noexcept
    {
        switch (path)
        {
#if defined(__x86_64__) && defined(__GNUC__)
            case Path::fusedAvx2:
                return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") ? fusedAvx2Kernels : nullptr;
            case Path::unfusedAvx2: return __builtin_cpu_supports ("avx2") ? unfusedAvx2Kernels : nullptr;
            case Path::unfusedSse2: return unfusedSse2Kernels;
#else
            case Path::fusedAvx2:
            case Path::unfusedAvx2:
            case Path::unfusedSse2: return nullptr;
#endif
            case Path::fusedNeon: return fusedNeonKernels;
            case Path::libraryCalls: break;
        }
        return nullptr;
    }

    std::string libraryBuildId()
    {
        std::string id;
#if TARNOVELLE_GLIBC_REPLICAS
        dl_iterate_phdr (findBuildId, &id);
#endif
        return id;
    }

    bool isVerifiedBuild (const std::string& buildId) noexcept { return verifiedBuildOf (buildId) != nullptr; }

    // glibc resolves its x86-64 FMA variants where FMA and AVX2 are both usable (after any
    // GLIBC_TUNABLES mask), and reports the same features as active.
    bool resolvedFusedVariant() noexcept
    {
#if TARNOVELLE_GLIBC_REPLICAS && defined(__x86_64__)
        return CPU_FEATURE_ACTIVE (FMA) && CPU_FEATURE_ACTIVE (AVX2);
#else
        return true;
#endif
    }

    Path replicaForResolvedVariant() noexcept
    {
#if TARNOVELLE_GLIBC_REPLICAS && defined(__x86_64__)
        if (resolvedFusedVariant())
            return Path::fusedAvx2;
        return CPU_FEATURE_ACTIVE (AVX2) ? Path::unfusedAvx2 : Path::unfusedSse2;
#elif TARNOVELLE_GLIBC_REPLICAS
        return Path::fusedNeon;
#else
        return Path::libraryCalls;
#endif
    }

    bool passesKnownAnswers (const ReplicaKernels& candidate)
    {
        const auto& library = libraryCallKernels;
        return sameBits (library.powersOfTwo, candidate.powersOfTwo, knownAnswerInputs (0))
               && sameBits (library.sines, candidate.sines, knownAnswerInputs (1))
               && sameBits (library.tanhs, candidate.tanhs, knownAnswerInputs (2))
               && sameBits (library.doublePowersOfTwo, candidate.doublePowersOfTwo, knownAnswerDoubles());
    }
} // namespace tarnovelle::maths
