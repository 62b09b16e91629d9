#!/usr/bin/env bash
# Runs the scripts of bench/corvel under Varnel (--scriptexec, full-ecma
# mode) and under the peer engines: Duktape (duk), MuJS (mujs) and Node.js
# with and without --jitless. Checks that every engine prints the same
# checksum line and prints a table of the median wall time of RUNS runs
# (default 5), the peak memory of the last run and each peer's time divided
# by Varnel's (above 1: Varnel is faster).
#
#   bench/run-corvel.sh [BUILD_DIR] [SCRIPT ...]
#
# A peer that is not installed is skipped with a note.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
builddir=${1:-build}
shift || true
runs=${RUNS:-5}
dir="$root/bench/corvel"
varnel="$builddir/bin/Varnel"
[[ "$varnel" = /* ]] || varnel="$root/$varnel"

if [ ! -x "$varnel" ]; then
  echo "run-corvel: $varnel not found (build first)" >&2
  exit 1
fi
if [ ! -x /usr/bin/time ]; then
  echo "run-corvel: /usr/bin/time is missing (Debian package time)" >&2
  exit 1
fi

scripts=("$@")
if [ ${#scripts[@]} -eq 0 ]; then
  for f in "$dir"/*.js; do
    name=$(basename "$f" .js)
    [ "$name" = node_print ] || scripts+=("$name")
  done
fi

# Engines: a label and the command line before the script's path.
labels=(varnel)
commands=("$varnel --catalog=$dir --scriptexec=")
add_peer() { # label program command...
  if command -v "$2" >/dev/null 2>&1; then
    labels+=("$1")
    shift 2
    commands+=("$* ")
  else
    echo "run-corvel: $2 is not installed, $1 is skipped" >&2
  fi
}
add_peer duk duk duk
add_peer mujs mujs mujs
add_peer node-jitless node node --jitless --no-expose-wasm -r "$dir/node_print.js"
add_peer node node node -r "$dir/node_print.js"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One run: prints "seconds kilobytes" and leaves the output in $tmp/out.
run_once() { # command script
  local cmd=$1 script=$2 target
  if [[ "$cmd" == *--scriptexec= ]]; then
    target="$cmd$script.js"
  else
    target="$cmd$dir/$script.js"
  fi
  /usr/bin/time -f "%e %M" -o "$tmp/time" $target >"$tmp/out" 2>"$tmp/err"
  local status=$?
  if [ $status -ne 0 ]; then
    echo "run-corvel: '$target' failed with status $status" >&2
    cat "$tmp/err" >&2
  fi
  tail -n 1 "$tmp/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "%-9s" "script"
for l in "${labels[@]}"; do printf " %14s" "$l s (MB)"; done
for l in "${labels[@]:1}"; do printf " %12s" "$l/varnel"; done
printf "\n"

failed=0
for s in "${scripts[@]}"; do
  declare -A time=() mem=()
  reference=""
  for i in "${!labels[@]}"; do
    l=${labels[$i]}
    : >"$tmp/times"
    for ((r = 0; r < runs; r++)); do
      read -r secs kb < <(run_once "${commands[$i]}" "$s")
      echo "$secs" >>"$tmp/times"
    done
    time[$l]=$(median <"$tmp/times")
    mem[$l]=$(awk -v k="$kb" 'BEGIN { printf "%.0f", k / 1024 }')
    line=$(tail -n 1 "$tmp/out")
    if [ -z "$reference" ]; then
      reference=$line
    elif [ "$line" != "$reference" ]; then
      echo "run-corvel: $s: $l printed '$line', varnel '$reference'" >&2
      failed=1
    fi
  done
  printf "%-9s" "$s"
  for l in "${labels[@]}"; do printf " %14s" "${time[$l]} (${mem[$l]})"; done
  for l in "${labels[@]:1}"; do
    printf " %12s" "$(awk -v p="${time[$l]}" -v o="${time[varnel]}" 'BEGIN { if (o > 0) printf "%.2f", p / o; else print "-" }')"
  done
  printf "\n"
  unset time mem
done
exit $failed
