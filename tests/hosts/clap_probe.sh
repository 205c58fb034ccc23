#!/usr/bin/env bash
# The demo phrase through the CLAP plug-in in clap_probe, the small host the Windows and
# arm64 checks run, against tarnovelle-render: the same samples, to the bit.
# usage: clap_probe.sh CLAP_PROBE TARNOVELLE.clap TARNOVELLE_RENDER PHRASE PYTHON
source "$(dirname "$0")/../app/lib.sh"
probe=$1 plugin=$2 render=$3 phrase=$4 python=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
"$render" --list-events "$phrase" >"$workdir/events.txt" || die "the renderer could not list the phrase"
"$render" --float "$phrase" "$workdir/render.wav" || die "the renderer could not render the phrase"
"$probe" "$plugin" "$workdir/events.txt" "$workdir/clap.wav" || die "clap_probe could not play the phrase"
"$python" "$root/tests/support/audio.py" exact "$workdir/clap.wav" "$workdir/render.wav" \
    || die "the CLAP in clap_probe differs from the renderer"
