#!/usr/bin/env bash
# The standalone app on the screens musicians have: the whole window, title bar included,
# lies inside the desktop's work area, at 100% (or the remembered zoom) when that fits and
# otherwise at the largest zoom that does (a multiple of 5%, not only a 25% step); a remembered place off every screen comes
# back. Then, at 150%, a click at the centre of each preset button, computed from the
# panel's layout times the scale, presses that button.
# usage: standalone_screens.sh APP SETTINGS_TOOL
source "$(dirname "$0")/lib.sh"

app=$1 settings_tool=$2
need xdotool xprop
[ -x "$app" ] || die "app not built: $app"
use_private_home
settings="$HOME/.config/Tarnovelle.settings"
panel_settings="$HOME/.config/Tarnovelle/Panel.settings"

# The remembered zoom (empty for none) and the standalone's remembered window place.
remember()  # ZOOM WINDOW_X WINDOW_Y
{
    rm -rf "$HOME/.config"
    mkdir -p "$HOME/.config/Tarnovelle"
    if [ -n "$1" ]; then
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="zoom" val="%s"/>\n</PROPERTIES>\n' \
            "$1" >"$panel_settings"
    fi
    if [ -n "${2:-}" ]; then
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="windowX" val="%s"/>\n  <VALUE name="windowY" val="%s"/>\n</PROPERTIES>\n' \
            "$2" "$3" >"$settings"
    fi
}

# Opens the app on a screen whose window manager keeps the work area AX AY AW AH (set on
# the root window as _NET_WORKAREA, as a desktop with a task bar or top bar does), checks
# where its window lies and at which size, and leaves it open.
open_on()  # SCREEN AX AY AW AH EXPECTED_ZOOM
{
    local screen=$1 ax=$2 ay=$3 aw=$4 ah=$5 zoom=$6
    start_display "$screen"
    xprop -root -f _NET_WORKAREA 32cccc -set _NET_WORKAREA "$ax, $ay, $aw, $ah"
    start_app "$app"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    local what="screen $screen, work area ${aw}x${ah}+${ax}+${ay}: window ${WIDTH}x${HEIGHT}+${X}+${Y}"
    [ "$X" -ge "$ax" ] && [ "$Y" -ge "$ay" ] && [ $((X + WIDTH)) -le $((ax + aw)) ] \
        && [ $((Y + HEIGHT)) -le $((ay + ah)) ] || die "$what: not inside the work area"
    # The window's frame (JUCE's border and title bar) is measured at 100% in the first case.
    if [ -z "${frame_width:-}" ]; then
        [ "$zoom" = 100 ] || die "the first case must open at 100%"
        frame_width=$((WIDTH - 1180)) frame_height=$((HEIGHT - 740))
    fi
    # "fit": the largest multiple of 5% up to the remembered zoom (100% by default) at
    # which the panel and the frame fit the work area.
    if [ "$zoom" = fit ]; then
        zoom=$(( (${remembered:-100}) / 5 * 5 ))
        while [ "$zoom" -gt 25 ] && { [ $((1180 * zoom / 100 + frame_width)) -gt "$aw" ] \
                                     || [ $((740 * zoom / 100 + frame_height)) -gt "$ah" ]; }; do
            zoom=$((zoom - 5))
        done
    fi
    panel_width=$((1180 * zoom / 100)) panel_height=$((740 * zoom / 100))
    [ "$WIDTH" -eq $((panel_width + frame_width)) ] && [ "$HEIGHT" -eq $((panel_height + frame_height)) ] \
        || die "$what: expected the panel at ${zoom}% (${panel_width}x${panel_height} plus the frame)"
    echo "$what: inside, at ${zoom}%"
}

close_on_screen()
{
    close_app
    stop_display
}

#       zoom  place        screen     work area           zoom seen
cases=(
    "     -     -    -     1920x1080  0 32 1920 1048      100"   # a top bar
    "     -     -    -     1366x768   0 0 1366 736        fit"   # a task bar of 32
    "     -     -    -     1366x768   0 0 1366 728        fit"   # a task bar of 40
    "     -     -    -     1280x720   0 0 1280 720        fit"
    "     -     -    -     3840x2160  0 0 3840 2160       100"
    "     200   -    -     3840x2160  0 0 3840 2160       200"
    "     200   -    -     1366x768   0 0 1366 728        fit"   # remembered 200% does not fit
    "     -     500  400   1366x768   0 0 1366 728        fit"   # a place reaching under the task bar
    "     -     3000 2000  1366x768   0 0 1366 728        fit"   # a place on a monitor unplugged
)
for row in "${cases[@]}"; do
    read -r zoom wx wy screen ax ay aw ah seen <<<"$row"
    [ "$zoom" = - ] && zoom=""
    [ "$wx" = - ] && wx="" wy=""
    remember "$zoom" "$wx" "$wy"
    remembered=$zoom
    open_on "$screen" "$ax" "$ay" "$aw" "$ah" "$seen"
    if [ -n "$wx" ]; then
        # Moved only as far as it takes to come inside.
        expect_x=$((wx < aw - WIDTH ? wx : aw - WIDTH)) expect_y=$((wy < ah - HEIGHT ? wy : ah - HEIGHT))
        [ "$X,$Y" = "$expect_x,$expect_y" ] || die "the place $wx,$wy came to $X,$Y, not to $expect_x,$expect_y"
    fi
    close_on_screen
    # A zoom the window had to leave for a small screen stays remembered for the next one.
    if [ -n "$zoom" ]; then
        grep -q "name=\"zoom\" val=\"$zoom\"" "$panel_settings" || die "the remembered zoom was lost: $(cat "$panel_settings")"
    fi
done

# At 150%: the preset buttons' centres from the layout (x, y, width, height) times 1.5.
remember 150
open_on 3840x2160 0 0 3840 2160 150
eval "$(xdotool getwindowgeometry --shell "$window")"
left=$((X + frame_width / 2)) top=$((Y + HEIGHT - frame_width / 2 - 740 * 150 / 100))
presses=(
    "BASS     865 307 500"
    "LEAD     995 307 2900"
    "WARM_PAD 995 265 1700"
    "INIT     865 265 4500"
)
for press in "${presses[@]}"; do
    read -r name bx by cutoff <<<"$press"
    x=$((left + (2 * bx + 112) * 150 / 200)) y=$((top + (2 * by + 32) * 150 / 200))
    # A slow build can miss a click that comes before the window takes clicks; pressing a
    # preset button again loads the same sound, so a missed click is tried again.
    pressed=""
    for try in 1 2 3; do
        xdotool mousemove --sync "$x" "$y"
        click_here 0.1
        wait_for_setting "$settings_tool" "$settings" "cutoff=$cutoff" && pressed=1 && break
    done
    [ -n "$pressed" ] || die "a click at ($x, $y), the centre of $name at 150%, did not press it"
    echo "150%: the click at ($x, $y) pressed $name (click $try)"
done
close_on_screen
