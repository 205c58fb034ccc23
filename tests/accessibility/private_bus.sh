# Sourced first by the screen reader's tests: runs the test again on a private session bus
# (dbus-run-session), whose accessibility bus and registry are started for it, with a
# runtime folder of its own for the accessibility bus's socket (lib.sh removes it).
if [ -z "${TARNOVELLE_PRIVATE_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null 2>&1 \
        || { echo "SKIPPED: missing tool 'dbus-run-session' (installed by scripts/setup test)"; exit 77; }
    export TARNOVELLE_PRIVATE_BUS=1
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR TARNOVELLE_PRIVATE_RUNTIME=$XDG_RUNTIME_DIR
    exec dbus-run-session -- bash "$0" "$@" 2> >(grep -v "Failed to set fd limit\|Activating service\|Successfully activated" >&2)
fi
