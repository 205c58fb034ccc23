# Cross-compiling for 64-bit ARM Linux with Debian's cross compilers, against the arm64
# sysroot that packaging/linux/arm64-sysroot.sh makes (TARNOVELLE_ARM64_SYSROOT).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_SYSROOT ${TARNOVELLE_ARM64_SYSROOT})
# Checks that compile test programs read this file again, and need the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNOVELLE_ARM64_SYSROOT)

# Libraries and headers from the sysroot; programs such as juceaide run on the build
# machine, and the build's own arm64 programs (JUCE's LV2 manifest helper) under qemu.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${TARNOVELLE_ARM64_SYSROOT})

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_LIBDIR} "${TARNOVELLE_ARM64_SYSROOT}/usr/lib/${triple}/pkgconfig:${TARNOVELLE_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${TARNOVELLE_ARM64_SYSROOT})
