#!/usr/bin/env bash
# The user's own sounds in the standalone app: Options > "Save as preset..." with a name
# writes the sound into the user's preset folder; after a restart, with another sound
# loaded, Options > "My sounds" lists it and choosing it gives its sound back.
# usage: standalone_presets.sh APP SETTINGS_TOOL
source "$(dirname "$0")/lib.sh"

app=$1 settings_tool=$2
need xdotool
[ -x "$app" ] || die "app not built: $app"

start_display
use_private_home
settings="$HOME/.config/Tarnovelle.settings"
preset="$HOME/.local/share/Tarnovelle/Presets/Night Drive.state"

# Opens Options and walks its menu by keys: `up` items from the end, then `right` into a
# submenu's first item if asked, then Return.
options()  # UP [RIGHT]
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --sync $((X + 30)) $((Y + 12)) click 1
    local menu
    menu=$(wait_for_window menu) || die "the Options menu did not open"
    sleep 0.5 # a menu takes no keys in its first moments
    for _ in $(seq "$1"); do xdotool key --window "$menu" Up; done
    if [ "${2:-}" = right ]; then
        xdotool key --window "$menu" Right
        sleep 0.5
        menu=$(xdotool search --onlyvisible --name '^menu$' | tail -n1)
    fi
    # The menu closes on the key press, so sending its release fails: that is no fault.
    xdotool key --window "$menu" Return 2>/dev/null || true
    sleep 0.5
}

# Waits for the settings file to hold a value (the app writes it 3 s after a change).
wait_for_setting()  # ID=VALUE
{
    for _ in $(seq $((60 * slowness))); do
        "$settings_tool" check "$settings" 2>/dev/null | grep -q "$1 " && return 0
        sleep 0.2
    done
    return 1
}

"$settings_tool" write "$settings" cutoff=1234 || die "could not write the settings file"
start_app "$app"
# From the end of Options: Zoom, MIDI controllers..., Next sound, Previous sound, Save as preset...
options 5
dialog=$(wait_for_window "Save as preset") || die "Save as preset... opened no dialog"
# A click into the name field (a virtual display without a window manager gives a new
# window no keyboard focus of its own), the name, and Return for Save.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + 100)) click 1
sleep 0.3
xdotool type --window "$dialog" --delay 50 "Night Drive"
xdotool key --window "$dialog" Return 2>/dev/null || true # the dialog closes on the press
for _ in $(seq 50); do [ -f "$preset" ] && break; sleep 0.1; done
[ -f "$preset" ] || die "Save as preset... wrote no $preset"
close_app
echo "Save as preset... wrote $preset"

# Another sound, a restart, and the saved one chosen from My sounds (the sixth item from
# the end of Options, its first entry).
"$settings_tool" write "$settings" cutoff=8000 || die "could not write the settings file"
start_app "$app"
options 6 right
wait_for_setting cutoff=1234 || die "choosing Night Drive from My sounds did not give its sound back"
close_app
echo "after a restart, My sounds lists Night Drive and gives its sound back"
