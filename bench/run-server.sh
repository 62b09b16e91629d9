#!/usr/bin/env bash
# The HTTP server under load, beside CivetWeb and lighttpd serving the same
# document root on loopback, driven by wrk (-t4, --latency; fewer threads
# than 4 only where there are fewer connections) at 1, 8, 64 and 256
# connections:
#   - a 1 KiB file with keep-alive and without (Connection: close),
#   - a 256 KiB file with keep-alive,
#   - a 64 KiB HTML page asked for with gzip (Varnel and lighttpd's
#     mod_deflate compress each reply; CivetWeb cannot and sends it as it
#     is: a note under the table names each server that did not compress),
#   - Varnel only: the status report with 1,000 sessions, and a session
#     request on one prepared session whose PROCESS answers the same mask
#     with its ready-made page,
#   - the 1 KiB file at 8 connections while one client asks for a 64 MiB
#     file and never reads it (the stalled reader),
#   - Varnel's VmRSS before, after 10 s and at the end of a LONG-second run
#     at 64 connections of the 1 KiB file and of the session request.
# Prints requests per second, p50 and p99 latency, socket errors, non-2xx
# replies and each peer's throughput divided by Varnel's. A missing peer is
# skipped. Every server is started here on a free loopback port and stopped
# at the end.
#
#   bench/run-server.sh [BUILD_DIR]
#   DURATION=5 LONG=60 CONNS="1 8 64 256" bench/run-server.sh build
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
builddir=${1:-build}
duration=${DURATION:-5}
long=${LONG:-60}
conns_list=${CONNS:-1 8 64 256}
varnel="$builddir/bin/Varnel"
[[ "$varnel" = /* ]] || varnel="$root/$varnel"
# No run is longer than 20 s, besides the long memory runs.
((duration > 20)) && duration=20
if [ ! -x "$varnel" ]; then
  echo "run-server: $varnel not found (build first)" >&2
  exit 1
fi
for tool in wrk curl python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run-server: $tool is missing (./build.sh bench installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/serverbench-XXXXXX")
pids=()
stop_servers() {
  local p
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null
  done
  for p in "${pids[@]}"; do
    wait "$p" 2>/dev/null
  done
  pids=()
}
trap 'stop_servers; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# The catalogue and its document root, shared with the peers.
cp -r "$root/bench/server" "$work/catalog"
docroot="$work/catalog/html"
mkdir -p "$docroot"
python3 - "$docroot" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(56)
def write(name, data):
    with open(os.path.join(root, name), "wb") as f:
        f.write(data)
write("1k.bin", bytes(rnd.getrandbits(8) for _ in range(1024)))
write("256k.bin", bytes(rnd.getrandbits(8) for _ in range(256 * 1024)))
# A page of table rows, about 64 KiB, compressible as real pages are.
rows, size, i = [], 0, 0
while size < 64 * 1024 - 200:
    row = "<tr><td>Article %d</td><td>%s</td><td>%d.%02d</td></tr>\n" % (
        i, rnd.choice(["steel", "brass", "oak", "glass", "nylon"]), rnd.randrange(1000),
        rnd.randrange(100))
    rows.append(row)
    size += len(row)
    i += 1
page = ("<!DOCTYPE html>\n<html><head><title>Articles</title></head><body><table>\n" +
        "".join(rows) + "</table></body></html>\n").encode()
write("page.html", page)
# The download that the stalled reader never reads.
with open(os.path.join(root, "big.bin"), "wb") as f:
    f.truncate(64 * 1024 * 1024)
PY

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until the server on port $1 answers (at most 10 s).
wait_up() {
  local i
  for ((i = 0; i < 100; ++i)); do
    curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$1/1k.bin" && return 0
    sleep 0.1
  done
  return 1
}

declare -A port
# Varnel: server mode, ten file threads; it names the port it took.
(cd "$work/catalog" && exec "$varnel" --catalog="$work/catalog") > "$work/varnel.out" 2>&1 &
varnel_pid=$!
pids+=("$varnel_pid")
for ((i = 0; i < 100; ++i)); do
  port[varnel]=$(sed -n 's|^Varnel: serving http://localhost:\([0-9]*\)/.*|\1|p' "$work/varnel.out")
  [ -n "${port[varnel]}" ] && break
  sleep 0.1
done
if [ -z "${port[varnel]}" ] || ! wait_up "${port[varnel]}"; then
  echo "run-server: Varnel did not start:" >&2
  cat "$work/varnel.out" >&2
  exit 1
fi
servers=(varnel)

if command -v civetweb >/dev/null 2>&1; then
  port[civetweb]=$(free_port)
  civetweb -document_root "$docroot" -listening_ports "127.0.0.1:${port[civetweb]}" \
    -num_threads 10 -enable_keep_alive yes -tcp_nodelay 1 -enable_directory_listing no \
    > "$work/civetweb.out" 2>&1 &
  pids+=($!)
  if wait_up "${port[civetweb]}"; then servers+=(civetweb); else
    echo "run-server: civetweb did not start, skipped" >&2; fi
else
  echo "run-server: civetweb is not installed, skipped" >&2
fi
if [ -x /usr/sbin/lighttpd ] || command -v lighttpd >/dev/null 2>&1; then
  lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)
  port[lighttpd]=$(free_port)
  cat > "$work/lighttpd.conf" <<EOF
server.document-root = "$docroot"
server.bind = "127.0.0.1"
server.port = ${port[lighttpd]}
server.modules = ("mod_deflate")
server.errorlog = "$work/lighttpd.err"
server.max-keep-alive-requests = 1000000
server.max-keep-alive-idle = 30
server.max-connections = 2048
server.max-fds = 4096
mimetype.assign = (".html" => "text/html", ".bin" => "application/octet-stream")
deflate.mimetypes = ("text/html")
deflate.allowed-encodings = ("gzip")
EOF
  "$lighttpd" -D -f "$work/lighttpd.conf" > "$work/lighttpd.out" 2>&1 &
  pids+=($!)
  if wait_up "${port[lighttpd]}"; then servers+=(lighttpd); else
    echo "run-server: lighttpd did not start, skipped" >&2; cat "$work/lighttpd.out" >&2; fi
else
  echo "run-server: lighttpd is not installed, skipped" >&2
fi

# Which servers really compress the page (the others send it as it is).
declare -A gzipped
for s in "${servers[@]}"; do
  if curl -s -o /dev/null -D - -H "Accept-Encoding: gzip" "http://127.0.0.1:${port[$s]}/page.html" |
    grep -qi '^content-encoding: *gzip'; then gzipped[$s]=yes; else gzipped[$s]=no; fi
done

# Latency text of wrk ("812.00us", "1.20ms", "2.01s") in milliseconds.
to_ms() {
  awk -v t="$1" 'BEGIN {
    if (t ~ /us$/) printf "%.2f", substr(t, 1, length(t) - 2) / 1000;
    else if (t ~ /ms$/) printf "%.2f", substr(t, 1, length(t) - 2);
    else if (t ~ /s$/) printf "%.2f", substr(t, 1, length(t) - 1) * 1000;
    else printf "-" }'
}

# One wrk run: server, connections, seconds, path, headers...; sets
# rps, p50, p99, errors, non2xx.
run_wrk() {
  local server=$1 c=$2 seconds=$3 path=$4
  shift 4
  local headers=() h
  for h in "$@"; do headers+=(-H "$h"); done
  local threads=$((c < 4 ? c : 4))
  local out
  out=$(timeout $((seconds + 30)) wrk -t"$threads" -c"$c" -d"${seconds}s" --timeout 5s --latency \
    "${headers[@]}" "http://127.0.0.1:${port[$server]}$path" 2>&1)
  rps=$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' <<<"$out")
  p50=$(to_ms "$(awk '$1 == "50%" { print $2 }' <<<"$out")")
  p99=$(to_ms "$(awk '$1 == "99%" { print $2 }' <<<"$out")")
  errors=$(awk '/Socket errors:/ { gsub(",", ""); print $4 + $6 + $8 + $10 }' <<<"$out")
  non2xx=$(awk '/Non-2xx or 3xx responses:/ { print $5 }' <<<"$out")
  rps=${rps:-0} errors=${errors:-0} non2xx=${non2xx:-0}
}

printf '%-24s %5s %-9s %9s %9s %9s %7s %7s %10s\n' work conns server "req/s" "p50 ms" \
  "p99 ms" errors non-2xx "peer/ours"
row() {
  printf '%-24s %5s %-9s %9s %9s %9s %7s %7s %10s\n' "$1" "$2" "$3" "$rps" "$p50" "$p99" \
    "$errors" "$non2xx" "$4"
}

# One work item on every server at every number of connections.
files_row() {
  local name=$1 path=$2
  shift 2
  local c s ours
  for c in $conns_list; do
    for s in "${servers[@]}"; do
      run_wrk "$s" "$c" "$duration" "$path" "$@"
      local ratio=""
      if [ "$s" = varnel ]; then ours=$rps; else
        ratio=$(awk -v a="$rps" -v b="$ours" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
      fi
      row "$name" "$c" "$s" "$ratio"
    done
  done
}

files_row "1 KiB keep-alive" /1k.bin "Connection: keep-alive"
files_row "1 KiB close" /1k.bin "Connection: close"
files_row "256 KiB keep-alive" /256k.bin "Connection: keep-alive"
files_row "64 KiB page gzip" /page.html "Connection: keep-alive" "Accept-Encoding: gzip"

# The stalled reader: asks for 64 MiB with keep-alive and reads nothing
# while the 1 KiB file is fetched at 8 connections.
for s in "${servers[@]}"; do
  python3 - "${port[$s]}" "$duration" <<'PY' &
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
s.sendall(b"GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n")
time.sleep(int(sys.argv[2]) + 3)
s.close()
PY
  stalled=$!
  sleep 1
  run_wrk "$s" 8 "$duration" /1k.bin "Connection: keep-alive"
  row "1 KiB + stalled reader" 8 "$s" ""
  kill "$stalled" 2>/dev/null
  wait "$stalled" 2>/dev/null
done

# Varnel alone: the status report with 1,000 sessions, then the session
# request on the first session made.
vport=${port[varnel]}
curl -s -o /dev/null --max-time 10 "http://127.0.0.1:$vport/qvia?start=1"
session=$(cat "$work/catalog/sessionid.txt" 2>/dev/null)
if [ -z "$session" ]; then
  echo "run-server: no session was made" >&2
else
  for ((i = 1; i < 1000; ++i)); do
    echo "url = \"http://127.0.0.1:$vport/qvia?start=$i\""
    echo "output = /dev/null"
  done > "$work/sessions.curl"
  curl -s --max-time 120 --config "$work/sessions.curl"
  for c in $conns_list; do
    run_wrk varnel "$c" "$duration" /server_state_info "Connection: keep-alive"
    row "status, 1000 sessions" "$c" varnel ""
  done
  for c in $conns_list; do
    run_wrk varnel "$c" "$duration" "/qvia?sessionid=$session&stateid=1" "Connection: keep-alive"
    row "session request" "$c" varnel ""
  done
fi

# Resident memory over the long runs at 64 connections.
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$varnel_pid/status" 2>/dev/null; }
echo
printf '%-24s %12s %12s %12s %8s\n' "VmRSS (KiB), 64 conns" before "after 10 s" "at end" "growth"
memory_run() {
  local name=$1 path=$2 before after
  before=$(rss)
  run_wrk varnel 64 "$long" "$path" "Connection: keep-alive" > /dev/null &
  local w=$!
  sleep 10
  after=$(rss)
  wait "$w"
  local end
  end=$(rss)
  printf '%-24s %12s %12s %12s %8s\n' "$name" "$before" "$after" "$end" \
    "$(awk -v a="$after" -v b="$end" 'BEGIN { printf "%+.1f%%", (b - a) * 100 / a }')"
}
memory_run "1 KiB file, ${long} s" /1k.bin
[ -n "$session" ] && memory_run "session request, ${long} s" "/qvia?sessionid=$session&stateid=1"

for s in "${servers[@]}"; do
  [ "${gzipped[$s]}" = no ] && echo "note: $s sent the 64 KiB page uncompressed"
done

if ! kill -0 "$varnel_pid" 2>/dev/null; then
  echo "run-server: Varnel ended during the benchmark:" >&2
  tail -20 "$work/varnel.out" >&2
  exit 1
fi
exit 0
