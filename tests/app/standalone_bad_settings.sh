#!/usr/bin/env bash
# The standalone app meets a missing JACK server, no display, and broken settings files:
# it starts with the default sound each time (checked in the state it saves when its
# window is closed) and never crashes.
# usage: standalone_bad_settings.sh APP SETTINGS_TOOL
source "$(dirname "$0")/lib.sh"

app=$1 settings_tool=$2
need xdotool
[ -x "$app" ] || die "app not built: $app"

use_private_home
settings="$HOME/.config/Tarnovelle.settings"

# No display: a clear message and a normal exit, not a crash, and no settings written.
# (With DISPLAY unset, X clients fall back to display :0, which another test's virtual
# display may be serving; a display number that nothing serves is "no display".)
set +e
DISPLAY=:65000 timeout 20 "$app" >"$workdir/nodisplay.log" 2>&1
status=$?
set -e
# Status 1 exactly: a crash, a time-out or a sanitizer report at exit ends otherwise.
[ $status -eq 1 ] || die "without a display the app ended with status $status, expected 1: $(cat "$workdir/nodisplay.log")"
grep -q "no display" "$workdir/nodisplay.log" || die "without a display the app said: $(cat "$workdir/nodisplay.log")"
[ ! -e "$settings" ] || die "without a display the app wrote $settings"

start_display

# A valid settings file whose state is kept, to cut and to spoil below.
"$settings_tool" write "$settings" cutoff=1234
good=$(cat "$settings")

# Control: the intact file's sound is kept, so a default sound below means "ignored".
start_app "$app"
close_app
"$settings_tool" check "$settings" | grep -q "cutoff=1234 " || die "the app did not keep the state of an intact settings file"

printf 'VC2!\x10\x00\x00\x00<PARAMETERS><PA' >"$workdir/broken.block"

case_missing_jack() { write_jack_settings; }   # JACK chosen, but no server runs
case_truncated() { printf '%s' "${good:0:$((${#good} / 2))}" >"$settings"; }
case_not_xml() { printf 'this is not a settings file\n\0\1\2' >"$settings"; }
case_not_base64()
{
    cat >"$settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES><VALUE name="filterState" val="%%% not base64 &amp; not a state %%%"/></PROPERTIES>
XML
}
case_invalid_block() { rm -f "$settings"; "$settings_tool" write-bytes "$settings" "$workdir/broken.block"; }

for case in missing_jack truncated not_xml not_base64 invalid_block; do
    "case_$case"
    start_app "$app"
    close_app
    "$settings_tool" is-default "$settings" >/dev/null || die "$case: the app did not start with the default sound"
    echo "$case: started with the default sound"
    rm -f "$settings"
done
