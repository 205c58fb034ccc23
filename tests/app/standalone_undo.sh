#!/usr/bin/env bash
# Undo and redo in the standalone app, with real clicks and keys: a drag of the CUTOFF knob
# undone by Ctrl+Z and redone by Ctrl+Shift+Z; a double-click on RESONANCE sets its default;
# the title names the sound loaded from Options > "Next sound", is marked once a knob moves,
# and loses the mark when Ctrl+Z brings the values back.
# usage: standalone_undo.sh APP SETTINGS_TOOL
source "$(dirname "$0")/lib.sh"

app=$1 settings_tool=$2
need xdotool
[ -x "$app" ] || die "app not built: $app"
library="$(dirname "$0")/../../presets/library.tsv"
first_sound=$(awk -F'\t' '!/^#/ && NF >= 3 && $1 != "Panel" { print $2; exit }' "$library")
[ -n "$first_sound" ] || die "no sound in $library"

start_display
use_private_home
settings="$HOME/.config/Tarnovelle.settings"

# A parameter's value in the app's settings file (written 3 s after a change).
setting() { "$settings_tool" check "$settings" | tr ' ' '\n' | sed -n "s/^$1=//p"; }

# Waits until the setting differs from a value and has settled (the app writes the file 3 s
# after a change, so a slow drag may be caught halfway); prints the value.
wait_for_other_setting()  # ID VALUE
{
    local now before=""
    for _ in $(seq $((15 * slowness))); do
        now=$(setting "$1")
        [ -n "$now" ] && [ "$now" != "$2" ] && [ "$now" = "$before" ] && { echo "$now"; return 0; }
        before=$now
        sleep 4
    done
    return 1
}

wait_for_title()
{
    for _ in $(seq $((50 * slowness))); do
        [ "$(xdotool getwindowname "$window")" = "$1" ] && return 0
        sleep 0.1
    done
    die "the title is \"$(xdotool getwindowname "$window")\", not \"$1\""
}

# Drags a knob (the centre of grid cell COLUMN, ROW) upwards by PIXELS, a few pixels a move.
drag_knob()  # COLUMN ROW PIXELS
{
    point_at_editor $((118 * $1 + 76)) $((118 * $2 + 179))
    xdotool mousedown 1
    for _ in $(seq $(($3 / 4))); do
        xdotool mousemove_relative --sync 0 -4
    done
    xdotool mouseup 1
    sleep 0.3
}

"$settings_tool" write "$settings" cutoff=1234 || die "could not write the settings file"
start_app "$app"

drag_knob 0 1 60
dragged=$(wait_for_other_setting cutoff 1234) || die "dragging CUTOFF did not change it"
xdotool key --window "$window" ctrl+z
wait_for_setting "$settings_tool" "$settings" cutoff=1234 || die "Ctrl+Z did not undo the drag: cutoff=$(setting cutoff)"
xdotool key --window "$window" ctrl+shift+z
wait_for_setting "$settings_tool" "$settings" "cutoff=$dragged" || die "Ctrl+Shift+Z did not redo the drag"
echo "a drag of CUTOFF (1234 to $dragged) is undone and redone in one step each"

drag_knob 1 1 40
point_at_editor $((118 + 76)) $((118 + 179))
xdotool click --repeat 2 --delay 60 1
wait_for_setting "$settings_tool" "$settings" res=0.18 || die "a double-click did not set RESONANCE to its default"
echo "a double-click sets RESONANCE to its default"

wait_for_title Tarnovelle
options_menu 3 # Next sound, the third item from the end
wait_for_title "Tarnovelle - $first_sound"
drag_knob 3 1 40 # DRIVE
wait_for_title "Tarnovelle - $first_sound *"
xdotool key --window "$window" ctrl+z
wait_for_title "Tarnovelle - $first_sound"
echo "the title names $first_sound, marks a change and drops the mark when it is undone"
close_app
