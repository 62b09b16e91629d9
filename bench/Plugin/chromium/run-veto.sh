#!/usr/bin/env bash
# The browser plug-in's veto of sub-resources: a page that loads 200 images
# from Varnel's own server in rounds of fresh URLs, shown once in Varnel with
# the plug-in (every request asked of the host through the web-process
# extension) and once in WebKitGTK's MiniBrowser (no veto), both from the
# same server. Prints the median round of each and the difference per
# request (goal: at most 0.5 ms). Runs under its own X server when DISPLAY
# is not set.
#
#   bench/Plugin/chromium/run-veto.sh [BUILD_DIR]
#   ROUNDS=9 bench/Plugin/chromium/run-veto.sh build
set -uo pipefail
cd "$(dirname "$0")/../../.."
root=$(pwd)
builddir=${1:-build}
[[ "$builddir" = /* ]] || builddir="$root/$builddir"
rounds=${ROUNDS:-7}
minibrowser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
for tool in "$builddir/bin/Varnel" "$builddir/bin/chromium_plugin.so" /usr/bin/xdotool; do
  [ -x "$tool" ] || [ -f "$tool" ] || { echo "run-veto: $tool not found" >&2; exit 1; }
done
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp -r tests/catalogs/shell "$work/catalog"
# No navigation hook script: the host's veto answers at once.
rm -f "$work/catalog/scripts/ONBEFORE_NAVIGATE.b"
settings='setbool("INTERNETSERVERINCDMODE", "CATALOG", true);\nsetstring("TITLE", "CATALOG", "$HTML_TITLE$");\nsetstring("BROWSER", "CATALOG.UI", "chromium");\nsetstring("BROWSER_PATH", "CATALOG.UI", "'"$builddir"'/bin");'
sed -i "s|// @SETTINGS@|$settings|" "$work/catalog/scripts/INIT_CATALOG.b"
# A 1x1 PNG.
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9cc\xf8\x0f\0\x01\x01\x01\0\x18\xdd\x8d\xb4\0\0\0\0IEND\xaeB`\x82' \
  > "$work/catalog/html/r.png"
cat > "$work/catalog/html/index.html" <<HTML
<!DOCTYPE html><html><head><meta charset="utf-8"><title>bench</title></head><body>
<script>
var times = [], count = 200, rounds = $rounds;
function round(k) {
  var left = count, start = performance.now(), stamp = Date.now();
  for (var i = 0; i < count; ++i) {
    var image = new Image();
    image.onload = image.onerror = function () {
      if (--left) return;
      times.push(performance.now() - start);
      if (times.length < rounds) { round(k + 1); return; }
      times.sort(function (a, b) { return a - b; });
      document.title = "LOADTIME " + times[rounds >> 1].toFixed(2);
    };
    image.src = "r.png?k=" + k + "&i=" + i + "&t=" + stamp;
  }
}
window.onload = function () { round(0); };
</script></body></html>
HTML

mkdir -p "$work/home/runtime" && chmod 700 "$work/home/runtime"
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
       XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/home/runtime" TMPDIR="$work" \
       GDK_BACKEND=x11 WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

# The median round from a window's title, waiting up to 120 s.
load_time() {
  local id="" title=""
  for _ in $(seq 1200); do
    id=$(xdotool search --name "LOADTIME" 2>/dev/null | head -1)
    [ -n "$id" ] && title=$(xdotool getwindowname "$id") && break
    sleep 0.1
  done
  sed -n 's/.*LOADTIME \([0-9.]*\).*/\1/p' <<<"$title"
}

"$builddir/bin/Varnel" --catalog="$work/catalog" >"$work/varnel.out" 2>&1 &
pids="$pids $!"
plugin=$(load_time)
port=$(sed -n 's|.*serving http://localhost:\([0-9]*\)/.*|\1|p' "$work/varnel.out" | head -1)
if [ -z "$plugin" ] || [ -z "$port" ]; then
  echo "run-veto: the plug-in's page did not finish" >&2
  exit 1
fi
# The plug-in's window goes before MiniBrowser's title is looked for.
for id in $(xdotool search --name "LOADTIME"); do xdotool set_window --name "done" "$id"; done

mini=""
if [ -x "$minibrowser" ]; then
  "$minibrowser" "http://localhost:$port/" >"$work/mini.out" 2>&1 &
  pids="$pids $!"
  mini=$(load_time)
fi

printf 'median of %d rounds of 200 images (ms)\n' "$rounds"
printf '  %-28s %10s\n' "Varnel + chromium_plugin" "$plugin"
if [ -n "$mini" ]; then
  printf '  %-28s %10s\n' "MiniBrowser (no veto)" "$mini"
  awk -v a="$plugin" -v b="$mini" \
    'BEGIN { d = (a - b) / 200; printf "  veto per request: %.3f ms (goal <= 0.5 ms): %s\n", d, d <= 0.5 ? "met" : "NOT met" }'
else
  echo "  MiniBrowser not found: no comparison"
fi
