# windows: the Windows edition and its installer under Wine.

# The Windows edition under Wine: the installer and what it installs, the renderer and the
# VST3 in the Windows host against their Linux twins.
tarnovelle_edition_reason(reason Windows tarnovelle-windows "the Windows toolchain (MinGW-w64, NSIS) is missing")
if(reason)
    tarnovelle_skip_edition_tests(windows "${reason}" windows.build windows.under_wine)
else()
    tarnovelle_add_edition_build(windows.build windows tarnovelle-windows)
    tarnovelle_add_test(windows.under_wine windows
        bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_check.sh ${TARNOVELLE_WINDOWS_DIR}
            $<TARGET_FILE:tarnovelle-render> $<TARGET_FILE:vst3_host_tests> ${Python3_EXECUTABLE})
    set_tests_properties(windows.under_wine PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE FIXTURES_REQUIRED tarnovelle-windows)
endif()

tarnovelle_label_needs(windows tarnovelle-render vst3_host_tests)
