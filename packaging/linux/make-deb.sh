#!/usr/bin/env bash
# Makes tarnovelle_<version>_<arch>.deb from a Release build: the app and the renderer in
# /usr/bin, the LV2 and VST3 bundles and the CLAP plug-in where hosts look for system-wide
# plug-ins, the
# factory library (state files and their index in /usr/share/tarnovelle/presets, an LV2
# preset bundle, VST3 presets where VST3 hosts look for factory presets), the
# desktop entry, AppStream metadata, icons, manual pages, copyright and changelog. The
# dependencies are computed from the binaries: what they link (dpkg-shlibdeps) and the
# libraries the framework opens at run time (named in the binaries, found with dpkg).
# The architecture is the binaries' own: amd64 from a native build, arm64 from the arm64
# cross build (cmake/Editions.cmake), whose libraries and their package database are
# those of its sysroot, and whose factory library is the native build's.
# scripts/package builds the Release build this takes; the test suite packages its own.
# usage: make-deb.sh BUILD_DIR OUTPUT_DIR [VERSION]   (VERSION: the one in the VERSION file by default)
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
version=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
die() { echo "make-deb: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps dpkg-query gzip; do
    command -v $tool >/dev/null || die "missing tool '$tool' (run scripts/setup test)"
done

[ -n "$version" ] || version=$(cat "$root/VERSION")
[ -n "$version" ] || die "no version in $root/VERSION"
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" || die "$build is not a Release build"
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
artefacts=$build/Tarnovelle_artefacts/Release
app=$artefacts/Standalone/Tarnovelle
renderer=$build/tools/tarnovelle-render
lv2=$artefacts/LV2/Tarnovelle.lv2
vst3=$artefacts/VST3/Tarnovelle.vst3
clap=$build/Tarnovelle_artefacts/CLAP/Tarnovelle.clap
library=$build/library
[ -d "$library" ] || library=$(cached TARNOVELLE_FACTORY_LIBRARY)
for f in "$app" "$renderer" "$lv2" "$vst3" "$clap" "$library/presets/index.tsv"; do
    [ -e "$f" ] || die "not built: $f"
done

# The binaries' architecture, its tools, and where its libraries and their packages are.
sysroot=$(cached TARNOVELLE_ARM64_SYSROOT)
case "$(LC_ALL=C readelf -h "$app" | sed -n 's/^ *Machine: *//p')" in
    *X86-64*)
        arch=amd64 multiarch=x86_64-linux-gnu tools="" sysroot=""
        shlibdeps_options=() ;;
    AArch64)
        arch=arm64 multiarch=aarch64-linux-gnu tools=aarch64-linux-gnu-
        [ -d "$sysroot/var/lib/dpkg" ] || die "the arm64 build names no sysroot with a package database"
        export DPKG_ADMINDIR=$sysroot/var/lib/dpkg
        shlibdeps_options=(-l"$sysroot/usr/lib/$multiarch" -l"$sysroot/lib/$multiarch") ;;
    *) die "$app is for an architecture this script does not package" ;;
esac
for tool in ${tools}strip ${tools}objdump strings; do
    command -v $tool >/dev/null || die "missing tool '$tool' (run scripts/setup test)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/tarnovelle
umask 022

