#!/usr/bin/env bash
# A long render stopped with Ctrl+C (SIGINT) or SIGTERM: it ends with the status that
# names the signal, leaves no temporary file behind and leaves an earlier output file as
# it was.
# usage: render_interrupt.sh RENDERER DEMO_MIDI
set -euo pipefail
renderer=$1 midi=$2
dir=$(mktemp -d)
render_pid=
cleanup() { [ -n "$render_pid" ] && kill -KILL "$render_pid" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
die() { echo "FAIL: $*" >&2; [ -s "$dir/render.log" ] && cat "$dir/render.log" >&2; exit 1; }

for signal in INT TERM; do
    printf 'an earlier render\n' >"$dir/out.wav"
    cp "$dir/out.wav" "$dir/earlier"
    # An hour of tail: minutes of work, stopped once its temporary file has grown.
    "$renderer" --tail 3600 "$midi" "$dir/out.wav" >"$dir/render.log" 2>&1 &
    render_pid=$!
    for _ in $(seq 100); do
        temp=$(find "$dir" -name 'out_temp*' -size +100k | head -n1)
        [ -n "$temp" ] && break
        sleep 0.1
    done
    [ -n "$temp" ] || die "SIG$signal: the render wrote no temporary file within 10 s"
    kill "-$signal" "$render_pid"
    set +e
    wait "$render_pid"
    status=$?
    set -e
    render_pid=
    expected=$((128 + $(kill -l "$signal")))
    [ "$status" -eq "$expected" ] || die "SIG$signal: exit status $status, expected $expected"
    grep -q "stopped by signal" "$dir/render.log" || die "SIG$signal: no word of the stop"
    leftover=$(find "$dir" -name 'out_temp*')
    [ -z "$leftover" ] || die "SIG$signal: temporary file left behind: $leftover"
    cmp -s "$dir/out.wav" "$dir/earlier" || die "SIG$signal: the earlier output file changed"
    echo "SIG$signal: render stopped with status $status, no temporary file, earlier output kept"
done
