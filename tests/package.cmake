# package: the Debian package made from this build.

# The Debian package made from this build, checked and (as root) installed and removed.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND TARNOVELLE_SANITIZER STREQUAL "")
    tarnovelle_add_test(package.deb package
        bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb_package.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:vst3_host_tests>)
    set_tests_properties(package.deb PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE
        ENVIRONMENT "TARNOVELLE_CLAP_HOST=$<TARGET_FILE:clap_host_tests>")
else()
    tarnovelle_add_skipped_test(package.deb package "the package is made from a Release build without sanitizers")
endif()

# The package holds every program, plug-in and the factory library.
tarnovelle_label_needs(package Tarnovelle_All Tarnovelle_CLAP tarnovelle-render tarnovelle-library vst3_host_tests
    clap_host_tests)
if(TARGET tarnovelle-python)
    tarnovelle_label_needs(package tarnovelle-python)
endif()
