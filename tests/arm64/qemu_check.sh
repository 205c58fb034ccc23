#!/usr/bin/env bash
# The arm64 edition (cmake/Editions.cmake builds it into build/arm64), checked on this
# x86-64 machine: its binaries as an ARM board gets them, and its programs run under
# qemu-aarch64 with the arm64 sysroot as their root.
#   binaries  the app, the renderer and both plug-ins are 64-bit ARM code, and none of it
#             holds a fused multiply-add (on ARM the compiler would fuse a * b + c
#             unless told not to, and the sound would no longer be the same), but for the
#             voices' maths replicas, which fuse where arm64's C library does
#   maths     the voices' maths replicas against arm64's C library, every 37th float of
#             each one's domain (every float takes some 15 minutes of four threads under
#             qemu, on more cores than CI's two), and the path the arm64 renderer takes
#   render    the arm64 renderer plays the demo phrase as the x86-64 renderer does, but
#             for the two platforms' C maths libraries (tests/support/audio.py)
#   lv2       the LV2 host tests, built for arm64 (lilv), on the arm64 LV2 bundle
#   vst3      the VST3 host tests, built for arm64 (JUCE's VST3 hosting), on the arm64
#             VST3; then the phrase through it against the x86-64 VST3's render
#   clap      the arm64 CLAP in clap_probe (the small CLAP host, built for arm64): its
#             descriptor, and the phrase through it against the x86-64 renderer
#   app       the arm64 app opens its window on a virtual display, drawn pixel for pixel
#             as the x86-64 app draws it (X86_APP)
# usage: qemu_check.sh CHECK ARM64_DIR X86_RENDER X86_VST3_HOST PYTHON [X86_APP]
source "$(dirname "$0")/../app/lib.sh"

check=$1 arm64=$2 render_x86=$3 host_x86=$4 python=$5 app_x86=${6:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
need qemu-aarch64 aarch64-linux-gnu-objdump
sysroot=$arm64/sysroot
build=$arm64/synth
artefacts=$build/Tarnovelle_artefacts/Release
app=$artefacts/Standalone/Tarnovelle
renderer=$build/tools/tarnovelle-render
lv2_module=$artefacts/LV2/Tarnovelle.lv2/libTarnovelle.so
vst3_module=$artefacts/VST3/Tarnovelle.vst3/Contents/aarch64-linux/Tarnovelle.so
lv2_host=$build/lv2_host_tests
vst3_host=$build/vst3_host_tests_artefacts/Release/vst3_host_tests
clap_module=$build/Tarnovelle_artefacts/CLAP/Tarnovelle.clap
clap_probe=$build/clap_probe
maths_tests=$build/maths_tests
for file in "$sysroot/usr/lib/aarch64-linux-gnu/libc.so.6" "$app" "$renderer" "$lv2_module" "$vst3_module" \
            "$lv2_host" "$vst3_host" "$clap_module" "$clap_probe" "$maths_tests"; do
    [ -e "$file" ] || die "$file is missing: build the target tarnovelle-arm64 first"
done
phrase=$root/tools/demo/demo-phrase.mid
arm() { qemu-aarch64 -L "$sysroot" "$@"; }
compare() { "$python" "$root/tests/support/audio.py" arm64 "$2" "$1"; }
# Programs under emulation take their time; headless, as the host tests run natively.
export DISPLAY=:65000

case "$check" in
binaries)
    for elf in "$app" "$renderer" "$lv2_module" "$vst3_module"; do
        machine=$(LC_ALL=C readelf -h "$elf" | sed -n 's/^ *Machine: *//p')
        [ "$machine" = AArch64 ] || die "$elf is built for '$machine', not AArch64"
        # fmadd, fmsub, fnmadd, fnmsub (scalar) and fmla, fmls (vector) are the fused forms;
        # only the maths replicas' functions (tarnovelle::maths) may hold them.
        aarch64-linux-gnu-objdump -d -C --no-show-raw-insn "$elf" >"$workdir/code"
        read -r instructions fused replica < <(awk '
            /^[0-9a-f]+ <.*>:$/ { inReplica = index($0, "tarnovelle::maths::(anonymous namespace)::") > 0; next }
            /^ +[0-9a-f]+:\t/ { n++; if ($2 ~ /^(fn?madd|fn?msub|fmla|fmls)$/) { if (inReplica) r++; else f++ } }
            END { print n + 0, f + 0, r + 0 }' "$workdir/code")
        [ "$fused" -eq 0 ] || die "$elf holds $fused fused multiply-add instructions outside the maths replicas"
        echo "$(basename "$elf"): AArch64, no fused multiply-add in $instructions instructions but the maths replicas' $replica"
    done
    grep -q "lv2:binary <libTarnovelle.so>" "$artefacts/LV2/Tarnovelle.lv2/manifest.ttl" \
        || die "the LV2 manifest (written by JUCE's helper under qemu) does not name the module"
    echo "LV2 manifest and plug-in description written under qemu: $(wc -l <"$artefacts/LV2/Tarnovelle.lv2/dsp.ttl") lines of dsp.ttl"
    ;;
maths)
    start=$(date +%s.%N)
    TARNOVELLE_MATHS_STRIDE=37 arm "$maths_tests" --gtest_filter='Replicas/*:DoublePowers.*:KnownAnswers.*' >"$workdir/maths.log" 2>&1 \
        || die "the maths replicas failed under qemu: $(tail -n 40 "$workdir/maths.log")"
    grep -E ' wrong, ' "$workdir/maths.log" | sed 's/^/arm64 maths: /'
    echo "arm64 maths under qemu: $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s"
    arm "$renderer" --version | sed -n 's/^maths: /arm64 renderer, maths path: /p'
    ;;
