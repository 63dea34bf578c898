#!/usr/bin/env bash
# The size of plots: every metafile of the shared corpus plotted by vexplot
# and exported to EPS by LibreOffice, file by file and in total.
#
#   bench/plot-size.sh [BUILD]     # BUILD/bin/vexplot (default build/default), its corpus
#   VEX_CORPUS_DIR=/path/to/corpus VEX_SIZE_OPTIONS="--page paper" bench/plot-size.sh
#
# LibreOffice (libreoffice-draw-nogui) is wanted for the measurement only:
# without it the script says so and measures nothing. Its EPS files are kept
# in BUILD/plot-size/libreoffice and made again only for metafiles newer than
# them. vexplot plots with its defaults and VEX_SIZE_OPTIONS, in settings
# folders of the script's own. Prints the files by their ratio, largest
# first, and the total; appends the total and the largest ratio to
# VEX_BENCH_RATIOS when bench/run gives one.
#
# Goals: the total at most twice LibreOffice's, and no file over five times
# LibreOffice's but where LibreOffice leaves out what the drawing shows
# (below, with what it leaves out; bench/README.md shows the renders' tale).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" 2>/dev/null && pwd) || { echo "plot-size: no build folder ${1:-}" >&2; exit 1; }
# The corpus the build was configured with, unless VEX_CORPUS_DIR names one.
configured=$(sed -n 's/^VEX_CORPUS_DIR:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
corpus=${VEX_CORPUS_DIR:-${configured:-$root/../shared/corpus}}/emf
options=${VEX_SIZE_OPTIONS:-}
rows=${VEX_SIZE_ROWS:-20}
vexplot=$build/bin/vexplot
work=$build/plot-size

# Files where LibreOffice's EPS leaves out what the drawing shows, so that
# its size is no measure (they may be over five times as large).
declare -A drops=(
  [test-178]="paints the NOTMERGEPEN ellipse solid over the colour field it inverts"
)

if ! command -v libreoffice >/dev/null; then
  echo "plot-size: libreoffice is not installed (apt-get install libreoffice-draw-nogui): nothing measured"
  exit 0
fi
if [ ! -x "$vexplot" ]; then
  echo "plot-size: no $vexplot" >&2
  exit 1
fi
shopt -s nullglob
files=("$corpus"/*.emf)
if [ ${#files[@]} -eq 0 ]; then
  echo "plot-size: no metafiles in $corpus" >&2
  exit 1
fi

mkdir -p "$work/libreoffice" "$work/vexplot" "$work/settings/app" "$work/settings/data" "$work/profile"
stale=()
for f in "${files[@]}"; do
  eps=$work/libreoffice/$(basename "$f" .emf).eps
  [ "$eps" -nt "$f" ] || stale+=("$f")
done
if [ ${#stale[@]} -gt 0 ]; then
  # A profile of its own, so that a desktop session's LibreOffice is neither
  # used nor changed.
  libreoffice -env:UserInstallation="file://$work/profile" --headless --convert-to eps \
    --outdir "$work/libreoffice" "${stale[@]}" >"$work/libreoffice.log" 2>&1
fi

rm -f "$work"/vexplot/*.eps
# shellcheck disable=SC2086  # the options are words
VEXPLOT_APP_DIR=$work/settings/app VEXPLOT_DATA_DIR=$work/settings/data \
  "$vexplot" plot -q --force -j 4 -d "$work/vexplot" $options "${files[@]}" 2>"$work/vexplot.log"

table=$(mktemp)
trap 'rm -f "$table"' EXIT
ours=0 theirs=0 missing=0
for f in "${files[@]}"; do
  name=$(basename "$f" .emf)
  a=$work/vexplot/$name.eps b=$work/libreoffice/$name.eps
  if [ ! -s "$a" ] || [ ! -s "$b" ]; then
    echo "plot-size: $name: no EPS from $([ -s "$a" ] && echo LibreOffice || echo vexplot)" >&2
    missing=$((missing + 1))
    continue
  fi
  x=$(stat -c %s "$a") y=$(stat -c %s "$b")
  ours=$((ours + x)) theirs=$((theirs + y))
  printf '%s\t%d\t%d\n' "$name" "$x" "$y" >>"$table"
done

echo "== plot size: vexplot ${options:-(its defaults)} against LibreOffice's EPS export, ${#files[@]} metafiles of $corpus"
printf '%-28s %12s %12s %8s\n' file vexplot LibreOffice ratio
awk -F'\t' '{ printf "%s\t%d\t%d\t%.2f\n", $1, $2, $3, $2 / $3 }' "$table" | sort -t$'\t' -k4,4gr | head -n "$rows" |
  while IFS=$'\t' read -r name x y ratio; do
    printf '%-28s %12d %12d %7sx %s\n' "$name" "$x" "$y" "$ratio" "${drops[$name]:+(LibreOffice ${drops[$name]})}"
  done
total=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
printf '%-28s %12d %12d %7sx\n' total "$ours" "$theirs" "$total"

# The largest ratio, and the files over five times LibreOffice's but where
# LibreOffice leaves out what the drawing shows.
over=0 worst=0 worstName=
while IFS=$'\t' read -r name x y; do
  ratio=$(awk -v a="$x" -v b="$y" 'BEGIN { printf "%.2f", a / b }')
  if awk -v r="$ratio" -v w="$worst" 'BEGIN { exit !(r > w) }'; then worst=$ratio worstName=$name; fi
  if awk -v r="$ratio" 'BEGIN { exit !(r > 5) }' && [ -z "${drops[$name]:-}" ]; then over=$((over + 1)); fi
done <"$table"
echo "largest ratio: ${worst}x ($worstName); files over 5x where LibreOffice shows the drawing: $over; missing: $missing"
if [ -n "${VEX_BENCH_RATIOS:-}" ]; then
  verdict=met
  awk -v r="$total" 'BEGIN { exit !(r > 2) }' && verdict=MISSED
  printf 'plot size: total EPS / LibreOffice EPS, shared corpus\t%sx\t<= 2x\t%s\n' "$total" "$verdict" >>"$VEX_BENCH_RATIOS"
  verdict=met
  [ "$over" -eq 0 ] || verdict=MISSED
  printf 'plot size: files over 5x LibreOffice EPS where it shows the drawing\t%d\t0\t%s\n' "$over" "$verdict" >>"$VEX_BENCH_RATIOS"
fi
[ "$missing" -eq 0 ]
