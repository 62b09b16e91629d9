#!/usr/bin/env bash
# The file classes against python3 and against themselves: a readLine loop
# over a 100 MB text file (goal: within 5x of python3's line loop), a
# readFile of it (within 2x of python3's whole read), and 2,000,000
# BigString adds against 1,000,000 (within 2.2x: appends cost constant
# time). Prints the median wall time of RUNS runs (default 3) and the ratios.
#
#   bench/run-files.sh [BUILD_DIR]
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
builddir=${1:-build}
runs=${RUNS:-3}
varnel="$builddir/bin/Varnel"
[[ "$varnel" = /* ]] || varnel="$root/$varnel"
if [ ! -x "$varnel" ]; then
  echo "run-files: $varnel not found (build first)" >&2
  exit 1
fi
if ! command -v python3 >/dev/null 2>&1; then
  echo "run-files: python3 is missing" >&2
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# 100 MB of lines of 99 characters and a line feed.
python3 -c "
import sys
line = (b'0123456789' * 10)[:99] + b'\n'
with open('$tmp/data.txt', 'wb') as f:
    f.write(line * 1000000)
"
cat > "$tmp/lines.cv" <<'CV'
var f = new FileStream("data.txt", "rb");
var n = 0, bytes = 0;
while (!f.eof()) {
    var s = f.readLine();
    n++;
    bytes += s.length;
}
f.close();
alert n + " " + bytes;
CV
cat > "$tmp/whole.cv" <<'CV'
alert FileStream.readFile("data.txt").length;
CV
for count in 1000000 2000000; do
  cat > "$tmp/adds$count.cv" <<CV
var b = new BigString();
for (var i = 0; i < $count; i++)
    b.add("abcdefgh");
alert b.get().length;
CV
done
cat > "$tmp/lines.py" <<'PY'
n = 0
size = 0
with open("data.txt", "rb") as f:
    for line in f:
        n += 1
        size += len(line.rstrip(b"\n"))
print(n, size)
PY
cat > "$tmp/whole.py" <<'PY'
with open("data.txt", "rb") as f:
    print(len(f.read()))
PY

# The median of RUNS wall times (seconds) of a command run in $tmp.
median() {
  local times=()
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s.%N)
    (cd "$tmp" && "$@" >/dev/null)
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

vl=$(median "$varnel" --catalog="$tmp" --scriptexec=lines.cv)
pl=$(median python3 lines.py)
vw=$(median "$varnel" --catalog="$tmp" --scriptexec=whole.cv)
pw=$(median python3 whole.py)
a1=$(median "$varnel" --catalog="$tmp" --scriptexec=adds1000000.cv)
a2=$(median "$varnel" --catalog="$tmp" --scriptexec=adds2000000.cv)
printf '%-34s %10s %10s %8s %8s\n' "file classes" "Varnel s" "other s" "ratio" "goal"
printf '%-34s %10.3f %10.3f %8s %8s\n' "readLine, 100 MB (python3 loop)" "$vl" "$pl" "$(ratio "$vl" "$pl")" "<= 5"
printf '%-34s %10.3f %10.3f %8s %8s\n' "readFile, 100 MB (python3 read)" "$vw" "$pw" "$(ratio "$vw" "$pw")" "<= 2"
printf '%-34s %10.3f %10.3f %8s %8s\n' "BigString 2M adds (1M adds)" "$a2" "$a1" "$(ratio "$a2" "$a1")" "<= 2.2"
