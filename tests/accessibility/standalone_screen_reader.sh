#!/usr/bin/env bash
# The app as a Linux screen reader hears it: on a private display and a private session
# bus (with its own accessibility bus and registry), screen_reader.py walks the app's tree
# through AT-SPI at 100% and 150% and, at 100%, follows Tab, an arrow key, Shift+F10, a
# preset pressed and a value set; the value set reaches the parameter (the settings file).
# usage: standalone_screen_reader.sh APP SETTINGS_TOOL
set -euo pipefail

source "$(dirname "$0")/private_bus.sh"

source "$(dirname "$0")/../app/lib.sh"
app=$1 settings_tool=$2
need xdotool
[ -x "$app" ] || die "app not built: $app"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "missing the accessibility bus (at-spi2-core, installed by scripts/setup test)"
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || skip "missing pyatspi (python3-pyatspi, installed by scripts/setup test)"
library="$(dirname "$0")/../../presets/library.tsv"
driver="$(dirname "$0")/screen_reader.py"

start_display 2000x1400
use_private_home
export XDG_CONFIG_HOME="$HOME/.config"
settings="$HOME/.config/Tarnovelle.settings"

for zoom in 150 100; do
    mkdir -p "$XDG_CONFIG_HOME/Tarnovelle"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="zoom" val="%s"/>\n</PROPERTIES>\n' \
        "$zoom" >"$XDG_CONFIG_HOME/Tarnovelle/Panel.settings"
    "$app" >"$workdir/app.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
    window=$(wait_for_window Tarnovelle) || die "the app's window did not appear at $zoom%"
    sleep 1
    if [ "$zoom" = 100 ]; then
        /usr/bin/python3 "$driver" "$window" "$zoom" "$library" --interact || die "the screen reader's view at $zoom%"
        wait_for_setting "$settings_tool" "$settings" "cutoff=1234" \
            || die "Cutoff set to 1234 through AT-SPI did not reach the parameter: $("$settings_tool" check "$settings" 2>&1)"
    else
        /usr/bin/python3 "$driver" "$window" "$zoom" "$library" || die "the screen reader's view at $zoom%"
    fi
    close_app
done
echo "PASS: the app's tree, its extents at 150% and 100%, focus, keys, a preset and a value, as AT-SPI hears them"
