#!/usr/bin/env bash
# The Debian package made from this build: Debian's checkers (lintian, the desktop entry,
# the AppStream metadata) have nothing to say; it holds exactly the files it should, at
# Debian's places, with the right modes; and, as root on a machine that does not have
# it installed, a real install: the plug-ins found where hosts look, the programs and
# manual pages found from PATH and MANPATH, the app started from /usr/bin, and a
# removal that leaves none of the package's files behind.
# The arm64 package (from the arm64 cross build) gets the same checks but the install,
# which this machine cannot do, and holds the same paths as the package of the native
# build given with --like.
# usage: deb_package.sh BUILD_DIR (VST3_HOST_TEST | --like NATIVE_BUILD_DIR)
source "$(dirname "$0")/../app/lib.sh"

build=$1 vst3_host=$2 like=""
[ "$vst3_host" != --like ] || like=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
need lintian desktop-file-validate appstreamcli dpkg-deb

deb=$("$root/packaging/linux/make-deb.sh" "$build" "$workdir/out") || die "the package could not be made"
# The Python package beside it, from a native build that has the module.
python_deb=""
if [ -z "$like" ] && [ -d "$build/python/tarnovelle" ]; then
    python_deb=$("$root/packaging/linux/make-python-deb.sh" "$build" "$workdir/out") || die "python3-tarnovelle could not be made"
    echo "package: $(basename "$python_deb"), $(stat -c %s "$python_deb") bytes"
fi
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
case "$(dpkg-deb -f "$deb" Architecture)" in
    amd64) vst3_arch=x86_64-linux ;;
    arm64) vst3_arch=aarch64-linux ;;
    *) die "$(basename "$deb") is for an architecture these checks do not know" ;;
esac
dpkg-deb -f "$deb" Depends Recommends

# Debian's package checker: no error, no warning, no informational tag left.
set +e
lintian_out=$(lintian --display-info --fail-on error,warning,info "$deb" 2>&1)
lintian_status=$?
set -e
lintian_out=$(grep -v '^running with root privileges' <<<"$lintian_out" || true)
[ $lintian_status -eq 0 ] && [ -z "$lintian_out" ] || die "lintian:
$lintian_out"
if [ -n "$python_deb" ]; then
    set +e
    lintian_out=$(lintian --display-info --fail-on error,warning,info "$python_deb" 2>&1)
    lintian_status=$?
    set -e
    lintian_out=$(grep -v '^running with root privileges' <<<"$lintian_out" || true)
    [ $lintian_status -eq 0 ] && [ -z "$lintian_out" ] || die "lintian on $(basename "$python_deb"):
$lintian_out"
fi
echo "lintian: nothing to say"

# The files, extracted as dpkg would lay them down.
tree=$workdir/tree
dpkg-deb -x "$deb" "$tree"
desktop-file-validate "$tree/usr/share/applications/tarnovelle.desktop" || die "desktop-file-validate"
appstream=$(appstreamcli validate --no-net "$tree/usr/share/metainfo/audio.orvanel.tarnovelle.metainfo.xml" 2>&1) \
    || die "appstreamcli: $appstream"
grep -qE '^(W|E):' <<<"$appstream" && die "appstreamcli: $appstream"

# A package's paths, one a line, spaces and all (the factory sounds are named in words).
deb_paths() { dpkg-deb -c "$1" | sed -E 's/^([^ ]+ +){5}//; s|^\./|/|; s|/$||' | grep -v -e '^/$' -e '^$' | sort; }
paths=$(deb_paths "$deb")
outside=$(grep -v '^/usr' <<<"$paths" || true)
[ -z "$outside" ] || die "files outside /usr: $outside"

expected_files=(
    /usr/bin/tarnovelle /usr/bin/tarnovelle-render
    /usr/lib/lv2/Tarnovelle.lv2/manifest.ttl /usr/lib/lv2/Tarnovelle.lv2/dsp.ttl
    /usr/lib/lv2/Tarnovelle.lv2/libTarnovelle.so
    "/usr/lib/vst3/Tarnovelle.vst3/Contents/$vst3_arch/Tarnovelle.so"
    /usr/lib/clap/Tarnovelle.clap
    /usr/share/applications/tarnovelle.desktop
    /usr/share/metainfo/audio.orvanel.tarnovelle.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/tarnovelle.svg
    /usr/share/icons/hicolor/16x16/apps/tarnovelle.png /usr/share/icons/hicolor/48x48/apps/tarnovelle.png
    /usr/share/icons/hicolor/256x256/apps/tarnovelle.png /usr/share/icons/hicolor/512x512/apps/tarnovelle.png
    /usr/share/man/man1/tarnovelle.1.gz /usr/share/man/man1/tarnovelle-render.1.gz
    /usr/share/doc/tarnovelle/copyright /usr/share/doc/tarnovelle/changelog.gz
    /usr/share/tarnovelle/presets/index.tsv "/usr/share/tarnovelle/presets/Pad/Glass Choir.state"
    /usr/lib/lv2/Tarnovelle-presets.lv2/manifest.ttl /usr/lib/lv2/Tarnovelle-presets.lv2/presets.ttl
    "/usr/share/vst3/presets/Orvanel/Tarnovelle/Pad - Glass Choir.vstpreset"
    "/usr/share/vst3/presets/Orvanel/Tarnovelle/Panel - WARM PAD.vstpreset"
)
for f in "${expected_files[@]}"; do
    grep -qx "$f" <<<"$paths" || die "the package lacks $f"
