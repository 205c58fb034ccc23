#!/usr/bin/env bash
# Orca itself reads the app: on a private display and a private session bus, Orca runs with
# what it would say written to a debug file, Tab walks the panel from the window's start, and what
# Orca says when the focus lands on five controls (a plain knob, two knobs with units, a
# selector, a preset button), when Up moves a knob and when its menu is closed with Escape
# is checked: the control's name and its value in words, the menu's name, the knob again.
# usage: standalone_orca.sh APP
set -euo pipefail

source "$(dirname "$0")/private_bus.sh"

source "$(dirname "$0")/../app/lib.sh"
app=$1
need xdotool
[ -x "$app" ] || die "app not built: $app"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "missing the accessibility bus (at-spi2-core, installed by scripts/setup test)"

start_display
use_private_home
export GSETTINGS_BACKEND=memory
source "$(dirname "$0")/orca.sh"
start_orca || skip "Orca already runs for this user (one Orca a user)"

"$app" >"$workdir/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
window=$(wait_for_window Tarnovelle) || die "the app's window did not appear"
sleep 1

# The window's first stop is the app's Options button, then the knobs in the panel's order
# (Cutoff is the seventh, Attack the twelfth), the selectors and the presets. The keys go
# first, each given time to be spoken, and what Orca said is read once it has stopped.
# Orca speaks only the newest of the focus events waiting for it, so the stops on the way
# are quick and the ones checked are given time.
pause=$(awk -v s="$slowness" 'BEGIN { print 0.3 * s }')
stay=$(awk -v s="$slowness" 'BEGIN { print 1.5 * s }')
key() { xdotool key --window "$window" "$1"; sleep "$pause"; }
tab() { for _ in $(seq "$1"); do key Tab; done; sleep "$stay"; }
# Where no audio device is open, the window's bar has a notice of it, a stop of its own.
need import convert
import -window "$window" "$workdir/window.png"
to_first_knob=2
! shows_device_notice "$workdir/window.png" || to_first_knob=3
tab "$to_first_knob"      # Oscillator 1 level
key Up
sleep "$stay"
# Its menu, closed with Escape: the focus is spoken again where the keys are.
key shift+F10
sleep "$stay"
key Escape
sleep "$stay"
tab 6      # Cutoff
tab 5      # Attack
tab 11     # the first selector
tab 4      # BASS
# Orca writes its file in blocks: two more stops (LEAD, the keyboard) push the words for
# BASS out to it.
tab 2
wait_for_orca_to_say "Load the BASS preset push button." || true
stop_orca

expected=("Oscillator 1 level slider 0.750." "0.751" "Oscillator 1 level menu." "Oscillator 1 level slider 0.751."
    "Cutoff slider 4500 Hz." "Attack slider 0.010 s."
    "Oscillator 1 waveform combo box." "Saw." "Load the BASS preset push button.")
expect_orca_said "${expected[@]}"

echo "Orca said:"
printf '  %s\n' "${expected[@]}"
close_app
echo "PASS: Orca speaks the controls' names and values in words"
