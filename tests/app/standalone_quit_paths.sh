#!/usr/bin/env bash
# The sound a musician made survives every way the standalone app can end: a preset is
# pressed with a simulated click, then the app is ended with Ctrl+C (SIGINT), with SIGTERM
# or SIGHUP before the settings file's delayed save could have run, and with SIGKILL after
# it: each time the settings file, which the next start loads, holds the preset's sound.
# usage: standalone_quit_paths.sh APP SETTINGS_TOOL
source "$(dirname "$0")/lib.sh"

app=$1 settings_tool=$2
need xdotool
[ -x "$app" ] || die "app not built: $app"

start_display
use_private_home
settings="$HOME/.config/Tarnovelle.settings"

# Preset buttons (editor coordinates of their centres) and the cutoff each one sets.
declare -A button_x=([WARM_PAD]=1051 [BASS]=921 [LEAD]=1051)
declare -A button_y=([WARM_PAD]=281 [BASS]=323 [LEAD]=323)
declare -A cutoff=([WARM_PAD]=1700 [BASS]=500 [LEAD]=2900)

end_with()  # SIGNAL PRESET
{
    local signal=$1 preset=$2
    rm -f "$settings"
    start_app "$app"
    click_editor "${button_x[$preset]}" "${button_y[$preset]}"
    if [ "$signal" = KILL ]; then
        # Nothing can be done on SIGKILL: the state must already be on disk, written by
        # the delayed save 3 s after the change (later in a slower sanitizer build).
        sleep $((3 + 2 * slowness))
        kill -KILL "$app_pid"
        wait_for_app_exit 137 "SIGKILL"
    else
        # Well inside the 3 s before the delayed save: only the quit itself can save.
        sleep 0.3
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
