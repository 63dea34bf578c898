#!/usr/bin/env bash
# Sets up a fresh machine, builds what the main job needs and runs it: the
# sample drawing examples/bracket.emf plotted to EPS by vexplot through
# DEVU.vex, and a PNG preview of that EPS drawn by Ghostscript.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
# vexplot, DEVU.vex, their libraries, the desktop backend and the manual
# page: what `cmake --install` installs, and none of the tests and fuzzers
# (scripts/test.sh builds those).
cmake --build --preset default -j "$(nproc)" --target installable

out=build/default/sample
mkdir -p "$out"
# Settings of the sample's own, so the result does not depend on (nor
# change) the user's ~/.config/vexplot.
export VEXPLOT_APP_DIR="$PWD/$out/settings" VEXPLOT_DATA_DIR="$PWD/$out/data"
build/default/bin/vexplot plot examples/bracket.emf --landscape --force -v -o "$out/bracket.eps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r100 -dEPSCrop -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
  -sOutputFile="$out/bracket.png" "$out/bracket.eps"
echo "EPS:     $out/bracket.eps"
echo "Preview: $out/bracket.png (Ghostscript, 100 dpi)"
