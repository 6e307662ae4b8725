#!/usr/bin/env bash
# Measures `dalvoren /S /D` over the ZIP, ARJ and LZH trees against the floor
# program, with a warm cache: the median wall time of RUNS runs each, their
# ratio, and the program's peak memory (maximum resident set).
#   bench/run.sh [RUNS]          (trees in build-bench/trees, made once)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${DALVOREN_BENCH_BUILD:-$root/build-bench}"
trees="${DALVOREN_BENCH_TREES:-$out/trees}"
runs="${1:-7}"

cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DDALVOREN_TESTS=OFF >/dev/null
cmake --build "$out" -j"${DALVOREN_BENCH_JOBS:-4}" --target dalvoren dalvoren_floor >/dev/null
if [ ! -f "$trees/.complete" ]; then
  rm -rf "$trees"
  python3 "$root/bench/make_trees.py" "$trees" --count "${DALVOREN_BENCH_COUNT:-5000}"
  touch "$trees/.complete"
fi

# The program in a folder of its own, so that no DALVOREN.DAT or ZIP_CLN.CMD
# of another run is met.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
cp "$out/dalvoren" "$home/dalvoren"

seconds() {  # wall time of one run of the command, in seconds
  local t0=$EPOCHREALTIME
  "$@" </dev/null >/dev/null 2>&1
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f\n", b - a}'
}
median() { sort -g | awk '{a[NR]=$1} END {printf "%.4f", (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# The program is given the tree in its own path form: a '/' in a host path
# would be read as the start of an option (/D, /A, /S ... count anywhere).
program_form() { printf '%s' "$1" | tr '/' '\\'; }

printf '%-4s %8s %10s %10s %7s %10s\n' tree files floor_s dalvoren_s ratio peak_kib
for fmt in zip arj lzh; do
  tree="$trees/$fmt"
  ptree="$(program_form "$tree")"
  files=$(find "$tree" -type f | wc -l)
  reports=$("$home/dalvoren" "$ptree" /S /D </dev/null | grep -c "^${fmt^^}: ")
  [ "$reports" -eq "$files" ] || { echo "$fmt: $reports reports for $files archives" >&2; exit 1; }
  floor=(); prog=()
  "$out/bench/dalvoren_floor" "$tree" >/dev/null  # warm the cache
  "$home/dalvoren" "$ptree" /S /D </dev/null >/dev/null
  for _ in $(seq "$runs"); do
    floor+=("$(seconds "$out/bench/dalvoren_floor" "$tree")")
    prog+=("$(seconds "$home/dalvoren" "$ptree" /S /D)")
  done
  f=$(printf '%s\n' "${floor[@]}" | median)
  p=$(printf '%s\n' "${prog[@]}" | median)
  rss=$( { /usr/bin/time -f '%M' "$home/dalvoren" "$ptree" /S /D </dev/null >/dev/null; } 2>&1 | tail -n 1)
  printf '%-4s %8d %10s %10s %7.2f %10s\n' "$fmt" "$files" "$f" "$p" "$(awk -v p="$p" -v f="$f" 'BEGIN {print p / f}')" "$rss"
done
