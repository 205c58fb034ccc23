#!/usr/bin/env bash
# MIDI learn in the standalone app, as a musician uses it: bindings kept in the settings
# file through a restart (damaged and stale ones left out, the sound kept); a right-click
# on a knob and "Learn MIDI controller" frame the knob until Escape or a second click;
# Options > "MIDI controllers..." opens the list, whose "Forget all" clears them.
#
# The controllers themselves are not sent here: JUCE's standalone reads MIDI through the
# ALSA sequencer, which a container has no device for. The processor tests feed the same
# learn the way the app's MIDI inputs do (processor_tests Learn.*).
# usage: standalone_midi_learn.sh APP SETTINGS_TOOL
source "$(dirname "$0")/lib.sh"

app=$1 settings_tool=$2
need xdotool import convert
[ -x "$app" ] || die "app not built: $app"

start_display
use_private_home
settings="$HOME/.config/Tarnovelle.settings"

# A known sound first, then bindings: two sound ones, one to a parameter that does not
# exist, one damaged, one to the mod wheel.
"$settings_tool" write "$settings" master=0.5 || die "could not write the settings file"
bindings='<VALUE name="midiControllers"><MIDICONTROLLERS>
  <BINDING controller="74" channel="0" parameter="cutoff"/>
  <BINDING controller="71" channel="2" parameter="res"/>
  <BINDING controller="75" channel="0" parameter="gone"/>
  <BINDING controller="7x" channel="0" parameter="drive"/>
  <BINDING controller="1" channel="0" parameter="drive"/>
</MIDICONTROLLERS></VALUE>'
sed -i "s|</PROPERTIES>|$(tr -d '\n' <<<"$bindings")</PROPERTIES>|" "$settings"

saved_bindings() { grep -o '<BINDING [^>]*>' "$settings" | sed 's/  */ /g' | sort | tr '\n' ';' || true; }

# The DRIVE knob's frame: the top edge 3 pixels above its caption (cell 3, 1 of the grid:
# caption at 374, 230), in the accent colour while the knob waits.
frame_shown()
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
    import -window "$window" "$workdir/shot.png" 2>/dev/null
    local x=$((WIDTH - 1180 + 380)) y=$((HEIGHT - 740 + 227))
    [ "$(convert "$workdir/shot.png" -format "%[hex:p{$x,$y}]" info: | cut -c1-6)" = "00FFFF" ]
}

# Right-clicks the DRIVE knob and picks the first item of its menu ("Learn MIDI controller").
learn_drive()
{
    # On a busy machine a click can come before the app takes clicks: a few tries.
    local menu="" try
    for try in 1 2 3; do
        point_at_editor $((379 + 51)) $((254 + 43))
        xdotool click 3
        menu=$(wait_for_window menu 50) && break
    done
    [ -n "$menu" ] || die "a right-click on DRIVE opened no menu"
    sleep 0.5 # a menu takes no click in its first moments, as a guard against stray releases
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    xdotool mousemove --sync $((X + 40)) $((Y + 12)) click 1
    sleep 0.5
}

start_app "$app"
frame_shown && die "a frame is drawn before any learn"
learn_drive
frame_shown || die "DRIVE is not framed while it waits for a controller"
xdotool key --window "$window" Escape
sleep 0.4
frame_shown && die "Escape did not end the wait"
learn_drive
frame_shown || die "DRIVE is not framed the second time"
point_at_editor $((379 + 51)) $((254 + 43))
click_here 0.1
sleep 0.4
frame_shown && die "a click on the waiting knob did not end the wait"
close_app

values=$("$settings_tool" check "$settings") || die "the sound was lost"
grep -q "master=0.5 " <<<"$values" || die "the sound changed: $values"
expected='<BINDING controller="71" channel="2" parameter="res"/>;<BINDING controller="74" channel="0" parameter="cutoff"/>;'
[ "$(saved_bindings)" = "$expected" ] || die "kept bindings: $(saved_bindings), expected $expected"
echo "the two sound bindings were kept through a restart, the three others left out, the sound kept"

# Options > MIDI controllers... (the second item from the end), then "Forget all".
start_app "$app"
options_menu 2
list=$(wait_for_window "MIDI controllers") || die "Options > MIDI controllers... opened no list"
eval "$(xdotool getwindowgeometry --shell "$list")"
xdotool mousemove --sync $((X + WIDTH - 60)) $((Y + HEIGHT - 27)) click 1
sleep 0.5
xdotool key --window "$list" Escape
sleep 0.3
close_app
[ -z "$(saved_bindings)" ] || die "Forget all left: $(saved_bindings)"
echo "Forget all in the list cleared the bindings"
