# arm64: the arm64 edition under qemu-aarch64, and its package.

# The arm64 edition: its binaries, and its renderer, plug-ins and app under qemu-aarch64
# against their x86-64 twins (tests/arm64/qemu_check.sh), and its Debian package.
set(arm64_checks binaries maths render lv2 vst3 clap app package)
tarnovelle_edition_reason(reason arm64 tarnovelle-arm64 "the arm64 cross compilers or qemu-user are missing")
if(reason)
    list(TRANSFORM arm64_checks PREPEND arm64.)
    tarnovelle_skip_edition_tests(arm64 "${reason}" arm64.build ${arm64_checks})
else()
    tarnovelle_add_edition_build(arm64.build arm64 tarnovelle-arm64)
    foreach(check ${arm64_checks})
        if(check STREQUAL "package")
            tarnovelle_add_test(arm64.package arm64
                bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb_package.sh ${TARNOVELLE_ARM64_DIR}/synth
                    --like ${CMAKE_BINARY_DIR})
        else()
            tarnovelle_add_test(arm64.${check} arm64
                bash ${CMAKE_CURRENT_SOURCE_DIR}/arm64/qemu_check.sh ${check} ${TARNOVELLE_ARM64_DIR}
                    $<TARGET_FILE:tarnovelle-render> $<TARGET_FILE:vst3_host_tests> ${Python3_EXECUTABLE}
                    $<TARGET_FILE:Tarnovelle_Standalone>)
        endif()
        set_tests_properties(arm64.${check} PROPERTIES TIMEOUT 900 FIXTURES_REQUIRED tarnovelle-arm64)
    endforeach()
endif()

# The arm64 package is checked against the native one, made from this build.
tarnovelle_label_needs(arm64 Tarnovelle_All tarnovelle-render tarnovelle-library vst3_host_tests)
