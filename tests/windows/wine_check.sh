#!/usr/bin/env bash
# The Windows release under Wine, as a Windows user gets it: the installer that
# scripts/build-windows made, installed silently into a fresh Wine prefix; the files,
# the Start-menu shortcut and the Add/Remove Programs entry; the installed renderer
# against the Linux renderer on the demo phrase; the Windows VST3 host (JUCE's VST3
# hosting, cross-built) on the installed plug-in, and its render of the phrase against
# the Linux VST3's; the installed CLAP in a small CLAP host against the Linux renderer;
# the installed app's window (a screenshot); a reinstall, a custom
# folder, an uninstall refused while the app runs, a damaged installer refused, and a
# silent uninstall that leaves nothing of the package but the user's settings and sounds.
# usage: wine_check.sh BUILD_WINDOWS_DIR LINUX_RENDER LINUX_VST3_HOST PYTHON
source "$(dirname "$0")/../app/lib.sh"

out=$1 render_linux=$2 host_linux=$3 python=$4
need wine wineserver import identify
root=$(cd "$(dirname "$0")/../.." && pwd)
# A render against its Linux twin, by the rule for Windows' maths library (tests/support/audio.py).
compare() { "$python" "$root/tests/support/audio.py" windows "$2" "$1"; }
version=$(cat "$root/VERSION")
setup=$out/Tarnovelle-$version-win64-setup.exe
host_exe=$out/synth/vst3_host_tests_artefacts/Release/vst3_host_tests.exe
for file in "$setup" "$host_exe"; do
    [ -f "$file" ] || die "$file is missing: build the target tarnovelle-windows first (scripts/build-windows)"
done
phrase=$root/tools/demo/demo-phrase.mid

export WINEPREFIX=$out/wineprefix
export WINEDEBUG=-all
# No Mono or Gecko installers, and no desktop menu entries or icons for what the
# installer installs: Wine would put those into the user's own menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# What Wine and the services it starts keep per user (audio client, settings and shader
# caches) stays here too: some of them go by the home folder alone.
rm -rf "$WINEPREFIX" "$out/wine-home"
mkdir -p "$out/wine-home"
export HOME=$out/wine-home
export XDG_CONFIG_HOME=$HOME/config XDG_CACHE_HOME=$HOME/cache XDG_DATA_HOME=$HOME/data
wine wineboot -i >"$workdir/wineboot.log" 2>&1 || die "wineboot failed: $(tail "$workdir/wineboot.log")"
wineserver -w

drive=$WINEPREFIX/drive_c
program="$drive/Program Files/Tarnovelle"
bundle="$drive/Program Files/Common Files/VST3/Tarnovelle.vst3"
clap="$drive/Program Files/Common Files/CLAP/Tarnovelle.clap"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarnovelle.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnovelle'
vst3_presets="$drive/ProgramData/VST3 Presets/Orvanel"
files=("$program/Tarnovelle.exe" "$program/tarnovelle-render.exe" "$program/Uninstall.exe"
       "$program/LICENSE.txt" "$bundle/Contents/x86_64-win/Tarnovelle.vst3" "$clap" "$shortcut"
       "$program/Presets/Pad/Glass Choir.state" "$program/Presets/index.tsv"
       "$vst3_presets/Tarnovelle/Pad - Glass Choir.vstpreset" "$vst3_presets/Tarnovelle/Panel - WARM PAD.vstpreset")

