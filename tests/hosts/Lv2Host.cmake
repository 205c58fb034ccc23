# The LV2 host test program: lilv around the tests in Lv2HostTests.cpp, on the build's own
# LV2 bundle. The Linux test suite and the arm64 cross-build (run under qemu-aarch64) both
# make it from here.
#   tarnovelle_add_lv2_host_tests(GTEST_TARGETS LIBRARY_DIR)
# GTEST_TARGETS: GoogleTest and its main, as the build has them; LIBRARY_DIR: the factory
# library the native build writes (for its LV2 presets).
function(tarnovelle_add_lv2_host_tests gtest library)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)
    set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    add_executable(lv2_host_tests ${here}/Lv2HostTests.cpp)
    target_link_libraries(lv2_host_tests PRIVATE PkgConfig::LILV ${gtest})
    target_compile_definitions(lv2_host_tests PRIVATE
        TARNOVELLE_LV2_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Tarnovelle_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
        TARNOVELLE_LV2_PRESETS_DIR="${library}/lv2"
        TARNOVELLE_TEST_DATA_DIR="${here}/../data"
        TARNOVELLE_LIBRARY_TABLE="${CMAKE_SOURCE_DIR}/presets/library.tsv")
    add_dependencies(lv2_host_tests Tarnovelle_LV2)
endfunction()
