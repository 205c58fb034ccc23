#!/usr/bin/env bash
# The standalone app on a live JACK server (dummy backend), played as a person plays it:
# a computer key on the on-screen keyboard and a mouse click on a key, recorded from the
# app's JACK ports. Then the app is closed with its window, its saved state is checked,
# changed, and heard after a restart.
# usage: standalone_jack.sh APP JACK_PROBE SETTINGS_TOOL
source "$(dirname "$0")/lib.sh"

app=$1 probe=$2 settings_tool=$3
need xdotool
[ -x "$app" ] || die "app not built: $app"

start_display
use_private_home
start_jack
write_jack_settings
settings="$HOME/.config/Tarnovelle.settings"

record()
{
    "$probe" record "$workdir/$1.raw" "$workdir/status" Tarnovelle:out_1 Tarnovelle:out_2 >"$workdir/probe.log" 2>&1 &
    probe_pid=$!
    pids+=($probe_pid)
    for _ in $(seq 100); do
        [ -s "$workdir/status" ] && [ "$(cat "$workdir/status")" -gt 48000 ] && return 0
        sleep 0.1
    done
    die "the recorder did not connect to the app: $(cat "$workdir/probe.log")"
}

stop_recording()
{
    kill -TERM "$probe_pid"
    wait "$probe_pid" || die "the recorder failed: $(cat "$workdir/probe.log")"
    rm -f "$workdir/status"
}

frames() { cat "$workdir/status"; }

start_app "$app"
record first

# With the JACK server's device open, the window's bar has no notice of a missing device.
need import convert
import -window "$window" "$workdir/window.png" || die "screenshot failed"
! shows_device_notice "$workdir/window.png" || die "the window tells of no audio device while JACK's is open"

# A computer key: focus the keyboard on its free right end, then hold 'a' (note 72).
click_editor 900 700
sleep 0.5
press=$(frames)
xdotool keydown --window "$window" a
sleep 1
release=$(frames)
xdotool keyup --window "$window" a
sleep 9
# A mouse click on a key: middle C (note 60), held for a second. The pointer goes there
# first (the move can take its time), and the press is timed from the click alone.
point_at_editor 283 705
sleep 0.5
press2=$(frames)
click_here 1
release2=$(($(frames) - 4800))
sleep 9
stop_recording

"$probe" analyse "$workdir/first.raw" 48000 "$press" "$release" 523.2511306 || die "computer key not heard as expected"
"$probe" analyse "$workdir/first.raw" 48000 "$press2" "$release2" 261.6255653 || die "mouse click not heard as expected"

# Closing the window saves the state.
close_app
"$settings_tool" check "$settings" >/dev/null || die "no valid filterState after closing the app"

# A state with the master level at zero, written into the settings file, is heard
# (as silence) after a restart.
"$settings_tool" write "$settings" master=0 || die "could not write the settings file"
start_app "$app"
record second
click_editor 900 700
xdotool keydown --window "$window" a
sleep 1
xdotool keyup --window "$window" a
sleep 1
stop_recording
"$probe" silent "$workdir/second.raw" 0 || die "the changed state was not heard after the restart"
close_app

echo "standalone on JACK: keys heard at the right pitch, state saved, changed state heard"
