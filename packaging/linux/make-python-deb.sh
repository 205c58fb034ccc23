#!/usr/bin/env bash
# Makes python3-tarnovelle_<version>_amd64.deb from a Release build's Python package: the
# module and its Python in Debian's dist-packages for Python 3, the tarnovelle-dataset and
# tarnovelle-match commands and their manual pages (python-man/; man/ holds the main
# package's). Its dependencies: what the module links (dpkg-shlibdeps), the
# Python it was built for, numpy; the dataset writer's libraries as recommendations.
# usage: make-python-deb.sh BUILD_DIR OUTPUT_DIR [VERSION]
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
version=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
die() { echo "make-python-deb: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps gzip strip; do
    command -v $tool >/dev/null || die "missing tool '$tool' (run scripts/setup test)"
done
[ -n "$version" ] || version=$(cat "$root/VERSION")
package=$build/python/tarnovelle
module=$(ls "$package"/_tarnovelle.cpython-*.so 2>/dev/null | head -n1)
[ -n "$module" ] || die "not built: the Python module in $package"
[ "$(LC_ALL=C readelf -h "$module" | sed -n 's/^ *Machine: *//p')" = "Advanced Micro Devices X86-64" ] \
    || die "$module is not an x86-64 module"
# The Python the module was built for: cpython-311 is 3.11.
tag=$(basename "$module" | sed -E 's/^_tarnovelle\.cpython-([0-9])([0-9]+)-.*/\1.\2/')
next=${tag%.*}.$((${tag#*.} + 1))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/python3-tarnovelle
umask 022
site=$stage/usr/lib/python3/dist-packages/tarnovelle
for source in "$package"/*.py; do
    install -D -m 644 "$source" "$site/$(basename "$source")"
done
install -D -m 644 "$module" "$site/$(basename "$module")"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$site/$(basename "$module")"
# The commands, each a module's main, and their manual pages.
for command in dataset match; do
    install -D -m 755 /dev/stdin "$stage/usr/bin/tarnovelle-$command" <<PY
#!/usr/bin/python3
import sys

from tarnovelle.$command import main

sys.exit(main())
PY
    install -D -m 644 /dev/stdin "$stage/usr/share/man/man1/tarnovelle-$command.1" \
        < <(sed "s/@VERSION@/$version/g" "$here/python-man/tarnovelle-$command.1")
    gzip -9n "$stage/usr/share/man/man1/tarnovelle-$command.1"
done
install -D -m 644 "$here/copyright" "$stage/usr/share/doc/python3-tarnovelle/copyright"
install -D -m 644 /dev/stdin "$stage/usr/share/doc/python3-tarnovelle/changelog" \
    < <(sed -e "s/@VERSION@/$version/g" "$here/changelog")
gzip -9n "$stage/usr/share/doc/python3-tarnovelle/changelog"
find "$stage" -type d -exec chmod 755 {} +

mkdir -p "$work/shlibs/debian"
printf 'Source: tarnovelle\n\nPackage: python3-tarnovelle\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
linked=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$site/$(basename "$module")" 2>"$work/shlibdeps.log") \
    || die "dpkg-shlibdeps failed: $(cat "$work/shlibdeps.log")"
depends="${linked#shlibs:Depends=}, python3 (>= $tag), python3 (<< $next), python3-numpy"

mkdir -p "$stage/DEBIAN"
{
    echo "Package: python3-tarnovelle"
    echo "Source: tarnovelle"
    echo "Version: $version"
    echo "Architecture: amd64"
    echo "Maintainer: Orvanel <packages@orvanel.audio>"
    echo "Installed-Size: $(du -sk --apparent-size "$stage/usr" | cut -f1)"
    echo "Depends: $depends"
    echo "Recommends: python3-cmaes, python3-dask, python3-distributed, python3-h5py, python3-soundfile, python3-tqdm"
    echo "Section: python"
    echo "Priority: optional"
    echo "Homepage: https://orvanel.audio/tarnovelle"
    echo "Description: Tarnovelle synthesizer for Python, with a dataset writer"
    echo " The Python 3 module of the Tarnovelle virtual-analog synthesizer: its 24"
    echo " parameters, a sampler of parameter sets keyed on a seed and an item"
    echo " number, and a batch renderer that plays each set to a float32 array, to"
    echo " the bit as tarnovelle-render does."
    echo " ."
    echo " The command tarnovelle-dataset writes datasets of sounds as WebDataset"
    echo " shards (FLAC and JSON) or HDF5 files, in one process or on a Dask"
    echo " cluster, with the same bytes whatever the number of workers; the command"
    echo " tarnovelle-match finds the settings whose sound is closest to a recording."
} >"$stage/DEBIAN/control"
# Python writes the modules' compiled forms beside them when root imports them: they go
# with the package.
cat >"$stage/DEBIAN/prerm" <<'SH'
#!/bin/sh
set -e
rm -rf /usr/lib/python3/dist-packages/tarnovelle/__pycache__
SH
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
chmod 755 "$stage/DEBIAN/prerm"

mkdir -p "$out"
deb=$out/python3-tarnovelle_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
