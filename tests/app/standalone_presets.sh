#!/usr/bin/env bash
# The user's own sounds in the standalone app: Options > "Save as preset..." with a name
# writes the sound into the user's preset folder; after a restart, with another sound
# loaded, Options > "My sounds" lists it and choosing it gives its sound back; after one more
# restart the window still names it.
# usage: standalone_presets.sh APP SETTINGS_TOOL
source "$(dirname "$0")/lib.sh"

app=$1 settings_tool=$2
need xdotool
[ -x "$app" ] || die "app not built: $app"

start_display
use_private_home
settings="$HOME/.config/Tarnovelle.settings"
preset="$HOME/.local/share/Tarnovelle/Presets/Night Drive.state"

"$settings_tool" write "$settings" cutoff=1234 || die "could not write the settings file"
start_app "$app"
# From the end of Options: Zoom, MIDI controllers..., Next sound, Previous sound, Save as preset...
options_menu 5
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
options_menu 6 right
wait_for_setting "$settings_tool" "$settings" cutoff=1234 || die "choosing Night Drive from My sounds did not give its sound back"
close_app
echo "after a restart, My sounds lists Night Drive and gives its sound back"

# And after one more, the window still names the sound loaded.
start_app "$app"
for _ in $(seq 25); do
    title=$(xdotool getwindowname "$window" 2>/dev/null)
    [ "$title" = "Tarnovelle - Night Drive" ] && break
    sleep 0.2
done
[ "$title" = "Tarnovelle - Night Drive" ] || die "after a restart the window is named \"$title\", not \"Tarnovelle - Night Drive\""
close_app
echo "after a restart the window is named \"$title\""
