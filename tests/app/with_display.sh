#!/usr/bin/env bash
# Runs a command under a private virtual display, which is stopped afterwards.
# usage: with_display.sh COMMAND [ARGS...]
source "$(dirname "$0")/lib.sh"
start_display
"$@"
