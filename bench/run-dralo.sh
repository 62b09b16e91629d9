#!/usr/bin/env bash
# The Dralo transform against xsltproc: a 2 MB mask of 5,000 elements
# turned into HTML by the transform alone (gui_dralo_bench) and by
# `xsltproc` applying a stylesheet of the same mapping. Prints the median
# wall time of xsltproc over RUNS runs (default 5), the best transform and
# whole page build times, and xsltproc's time divided by the transform's
# (the goal is 1 or more: the transform at least as fast).
#
#   bench/run-dralo.sh [BUILD_DIR]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
builddir=${1:-build}
runs=${RUNS:-5}
bench="$builddir/bench/gui_dralo_bench"
[[ "$bench" = /* ]] || bench="$root/$bench"
if [ ! -x "$bench" ]; then
  echo "run-dralo: $bench not found (build first)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/dralobench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" --write "$work" || { echo "run-dralo: the mask could not be written" >&2; exit 1; }

output=$(RUNS=$runs "$bench" "$work/mask.xml") || exit 1
echo "$output"
ours=$(echo "$output" | awk '/transform alone/ { print $(NF - 1) }')
if command -v xsltproc > /dev/null 2>&1; then
  times=()
  for ((r = 0; r < runs; ++r)); do
    start=$(date +%s%N)
    xsltproc --output "$work/page.html" "$work/map.xsl" "$work/mask.xml" || exit 1
    end=$(date +%s%N)
    times+=("$(( (end - start) / 1000 ))")
  done
  peer=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }')
  printf '  %-34s %8.1f ms\n' "xsltproc (median)" "$peer"
  awk -v a="$peer" -v b="$ours" 'BEGIN { printf "  xsltproc / transform: %.2f (goal: 1 or more)\n", a / b }'
else
  echo "run-dralo: xsltproc is not installed, the peer is skipped" >&2
fi
