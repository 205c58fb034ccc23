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

tarnovelle_label_needs(host lv2_host_tests vst3_host_tests tarnovelle-library)
