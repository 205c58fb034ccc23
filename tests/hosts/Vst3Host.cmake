# The VST3 host test program: JUCE's own VST3 hosting around the tests in
# Vst3HostTests.cpp, in a JUCE build of its own (VST3 hosting on). The Linux test suite
# and the Windows and arm64 cross-builds (run under Wine and qemu) all make it from here.
#   tarnovelle_add_vst3_host_tests(GTEST_TARGET DEFAULT_BUNDLE [LIBRARY_DIR])
# LIBRARY_DIR: the factory library the native build writes, for the test of its VST3
# presets; without it, that test skips itself.
function(tarnovelle_add_vst3_host_tests gtest bundle)
    juce_add_console_app(vst3_host_tests PRODUCT_NAME "vst3_host_tests")
    target_sources(vst3_host_tests PRIVATE
        ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Vst3HostTests.cpp
        ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Vst3Soak.cpp)
    target_compile_definitions(vst3_host_tests PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_WINDOWS_MEDIA_FORMAT=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        TARNOVELLE_VST3_BUNDLE="${bundle}"
        TARNOVELLE_PUBLISHED_PARAMETERS="${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../data/published-parameters-1.0.0.tsv")
    target_link_libraries(vst3_host_tests PRIVATE
        juce::juce_audio_processors juce::juce_audio_formats juce::juce_gui_basics
        juce::juce_recommended_config_flags ${gtest})
    if(ARGC GREATER 2)
        target_compile_definitions(vst3_host_tests PRIVATE
            TARNOVELLE_VST3_PRESETS_DIR="${ARGV2}/vst3-presets"
            TARNOVELLE_LIBRARY_TABLE="${CMAKE_SOURCE_DIR}/presets/library.tsv")
    endif()
    if(WIN32)
        tarnovelle_link_windows_statically(vst3_host_tests PRIVATE PRIVATE)
    else()
        target_sources(vst3_host_tests PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../support/XErrors.cpp)
        find_package(X11 REQUIRED)
        target_link_libraries(vst3_host_tests PRIVATE X11::X11)
    endif()
endfunction()
