# The synth's other editions, each a CMake build of its own inside this build folder, made
# by a target of this one: tarnovelle-web (web/, with Emscripten's toolchain) and
# tarnovelle-windows (this project again, with the MinGW-w64 toolchain, and its NSIS
# installer). Neither is part of "all", so that building and playing the synth needs
# neither toolchain; scripts/test builds both, and the tests that check an edition
# require a CTest fixture that builds it again, so that no test checks output older than
# its sources. Where a toolchain is missing, its edition's tests report themselves as
# skipped (tests/CMakeLists.txt).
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
            -DTARNOVELLE_WINDOWS_HOST_TESTS=ON
            -DTARNOVELLE_INSTALLER_DIR=${TARNOVELLE_WINDOWS_DIR}
            -DTARNOVELLE_FACTORY_LIBRARY=${TARNOVELLE_LIBRARY_DIR}
        BUILD_COMMAND ${CMAKE_COMMAND} -E env "PATH=${CMAKE_SOURCE_DIR}/cmake/host-tools:$ENV{PATH}"
            ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${TARNOVELLE_CORES}
                --target tarnovelle-installer vst3_host_tests
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        EXCLUDE_FROM_ALL ON
        DEPENDS tarnovelle-windows-deps tarnovelle-library)
endif()