installer() { wine "$@" >>"$workdir/installer.log" 2>&1; local status=$?; wineserver -w; return $status; }
registry() { local found; found=$(wine reg query "$key" 2>/dev/null) && tr -d '\r' <<<"$found"; return 0; }
entries() { wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' | grep -c '\\Tarnovelle$' || true; }
field() { registry | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }
leftovers() {
    local left=()
    for file in "${files[@]}"; do [ -e "$file" ] && left+=("$file"); done
    [ -d "$program" ] && left+=("$program")
    [ -d "$bundle" ] && left+=("$bundle")
    [ -d "$vst3_presets" ] && left+=("$vst3_presets")
    [ -n "$(registry)" ] && left+=("$key")
    echo "${left[*]}"
}

# 1. A damaged installer is refused by its own integrity check, and installs nothing.
cp "$setup" "$workdir/damaged.exe"
size=$(stat -c %s "$setup")
printf '\xff\xff\xff\xff' | dd of="$workdir/damaged.exe" bs=1 seek=$((size / 2)) conv=notrunc status=none
if installer "$workdir/damaged.exe" /S; then die "a damaged installer ran to the end"; fi
[ ! -e "$program" ] || die "a damaged installer left $program"
echo "damaged installer: refused"

# 2. A silent install into the fresh prefix: files, shortcut, uninstall entry.
installer "$setup" /S || die "the silent install failed: $(tail "$workdir/installer.log")"
for file in "${files[@]}"; do [ -f "$file" ] || die "not installed: $file"; done
for pair in "DisplayName=Tarnovelle" "DisplayVersion=$version" "Publisher=Orvanel" \
            'UninstallString="C:\Program Files\Tarnovelle\Uninstall.exe"' \
            'DisplayIcon=C:\Program Files\Tarnovelle\Tarnovelle.exe,0'; do
    name=${pair%%=*} expected=${pair#*=}
    [ "$(field "$name")" = "$expected" ] || die "uninstall entry: $name is '$(field "$name")', expected '$expected'"
done
estimated=$(( $(field EstimatedSize) ))
[ "$estimated" -gt 1000 ] || die "uninstall entry: EstimatedSize is $(field EstimatedSize)"
echo "installed: ${#files[@]} files and shortcut in place, uninstall entry with name, version, publisher, icon and size (${estimated} KiB)"
# What Explorer and the task bar show of the app: its icon and version information.
python3 "$root/tests/windows/pe_resources.py" "$program/Tarnovelle.exe" ProductName=Tarnovelle \
    CompanyName=Orvanel FileVersion="$version" ProductVersion="$version" || die "the app lacks its icon or version information"

# 3. A reinstall over it leaves one working copy and one entry.
installer "$setup" /S || die "the reinstall failed"
[ "$(entries)" -eq 1 ] || die "after a reinstall there are $(entries) uninstall entries"
for file in "${files[@]}"; do [ -f "$file" ] || die "missing after a reinstall: $file"; done
echo "reinstalled: one copy, one uninstall entry"

# 4. The installed renderer: the demo phrase as the Linux renderer plays it, but for the
# two C maths libraries' last bits.
"$render_linux" --float "$phrase" "$out/demo-linux.wav"
wine "C:\\Program Files\\Tarnovelle\\tarnovelle-render.exe" --float "$(winepath -w "$phrase")" \
    "$(winepath -w "$out/demo-windows.wav")" >"$workdir/wine-render.log" 2>&1 \
    || die "the installed renderer failed under Wine: $(cat "$workdir/wine-render.log")"
compare "$out/demo-linux.wav" "$out/demo-windows.wav" || die "the Windows render differs from the Linux render"

# 5. The Windows VST3 host on the installed plug-in in Common Files\VST3: name, buses,
# the 24 parameters, a note at its sample position and pitch, the state through the host;
# then the phrase through it against the Linux VST3.
# (JUCE 7.0.5's VST3 hosting on Windows opens a module file, not a bundle folder: it is
# given the module inside the installed bundle.)
export TARNOVELLE_VST3_BUNDLE='C:\Program Files\Common Files\VST3\Tarnovelle.vst3\Contents\x86_64-win\Tarnovelle.vst3'
export TARNOVELLE_PUBLISHED_PARAMETERS=$(winepath -w "$root/tests/data/published-parameters-1.0.0.tsv")
wine "$host_exe" --gtest_filter=-*Editor* >"$workdir/host.log" 2>&1 \
    || die "the Windows VST3 host tests failed: $(tr -d '\r' <"$workdir/host.log" | tail -n 40)"
tr -d '\r' <"$workdir/host.log" | grep -E '^\[ +(OK|PASSED) ' | sed 's/^/windows host: /'
env -u TARNOVELLE_VST3_BUNDLE -u TARNOVELLE_PUBLISHED_PARAMETERS \
    "$host_linux" --render-phrase "$phrase" "$out/demo-vst3-linux.wav" || die "the Linux VST3 host could not render"
wine "$host_exe" --render-phrase "$(winepath -w "$phrase")" "$(winepath -w "$out/demo-vst3-windows.wav")" \
    >"$workdir/host-render.log" 2>&1 || die "the Windows VST3 host could not render: $(cat "$workdir/host-render.log")"
compare "$out/demo-vst3-linux.wav" "$out/demo-vst3-windows.wav" || die "the Windows VST3 differs from the Linux VST3"
unset TARNOVELLE_VST3_BUNDLE TARNOVELLE_PUBLISHED_PARAMETERS

# 5b. The installed CLAP in Common Files\CLAP, in clap_probe (the small CLAP host, built for
# Windows): its descriptor, and the phrase through it against the Linux renderer.
"$render_linux" --list-events "$phrase" >"$out/demo-events.txt" || die "the Linux renderer could not list the phrase"
wine "$out/synth/clap_probe.exe" 'C:\Program Files\Common Files\CLAP\Tarnovelle.clap' \
    "$(winepath -w "$out/demo-events.txt")" "$(winepath -w "$out/demo-clap-windows.wav")" >"$workdir/clap.log" 2>&1 \
    || die "the installed CLAP did not play under Wine: $(tr -d '\r' <"$workdir/clap.log")"
tr -d '\r' <"$workdir/clap.log" | grep '^CLAP: ' | sed 's/^/windows clap: /'
compare "$out/demo-linux.wav" "$out/demo-clap-windows.wav" || die "the Windows CLAP differs from the Linux render"

# 6. The installed app from its installed path, under a virtual display. (Wine's
# desktop process started without a display above: end it, so that the next one has it.)
start_display
wineserver -k 2>/dev/null || true
wineserver -w
wine "C:\\Program Files\\Tarnovelle\\Tarnovelle.exe" >"$workdir/wine-app.log" 2>&1 &
pids+=($!)
disown   # ended with wineserver -k below; no job report for it
window=$(wait_for_window Tarnovelle) || die "no window named Tarnovelle appeared under Wine: $(tail -n 20 "$workdir/wine-app.log")"
sleep 3
import -window "$window" "$out/windows-standalone.png" || die "screenshot failed"
read -r width height <<<"$(identify -format '%w %h' "$out/windows-standalone.png")"
[ "$width" -ge 1180 ] && [ "$height" -ge 740 ] || die "window is ${width}x${height}, smaller than the editor"
echo "installed app's window ${width}x${height}: $out/windows-standalone.png"

# 7. Uninstalling while the app runs is refused, and removes nothing (_?= runs the
# uninstaller in place, which waits for it; it then ends with status 0 either way); an
# install over the running app is refused with status 3.
wine "C:\\Program Files\\Tarnovelle\\Uninstall.exe" /S '_?=C:\Program Files\Tarnovelle' >>"$workdir/installer.log" 2>&1 || true
for file in "${files[@]}"; do [ -f "$file" ] || die "an uninstall while the app ran removed $file"; done
status=0
wine "$setup" /S >>"$workdir/installer.log" 2>&1 || status=$?
[ "$status" -eq 3 ] || die "an install over the running app ended with status $status, expected 3 (refused)"
echo "uninstall and install while the app runs: refused, nothing removed"
wineserver -k 2>/dev/null || true
wineserver -w

# 8. The silent uninstall leaves nothing of the package, and the user's settings.
user_dir=$(find "$drive/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
settings="$user_dir/AppData/Roaming/Tarnovelle/Tarnovelle.settings"
mkdir -p "$(dirname "$settings")"
[ -f "$settings" ] || echo '<?xml version="1.0" encoding="UTF-8"?><PROPERTIES/>' >"$settings"
mine="$user_dir/Documents/Tarnovelle/Presets/Mine.state"
install -D -m 644 "$program/Presets/Pad/Glass Choir.state" "$mine"
installer "C:\\Program Files\\Tarnovelle\\Uninstall.exe" /S || die "the silent uninstall failed"
left=$(leftovers)
[ -z "$left" ] || die "the uninstall left: $left"
[ -f "$settings" ] || die "the uninstall removed the user's settings file"
[ -f "$mine" ] || die "the uninstall removed the user's own sound"
echo "uninstalled: no file, folder or registry key of the package left; settings and own sounds kept"

# 9. A custom folder (/D=) works the same way.
installer "$setup" /S '/D=C:\Synths\Tarnovelle' || die "the install into a custom folder failed"
[ -f "$drive/Synths/Tarnovelle/Tarnovelle.exe" ] || die "/D= did not install into C:\\Synths\\Tarnovelle"
[ "$(field InstallLocation)" = 'C:\Synths\Tarnovelle' ] || die "InstallLocation is '$(field InstallLocation)'"
installer 'C:\Synths\Tarnovelle\Uninstall.exe' /S || die "the uninstall from a custom folder failed"
[ ! -e "$drive/Synths/Tarnovelle" ] && [ -z "$(registry)" ] || die "the uninstall from a custom folder left files or its entry"
echo "custom folder: installed into and uninstalled from C:\\Synths\\Tarnovelle"
echo "installer: $(stat -c %s "$setup") bytes"