done
for f in /usr/bin/tarnovelle /usr/bin/tarnovelle-render; do
    [ -x "$tree$f" ] || die "$f is not executable"
done
# Nothing of the build folder: the plug-in bundles hold what the build made of them and
# nothing else, and no path or file name of the build shows up.
for bundle in lv2/Tarnovelle.lv2 vst3/Tarnovelle.vst3; do
    built=$build/Tarnovelle_artefacts/Release/$(tr a-z A-Z <<<"${bundle%%/*}")/${bundle#*/}
    diff <(cd "$built" && find . -type f | sort) <(cd "$tree/usr/lib/$bundle" && find . -type f | sort) \
        || die "the $bundle bundle differs from the build's"
done
leaks=$(grep -E 'CMakeFiles|\.o$|\.a$|CMakeCache|_artefacts' <<<"$paths" || true)
[ -z "$leaks" ] || die "build files in the package: $leaks"
echo "contents: $(wc -l <<<"$paths") paths under /usr, as expected"

if [ -n "$like" ]; then
    native=$("$root/packaging/linux/make-deb.sh" "$like" "$workdir/native") || die "the native package could not be made"
    native_paths=$(deb_paths "$native" | sed "s|/Contents/x86_64-linux|/Contents/$vst3_arch|" | sort)
    differ=$(diff <(echo "$native_paths") <(echo "$paths")) || die "the package's paths differ from $(basename "$native")'s: $differ"
    echo "the same $(wc -l <<<"$paths") paths as $(basename "$native"), the VST3's architecture folder aside"
    exit 0
fi

# A real install, only where it can be undone and changes nothing that was there before.
if [ "$(id -u)" -ne 0 ]; then
    skip "the checks above passed; the install round trip needs root (apt-get install of the package)"
fi
for name in tarnovelle python3-tarnovelle; do
    if dpkg-query -W -f='${Status}' $name 2>/dev/null | grep -q "installed"; then
        skip "the checks above passed; the install round trip would remove the $name package already installed here"
    fi
done
installed=0
remove_package()
{
    if [ $installed -eq 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tarnovelle python3-tarnovelle >"$workdir/remove.log" 2>&1 || true
        installed=0
    fi
}
trap 'remove_package; cleanup' EXIT

# An older version first, then this one over it: an upgrade, as a user gets it.
older=$("$root/packaging/linux/make-deb.sh" "$build" "$workdir/older" 0.9.0) || die "the older package could not be made"
cp "$older" "$workdir/older.deb"
cp "$deb" "$workdir/install.deb"
chmod 644 "$workdir/older.deb" "$workdir/install.deb"
chmod 755 "$workdir"
apt_install()
{
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$1" >"$workdir/install.log" 2>&1 \
        || die "apt-get install $(basename "$1"): $(tail -n 20 "$workdir/install.log")"
}
installed=1
apt_install "$workdir/older.deb"
[ "$(dpkg-query -W -f='${Version}' tarnovelle)" = 0.9.0 ] || die "the older package did not install"
apt_install "$workdir/install.deb"
[ "$(dpkg-query -W -f='${Version}' tarnovelle)" = "$(dpkg-deb -f "$deb" Version)" ] || die "the upgrade did not take"
missing=""
while IFS= read -r f; do
    [ -e "$f" ] || missing="$missing $f"
done <<<"$paths"
[ -z "$missing" ] || die "after the upgrade these files are missing:$missing"
echo "upgraded from 0.9.0: every file of the package in place"

# The plug-ins where hosts look for them, with no path of ours given.
listed=$(unset LV2_PATH; lv2ls) || die "lv2ls failed"
grep -qx "https://orvanel.audio/plugins/tarnovelle" <<<"$listed" || die "lv2ls does not list the installed plug-in: $listed"
TARNOVELLE_VST3_BUNDLE=/usr/lib/vst3/Tarnovelle.vst3 TARNOVELLE_VST3_PRESETS=/usr/share/vst3/presets/Orvanel/Tarnovelle \
    DISPLAY=:65000 "$vst3_host" \
    --gtest_filter=Vst3Host.LoadsWithNameAndParameters:Vst3Host.PlaysANote:Vst3Host.FactoryPresetsGiveEachSoundItsValues \
    >"$workdir/vst3.log" 2>&1 \
    || die "the VST3 host did not load /usr/lib/vst3/Tarnovelle.vst3 and its presets: $(tail -n 30 "$workdir/vst3.log")"
if [ -n "${TARNOVELLE_CLAP_HOST:-}" ]; then
    TARNOVELLE_CLAP_FILE=/usr/lib/clap/Tarnovelle.clap DISPLAY=:65000 "$TARNOVELLE_CLAP_HOST" \
        --gtest_filter=ClapHost.DescribesTheSynthAndServesEveryExtension:ClapHost.RendersTheDemoPhraseBitForBitAsTheRenderer \
        >"$workdir/clap.log" 2>&1 \
        || die "the CLAP host did not load /usr/lib/clap/Tarnovelle.clap: $(tail -n 30 "$workdir/clap.log")"
fi
# Every LV2 host's preset menu: the library's 52 sounds and the panel's four.
presets=$(unset LV2_PATH; lv2info https://orvanel.audio/plugins/tarnovelle | sed -n '/Presets:/,/^\S/p' | grep -c ': ') || true
[ "$presets" -ge 52 ] || die "lv2info lists $presets presets for the installed plug-in"
# The programs and their manual pages.
usage=$(cd / && tarnovelle-render --help) || die "tarnovelle-render --help from PATH failed"
grep -q "usage: tarnovelle-render" <<<"$usage" || die "tarnovelle-render --help from PATH printed: $usage"
[ "$(command -v tarnovelle)" = /usr/bin/tarnovelle ] || die "tarnovelle is not /usr/bin/tarnovelle on PATH"
man -w tarnovelle-render >/dev/null || die "man -w tarnovelle-render finds no page"
man -w tarnovelle >/dev/null || die "man -w tarnovelle finds no page"
# The app from /usr/bin, under a virtual display, with a home of its own.
start_display
use_private_home
start_app /usr/bin/tarnovelle
close_app
# A sound of the user's own, which removing the package must leave alone.
mine="$HOME/.local/share/Tarnovelle/Presets/Mine.state"
install -D -m 644 "/usr/share/tarnovelle/presets/Pad/Glass Choir.state" "$mine"
echo "installed: lv2ls lists the plug-in, the VST3 and CLAP hosts load and play it, tarnovelle-render and the manual pages are found, the app opens and closes"

# The Python package: imported by Debian's Python from anywhere, rendering, its command and page.
if [ -n "$python_deb" ]; then
    cp "$python_deb" "$workdir/python.deb"
    chmod 644 "$workdir/python.deb"
    apt_install "$workdir/python.deb"
    rendered=$(cd / && /usr/bin/python3 -c 'import tarnovelle
a = tarnovelle.render(tarnovelle.sample_params(2, 1), [(60, 100, 0.0, 0.3)], 0.5)
print(tarnovelle.__file__, a.shape, float(abs(a).max()) > 0.01)') || die "python3 could not import and render with the installed tarnovelle"
    [ "$rendered" = "/usr/lib/python3/dist-packages/tarnovelle/__init__.py (2, 2, 24000) True" ] \
        || die "the installed Python package rendered: $rendered"
    for command in tarnovelle-dataset tarnovelle-match; do
        (cd / && $command --help) | grep -q "usage: $command" || die "$command is not on PATH"
        man -w $command >/dev/null || die "man -w $command finds no page"
    done
    paths="$paths
$(deb_paths "$python_deb")"
    echo "python3-tarnovelle: imported by /usr/bin/python3, renders; tarnovelle-dataset, tarnovelle-match and their pages are found"
fi

settings="$HOME/.config/Tarnovelle.settings"
[ -f "$settings" ] || die "the app wrote no settings file"
remove_package
[ -f "$settings" ] || die "apt-get remove took the user's settings file"
[ -f "$mine" ] || die "apt-get remove took the user's own sound"
left=""
while IFS= read -r f; do
    [ -d "$f" ] && continue
    [ -e "$f" ] && left="$left $f"
done <<<"$paths"
[ -z "$left" ] || die "apt-get remove left files behind:$left"
echo "removed: none of the package's files are left, the user's settings file and own sounds are"
