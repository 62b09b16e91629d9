#!/usr/bin/env bash
# Prints the two counts of the interpreter's structure, each a difference of
# two runs of the scripts in bench/corvel-counts so that start-up cancels:
#   instructions per script call: callgrind Ir of calls.js minus calls0.js
#     (the same loop and operators without the calls), divided by the calls;
#   bytes per four-member object: massif peak heap (with the allocator's
#     overhead) of objs.js minus objs0.js, divided by the objects.
#
#   bench/count-corvel.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
builddir=${1:-build}
varnel="$builddir/bin/Varnel"
[[ "$varnel" = /* ]] || varnel="$root/$varnel"
dir="$root/bench/corvel-counts"
calls=20200
objects=100000
if [ ! -x "$varnel" ]; then
  echo "count-corvel: $varnel not found (build first)" >&2
  exit 1
fi
command -v valgrind >/dev/null || { echo "count-corvel: valgrind is missing" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

run() { # tool script out
  valgrind --tool="$1" "--$1-out-file=$tmp/$3" "$varnel" --catalog="$dir" \
    --scriptexec="$2" >/dev/null 2>&1
}
ir() { # callgrind file: total instructions
  sed -n 's/^summary: //p' "$tmp/$1"
}
peak() { # massif file: largest heap plus allocator overhead of a snapshot
  awk -F= '/^mem_heap_B/ {h = $2} /^mem_heap_extra_B/ {if (h + $2 > m) m = h + $2} END {print m}' \
    "$tmp/$1"
}

run callgrind calls.js calls.cg
run callgrind calls0.js calls0.cg
run massif objs.js objs.ms
run massif objs0.js objs0.ms
a=$(ir calls.cg) b=$(ir calls0.cg) c=$(peak objs.ms) d=$(peak objs0.ms)
echo "instructions per call: ($a - $b) / $calls = $(((a - b) / calls))"
echo "bytes per object:      ($c - $d) / $objects = $(((c - d) / objects))"
