#!/usr/bin/env bash
# Makes the arm64 sysroot that the arm64 edition is cross-built against and run in under
# qemu-aarch64: Debian's arm64 builds of the libraries the synth and its test hosts link
# (with everything they depend on), fetched through a private apt set-up inside OUT from
# the archive and suites the machine installs from, and unpacked into OUT/sysroot. The
# machine's own apt set-up and package database are not touched.
#
# Beside the files, OUT/sysroot/var/lib/dpkg is a package database of what was unpacked
# (each package's file list, shlibs and symbols), so that dpkg-shlibdeps can work out the
# arm64 package's dependencies as it does for the machine's own architecture.
# usage: arm64-sysroot.sh OUT
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
die() { echo "arm64-sysroot: $*" >&2; exit 1; }
source "$here/../common/private-apt.sh"

sysroot=$out/sysroot
stamp=$out/.sysroot-made
packages=(
    libc6-dev libstdc++6
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxss1
    libpng-dev libjpeg-dev liblilv-dev libdbus-1-dev
)
# Made again when this script or its list changes.
wanted=$(printf '%s\n' "$(sha256sum "$0" | cut -d' ' -f1)" "${packages[@]}")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
fi
rm -rf "$out/apt" "$sysroot" "$stamp"

apt=$out/apt
private_apt_setup "$apt" -o APT::Architecture=arm64 -o APT::Architectures=arm64 -o APT::Install-Recommends=0
suites=$(machine_archive_suites)
[ -n "$suites" ] || die "cannot find the machine's Debian archive in its apt sources"
while read -r uri suite keyring; do
    options="arch=arm64"
    [ "$keyring" != "-" ] && options="$options signed-by=$keyring"
    echo "deb [$options] $uri $suite main"
done <<<"$suites" >"$apt/sources.list"
apt-get "${private_apt[@]}" update -q >"$out/apt.log" 2>&1 || die "cannot reach the Debian archive: $(tail -n 5 "$out/apt.log")"
# The package database is empty, so apt fetches each package with all it depends on.
apt-get "${private_apt[@]}" install --download-only -y -q "${packages[@]}" >>"$out/apt.log" 2>&1 \
    || die "cannot fetch the arm64 packages: $(tail -n 5 "$out/apt.log")"

# Unpacked into a merged /usr, as Debian 12 installs them.
mkdir -p "$sysroot/usr/lib" "$sysroot/usr/bin" "$sysroot/usr/sbin"
for dir in lib bin sbin; do ln -s "usr/$dir" "$sysroot/$dir"; done
admin=$sysroot/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates"
echo arm64 >"$admin/arch"
echo 1 >"$admin/info/format"   # file lists named package:arch where Multi-Arch is "same"
control=$out/control
for deb in "$apt"/cache/archives/*.deb; do
    rm -rf "$control" && dpkg-deb --control "$deb" "$control"
    name=$(sed -n 's/^Package: //p' "$control/control")
    grep -qx 'Multi-Arch: same' "$control/control" && name="$name:arm64"
    {
        cat "$control/control"
        echo "Status: install ok installed"
        echo
    } >>"$admin/status"
    # Unpacked, and its files listed as they lie in the sysroot, where dpkg-shlibdeps finds them.
    dpkg-deb --fsys-tarfile "$deb" | tar -xv --keep-directory-symlink -C "$sysroot" \
        | sed -e 's|^\./|/|' -e 's|/$||' -e '/^$/d' -e "s|^|$sysroot|" >"$admin/info/$name.list"
    for file in shlibs symbols; do
        [ -f "$control/$file" ] && cp "$control/$file" "$admin/info/$name.$file"
    done
done
rm -rf "$control"

# Links to absolute paths point into the sysroot instead of the machine's own files.
while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
done < <(find "$sysroot" -type l -lname '/*' -print0)

[ -f "$sysroot/usr/lib/aarch64-linux-gnu/libasound.so" ] || die "the sysroot lacks the ALSA library"
echo "$wanted" >"$stamp"
echo "arm64 sysroot: $(ls "$apt"/cache/archives/*.deb | wc -l) packages in $sysroot"
