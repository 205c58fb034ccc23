#!/usr/bin/env bash
# `pip install .` as the README gives it, offline: into a fresh virtual environment that sees
# Debian's packages (numpy and the dataset writer's), from the source tree, with no package
# index. The installed package renders what the build's own does, and its command runs.
# usage: pip_install.sh SOURCE_DIR WORK_DIR BUILT_PACKAGE_DIR
set -euo pipefail
source_dir=$1 work=$2 built=$3
python=/usr/bin/python3
"$python" -c "import venv, ensurepip" 2>/dev/null || { echo "SKIPPED: python3-venv is missing (scripts/setup test installs it)"; exit 77; }

rm -rf "$work/venv"
mkdir -p "$work"
trap 'rm -rf "$work/venv"' EXIT
"$python" -m venv --system-site-packages "$work/venv"
TARNOVELLE_WHEEL_BUILD="$work/wheel-build" "$work/venv/bin/pip" install --no-index --quiet "$source_dir" \
    || { echo "FAIL: pip install . did not install the package"; exit 1; }

cd "$work"
code='import sys, tarnovelle, numpy as np
a = tarnovelle.render(tarnovelle.sample_params(3, 9), [(60, 100, 0.0, 0.4)], 0.5)
sys.stdout.write(tarnovelle.__file__ + " " + __import__("hashlib").sha256(a.tobytes()).hexdigest())'
installed=$("$work/venv/bin/python" -c "$code")
reference=$(PYTHONPATH="$built" "$python" -c "$code")
case "$installed" in
    "$work/venv/"*) ;;
    *) echo "FAIL: the venv imports tarnovelle from elsewhere: $installed"; exit 1 ;;
esac
[ "${installed#* }" = "${reference#* }" ] || { echo "FAIL: the installed package renders other samples than the build's"; exit 1; }
"$work/venv/bin/tarnovelle-dataset" --help | grep -q "usage: tarnovelle-dataset" \
    || { echo "FAIL: the tarnovelle-dataset command was not installed"; exit 1; }
echo "pip install . installed tarnovelle in a venv; it renders the build's samples and has tarnovelle-dataset"
