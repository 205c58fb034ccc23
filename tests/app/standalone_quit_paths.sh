#!/usr/bin/env bash
# The sound a musician made survives every way the standalone app can end: a preset is
# pressed with a simulated click, then the app is ended with Ctrl+C (SIGINT), with SIGTERM
# or SIGHUP before the settings file's delayed save could have run, and with SIGKILL after
# it: each time the settings file, which the next start loads, holds the preset's sound.
# usage: standalone_quit_paths.sh APP SETTINGS_TOOL
source "$(dirname "$0")/lib.sh"

app=$1 settings_tool=$2
need xdotool import convert md5sum
[ -x "$app" ] || die "app not built: $app"

start_display
use_private_home
settings="$HOME/.config/Tarnovelle.settings"

# Preset buttons (editor coordinates of their centres) and the cutoff each one sets.
declare -A button_x=([WARM_PAD]=1051 [BASS]=921 [LEAD]=1051)
declare -A button_y=([WARM_PAD]=281 [BASS]=323 [LEAD]=323)
declare -A cutoff=([WARM_PAD]=1700 [BASS]=500 [LEAD]=2900)

# A hash of the CUTOFF knob as the window shows it (every preset moves it).
cutoff_knob()
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
    import -window "$window" png:- 2>/dev/null \
        | convert - -crop "102x86+$((WIDTH - 1180 + 25))+$((HEIGHT - 740 + 254))" +repage rgb:- | md5sum
}

# Presses a preset button and waits until the window shows the preset's cutoff, so
# that the app has taken the click however slow the build. A click that a busy, freshly
# started app let pass is repeated (pressing a preset twice changes nothing).
press_preset()
{
    local before now
    before=$(cutoff_knob)
    for attempt in 1 2 3; do
        click_editor "${button_x[$1]}" "${button_y[$1]}"
        for _ in $(seq $((20 * slowness))); do
            now=$(cutoff_knob)
            [ "$now" != "$before" ] && return 0
            sleep 0.1
        done
        echo "no change in the window after click $attempt on $1; clicking again" >&2
    done
    die "the window did not change after three clicks on $1"
}

end_with()  # SIGNAL PRESET
{
    local signal=$1 preset=$2
    rm -f "$settings"
    start_app "$app"
    press_preset "$preset"
    if [ "$signal" = KILL ]; then
        # Nothing can be done on SIGKILL: the state must already be on disk, written by
        # the delayed save 3 s after the change (later in a slower sanitizer build).
        sleep $((3 + 2 * slowness))
        kill -KILL "$app_pid"
        wait_for_app_exit 137 "SIGKILL"
    else
        # Before the delayed save (3 s after the change), only the quit itself can save.
        if "$settings_tool" check "$settings" 2>/dev/null | grep -q "cutoff=${cutoff[$preset]} "; then
            [ "$slowness" -gt 1 ] || die "SIG$signal: the delayed save ran before the signal could be sent"
            echo "SIG$signal: (slow build: the delayed save came first; checking that nothing is lost)"
        fi
        kill "-$signal" "$app_pid"
        wait_for_app_exit 0 "SIG$signal"
    fi
    local values
    values=$("$settings_tool" check "$settings") || die "SIG$signal: no valid state in the settings file"
    grep -q "cutoff=${cutoff[$preset]} " <<<"$values" \
        || die "SIG$signal after $preset: the settings file holds another sound: $values"
    echo "SIG$signal after $preset: the preset's sound was kept"
}

end_with INT BASS
end_with TERM LEAD
end_with HUP WARM_PAD
end_with KILL BASS

# The sound kept through SIGKILL is the one the next start plays, and the close button
# keeps it again.
start_app "$app"
close_app
"$settings_tool" check "$settings" | grep -q "cutoff=${cutoff[BASS]} " || die "the restarted app lost the kept sound"
echo "restart after SIGKILL: the preset's sound was loaded and kept"
