#!/usr/bin/env bash
# Orca itself reads the app: on a private display and a private session bus, Orca runs with
# what it would say written to a debug file, Tab walks the panel from the window's start, and what
# Orca says when the focus lands on five controls (a plain knob, two knobs with units, a
# selector, a preset button) and when Up moves a knob is checked: the control's name and
# its value in words.
# usage: standalone_orca.sh APP
set -euo pipefail

source "$(dirname "$0")/private_bus.sh"

source "$(dirname "$0")/lib.sh"
app=$1
need xdotool orca
[ -x "$app" ] || die "app not built: $app"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "missing the accessibility bus (at-spi2-core, installed by scripts/setup test)"

start_display
use_private_home
export GSETTINGS_BACKEND=memory
speech="$workdir/orca.log"

# Without a speech server (-d speech) Orca still writes every utterance to its debug file,
# and does not wait for speech-dispatcher to start.
orca --disable speech --debug-file="$speech" >"$workdir/orca.out" 2>&1 &
orca_pid=$!
pids+=("$orca_pid")
# Orca is ready once it listens for focus events: the accessibility bus's registry says so.
orca_listens()
{
    /usr/bin/python3 - <<'PY' 2>/dev/null
import sys
from gi.repository import Gio, GLib
session = Gio.bus_get_sync(Gio.BusType.SESSION)
address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, None,
                            Gio.DBusCallFlags.NONE, 2000).unpack()[0]
bus = Gio.DBusConnection.new_for_address_sync(
    address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
events = bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                       "GetRegisteredEvents", None, None, Gio.DBusCallFlags.NONE, 2000).unpack()[0]
sys.exit(0 if any("focus" in kind.lower() for _, kind in events) else 1)
PY
}
for _ in $(seq $((150 * slowness))); do
    orca_listens && break
    kill -0 "$orca_pid" 2>/dev/null || die "Orca ended at start: $(tail -n 5 "$workdir/orca.out" 2>&1)"
    sleep 0.2
done
orca_listens || die "Orca did not start listening within $((30 * slowness)) s: $(tail -n 5 "$workdir/orca.out" 2>&1)"

"$app" >"$workdir/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
window=$(wait_for_window Tarnovelle) || die "the app's window did not appear"
sleep 1

said()
{
    # Each line ends with the voice, "{'established': False}", after the quoted words.
    grep "SPEECH OUTPUT: '" "$speech" | sed -E "s/\{[^}]*\}$//; s/^.*SPEECH OUTPUT: '//; s/' *$//"
}

# The window's first stop is the app's Options button, then the knobs in the panel's order
# (Cutoff is the seventh, Attack the twelfth), the selectors and the presets. Orca writes
# its debug file in blocks, whole only once it ends, so the keys go first, each given time
# to be spoken, and what Orca said is read after it has stopped.
pause=$(awk -v s="$slowness" 'BEGIN { print 0.5 * s }')
key() { xdotool key --window "$window" "$1"; sleep "$pause"; }
tab() { for _ in $(seq "$1"); do key Tab; done; }
tab 2      # Oscillator 1 level
key Up
tab 6      # Cutoff
tab 5      # Attack
tab 11     # the first selector
tab 4      # BASS
# Orca writes its file in blocks: two more stops (LEAD, the keyboard) push the words for
# BASS out to it.
tab 2
for _ in $(seq $((50 * slowness))); do
    said | grep -qxF "Load the BASS preset push button." && break
    sleep 0.2
done
kill "$orca_pid"
for _ in $(seq $((100 * slowness))); do kill -0 "$orca_pid" 2>/dev/null || break; sleep 0.1; done

expected=("Oscillator 1 level slider 0.750." "0.751" "Cutoff slider 4500 Hz." "Attack slider 0.010 s."
    "Oscillator 1 waveform combo box." "Saw." "Load the BASS preset push button.")
for line in "${expected[@]}"; do
    said | grep -qxF "$line" || die "Orca never said \"$line\"; it said: $(said | tr '\n' '|')"
done

echo "Orca said:"
printf '  %s\n' "${expected[@]}"
close_app
echo "PASS: Orca speaks the controls' names and values in words"
