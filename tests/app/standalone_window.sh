#!/usr/bin/env bash
# Starts the real standalone app under a virtual display, waits for its window, saves a
# screenshot of it beside the build and checks that the window shows the editor.
# usage: standalone_window.sh APP OUTPUT_PNG
source "$(dirname "$0")/lib.sh"

app=$1
png=$2
need import convert xdotool
[ -x "$app" ] || die "app not built: $app"

start_display
use_private_home
# No audio device, whatever this machine has: no JACK server runs for this test, and ALSA
# reads an empty configuration, where no card's device is defined.
: >"$workdir/no-devices.conf"
export ALSA_CONFIG_PATH="$workdir/no-devices.conf"

"$app" >"$workdir/app.log" 2>&1 &
pids+=($!)
app_pid=$!

window=$(wait_for_window Tarnovelle) || die "no window named Tarnovelle appeared"
sleep 1.5  # let the first paint land
kill -0 "$app_pid" 2>/dev/null || die "the app exited: $(cat "$workdir/app.log")"

import -window "$window" "$png" || die "screenshot failed"
size=$(identify -format '%w %h' "$png")
read -r width height <<<"$size"
[ "$width" -ge 1180 ] && [ "$height" -ge 740 ] || die "window is ${width}x${height}, smaller than the editor"

# The editor's background colour must fill a free area of the panel (below the
# title bar, right of the knobs): sample the window's lower right quarter.
pixel()
{
    convert "$png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6
}
bg=0
for y in 400 450 500; do
    [ "$(pixel $((width - 150)) $((height - 300 + y - 400)))" = "151C27" ] && bg=$((bg + 1))
done
[ "$bg" -ge 2 ] || die "editor background not found in the window (see $png)"

# No audio device is open: the window's own bar says so beside Options.
shows_device_notice "$png" || die "the window's bar does not tell that no audio device is open (see $png)"

# The first Tab stop, the Options button, wears the focus ring: its colours change as much as
# a knob's ring changes them (the ring's yellow against the bar).
xdotool key --window "$window" Tab
sleep 0.5
import -window "$window" "$workdir/focused.png" || die "screenshot failed"
change=$(convert "$png" "$workdir/focused.png" -compose difference -composite -crop 60x18+8+6 +repage \
             -format "%[fx:round(255*maxima)]" info:)
[ "$change" -ge 150 ] || die "the focused Options button changes its colours by $change of 255 only"
# The next stop, the notice, wears it too (its box: 220 x 18 at 76, 6).
xdotool key --window "$window" Tab
sleep 0.5
import -window "$window" "$workdir/notice.png" || die "screenshot failed"
notice_change=$(convert "$png" "$workdir/notice.png" -compose difference -composite -crop 220x18+76+6 +repage \
                    -format "%[fx:round(255*maxima)]" info:)
[ "$notice_change" -ge 150 ] || die "the focused notice changes its colours by $notice_change of 255 only"

# The window carries the app's own icon, for the task bar and the window switcher.
need xprop
icon=$(xprop -id "$window" _NET_WM_ICON 2>/dev/null | head -c 200)
grep -q "_NET_WM_ICON(CARDINAL) = " <<<"$icon" || die "the window has no icon: $icon"

# Its title in the newer property as well as WM_NAME, for the desktops that read only that.
for _ in $(seq 20); do
    name=$(xprop -id "$window" _NET_WM_NAME 2>/dev/null)
    grep -q '_NET_WM_NAME(UTF8_STRING) = "Tarnovelle' <<<"$name" && break
    sleep 0.2
done
grep -q '_NET_WM_NAME(UTF8_STRING) = "Tarnovelle' <<<"$name" || die "the window has no _NET_WM_NAME: $name"

# Closing it must end the app cleanly (a crash or a sanitizer report at quit fails).
close_app

echo "standalone window ${width}x${height}, screenshot at $png; the no-device notice shown; Options focused changes by $change of 255, the notice by $notice_change"
