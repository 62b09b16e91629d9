#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, JOBS at a time.
#   fuzz/run.sh BUILD_DIR [SECONDS] [TARGET ...]
# New corpus entries go to BUILD_DIR/corpus/<target>/ (the seeds in
# fuzz/corpus/<target>/ are only read); findings (crash-*, leak-*,
# timeout-*, oom-*) go to BUILD_DIR/findings/. The exit status is 1 when a
# target found something or did not run.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath "${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS] [TARGET ...]}")
seconds=${2:-600}
shift 2 2>/dev/null || shift $#
jobs=${FUZZ_JOBS:-6}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/*; do
    [ -x "$t" ] && [ -f "$t" ] && targets+=("$(basename "$t")")
  done
fi
mkdir -p "$build/findings" "$build/logs"

# Seeds in binary forms, made by the project's own writers: gzip and
# container forms of the storage-XML seeds, text databases and legacy files.
make_seeds() {
  local c=$build/corpus tools=$build/bin
  mkdir -p "$c/storage_xml" "$c/container" "$c/text_db"
  for f in fuzz/corpus/storage_xml/*.xml; do
    local name=$(basename "$f" .xml)
    { printf '1'; tail -c +2 "$f" | gzip -c; } > "$c/storage_xml/gz-$name"
    if [ -x "$build/tests/crypt_cli" ]; then
      tail -c +2 "$f" > "$c/plain.tmp"
      for v in 1 2; do
        "$build/tests/crypt_cli" encrypt-file $v "$c/plain.tmp" "$c/enc.tmp" >/dev/null 2>&1 &&
          { printf '2'; cat "$c/enc.tmp"; } > "$c/storage_xml/v$v-$name" &&
          { printf '\0'; cat "$c/enc.tmp"; } > "$c/container/v$v-$name"
      done
    fi
  done
  if [ -x "$tools/dtx_write" ]; then
    printf '%s\n' "string alpha" "table Products" "columns ID;NAME;PRICE" "row 1;Chair;120" \
      "row 2;Table;300,50" "table Empty" "columns A" > "$c/desc.tmp"
    "$tools/dtx_write" "$c/desc.tmp" "$c/text_db/products.dtx" >/dev/null 2>&1
    "$tools/dtx_write" --wide "$c/desc.tmp" "$c/text_db/products-wide.dtx" >/dev/null 2>&1
    [ -x "$tools/legacy_scramble" ] &&
      "$tools/legacy_scramble" "$c/text_db/products.dtx" "$c/text_db/products-scrambled.dtx" \
        >/dev/null 2>&1 &&
      { printf '\1'; cat "$c/text_db/products-scrambled.dtx"; } > "$c/container/legacy-products"
  fi
  rm -f "$c"/*.tmp
}

dict_for() {
  case "$1" in
    xml_* | storage_xml) echo "-dict=$root/fuzz/dict/xml.dict" ;;
    corvel_*) echo "-dict=$root/fuzz/dict/corvel.dict" ;;
    http_* | request_body | request_params) echo "-dict=$root/fuzz/dict/http.dict" ;;
  esac
}

run_one() {
  local t=$1 work=$build/corpus/$1 scratch=$build/scratch/$1
  mkdir -p "$work" "$scratch"
  # Each target runs in a scratch folder of its own: scripts and readers
  # may write files into the current folder.
  (cd "$scratch" && exec "$build/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" $(dict_for "$t") \
    "$work" "$root/fuzz/corpus/$t") > "$build/logs/$t.log" 2>&1
  local rc=$?
  local runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$')
  if [ $rc -eq 0 ]; then
    echo "fuzz $t: ${seconds}s, ${runs:-?} runs, no finding"
  else
    echo "fuzz $t: FAILED (status $rc), see $build/logs/$t.log"
    grep -m3 -E 'ERROR: |SUMMARY: |runtime error' "$build/logs/$t.log" | sed 's/^/  /'
  fi
  echo $rc > "$build/logs/$t.status"
}

make_seeds
for t in "${targets[@]}"; do
  rm -f "$build/logs/$t.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n
  done
  run_one "$t" &
done
wait
failed=0
for t in "${targets[@]}"; do
  [ "$(cat "$build/logs/$t.status" 2>/dev/null)" = 0 ] || failed=1
done
exit $failed
