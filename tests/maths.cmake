# maths: the voices' maths replicas against the C library, every float of each domain.

# Each replica against the library variant whose arithmetic it claims: in this machine's own
# process (on a processor with FMA and AVX2, glibc's FMA variants), with and without
# subnormals flushed, and again with glibc's FMA and AVX2 masked (GLIBC_TUNABLES), where it
# runs its SSE2 variants. Four threads each, alone, so that the tests timed beside them keep
# their time.
set(exhaustive "Replicas/Exhaustive.*:DoublePowers.*")
tarnovelle_add_test(maths.every_float maths $<TARGET_FILE:maths_tests> --gtest_filter=${exhaustive})
set_tests_properties(maths.every_float PROPERTIES
    ENVIRONMENT TARNOVELLE_MATHS_STRIDE=1 TIMEOUT 1800 RUN_SERIAL TRUE)
# As the plug-in's and the renderer's block callbacks run: subnormals flushed to zero.
tarnovelle_add_test(maths.every_float_flushed maths $<TARGET_FILE:maths_tests> --gtest_filter=${exhaustive})
set_tests_properties(maths.every_float_flushed PROPERTIES
    ENVIRONMENT "TARNOVELLE_MATHS_STRIDE=1;TARNOVELLE_MATHS_FLUSH=1" TIMEOUT 1800 RUN_SERIAL TRUE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT CMAKE_CROSSCOMPILING)
    tarnovelle_add_test(maths.every_float_sse2_variants maths
        $<TARGET_FILE:maths_tests> --gtest_filter=${exhaustive}:-Replicas/Exhaustive.*/tanhf)
    set_tests_properties(maths.every_float_sse2_variants PROPERTIES
        ENVIRONMENT "TARNOVELLE_MATHS_STRIDE=1;TARNOVELLE_MATHS_FLUSH=1;GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA"
        TIMEOUT 1800 RUN_SERIAL TRUE)
endif()

tarnovelle_label_needs(maths maths_tests)