render)
    "$render_x86" --float "$phrase" "$workdir/demo-x86-64.wav" >/dev/null
    start=$(date +%s.%N)
    arm "$renderer" --float "$phrase" "$workdir/demo-arm64.wav" >"$workdir/render.log" 2>&1 \
        || die "the arm64 renderer failed under qemu: $(cat "$workdir/render.log")"
    echo "arm64 renderer under qemu: $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s"
    compare "$workdir/demo-x86-64.wav" "$workdir/demo-arm64.wav" || die "the arm64 render differs from the x86-64 render"
    ;;
lv2)
    arm "$lv2_host" >"$workdir/lv2.log" 2>&1 \
        || die "the LV2 host tests failed under qemu: $(tail -n 40 "$workdir/lv2.log")"
    grep -E '^\[ +(OK|PASSED) ' "$workdir/lv2.log" | sed 's/^/arm64 lv2 host: /'
    ;;
vst3)
    arm "$vst3_host" --gtest_filter=-Vst3Host.Editor* >"$workdir/vst3.log" 2>&1 \
        || die "the VST3 host tests failed under qemu: $(tail -n 40 "$workdir/vst3.log")"
    grep -E '^\[ +(OK|PASSED) ' "$workdir/vst3.log" | sed 's/^/arm64 vst3 host: /'
    "$host_x86" --render-phrase "$phrase" "$workdir/vst3-x86-64.wav" || die "the x86-64 VST3 host could not render"
    arm "$vst3_host" --render-phrase "$phrase" "$workdir/vst3-arm64.wav" >"$workdir/vst3-render.log" 2>&1 \
        || die "the arm64 VST3 host could not render: $(cat "$workdir/vst3-render.log")"
    compare "$workdir/vst3-x86-64.wav" "$workdir/vst3-arm64.wav" || die "the arm64 VST3 differs from the x86-64 VST3"
    ;;
clap)
    "$render_x86" --list-events "$phrase" >"$workdir/events.txt" || die "the x86-64 renderer could not list the phrase"
    "$render_x86" --float "$phrase" "$workdir/demo-x86-64.wav" || die "the x86-64 renderer failed"
    arm "$clap_probe" "$clap_module" "$workdir/events.txt" "$workdir/clap-arm64.wav" >"$workdir/clap.log" 2>&1 \
        || die "the arm64 CLAP did not play under qemu: $(cat "$workdir/clap.log")"
    grep '^CLAP: ' "$workdir/clap.log" | sed 's/^/arm64 clap: /'
    compare "$workdir/demo-x86-64.wav" "$workdir/clap-arm64.wav" || die "the arm64 CLAP differs from the x86-64 render"
    ;;
app)
    need Xvfb xdotool import compare
    start_display
    use_private_home
    screenshot()  # APP PNG: the app's window at rest, then the app closed
    {
        start_app "$1"
        sleep 2   # the first paint, slower under emulation
        import -window "$window" "$2" || die "screenshot failed"
        close_app
    }
    screenshot "$app_x86" "$workdir/x86-64.png"
    printf '#!/bin/sh\nexec qemu-aarch64 -L "%s" "%s" "$@"\n' "$sysroot" "$app" >"$workdir/arm64-app"
    chmod +x "$workdir/arm64-app"
    screenshot "$workdir/arm64-app" "$workdir/arm64.png"
    differing=$(command compare -metric AE "$workdir/x86-64.png" "$workdir/arm64.png" /dev/null 2>&1) || true
    [ "$differing" = 0 ] || die "the arm64 app's window differs from the x86-64 app's in $differing pixels"
    echo "arm64 app under qemu: its window $(identify -format '%wx%h' "$workdir/arm64.png"), the same pixels as the x86-64 app's"
    ;;
*) die "unknown check '$check'" ;;
esac
