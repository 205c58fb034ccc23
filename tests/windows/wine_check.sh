#!/usr/bin/env bash
# The Windows build under Wine: the renderer's output against the Linux renderer's on
# the demo phrase, and the standalone app's window, saved as a screenshot.
# usage: wine_check.sh APP.exe RENDER.exe LINUX_RENDER WAV_COMPARE OUTPUT_DIR
source "$(dirname "$0")/../app/lib.sh"

app=$1 render_exe=$2 render_linux=$3 compare=$4 out=$5
need wine import
for exe in "$app" "$render_exe"; do
    [ -f "$exe" ] || die "$exe is missing: run scripts/build-windows first"
done
root=$(cd "$(dirname "$0")/../.." && pwd)
phrase=$root/tools/demo/demo-phrase.mid

export WINEPREFIX=$out/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

# 1. The same phrase through both renderers, as 32-bit float.
"$render_linux" --float "$phrase" "$out/demo-linux.wav"
wine "$render_exe" --float "$(winepath -w "$phrase")" "$(winepath -w "$out/demo-windows.wav")" \
    >"$workdir/wine-render.log" 2>&1 || die "the Windows renderer failed under Wine: $(cat "$workdir/wine-render.log")"
# The two C maths libraries round some sines, powers and tanh differently in the last
# bit; through the filters and the feedback delay that stays far below one 24-bit step.
"$compare" "$out/demo-linux.wav" "$out/demo-windows.wav" 1e-4 || die "the Windows render differs from the Linux render"

# 2. The app's window under a virtual display.
start_display
wineserver -k 2>/dev/null || true
wine "$app" >"$workdir/wine-app.log" 2>&1 &
pids+=($!)
window=$(wait_for_window Tarnovelle) || die "no window named Tarnovelle appeared under Wine: $(tail -n 20 "$workdir/wine-app.log")"
sleep 3
import -window "$window" "$out/windows-standalone.png" || die "screenshot failed"
read -r width height <<<"$(identify -format '%w %h' "$out/windows-standalone.png")"
[ "$width" -ge 1180 ] && [ "$height" -ge 740 ] || die "window is ${width}x${height}, smaller than the editor"
echo "Windows app window ${width}x${height}: $out/windows-standalone.png"
wineserver -k 2>/dev/null || true
