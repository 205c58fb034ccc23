#!/usr/bin/env bash
# Runs a command under a private virtual display, which is stopped afterwards, and with a
# home folder of its own: what the window system's libraries keep per user stays there.
# usage: with_display.sh COMMAND [ARGS...]
source "$(dirname "$0")/lib.sh"
use_private_home
start_display
"$@"
