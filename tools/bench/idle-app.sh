#!/usr/bin/env bash
# What the standalone app costs at rest: its window open on a private virtual display,
# audio running through a JACK server (dummy backend, 48 kHz, 256-sample periods) and no
# note played. Prints each thread's share of one core over the measured time, from the
# kernel's per-thread run times. A measurement, not a test: run it on request.
# usage: tools/bench/idle-app.sh [APP] [SECONDS]
source "$(dirname "$0")/../../tests/app/lib.sh"

app=${1:-build/Tarnovelle_artefacts/Release/Standalone/Tarnovelle}
seconds=${2:-30}
[ -x "$app" ] || die "app not built: $app"

start_display
use_private_home
start_jack
write_jack_settings
start_app "$app"
sleep 5 # past the start-up work

# Nanoseconds each thread has run, by thread: "tid name nanoseconds".
run_times()
{
    local task
    for task in /proc/"$app_pid"/task/*; do
        printf '%s %s %s\n' "${task##*/}" "$(tr ' ' '_' <"$task/comm")" "$(cut -d' ' -f1 "$task/schedstat")"
    done
}

before=$(run_times)
sleep "$seconds"
after=$(run_times)

echo "share of one core over $seconds s, per thread of the app at rest:"
join <(sort <<<"$before") <(sort <<<"$after") \
    | awk -v s="$seconds" '{ share = ($5 - $3) / (s * 1e9) * 100; total += share;
                             printf "  %-7s %-18s %6.3f %%\n", $1, $2, share }
                           END { printf "  all threads                %6.3f %%\n", total }'
