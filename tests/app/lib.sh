# Shared pieces of the app-level test scripts: a private virtual display, a private HOME,
# and cleanup of every process started, also when a test fails.
set -euo pipefail

pids=()
workdir=$(mktemp -d)

# The app and the panels stay off the desktop's session and accessibility bus (where they
# would register with its screen reader); the screen reader's tests start a bus of their own.
if [ -z "${TARNOVELLE_PRIVATE_BUS:-}" ]; then
    export DBUS_SESSION_BUS_ADDRESS=disabled: AT_SPI_BUS_ADDRESS=
fi

cleanup()
{
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$workdir"
    # A screen reader test's runtime folder, made before its private session bus started.
    [ -n "${TARNOVELLE_PRIVATE_RUNTIME:-}" ] && rm -rf "$TARNOVELLE_PRIVATE_RUNTIME"
    return 0
}
trap cleanup EXIT

die()
{
    echo "FAIL: $*" >&2
    if [ -s "$workdir/app.log" ]; then
        echo "--- last lines of the app's output:" >&2
        tail -n 30 "$workdir/app.log" >&2
    fi
    exit 1
}

# A test that lacks a tool ends as skipped (exit status 77, the suite's SKIP_RETURN_CODE),
# naming what installs it.
skip()
{
    echo "SKIPPED: $*"
    exit 77
}

need()
{
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "missing tool '$tool' (installed by scripts/setup test)"
    done
}

# Starts Xvfb on a free display, of the given size (default 1400x900), and exports
# DISPLAY. The server keeps its root window's properties when its last client leaves
# (-noreset), as a desktop's server does, so a work area set on it stays.
start_display()
{
    need Xvfb
    local fdfile="$workdir/display" size=${1:-1400x900}
    rm -f "$fdfile"
    Xvfb -displayfd 9 -screen 0 "${size}x24" -nolisten tcp -noreset 9>"$fdfile" 2>"$workdir/xvfb.log" &
    display_pid=$!
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$fdfile" ] && break
        sleep 0.1
    done
    [ -s "$fdfile" ] || die "Xvfb did not start: $(cat "$workdir/xvfb.log")"
    export DISPLAY=":$(head -n1 "$fdfile")"
}

# Stops the display that start_display started.
stop_display()
{
    kill "$display_pid" 2>/dev/null || true
    wait "$display_pid" 2>/dev/null || true
}

# A fresh HOME so that the app's settings file is the test's own.
use_private_home()
{
    export HOME="$workdir/home"
    mkdir -p "$HOME/.config"
}

# Waits until a window with the given name is mapped and prints its id (TRIES looks 0.2 s
# apart, 150 by default: 30 s in a Release build, longer as the build is slower).
# usage: wait_for_window NAME [TRIES]
wait_for_window()
{
    need xdotool
    local name=$1 id="" tries=${2:-150}
    for _ in $(seq $((tries * ${TARNOVELLE_SLOWNESS:-1}))); do
        id=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

# Starts a JACK server with the dummy backend under a private name; clients started
# afterwards find it through JACK_DEFAULT_SERVER.
start_jack()
{
    need jackd jack_wait
    export JACK_DEFAULT_SERVER="tarnovelle-test-$$"
    export JACK_NO_AUDIO_RESERVATION=1
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$workdir/jackd.log" 2>&1 &
    pids+=($!)
    jack_wait --wait --timeout 10 >/dev/null 2>&1 || die "the JACK server did not start: $(cat "$workdir/jackd.log")"
}

# Settings that point the app at the JACK server's system ports.
write_jack_settings()
{
    cat >"$HOME/.config/Tarnovelle.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
XML
}

# Starts the app and waits for its window; sets app_pid and window.
start_app()
{
    "$1" >>"$workdir/app.log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
    window=$(wait_for_window Tarnovelle) || die "no window named Tarnovelle appeared: $(cat "$workdir/app.log")"
    sleep 1
}

# The mean colour of a box of a screenshot, "R G B" from 0 to 255: box_colour PNG WxH+X+Y
box_colour()
{
    convert "$1" -crop "$2" +repage -format "%[fx:round(255*mean.r)] %[fx:round(255*mean.g)] %[fx:round(255*mean.b)]" info:
}

# Whether the window's bar shows the no-audio-device notice (an amber button beside Options).
shows_device_notice()  # PNG
{
    local r g b
    read -r r g b <<<"$(box_colour "$1" 200x10+86+10)"
    [ "$r" -gt 120 ] && [ $((r - b)) -gt 80 ]
}

# Clicks at a point of the editor (editor coordinates, below the window's title bar).
click_editor()
{
    point_at_editor "$1" "$2"
    click_here "${3:-0.1}"
}

# Moves the pointer to a point of the editor, and waits until it is there.
point_at_editor()
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
    local top=$((Y + HEIGHT - 740))
    xdotool mousemove --sync $(($X + $1)) $((top + $2))
}

# Presses the left button where the pointer is, for the given seconds.
click_here()
{
    xdotool mousedown 1
    sleep "$1"
    xdotool mouseup 1
}

# Opens the app window's Options menu and walks it by keys: UP items from the end, then,
# with "right", into that submenu's first item, then Return.
options_menu()  # UP [right]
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

# Waits until the app's settings file holds a value (the app writes it 3 s after a change).
wait_for_setting()  # SETTINGS_TOOL SETTINGS ID=VALUE
{
    for _ in $(seq $((60 * slowness))); do
        "$1" check "$2" 2>/dev/null | grep -q "$3 " && return 0
        sleep 0.2
    done
    return 1
}

# How much slower than a Release build this build runs: sanitizer builds do the same
# work several times slower (set by CMake; 1 when unset).
slowness=${TARNOVELLE_SLOWNESS:-1}

# Prints where every thread of a process stands, so that a hang shows where it hangs.
show_threads()
{
    if command -v gdb >/dev/null 2>&1; then
        echo "--- threads of process $1:" >&2
        timeout 60 gdb -batch -p "$1" -ex "thread apply all bt 12" 2>/dev/null | grep -E '^(Thread|#)' | head -n 150 >&2 || true
    fi
}

# Waits for the app to end (10 s in a Release build) and checks how it ended: a crash, an
# abort or a sanitizer report at quit fails the test. A hang fails it with the app's
# threads shown. Pass the exit status expected (default 0).
wait_for_app_exit()
{
    local expected=${1:-0} what=${2:-"quit"} status started=$SECONDS
    for _ in $(seq $((100 * slowness))); do
        if ! kill -0 "$app_pid" 2>/dev/null; then
            set +e
            wait "$app_pid"
            status=$?
            set -e
            [ "$status" -eq "$expected" ] || die "the app ended with status $status on $what (expected $expected)"
            echo "the app ended on $what within $((SECONDS - started + 1)) s" >&2
            return 0
        fi
        sleep 0.1
    done
    show_threads "$app_pid"
    die "the app did not end within $((10 * slowness)) s on $what"
}

# Closes the app with its window's close button and waits for it to quit.
close_app()
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --sync $((X + WIDTH - 18)) $((Y + 14)) click 1
    wait_for_app_exit 0 "its window's close button"
}
