#!/usr/bin/env bash
# The plug-in's panels as a Linux screen reader hears them in hosts: on a private display
# and a private session bus, two VST3 instances open at once in the JUCE-made VST3 host
# (then one, then none), and the LV2 panel in jalv (then jalv closed); each time
# screen_reader_panels.py walks what the accessibility bus shows.
# usage: plugin_screen_reader.sh VST3_HOST_TESTS LV2_BUNDLE
set -euo pipefail

source "$(dirname "$0")/private_bus.sh"

source "$(dirname "$0")/../app/lib.sh"
host_tests=$1 lv2_bundle=$2
[ -x "$host_tests" ] || die "the VST3 host test program is not built: $host_tests"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "missing the accessibility bus (at-spi2-core, installed by scripts/setup test)"
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || skip "missing pyatspi (python3-pyatspi, installed by scripts/setup test)"
need jalv.gtk3
check="$(cd "$(dirname "$0")" && pwd)/screen_reader_panels.py"

start_display 2000x1400
use_private_home
export XDG_CONFIG_HOME="$HOME/.config" GSETTINGS_BACKEND=memory

echo "--- VST3: two instances in one host"
TARNOVELLE_SCREEN_READER_CHECK="$check" "$host_tests" --gtest_filter=Vst3Host.EditorsAreHeardByScreenReaders \
    || die "the VST3 panels as a screen reader hears them"

# A plug-in built with a sanitizer cannot load into a host built without one.
if [ -n "${TARNOVELLE_SANITIZER:-}" ]; then
    echo "PASS: the VST3 panels are heard, each instance its own (jalv is left out: a $TARNOVELLE_SANITIZER build cannot load into it)"
    exit 0
fi

echo "--- LV2: the panel in jalv, with Orca listening"
source "$(dirname "$0")/orca.sh"
orca_on=""
start_orca && orca_on=1
start_jack
LV2_PATH="$(cd "$(dirname "$lv2_bundle")" && pwd)" jalv.gtk3 https://orvanel.audio/plugins/tarnovelle >"$workdir/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
/usr/bin/python3 "$check" 1 || die "the LV2 panel in jalv as a screen reader hears it"
if [ -n "$orca_on" ]; then
    # Orca on the panel in its host: three controls given the focus, then two more that push
    # their words out to Orca's file.
    # Orca speaks only the newest of the focus events waiting for it: each stop is given time.
    pause=$(awk -v s="$slowness" 'BEGIN { print 2.5 * s }')
    /usr/bin/python3 "$check" focus "$pause" "Attack" "Oscillator 2 waveform" "Load the LEAD preset" "Keyboard" "Drive" \
        || die "the focus did not go where it was sent"
    wait_for_orca_to_say "Load the LEAD preset push button." || true
    stop_orca
    expect_orca_said "Attack slider 0.010 s." "Oscillator 2 waveform combo box." "Load the LEAD preset push button."
    echo "Orca in jalv said: Attack slider 0.010 s. | Oscillator 2 waveform combo box. | Load the LEAD preset push button."
fi
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
/usr/bin/python3 "$check" 0 || die "the LV2 panel's bridge stayed on the bus after jalv closed"
echo "PASS: the plug-in's panels are heard in both hosts, each instance its own, and leave the bus with their host"
