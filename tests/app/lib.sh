# Shared pieces of the app-level test scripts: a private virtual display, a private HOME,
# and cleanup of every process started, also when a test fails.
set -euo pipefail

pids=()
workdir=$(mktemp -d)

cleanup()
{
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$workdir"
}
trap cleanup EXIT

die() { echo "FAIL: $*" >&2; exit 1; }

need()
{
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || die "missing tool '$tool' (run scripts/setup)"
    done
}

# Starts Xvfb on a free display and exports DISPLAY.
start_display()
{
    need Xvfb
    local fdfile="$workdir/display"
    Xvfb -displayfd 9 -screen 0 1400x900x24 -nolisten tcp 9>"$fdfile" 2>"$workdir/xvfb.log" &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$fdfile" ] && break
        sleep 0.1
    done
    [ -s "$fdfile" ] || die "Xvfb did not start: $(cat "$workdir/xvfb.log")"
    export DISPLAY=":$(head -n1 "$fdfile")"
}

# A fresh HOME so that the app's settings file is the test's own.
use_private_home()
{
    export HOME="$workdir/home"
    mkdir -p "$HOME/.config"
}

# Waits until a window with the given name is mapped and prints its id.
wait_for_window()
{
    need xdotool
    local name=$1 id=""
    for _ in $(seq 150); do
        id=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}
