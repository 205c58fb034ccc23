#!/usr/bin/env bash
# Cross-builds the image libraries that JUCE needs on Windows (Debian's JUCE bundles none)
# as static libraries for x86-64 Windows: libjpeg-turbo and libpng1.6 from Debian's own
# source packages, fetched once through a private apt configuration inside OUT (the
# machine's apt set-up is not touched) and installed into OUT/deps.
# usage: build-deps.sh OUT TOOLCHAIN_FILE
set -euo pipefail
out=$1 toolchain=$2
deps=$out/deps
die() { echo "build-deps: $*" >&2; exit 1; }
source "$(dirname "$0")/../common/private-apt.sh"
mkdir -p "$deps"

fetch_sources()
{
    local apt=$out/apt uri suite keyring
    read -r uri suite keyring < <(machine_archive_suites) \
        || die "cannot find the machine's Debian archive in its apt sources"
    local signed=""
    [ "$keyring" != "-" ] && signed="[signed-by=$keyring] "
    # deb-src entries for the machine's first suite (its release).
    private_apt_setup "$apt"
    echo "deb-src ${signed}$uri $suite main" >"$apt/sources.list"
    mkdir -p "$out/src"
    apt-get "${private_apt[@]}" update -q >/dev/null || die "cannot reach the Debian archive for source packages"
    (cd "$out/src" && apt-get "${private_apt[@]}" source -q libjpeg-turbo libpng1.6 >/dev/null) \
        || die "cannot fetch the source packages libjpeg-turbo and libpng1.6"
}

build_dependency()  # name source-glob cmake-args...
{
    local name=$1 glob=$2; shift 2
    [ -f "$deps/.$name-built" ] && return 0
    local src
    src=$(find "$out/src" -maxdepth 1 -type d -name "$glob" | head -n1)
    [ -n "$src" ] || die "source of $name not found in $out/src"
    cmake -S "$src" -B "$out/src-build/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$deps" -DTARNOVELLE_WINDOWS_DEPS="$deps" "$@" >/dev/null
    cmake --build "$out/src-build/$name" --parallel "$(nproc)" >/dev/null
    cmake --install "$out/src-build/$name" >/dev/null
    if [ "$name" = libjpeg ]; then
        # JUCE's JPEG loader reads libjpeg's private declarations too, as Debian's own
        # libjpeg development package ships them.
        cp "$src/jpegint.h" "$deps/include/"
        # JUCE includes jpeglib.h inside a namespace after <windows.h>, and expects the
        # type "boolean" there; declare it always (the same unsigned char the library
        # was built with), not only when <rpcndr.h> has not been read.
        sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1|' "$deps/include/jconfig.h"
    fi
    touch "$deps/.$name-built"
}

ls -d "$out"/src/libjpeg-turbo-*/ "$out"/src/libpng1.6-*/ >/dev/null 2>&1 || fetch_sources
build_dependency libjpeg 'libjpeg-turbo-*' -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
build_dependency libpng 'libpng1.6-*' -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_ROOT=/usr/x86_64-w64-mingw32
