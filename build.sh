#!/usr/bin/env bash
# Set-up, build and run of Varnel on Debian 12.
#   ./build.sh run [CATALOG_DIR]   build and start Varnel on a catalogue
#   ./build.sh test [--asan]       build and run every test
#   ./build.sh bench               build and run the benchmarks
#   ./build.sh build [--asan]      only build
#   ./build.sh fuzz [SECONDS]      build the fuzz targets (build-fuzz/), run each
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

cmd=${1:-test}
shift || true
asan=0
args=()
for a in "$@"; do
  case "$a" in
    --asan) asan=1 ;;
    *) args+=("$a") ;;
  esac
done

install_packages() {
  local list=${1:-scripts/debian-packages.txt} want missing=()
  want=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$list")
  for p in $want; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Locales the tests use (number formats under a German locale). Generated
# only when missing; needs root, like the package install.
install_locales() {
  local want=(de_DE.UTF-8) missing=() l
  command -v locale-gen >/dev/null 2>&1 || return 0
  for l in "${want[@]}"; do
    locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || missing+=("$l")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  for l in "${missing[@]}"; do
    if grep -q "^# *$l UTF-8" /etc/locale.gen; then
      $sudo sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    fi
  done
  echo "Generating locales: ${missing[*]}"
  $sudo locale-gen >/dev/null
}

build() {
  local dir=build flags=() target=()
  if [ "$asan" = 1 ]; then
    dir=build-asan
    flags+=(-DVARNEL_SANITIZE=ON)
  fi
  if [ "$cmd" = fuzz ]; then
    # libFuzzer needs clang; the fuzz programs and the tools that write their
    # binary seeds are all that is built.
    dir=build-fuzz
    flags+=(-DVARNEL_FUZZ=ON -DVARNEL_BENCH=OFF -DCMAKE_C_COMPILER=clang-15
            -DCMAKE_CXX_COMPILER=clang++-15)
    target=(--target fuzz dtx_write legacy_scramble crypt_cli)
  fi
  # ccache, when installed, shares compiled objects between work trees.
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    flags+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  # -l keeps ninja from starting jobs past the machine's load, so several
  # builds side by side do not run the machine out of memory.
  cmake --build "$dir" "${target[@]}" --parallel "$(nproc)" -- -l "$(nproc)"
  builddir="$root/$dir"
}

install_packages
install_locales
case "$cmd" in
  build)
    build ;;
  test)
    build
    # Dynamic TLS blocks are not tracked: with this glibc the leak checker's
    # record of a plug-in's dynamic TLS can hold a bogus range, and reading it
    # at exit kills the checker (and so the run) although nothing leaked.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ctest --test-dir "$builddir" --output-on-failure --parallel "$(nproc)" --timeout 600 ;;
  bench)
    # The peers the benchmarks compare with; not needed by the tests.
    install_packages scripts/bench-packages.txt
    build
    for b in "$builddir"/bench/*; do
      [ -x "$b" ] && [ -f "$b" ] && "$b"
    done
    for s in bench/*.sh; do
      [ -f "$s" ] && bash "$s" "$builddir"
    done ;;
  fuzz)
    install_packages scripts/fuzz-packages.txt
    build
    # New corpus entries and findings stay in build-fuzz/.
    exec fuzz/run.sh "$builddir" "${args[0]:-600}" ;;
  run)
    build
    catalog=${args[0]:-examples/demo}
    # Varnel prints the URL it serves and runs until Ctrl-C.
    exec "$builddir/bin/Varnel" --catalog="$catalog" ;;
  *)
    echo "usage: ./build.sh run [CATALOG_DIR] | test [--asan] | bench | build [--asan] | fuzz [SECONDS]" >&2
    exit 2 ;;
esac
