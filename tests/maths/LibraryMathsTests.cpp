// The voices' maths replicas against the C library they replicate: every float of each
// replica's domain (TARNOVELLE_MATHS_STRIDE=1, the `maths` label) or every N-th (the unit
// label's quick pass), on four threads; the known-answer check's reach; and the library
// build's place on the list of proved builds.
#include "engine/blocks/maths/LibraryMaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using tarnovelle::maths::Path;
    using tarnovelle::maths::ReplicaKernels;
    using Kernel = void (*) (const float*, float*, int) noexcept;

    float fromBits (std::uint32_t bits)
    {
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }

    std::uint32_t bitsOf (float f)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &f, sizeof bits);
        return bits;
    }

    struct Function
    {
        const char* name;
        Kernel ReplicaKernels::*kernel;
        std::uint32_t magnitudeEnd; // the domain: every float whose |x|'s bits lie below this
        bool hasVariants;           // whether glibc has FMA and SSE2 variants of it on x86-64
    };

    const Function functions[] = {
        { "powf (2, y)", &ReplicaKernels::powersOfTwo, 0x42fc0000u, true }, // |y| < 126
        { "sinf", &ReplicaKernels::sines, 0x3f400000u, true },              // top 12 bits below pi/4's
        { "tanhf", &ReplicaKernels::tanhs, 0x7f800000u, false },            // every finite float
    };

    void PrintTo (const Function& f, std::ostream* out) { *out << f.name; }

    // The replicas that claim the arithmetic of the variant this process's library runs.
    std::vector<std::pair<Path, const ReplicaKernels*>> replicasToProve (const Function& f)
    {
        std::vector<Path> claims;
#if defined(__x86_64__)
        if (! f.hasVariants)
            claims = { Path::fusedAvx2, Path::unfusedAvx2, Path::unfusedSse2 };
        else if (tarnovelle::maths::resolvedFusedVariant())
            claims = { Path::fusedAvx2 };
        else
            claims = { Path::unfusedAvx2, Path::unfusedSse2 };
#else
        (void) f;
        claims = { Path::fusedNeon };
#endif
        std::vector<std::pair<Path, const ReplicaKernels*>> replicas;
        for (const auto path : claims)
            if (const auto* kernels = tarnovelle::maths::replicaOf (path))
                replicas.emplace_back (path, kernels);
        return replicas;
    }

    // TARNOVELLE_MATHS_FLUSH=1: each thread flushes subnormal inputs and results to zero, as
    // the plug-in's and the renderer's block callbacks do (JUCE's ScopedNoDenormals).
    void flushAsTheEngineDoesWhenAsked()
    {
        const char* text = std::getenv ("TARNOVELLE_MATHS_FLUSH");
        if (text == nullptr || std::string (text) != "1")
            return;
#if defined(__x86_64__)
        __builtin_ia32_ldmxcsr (__builtin_ia32_stmxcsr() | 0x8040); // FTZ and DAZ
#elif defined(__aarch64__)
        std::uint64_t fpcr;
        asm volatile("mrs %0, fpcr" : "=r"(fpcr));
        asm volatile("msr fpcr, %0" : : "r"(fpcr | (1ull << 24))); // FZ
#endif
    }

    const char* flushNote()
    {
        const char* text = std::getenv ("TARNOVELLE_MATHS_FLUSH");
        return text != nullptr && std::string (text) == "1" ? ", subnormals flushed" : "";
    }

    std::uint64_t strideFromEnvironment()
    {
        const char* text = std::getenv ("TARNOVELLE_MATHS_STRIDE");
        const auto stride = text != nullptr ? std::strtoull (text, nullptr, 10) : 0;
        return stride > 0 ? stride : 4099; // a prime: every branch and sign, not in step with any table
    }

    std::string ordinal (std::uint64_t n)
    {
        const auto tens = n % 100, units = n % 10;
        const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                             : units == 1               ? "st"
                             : units == 2               ? "nd"
                             : units == 3               ? "rd"
                                                        : "th";
        return std::to_string (n) + suffix;
    }

    // work (t) for each of `threads` threads at once; the seconds they took.
    template <typename Work> double onThreads (int threads, Work& work)
    {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back (work, t);
        for (auto& t : pool)
            t.join();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    class Exhaustive : public ::testing::TestWithParam<Function>
    {
    };

    TEST_P (Exhaustive, EveryFloatOfTheDomainGivesTheLibrarysBits)
    {
        const Function& f = GetParam();
        const auto replicas = replicasToProve (f);
        if (replicas.empty())
            GTEST_SKIP() << "no replica of " << f.name << " runs on this processor";

        const std::uint64_t stride = strideFromEnvironment();
        const std::uint64_t patterns = 2ull * f.magnitudeEnd; // both signs
        constexpr int threads = 4;
        std::vector<std::atomic<std::uint64_t>> wrong (replicas.size());
        std::atomic<std::uint64_t> compared { 0 };
        std::vector<std::string> firstWrong (replicas.size());
        std::atomic<bool> reported { false };

        auto work = [&] (int thread)
        {
            flushAsTheEngineDoesWhenAsked();
            constexpr int batch = 4096;
            std::vector<float> in (batch), expected (batch), actual (batch);
            std::uint64_t local = 0;
            std::vector<std::uint64_t> localWrong (replicas.size());
            auto check = [&] (int n)
            {
                (tarnovelle::maths::libraryKernels().*f.kernel) (in.data(), expected.data(), n);
                for (std::size_t r = 0; r < replicas.size(); ++r)
                {
                    (replicas[r].second->*f.kernel) (in.data(), actual.data(), n);
                    for (int j = 0; j < n; ++j)
                        if (bitsOf (actual[(size_t) j]) != bitsOf (expected[(size_t) j]))
                        {
                            if (localWrong[r]++ == 0 && ! reported.exchange (true))
                            {
                                char text[160];
                                std::snprintf (text, sizeof text, "%s at %a: the library gives %a, the replica %a",
                                               tarnovelle::maths::nameOf (replicas[r].first), (double) in[(size_t) j],
                                               (double) expected[(size_t) j], (double) actual[(size_t) j]);
                                firstWrong[r] = text;
                            }
                        }
                }
                local += (std::uint64_t) n;
            };
            int n = 0;
            for (std::uint64_t i = (std::uint64_t) thread * stride; i < patterns; i += threads * stride)
            {
                // The first half of the patterns are the positive magnitudes, the second the negative.
                const auto magnitude = (std::uint32_t) (i < f.magnitudeEnd ? i : i - f.magnitudeEnd);
                in[(size_t) n++] = fromBits (i < f.magnitudeEnd ? magnitude : magnitude | 0x80000000u);
                if (n == batch)
                {
                    check (n);
                    n = 0;
                }
            }
            check (n);
            compared += local;
            for (std::size_t r = 0; r < replicas.size(); ++r)
                wrong[r] += localWrong[r];
        };

        const double seconds = onThreads (threads, work);

        for (std::size_t r = 0; r < replicas.size(); ++r)
        {
            std::printf ("%s, %s: %llu inputs (every %s float%s), %llu wrong, %.1f s\n", f.name,
                         tarnovelle::maths::nameOf (replicas[r].first), (unsigned long long) compared.load(),
                         ordinal (stride).c_str(), flushNote(), (unsigned long long) wrong[r].load(), seconds);
            EXPECT_EQ (wrong[r].load(), 0u) << firstWrong[r];
        }
        if (stride == 1)
            EXPECT_EQ (compared.load(), patterns);
    }

    INSTANTIATE_TEST_SUITE_P (Replicas, Exhaustive, ::testing::ValuesIn (functions),
                              [] (const auto& info)
                              {
                                  const std::string name = info.param.name;
                                  return name.substr (0, name.find_first_of (" ("));
                              });

    //==============================================================================
    // pow (2, y) in double precision has too many inputs to take them all: it takes those of
    // the forms the pitch gives it, every float f as f and as f / 12 (the bend's and the
    // LFO's semitones are floats), and 2^26 random doubles of each of two kinds (2^19 in the
    // quick pass): any bits, and uniform within a dozen octaves.
    TEST (DoublePowers, EveryFloatAsYAndAsATwelfthAndRandomDoublesGiveTheLibrarysBits)
    {
        const auto replicas = replicasToProve (functions[0]); // the same variants as powf's
        if (replicas.empty())
            GTEST_SKIP() << "no replica runs on this processor";
        const std::uint64_t stride = strideFromEnvironment();
        constexpr int threads = 4;
        const char* forms[] = { "every float f as f / 12", "every float f as f", "random doubles" };
        for (int form = 0; form < 3; ++form)
        {
            std::vector<std::atomic<std::uint64_t>> wrong (replicas.size());
            std::atomic<std::uint64_t> compared { 0 };
            std::vector<std::string> firstWrong (replicas.size());
            auto work = [&] (int thread)
            {
                flushAsTheEngineDoesWhenAsked();
                constexpr int batch = 4096;
                std::vector<double> in (batch), expected (batch), actual (batch);
                std::uint64_t local = 0;
                std::vector<std::uint64_t> localWrong (replicas.size());
                int n = 0;
                auto check = [&]
                {
                    tarnovelle::maths::libraryKernels().doublePowersOfTwo (in.data(), expected.data(), n);
                    for (std::size_t r = 0; r < replicas.size(); ++r)
                    {
                        replicas[r].second->doublePowersOfTwo (in.data(), actual.data(), n);
                        for (int j = 0; j < n; ++j)
                            if (std::memcmp (&actual[(size_t) j], &expected[(size_t) j], sizeof (double)) != 0
                                && localWrong[r]++ == 0)
                            {
                                char text[160];
                                std::snprintf (text, sizeof text, "%s at %a: the library gives %a, the replica %a",
                                               tarnovelle::maths::nameOf (replicas[r].first), in[(size_t) j],
                                               expected[(size_t) j], actual[(size_t) j]);
                                firstWrong[r] = text;
                            }
                    }
                    local += (std::uint64_t) n;
                    n = 0;
                };
                if (form < 2)
                {
                    for (std::uint64_t i = (std::uint64_t) thread * stride; i < (1ull << 32); i += threads * stride)
                    {
                        const float f = fromBits ((std::uint32_t) i);
                        if (! std::isfinite (f))
                            continue;
                        in[(size_t) n++] = form == 0 ? (double) f / 12.0 : (double) f;
                        if (n == batch)
                            check();
                    }
                }
                else
                {
                    std::mt19937_64 random ((std::uint64_t) thread + 1);
                    const std::uint64_t count = stride == 1 ? 1ull << 27 : 1ull << 20;
                    for (std::uint64_t i = 0; i < count / threads; ++i)
                    {
                        const std::uint64_t bits = random();
                        double y;
                        std::memcpy (&y, &bits, sizeof y);
                        if (i % 2 == 1)
                            y = std::ldexp ((double) (bits >> 11), -53) * 24.0 - 12.0;
                        in[(size_t) n++] = y;
                        if (n == batch)
                            check();
                    }
                }
                check();
                compared += local;
                for (std::size_t r = 0; r < replicas.size(); ++r)
                    wrong[r] += localWrong[r];
            };
            const double seconds = onThreads (threads, work);
            for (std::size_t r = 0; r < replicas.size(); ++r)
            {
                const std::string which = form < 2 ? " (every " + ordinal (stride) + " float" + flushNote() + ")"
                                                   : std::string (*flushNote() != 0 ? " (subnormals flushed)" : "");
                std::printf ("pow (2, y), %s, %s: %llu inputs%s, %llu wrong, %.1f s\n", forms[form],
                             tarnovelle::maths::nameOf (replicas[r].first), (unsigned long long) compared.load(),
                             which.c_str(), (unsigned long long) wrong[r].load(), seconds);
                EXPECT_EQ (wrong[r].load(), 0u) << firstWrong[r];
            }
        }
    }

    //==============================================================================
    // The known-answer check must catch a replica wrong in any one branch or table entry: a
    // kernel that is the chosen replica but one bit off wherever an input falls in one such
    // region must fail it, region by region.
    const ReplicaKernels* wrapped = nullptr;
    bool (*inRegion) (float) = nullptr;

    template <Kernel ReplicaKernels::*member> void oneBitOff (const float* in, float* out, int count) noexcept
    {
        (wrapped->*member) (in, out, count);
        for (int i = 0; i < count; ++i)
            if (inRegion (in[i]))
                out[i] = fromBits (bitsOf (out[i]) ^ 1u);
    }

    struct Region
    {
        const char* what;
        bool (*contains) (float);
    };

    int expTwoEntry = 0; // the table entry of 2^(k/32) a region of powers stands for
    bool usesEntry (float y)
    {
        return std::fabs (y) < 126.0f && (((int) std::nearbyint ((double) y * 32.0) % 32) + 32) % 32 == expTwoEntry;
    }

    const Region sineRegions[] = {
        { "below 2^-12", [] (float x) { return x != 0.0f && std::fabs (x) < 0x1p-12f; } },
        { "the polynomial", [] (float x) { return std::fabs (x) >= 0x1p-12f && std::fabs (x) < 0.75f; } },
    };

    const Region tanhRegions[] = {
        { "below 2^-55", [] (float x) { return x != 0.0f && std::fabs (x) < 0x1p-55f; } },
        { "expm1f's own argument (|2x| < 2^-25)",
          [] (float x) { return std::fabs (x) >= 0x1p-55f && std::fabs (x) < 0x1p-26f; } },
        { "expm1f's k = 0", [] (float x) { return std::fabs (x) >= 0x1p-26f && std::fabs (x) < 0.17f; } },
        { "expm1f's k = -1", [] (float x) { return std::fabs (x) > 0.18f && std::fabs (x) < 0.5f; } },
        { "expm1f's k = -2 and -3", [] (float x) { return std::fabs (x) > 0.53f && std::fabs (x) < 1.0f; } },
        { "expm1f's 2 < k < 23", [] (float x) { return std::fabs (x) >= 1.0f && std::fabs (x) < 7.6f; } },
        { "expm1f's 23 <= k <= 56", [] (float x) { return std::fabs (x) > 8.3f && std::fabs (x) < 19.0f; } },
        { "expm1f's k > 56", [] (float x) { return std::fabs (x) > 19.9f && std::fabs (x) < 22.0f; } },
        { "|x| >= 22", [] (float x) { return std::fabs (x) >= 22.0f && std::isfinite (x); } },
    };

    bool (*inDoubleRegion) (double) = nullptr;
    void doubleOneBitOff (const double* in, double* out, int count) noexcept
    {
        wrapped->doublePowersOfTwo (in, out, count);
        for (int i = 0; i < count; ++i)
            if (inDoubleRegion (in[i]))
            {
                std::uint64_t bits;
                std::memcpy (&bits, &out[i], sizeof bits);
                bits ^= 1u;
                std::memcpy (&out[i], &bits, sizeof bits);
            }
    }

    int expEntry = 0; // the entry of 2^(k/128) a region of double powers stands for
    const std::pair<const char*, bool (*) (double)> doubleRegions[] = {
        { "|y| < 2^-65", [] (double y) { return y != 0.0 && std::fabs (y) < 0x1p-65; } },
        { "|y ln2| < 2^-54", [] (double y) { return std::fabs (y) >= 0x1p-65 && std::fabs (y) < 0x1p-55; } },
        { "a table entry", [] (double y)
          { return std::fabs (y) < 700.0 && (((long) std::nearbyint (y * 128.0) % 128) + 128) % 128 == expEntry; } },
    };

    TEST (KnownAnswers, CatchAReplicaWrongInAnyOneBranchOrTableEntry)
    {
        const Path path = tarnovelle::maths::replicaForResolvedVariant();
        wrapped = tarnovelle::maths::replicaOf (path);
        if (wrapped == nullptr)
            GTEST_SKIP() << "no replica runs on this processor";
        ASSERT_TRUE (tarnovelle::maths::passesKnownAnswers (*wrapped)) << tarnovelle::maths::nameOf (path);

        auto expectCaught = [] (ReplicaKernels wrong, const std::string& what)
        { EXPECT_FALSE (tarnovelle::maths::passesKnownAnswers (wrong)) << "not caught: " << what; };

        inRegion = usesEntry;
        for (expTwoEntry = 0; expTwoEntry < 32; ++expTwoEntry)
            expectCaught ({ &oneBitOff<&ReplicaKernels::powersOfTwo>, wrapped->sines, wrapped->tanhs,
                            wrapped->doublePowersOfTwo },
                          "powf (2, y), table entry " + std::to_string (expTwoEntry));
        for (const auto& region : sineRegions)
        {
            inRegion = region.contains;
            expectCaught ({ wrapped->powersOfTwo, &oneBitOff<&ReplicaKernels::sines>, wrapped->tanhs,
                            wrapped->doublePowersOfTwo },
                          std::string ("sinf, ") + region.what);
        }
        for (const auto& region : tanhRegions)
        {
            inRegion = region.contains;
            expectCaught ({ wrapped->powersOfTwo, wrapped->sines, &oneBitOff<&ReplicaKernels::tanhs>,
                            wrapped->doublePowersOfTwo },
                          std::string ("tanhf, ") + region.what);
        }
        for (const auto& [what, contains] : doubleRegions)
        {
            inDoubleRegion = contains;
            const int entries = std::string (what) == "a table entry" ? 128 : 1;
            for (expEntry = 0; expEntry < entries; ++expEntry)
                expectCaught ({ wrapped->powersOfTwo, wrapped->sines, wrapped->tanhs, &doubleOneBitOff },
                              std::string ("pow (2, y), ") + what + " " + std::to_string (expEntry));
        }
    }

    //==============================================================================
    TEST (LibraryBuild, IsOneTheExhaustiveTestsProved)
    {
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__aarch64__))
        const std::string id = tarnovelle::maths::libraryBuildId();
        ASSERT_EQ (id.size(), 40u) << "libm.so.6's GNU build-id could not be read";
        EXPECT_TRUE (tarnovelle::maths::isVerifiedBuild (id))
            << "this machine's libm (build-id " << id
            << ") is not on the list in engine/blocks/maths/LibraryMaths.cpp, "
            << "so the synth runs the library's calls one at a time. Run the exhaustive tests "
            << "(scripts/test -L maths) here and, if every replica passes, add the build-id to the list.";
#else
        GTEST_SKIP() << "the replicas are of glibc on x86-64 and arm64";
#endif
    }

    TEST (LibraryBuild, ThePathFollowsTheListTheVariantAndTheSwitch)
    {
        const auto& choice = tarnovelle::maths::chosenPath();
        const char* forced = std::getenv ("TARNOVELLE_MATHS");
        if (forced != nullptr && std::string (forced) == "library")
            EXPECT_EQ (choice.path, Path::libraryCalls);
        else if (! tarnovelle::maths::isVerifiedBuild (tarnovelle::maths::libraryBuildId()))
            EXPECT_EQ (choice.path, Path::libraryCalls) << choice.reason;
        else
            EXPECT_EQ (choice.path, tarnovelle::maths::replicaForResolvedVariant()) << choice.reason;
        EXPECT_NE (tarnovelle::maths::describePath().find (tarnovelle::maths::nameOf (choice.path)), std::string::npos);
        EXPECT_FALSE (tarnovelle::maths::isVerifiedBuild ("0000000000000000000000000000000000000000"));
        EXPECT_FALSE (tarnovelle::maths::isVerifiedBuild (""));
    }
} // namespace
