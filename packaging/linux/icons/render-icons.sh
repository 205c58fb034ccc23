#!/usr/bin/env bash
# Renders tarnovelle.svg into the PNG sizes that the desktop's icon theme, the package and
# the app's window use (tarnovelle-SIZE.png beside it). Run after changing the SVG and
# commit the results; nothing renders them at build time.
set -euo pipefail
cd "$(dirname "$0")"
command -v rsvg-convert >/dev/null || { echo "render-icons: rsvg-convert is missing (run scripts/setup test)" >&2; exit 1; }
for size in 16 24 32 48 64 128 256 512; do
    rsvg-convert --width "$size" --height "$size" tarnovelle.svg --output "tarnovelle-$size.png"
done
