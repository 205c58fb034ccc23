# The synth's other editions, each a CMake build of its own inside this build folder, made
# by a target of this one: tarnovelle-web (web/, with Emscripten's toolchain),
# tarnovelle-windows (this project again, with the MinGW-w64 toolchain, and its NSIS
# installer) and tarnovelle-arm64 (this project again, for 64-bit ARM Linux). None is part
# of "all", so that building and playing the synth needs none of their toolchains;
# scripts/test builds them all, and the tests that check an edition require a CTest fixture
# that builds it again, so that no test checks output older than its sources. Where a
# toolchain is missing, its edition's tests report themselves as skipped
# (tests/CMakeLists.txt).
include(ExternalProject)
cmake_host_system_information(RESULT TARNOVELLE_CORES QUERY NUMBER_OF_LOGICAL_CORES)

find_program(EMCMAKE_PROGRAM emcmake)
if(EMCMAKE_PROGRAM)
    set(TARNOVELLE_WEB_SITE ${CMAKE_BINARY_DIR}/web/site)
    ExternalProject_Add(tarnovelle-web
        SOURCE_DIR ${CMAKE_SOURCE_DIR}/web
        BINARY_DIR ${CMAKE_BINARY_DIR}/web
        CONFIGURE_COMMAND ${EMCMAKE_PROGRAM} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR>
            -DTARNOVELLE_WEB_DATA_TOOL=$<TARGET_FILE:tarnovelle-web-data>
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${TARNOVELLE_CORES}
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        EXCLUDE_FROM_ALL ON
        DEPENDS tarnovelle-web-data)
endif()

find_program(MINGW_CXX_PROGRAM x86_64-w64-mingw32-g++-posix)
find_program(MAKENSIS_PROGRAM makensis)
if(MINGW_CXX_PROGRAM AND MAKENSIS_PROGRAM)
    set(TARNOVELLE_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
    set(toolchain ${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake)
    set(deps ${TARNOVELLE_WINDOWS_DIR}/deps)
    add_custom_command(OUTPUT ${deps}/.libjpeg-built ${deps}/.libpng-built
        COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/windows/build-deps.sh ${TARNOVELLE_WINDOWS_DIR} ${toolchain}
        DEPENDS ${CMAKE_SOURCE_DIR}/packaging/windows/build-deps.sh
        COMMENT "Cross-building libjpeg and libpng for Windows from Debian's source packages"
        VERBATIM)
    add_custom_target(tarnovelle-windows-deps DEPENDS ${deps}/.libjpeg-built ${deps}/.libpng-built)
    # JUCE runs Windows' attrib on the VST3 bundle after linking; a stand-in does nothing.
    ExternalProject_Add(tarnovelle-windows
        SOURCE_DIR ${CMAKE_SOURCE_DIR}
        BINARY_DIR ${TARNOVELLE_WINDOWS_DIR}/synth
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${toolchain}
            -DCMAKE_BUILD_TYPE=Release
            -DTARNOVELLE_WINDOWS_DEPS=${deps}
            -DJUCE_DIR=${JUCE_DIR}
            -DTARNOVELLE_BUILD_TESTS=OFF
            -DTARNOVELLE_CROSS_HOST_TESTS=ON
            -DTARNOVELLE_INSTALLER_DIR=${TARNOVELLE_WINDOWS_DIR}
            -DTARNOVELLE_FACTORY_LIBRARY=${TARNOVELLE_LIBRARY_DIR}
        BUILD_COMMAND ${CMAKE_COMMAND} -E env "PATH=${CMAKE_SOURCE_DIR}/cmake/host-tools:$ENV{PATH}"
            ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${TARNOVELLE_CORES}
                --target tarnovelle-installer vst3_host_tests clap_probe
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        EXCLUDE_FROM_ALL ON
        DEPENDS tarnovelle-windows-deps tarnovelle-library)
endif()

# The arm64 edition for 64-bit ARM Linux (Raspberry Pi 4 and 5, ARM laptops): this project
# again with Debian's aarch64 cross compilers, against a sysroot of Debian's arm64
# libraries that packaging/linux/arm64-sysroot.sh fetches into the build folder; its
# programs and plug-ins, and the host test programs that run them under qemu-aarch64.
find_program(AARCH64_CXX_PROGRAM aarch64-linux-gnu-g++)
find_program(QEMU_AARCH64_PROGRAM qemu-aarch64)
if(AARCH64_CXX_PROGRAM AND QEMU_AARCH64_PROGRAM)
    set(TARNOVELLE_ARM64_DIR ${CMAKE_BINARY_DIR}/arm64)
    set(sysroot_script ${CMAKE_SOURCE_DIR}/packaging/linux/arm64-sysroot.sh)
    add_custom_target(tarnovelle-arm64-sysroot
        COMMAND bash ${sysroot_script} ${TARNOVELLE_ARM64_DIR}
        COMMENT "Fetching Debian's arm64 libraries into the arm64 sysroot"
        VERBATIM)
    ExternalProject_Add(tarnovelle-arm64
        SOURCE_DIR ${CMAKE_SOURCE_DIR}
        BINARY_DIR ${TARNOVELLE_ARM64_DIR}/synth
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake
            -DCMAKE_BUILD_TYPE=Release
            -DTARNOVELLE_ARM64_SYSROOT=${TARNOVELLE_ARM64_DIR}/sysroot
            -DJUCE_DIR=${JUCE_DIR}
            -DTARNOVELLE_BUILD_TESTS=OFF
            -DTARNOVELLE_CROSS_HOST_TESTS=ON
            -DTARNOVELLE_FACTORY_LIBRARY=${TARNOVELLE_LIBRARY_DIR}
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${TARNOVELLE_CORES}
            --target Tarnovelle_Standalone Tarnovelle_VST3 Tarnovelle_LV2 Tarnovelle_CLAP tarnovelle-render
                vst3_host_tests lv2_host_tests clap_probe maths_tests
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        EXCLUDE_FROM_ALL ON
        DEPENDS tarnovelle-arm64-sysroot tarnovelle-library)
endif()
