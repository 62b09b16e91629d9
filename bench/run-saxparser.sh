#!/usr/bin/env bash
# SaxXMLParser over a 20 MB XML file: a Corvel script whose parser object has
# an empty startElement member, run by Varnel --scriptexec, against
# `xmllint --stream --noout` reading the same file. Prints the median wall
# time of RUNS runs (default 5) of each and Varnel's time divided by
# xmllint's (the goal is 5 or less).
#
#   bench/run-saxparser.sh [BUILD_DIR]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
builddir=${1:-build}
runs=${RUNS:-5}
varnel="$builddir/bin/Varnel"
[[ "$varnel" = /* ]] || varnel="$root/$varnel"
if [ ! -x "$varnel" ]; then
  echo "run-saxparser: $varnel not found (build first)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/saxbench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Records with attributes, text, an empty element, a comment and CDATA,
# until the file passes 20 MB.
awk 'BEGIN {
  print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
  print "<catalogue name=\"bench\">"
  size = 0
  for (i = 0; size < 20 * 1024 * 1024; ++i) {
    line = sprintf("  <item id=\"%d\" group=\"g%d\" price=\"%d.%02d\"><name>Item number %d &amp; more</name><flag/><!-- c %d --><note><![CDATA[<raw> %d]]></note></item>", i, i % 17, i % 1000, i % 100, i, i, i)
    print line
    size += length(line) + 1
  }
  print "</catalogue>"
}' > "$work/bench.xml"

cat > "$work/sax.cv" <<'SCRIPT'
var p = new SaxXMLParser();
p.startElement = function () {};
if (!p.parseFile("bench.xml"))
  alert "parse failed";
SCRIPT

# Median of the wall times (seconds) of RUNS runs of a command.
median_time() {
  local times=()
  for ((r = 0; r < runs; ++r)); do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null || { echo "run-saxparser: '$*' failed" >&2; return 1; }
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l 2>/dev/null || awk "BEGIN { print $end - $start }")")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

bytes=$(stat -c %s "$work/bench.xml")
elements=$(grep -o '<[a-z]' "$work/bench.xml" | wc -l)
echo "SaxXMLParser over $bytes bytes, $elements elements, median of $runs runs"
ours=$(median_time "$varnel" --catalog="$work" --scriptexec=sax.cv) || exit 1
printf '  %-34s %8.3f s\n' "Varnel SaxXMLParser.parseFile" "$ours"
if command -v xmllint > /dev/null 2>&1; then
  peer=$(median_time xmllint --stream --noout "$work/bench.xml") || exit 1
  printf '  %-34s %8.3f s\n' "xmllint --stream --noout" "$peer"
  awk -v a="$ours" -v b="$peer" 'BEGIN { printf "  Varnel / xmllint: %.2f (goal: 5 or less)\n", a / b }'
else
  echo "run-saxparser: xmllint is not installed (libxml2-utils), the peer is skipped" >&2
fi
