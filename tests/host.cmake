# host: the plug-in bundles in LV2 and VST3 hosts.

# The plug-in bundles in real hosts.
include(hosts/Lv2Host.cmake)
tarnovelle_add_lv2_host_tests("GTest::gtest;GTest::gtest_main" ${TARNOVELLE_LIBRARY_DIR})
add_dependencies(lv2_host_tests tarnovelle-library)
gtest_discover_tests(lv2_host_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${TARNOVELLE_HEADLESS_ENV}" LABELS host)

# A VST3 host made of JUCE's own hosting code.
include(hosts/Vst3Host.cmake)
tarnovelle_add_vst3_host_tests(GTest::gtest
    "$<GENEX_EVAL:$<TARGET_PROPERTY:Tarnovelle_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>" ${TARNOVELLE_LIBRARY_DIR})
add_dependencies(vst3_host_tests Tarnovelle_VST3 tarnovelle-library)
gtest_discover_tests(vst3_host_tests DISCOVERY_TIMEOUT 60 TEST_FILTER -Vst3Host.Editor*
    PROPERTIES ENVIRONMENT "${TARNOVELLE_HEADLESS_ENV}" LABELS host)
tarnovelle_add_test(hosts.lv2_bundle host
    bash ${CMAKE_CURRENT_SOURCE_DIR}/hosts/lv2_bundle.sh
        "$<GENEX_EVAL:$<TARGET_PROPERTY:Tarnovelle_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
        ${CMAKE_CURRENT_SOURCE_DIR}/data/published-parameters-1.0.0.tsv)

# The CLAP plug-in in a CLAP host of the project's own (no JUCE on its side); its panel
# test runs under a private display with the app label.
add_executable(clap_host_tests hosts/ClapHostTests.cpp support/XErrors.cpp support/AllocationCounter.cpp)
target_include_directories(clap_host_tests SYSTEM PRIVATE ${TARNOVELLE_CLAP_HEADERS})
target_compile_definitions(clap_host_tests PRIVATE
    TARNOVELLE_CLAP_FILE="${TARNOVELLE_CLAP_FILE}"
    TARNOVELLE_RENDER="$<TARGET_FILE:tarnovelle-render>"
    TARNOVELLE_DEMO_PHRASE="${CMAKE_SOURCE_DIR}/tools/demo/demo-phrase.mid"
    TARNOVELLE_VERSION="${PROJECT_VERSION}"
    TARNOVELLE_VST3_HOST="$<TARGET_FILE:vst3_host_tests>"
    TARNOVELLE_PUBLISHED_PARAMETERS="${CMAKE_CURRENT_SOURCE_DIR}/data/published-parameters-1.0.0.tsv")
find_package(X11 REQUIRED)
target_link_libraries(clap_host_tests PRIVATE GTest::gtest X11::X11 ${CMAKE_DL_LIBS})
add_dependencies(clap_host_tests Tarnovelle_CLAP tarnovelle-render vst3_host_tests)
gtest_discover_tests(clap_host_tests DISCOVERY_TIMEOUT 60 TEST_FILTER -ClapHostPanel.*
    PROPERTIES ENVIRONMENT "${TARNOVELLE_HEADLESS_ENV}" LABELS host)
include(hosts/ClapProbe.cmake)
tarnovelle_add_clap_probe()
add_dependencies(clap_probe Tarnovelle_CLAP)
tarnovelle_add_test(hosts.clap_probe host
    bash ${CMAKE_CURRENT_SOURCE_DIR}/hosts/clap_probe.sh $<TARGET_FILE:clap_probe> ${TARNOVELLE_CLAP_FILE}
        $<TARGET_FILE:tarnovelle-render> ${CMAKE_SOURCE_DIR}/tools/demo/demo-phrase.mid ${Python3_EXECUTABLE})
tarnovelle_add_test(hosts.clap_scan host
    bash ${CMAKE_CURRENT_SOURCE_DIR}/hosts/clap_scan.sh ${TARNOVELLE_CLAP_FILE})

tarnovelle_label_needs(host lv2_host_tests vst3_host_tests clap_host_tests clap_probe Tarnovelle_CLAP tarnovelle-library)
