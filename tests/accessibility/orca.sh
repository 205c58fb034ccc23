# Orca for the screen reader's tests, sourced after lib.sh on a private session bus:
# start_orca runs it without a speech server (--disable speech: it then neither waits for
# speech-dispatcher nor speaks, but still writes every utterance to its debug file) and
# waits until it listens; orca_said prints its utterances, a line each; stop_orca ends it.
# Orca writes the file in blocks, so the last words show only after more have followed
# them, or once Orca has ended.

orca_speech="$workdir/orca.log"

# Orca is ready once it listens for focus events: the accessibility bus's registry says so.
orca_listens()
{
    /usr/bin/python3 - <<'PY' 2>/dev/null
import sys
from gi.repository import Gio
session = Gio.bus_get_sync(Gio.BusType.SESSION)
address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, None,
                            Gio.DBusCallFlags.NONE, 2000).unpack()[0]
bus = Gio.DBusConnection.new_for_address_sync(
    address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
events = bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                       "GetRegisteredEvents", None, None, Gio.DBusCallFlags.NONE, 2000).unpack()[0]
sys.exit(0 if any("focus" in kind.lower() for _, kind in events) else 1)
PY
}

# Returns 1, and starts nothing, where the user already runs Orca: Orca allows one of
# itself per user, and the user's own screen reader is never replaced.
start_orca()
{
    need orca
    if pgrep -u "$(id -u)" -x orca >/dev/null 2>&1; then
        echo "Orca already runs for this user; the test leaves it alone and does without its own"
        return 1
    fi
    orca --disable speech --debug-file="$orca_speech" >"$workdir/orca.out" 2>&1 &
    orca_pid=$!
    pids+=("$orca_pid")
    for _ in $(seq $((150 * slowness))); do
        orca_listens && return 0
        kill -0 "$orca_pid" 2>/dev/null || die "Orca ended at start: $(tail -n 5 "$workdir/orca.out" 2>&1)"
        sleep 0.2
    done
    die "Orca did not start listening within $((30 * slowness)) s: $(tail -n 5 "$workdir/orca.out" 2>&1)"
}

stop_orca()
{
    kill "$orca_pid"
    for _ in $(seq $((100 * slowness))); do
        kill -0 "$orca_pid" 2>/dev/null || return 0
        sleep 0.1
    done
}

orca_said()
{
    # Each line ends with the voice, "{'established': False}", after the quoted words.
    grep "SPEECH OUTPUT: '" "$orca_speech" | sed -E "s/\{[^}]*\}$//; s/^.*SPEECH OUTPUT: '//; s/' *$//"
}

# Gives Orca up to 10 s (in a Release build) to have said the line where the file shows it.
wait_for_orca_to_say()
{
    for _ in $(seq $((50 * slowness))); do
        orca_said | grep -qxF "$1" && return 0
        sleep 0.2
    done
    return 1
}

# Fails unless Orca said each of the lines, whole.
expect_orca_said()
{
    for line in "$@"; do
        orca_said | grep -qxF "$line" || die "Orca never said \"$line\"; it said: $(orca_said | tr '\n' '|')"
    done
}
