#!/usr/bin/env bash
# Measures dalvoren against the floor program (floor.cpp), both run in the
# same session and taking turns, and gives each figure as the median of RUNS
# runs and as a ratio to the floor's median.
#   bench/run.sh [MODE] [RUNS]     MODE: warm (default), redate, cold, dense, all
#     warm    `dalvoren TREE /S /D` over the ZIP, ARJ, LZH and ARC trees, warm cache
#     redate  `dalvoren TREE /S` where every archive needs a new date, against
#             `dalvoren_floor --redate`; every date is reset before each run
#     cold    `dalvoren TREE /S /D` over 5,000 and 50,000 ZIPs in 50 folders
#             and 5,000 ZIPs in 1,000 folders, with the page cache dropped
#             before every run (root only; skipped otherwise), with
#             read-ahead and without (DALVOREN_READAHEAD=0)
#     dense   20 ZIPs of 50,000 members each: nanoseconds per member
# Peak memory is the largest resident set /usr/bin/time reports for a run of
# the program. Trees are made once in build-bench/trees (make_trees.py).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${DALVOREN_BENCH_BUILD:-$root/build-bench}"
trees="${DALVOREN_BENCH_TREES:-$out/trees}"
mode="${1:-warm}"
runs="${2:-7}"
case "$mode" in warm|redate|cold|dense|all) ;; *) echo "unknown mode: $mode" >&2; exit 2 ;; esac

cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DDALVOREN_TESTS=OFF >/dev/null
cmake --build "$out" -j"${DALVOREN_BENCH_JOBS:-4}" --target dalvoren dalvoren_floor >/dev/null
if [ ! -f "$trees/.complete" ]; then
  rm -rf "$trees"
  python3 "$root/bench/make_trees.py" "$trees" --count "${DALVOREN_BENCH_COUNT:-5000}"
  touch "$trees/.complete"
fi
if [ ! -f "$trees/.completearc" ]; then  # trees made before the ARC tree joined
  rm -rf "$trees/arc"
  python3 "$root/bench/make_trees.py" "$trees" --formats arc --count "${DALVOREN_BENCH_COUNT:-5000}"
  touch "$trees/.completearc"
fi
if [[ "$mode" == cold || "$mode" == all ]] && [ ! -f "$trees/.complete50k" ]; then
  rm -rf "$trees/zip50k"
  python3 "$root/bench/make_trees.py" "$trees" --formats zip --count 50000 --name zip50k
  touch "$trees/.complete50k"
fi
if [[ "$mode" == cold || "$mode" == all ]] && [ ! -f "$trees/.completesmall" ]; then
  rm -rf "$trees/zipsmall"
  python3 "$root/bench/make_trees.py" "$trees" --formats zip --count 5000 --folders 1000 --name zipsmall
  touch "$trees/.completesmall"
fi

# The program in a folder of its own, so that no DALVOREN.DAT or ZIP_CLN.CMD
# of another run is met.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
cp "$out/dalvoren" "$home/dalvoren"
floor="$out/bench/dalvoren_floor"

