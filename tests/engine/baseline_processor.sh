#!/bin/sh
# Runs the engine's reference renders on an emulated x86-64 processor without SSE4.1 or
# FMA, so that the baseline build of the rendering (and the C library's baseline maths)
# renders them. usage: baseline_processor.sh ENGINE_TESTS
if ! command -v qemu-x86_64 >/dev/null 2>&1; then
    echo "SKIPPED: qemu-x86_64 is missing (scripts/setup test installs qemu-user)"
    exit 77
fi
exec qemu-x86_64 -cpu qemu64 "$1" --gtest_filter='ReferenceRenders.*'