# The files, where Debian keeps them.
install -D -m 755 "$app" "$stage/usr/bin/tarnovelle"
install -D -m 755 "$renderer" "$stage/usr/bin/tarnovelle-render"
mkdir -p "$stage/usr/lib/lv2" "$stage/usr/lib/vst3"
cp -R "$lv2" "$stage/usr/lib/lv2/"
cp -R "$vst3" "$stage/usr/lib/vst3/"
install -D -m 644 "$clap" "$stage/usr/lib/clap/Tarnovelle.clap"
cp -R "$library/lv2/Tarnovelle-presets.lv2" "$stage/usr/lib/lv2/"
mkdir -p "$stage/usr/share/tarnovelle" "$stage/usr/share/vst3/presets/Orvanel"
cp -R "$library/presets" "$stage/usr/share/tarnovelle/"
cp -R "$library/vst3-presets" "$stage/usr/share/vst3/presets/Orvanel/Tarnovelle"
find "$stage/usr/share/tarnovelle" "$stage/usr/share/vst3" "$stage/usr/lib/lv2/Tarnovelle-presets.lv2" -type f -exec chmod 644 {} +
install -D -m 644 "$here/tarnovelle.desktop" "$stage/usr/share/applications/tarnovelle.desktop"
# The metadata, manual pages and changelog carry the version as @VERSION@.
install_with_version() { install -D -m 644 /dev/stdin "$2" < <(sed "s/@VERSION@/$version/g" "$1"); }
install_with_version "$here/audio.orvanel.tarnovelle.metainfo.xml" "$stage/usr/share/metainfo/audio.orvanel.tarnovelle.metainfo.xml"
install -D -m 644 "$here/icons/tarnovelle.svg" "$stage/usr/share/icons/hicolor/scalable/apps/tarnovelle.svg"
for png in "$here"/icons/tarnovelle-*.png; do
    size=${png##*-}
    size=${size%.png}
    install -D -m 644 "$png" "$stage/usr/share/icons/hicolor/${size}x${size}/apps/tarnovelle.png"
done
for page in "$here"/man/*.1; do
    install_with_version "$page" "$stage/usr/share/man/man1/$(basename "$page")"
    gzip -9n "$stage/usr/share/man/man1/$(basename "$page")"
done
install -D -m 644 "$here/copyright" "$stage/usr/share/doc/tarnovelle/copyright"
install_with_version "$here/changelog" "$stage/usr/share/doc/tarnovelle/changelog"
gzip -9n "$stage/usr/share/doc/tarnovelle/changelog"
install -D -m 644 "$here/lintian-overrides" "$stage/usr/share/lintian/overrides/tarnovelle"

# Plug-in modules are loaded, not run: no execute bit. Everything stripped as Debian does.
find "$stage/usr/lib" -type f \( -name '*.so' -o -name '*.clap' \) -exec chmod 644 {} +
find "$stage" -type d -exec chmod 755 {} +
${tools}strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/tarnovelle" "$stage/usr/bin/tarnovelle-render"
find "$stage/usr/lib" -type f \( -name '*.so' -o -name '*.clap' \) -exec ${tools}strip --remove-section=.comment --remove-section=.note --strip-unneeded {} +

# Dependencies: the libraries the binaries link against...
mkdir -p "$work/shlibs/debian"
printf 'Source: tarnovelle\n\nPackage: tarnovelle\nArchitecture: %s\n' "$arch" >"$work/shlibs/debian/control"
elves=("$stage/usr/bin/tarnovelle" "$stage/usr/bin/tarnovelle-render")
while IFS= read -r -d '' so; do elves+=("$so"); done < <(find "$stage/usr/lib" -type f \( -name '*.so' -o -name '*.clap' \) -print0)
linked=$(cd "$work/shlibs" && DEB_HOST_ARCH=$arch dpkg-shlibdeps "${shlibdeps_options[@]}" -O "${elves[@]}" 2>"$work/shlibdeps.log") \
    || die "dpkg-shlibdeps failed: $(cat "$work/shlibdeps.log")"
depends=${linked#shlibs:Depends=}

# ...and the ones the framework opens at run time by name, which no linker record shows:
# X11 and its extension library it cannot draw a window without; the others (cursor,
# screen, screen-saver extensions, JACK) it uses when they are there.
opened_depends=() opened_recommends=()
linked_names=$(${tools}objdump -p "${elves[@]}" | awk '$1 == "NEEDED" { print $2 }' | sort -u)
owner_of()  # file: the package that holds it, under either name of a merged /usr
{
    local real owners candidate
    real=$(readlink -f "$1")
    real=${real#"$sysroot"}
    for candidate in "${1#"$sysroot"}" "$real" "${real#/usr}" "/usr${real}"; do
        if owners=$(dpkg-query -S "$sysroot$candidate" 2>/dev/null); then
            echo "${owners%%:*}"
            return 0
        fi
    done
    return 1
}
for lib in $(strings -n 6 "${elves[@]}" | grep -oE '^lib[A-Za-z0-9_+-]+\.so\.[0-9]+$' | sort -u); do
    grep -qx "$lib" <<<"$linked_names" && continue
    path=""
    for dir in "$sysroot/usr/lib/$multiarch" "$sysroot/lib/$multiarch"; do
        [ -e "$dir/$lib" ] && { path=$dir/$lib; break; }
    done
    [ -n "$path" ] || die "the binaries open $lib, which ${sysroot:-this machine} does not have"
    package=$(owner_of "$path") || die "no package holds $path"
    case "$lib" in
        libX11.so.*|libXext.so.*) opened_depends+=("$package") ;;
        *) opened_recommends+=("$package") ;;
    esac
done
for p in $(printf '%s\n' "${opened_depends[@]}" | sort -u); do
    grep -qE "(^|, )$p( |,|$)" <<<"$depends" || depends="$depends, $p"
done
recommends=$(printf '%s\n' "${opened_recommends[@]}" | sort -u | paste -sd, - | sed 's/,/, /g')
# The panel is drawn in DejaVu Sans wherever it is installed, the same on every machine.
depends="$depends, fonts-dejavu-core"

installed_size=$(du -sk --apparent-size "$stage/usr" | cut -f1)
mkdir -p "$stage/DEBIAN"
{
    echo "Package: tarnovelle"
    echo "Version: $version"
    echo "Architecture: $arch"
    echo "Maintainer: Orvanel <packages@orvanel.audio>"
    echo "Installed-Size: $installed_size"
    echo "Depends: $depends"
    [ -z "$recommends" ] || echo "Recommends: $recommends"
    echo "Section: sound"
    echo "Priority: optional"
    echo "Homepage: https://orvanel.audio/tarnovelle"
    echo "Description: eight-voice virtual-analog synthesizer"
    echo " Tarnovelle is a polyphonic virtual-analog synthesizer: two oscillators"
    echo " with five waveforms, a sub oscillator, noise, a resonant low-pass filter"
    echo " moved by the envelope and an LFO, drive, saturation, stereo chorus and a"
    echo " cross-feedback delay, with 24 automatable parameters."
    echo " ."
    echo " This package holds the standalone application (JACK or ALSA, MIDI input,"
    echo " on-screen keyboard), the LV2, VST3 and CLAP plug-ins for hosts, and"
    echo " tarnovelle-render, which plays MIDI files into WAV files."
} >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$out"
deb=$out/tarnovelle_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
