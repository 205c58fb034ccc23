#!/usr/bin/env bash
# The CLAP plug-in as qtractor's plug-in scanner reads it, with no window: its name, no
# audio input and two outputs, one MIDI input, the 24 parameters, a panel and a state; and
# a binary that exports its one entry point and nothing else.
# usage: clap_scan.sh TARNOVELLE.clap
set -euo pipefail
plugin=$1
die() { echo "FAIL: $*" >&2; exit 1; }
scanner=$(ls /usr/lib/*/qtractor/qtractor_plugin_scan 2>/dev/null | head -n 1 || true)
[ -n "$scanner" ] || { echo "SKIPPED: qtractor's plug-in scanner is missing (installed by scripts/setup test)"; exit 77; }
command -v nm >/dev/null || { echo "SKIPPED: missing tool 'nm' (installed by scripts/setup test)"; exit 77; }

# One line a plug-in: CLAP|name|audio in:out|MIDI in:out|parameters in:out|hints|path|index|id
line=$(echo "CLAP:$plugin" | timeout 60 "$scanner" 2>/dev/null | grep '^CLAP|') || die "the scanner listed nothing for $plugin"
IFS='|' read -r kind name audio midi params hints path index id <<<"$line"
[ "$name" = Tarnovelle ] || die "name: $name"
[ "$audio" = 0:2 ] || die "audio ports in:out: $audio"
[ "$midi" = 1:0 ] || die "MIDI ports in:out: $midi"
[ "$params" = 24:0 ] || die "parameters: $params"
for hint in GUI EXT RT; do
    grep -q "\b$hint\b" <<<"${hints//,/ }" || die "hints $hints lack $hint"
done

exports=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort -u)
[ "$exports" = clap_entry ] || die "exports more than clap_entry: $(echo $exports)"
echo "qtractor's scanner: $line"
