#!/usr/bin/env bash
# The LV2 bundle as Debian's LV2 tools read it: listed by lv2ls; two audio outputs and a
# MIDI input in lv2info; the 24 parameters (published as LV2 parameters, patch:writable)
# with their labels, ranges and defaults, each a decimal as the LV2 core wants; the
# plug-in's licence; a binary that exports its two entry points and nothing else (the
# engine's symbols stay inside); and no error from sord_validate against the LV2
# specifications.
# usage: lv2_bundle.sh BUNDLE_DIR PUBLISHED_PARAMETERS_TSV
set -euo pipefail
bundle=$1
published=$2
uri="https://orvanel.audio/plugins/tarnovelle"
die() { echo "FAIL: $*" >&2; exit 1; }
for tool in lv2ls lv2info sordi sord_validate dpkg-query nm; do
    command -v $tool >/dev/null || { echo "SKIPPED: missing tool '$tool' (installed by scripts/setup test)"; exit 77; }
done

export LV2_PATH=$(dirname "$bundle")
listed=$(lv2ls) || die "lv2ls failed"
grep -qx "$uri" <<<"$listed" || die "lv2ls does not list $uri: $listed"

info=$(lv2info "$uri")
count_ports()  # kinds a port must all have, e.g. AudioPort OutputPort
{
    awk -v want="$*" '
        function flush() { if (seen) { ok = 1; n = split(want, w, " "); for (i = 1; i <= n; i++) if (index(types, "#" w[i]) == 0) ok = 0; count += ok } }
        /^\tPort [0-9]+:/ { flush(); seen = 1; types = ""; intype = 0; next }
        /^\t\tType:/ { intype = 1 }
        /^\t\t[A-Z][a-z]*:/ && !/^\t\tType:/ { intype = 0 }
        intype { types = types " " $NF }
        END { flush(); print count + 0 }' <<<"$info"
}
audio_out=$(count_ports AudioPort OutputPort)
atom_in=$(count_ports AtomPort InputPort)
[ "$audio_out" -eq 2 ] || die "expected 2 audio outputs, lv2info shows $audio_out"
[ "$atom_in" -eq 1 ] || die "expected 1 event input, lv2info shows $atom_in"

triples=$(sordi -i turtle -o ntriples "$bundle/dsp.ttl" "file://$bundle/dsp.ttl")
grep -q 'atom#supports> <http://lv2plug.in/ns/ext/midi#MidiEvent>' <<<"$triples" || die "no input takes MIDI events"

writable=$(grep -c "^<$uri> <http://lv2plug.in/ns/ext/patch#writable>" <<<"$triples" || true)
[ "$writable" -eq 24 ] || die "expected 24 writable parameters, found $writable"

value_of()  # parameter property
{
    grep "^<$uri:$1> <$2>" <<<"$triples" | sed -E 's/.*> "([^"]*)".*/\1/'
}
core="http://lv2plug.in/ns/lv2core#"
label="http://www.w3.org/2000/01/rdf-schema#label"
rows=0
while IFS=$'\t' read -r id name min max _step default _text; do
    case "$id" in ''|'#'*) continue ;; esac
    rows=$((rows + 1))
    [ "$(value_of "$id" "$label")" = "$name" ] || die "$id: label '$(value_of "$id" "$label")', expected '$name'"
    for pair in "minimum:$min" "maximum:$max" "default:$default"; do
        key=${pair%%:*} expected=${pair#*:}
        actual=$(value_of "$id" "$core$key")
        awk -v a="$actual" -v e="$expected" 'BEGIN { d = a - e; exit !(a != "" && d < 1e-6 && d > -1e-6) }' \
            || die "$id: $key is '$actual', expected $expected"
    done
done <"$published"
[ "$rows" -eq 24 ] || die "$published: expected 24 parameters, found $rows"

# Ranges and defaults as decimals (xsd:decimal, or a double): a whole number written as a
# Turtle integer is a literal of another type, which lv2lint and strict hosts refuse.
typed=$(grep -E "^<$uri:[a-z0-9]+> <${core}(minimum|maximum|default)> " <<<"$triples")
[ "$(wc -l <<<"$typed")" -eq 72 ] || die "expected a minimum, maximum and default for each of 24 parameters"
not_decimal=$(grep -vE '\^\^<http://www.w3.org/2001/XMLSchema#(decimal|double)> \.$' <<<"$typed" || true)
[ -z "$not_decimal" ] || die "ranges or defaults that are not decimals:
$not_decimal"
grep -q "^<$uri> <http://usefulinc.com/ns/doap#license> <" <<<"$triples" || die "the plug-in names no doap:license"

# The binary exports the LV2 entry points alone.
binary="$bundle/libTarnovelle.so"
exported=$(nm -D --defined-only "$binary" | awk '{ print $NF }' | sort | tr '\n' ' ')
[ "$exported" = "lv2_descriptor lv2ui_descriptor " ] || die "$binary exports more than its entry points: $exported"

# Only the LV2 specifications themselves (Debian's lv2-dev), never the other plug-ins that
# happen to be installed: their own errors say nothing about this bundle.
specs=$(dpkg-query -L lv2-dev 2>/dev/null | grep -E '^/usr/lib/lv2/[^/]+\.lv2/[^/]+\.ttl$' || true)
[ -n "$specs" ] || die "the LV2 specifications are not installed (package lv2-dev; run scripts/setup)"
set +e
report=$(sord_validate $specs "$bundle"/*.ttl 2>&1)
set -e
result=$(tail -n 1 <<<"$report")
grep -q '^Found 0 errors' <<<"$result" || die "sord_validate over the LV2 specifications and $bundle:
$report"
echo "LV2 bundle: listed, 2 audio outputs, MIDI input, 24 parameters as published; $result"