cold=0
drop_cache() { ((cold)) || return 0; sync; echo 3 >/proc/sys/vm/drop_caches; }
seconds() {  # wall time of one run of the command, in seconds
  drop_cache
  local t0=$EPOCHREALTIME
  "$@" </dev/null >/dev/null 2>&1
  local t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f\n", b - a}'
}
median() { sort -g | awk '{a[NR]=$1} END {printf "%.4f", (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v p="$1" -v f="$2" 'BEGIN {printf "%.2f", p / f}'; }
peak_kib() { /usr/bin/time -f '%M' -o "$home/rss" "$@" </dev/null >/dev/null 2>&1; cat "$home/rss"; }
reset_dates() { "$floor" --set 946684800 "$1" >/dev/null; }  # 1 January 2000: every archive needs a new date

# The program is given the tree in its own path form: a '/' in a host path
# would be read as the start of an option (/D, /A, /S ... count anywhere).
program_form() { printf '%s' "$1" | tr '/' '\\'; }

check_reports() {  # every archive of the tree is reported, or nothing is timed
  local tree="$1" tag="$2" files reports
  files=$(find "$tree" -type f | wc -l)
  reports=$("$home/dalvoren" "$(program_form "$tree")" /S /D </dev/null | grep -c "^$tag: " || true)
  [ "$reports" -eq "$files" ] || { echo "$tree: $reports reports for $files archives" >&2; exit 1; }
  echo "$files"
}

# Floor and program take turns; prints the line of one comparison.
#   compare LABEL TREE FILES FLOOR_ARGS -- PROGRAM_ARGS   (RESET=1 resets dates first)
compare() {
  local label="$1" tree="$2" files="$3"; shift 3
  local fargs=() pargs=()
  while [ "$1" != -- ]; do fargs+=("$1"); shift; done
  shift; pargs=("$@")
  local f=() p=() pr=()
  ((cold)) || { "$floor" "${fargs[@]}" >/dev/null; "$home/dalvoren" "${pargs[@]}" </dev/null >/dev/null; }
  for _ in $(seq "$runs"); do
    [ "${RESET:-0}" = 1 ] && reset_dates "$tree"
    f+=("$(seconds "$floor" "${fargs[@]}")")
    [ "${RESET:-0}" = 1 ] && reset_dates "$tree"
    p+=("$(seconds "$home/dalvoren" "${pargs[@]}")")
    if ((cold)); then pr+=("$(DALVOREN_READAHEAD=0 seconds "$home/dalvoren" "${pargs[@]}")"); fi
  done
  local fm pm
  fm=$(printf '%s\n' "${f[@]}" | median)
  pm=$(printf '%s\n' "${p[@]}" | median)
  [ "${RESET:-0}" = 1 ] && reset_dates "$tree"
  drop_cache  # a cold run's peak holds the read-ahead's threads
  local rss; rss=$(peak_kib "$home/dalvoren" "${pargs[@]}")
  [ "${RESET:-0}" = 1 ] && reset_dates "$tree"  # left as the other modes expect it
  if ((cold)); then
    local prm; prm=$(printf '%s\n' "${pr[@]}" | median)
    printf '%-22s %7d %9s %9s %6s %9s %6s %9s\n' "$label" "$files" "$fm" "$pm" "$(ratio "$pm" "$fm")" \
      "$prm" "$(ratio "$prm" "$fm")" "$rss"
  else
    printf '%-22s %7d %9s %9s %6s %9s\n' "$label" "$files" "$fm" "$pm" "$(ratio "$pm" "$fm")" "$rss"
  fi
}

echo "# $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), medians of $runs runs, floor and program taking turns"
if [[ "$mode" == warm || "$mode" == all ]]; then
  echo "## warm cache: dalvoren TREE /S /D"
  printf '%-22s %7s %9s %9s %6s %9s\n' tree files floor_s prog_s ratio peak_kib
  for fmt in zip arj lzh arc; do
    tree="$trees/$fmt"
    files=$(check_reports "$tree" "${fmt^^}")
    compare "$fmt" "$tree" "$files" "$tree" -- "$(program_form "$tree")" /S /D
  done
fi
if [[ "$mode" == redate || "$mode" == all ]]; then
  echo "## warm cache, every archive re-dated: dalvoren TREE /S against dalvoren_floor --redate"
  printf '%-22s %7s %9s %9s %6s %9s\n' tree files floor_s prog_s ratio peak_kib
  for fmt in zip arj lzh arc; do
    tree="$trees/$fmt"
    files=$(check_reports "$tree" "${fmt^^}")
    RESET=1 compare "$fmt redate" "$tree" "$files" --redate "$tree" -- "$(program_form "$tree")" /S
  done
fi
if [[ "$mode" == dense || "$mode" == all ]]; then
  echo "## dense archives, warm cache: dalvoren TREE /S /D"
  tree="$trees/dense"
  files=$(check_reports "$tree" ZIP)
  members=$((files * 50000))
  printf '%-22s %7s %9s %9s %6s %9s\n' tree files floor_s prog_s ratio peak_kib
  line=$(compare dense "$tree" "$files" "$tree" -- "$(program_form "$tree")" /S /D)
  echo "$line"
  awk -v t="$(echo "$line" | awk '{print $4}')" -v m="$members" \
    'BEGIN {printf "%d members: %.1f ns per member\n", m, t * 1e9 / m}'
fi
if [[ "$mode" == cold || "$mode" == all ]]; then
  echo "## cold cache (page cache dropped before every run): dalvoren TREE /S /D"
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: dropping the page cache needs root"
  else
    cold=1
    printf '%-22s %7s %9s %9s %6s %9s %6s %9s\n' tree files floor_s prog_s ratio no_ra_s ratio peak_kib
    for t in zip zip50k zipsmall; do
      tree="$trees/$t"
      files=$(check_reports "$tree" ZIP)
      compare "$t cold" "$tree" "$files" "$tree" -- "$(program_form "$tree")" /S /D
    done
    cold=0
  fi
fi
