#!/usr/bin/env bash
# Measures dalvoren against the floor program (floor.cpp), both run in the
# same session and taking turns, and gives each figure as the median of RUNS
# runs and as a ratio to the floor's median.
#   bench/run.sh [MODE] [RUNS]     MODE: warm (default), redate, cold, dense, all
#     warm    `dalvoren TREE /S /D` over the ZIP, ARJ, LZH, 7z, RAR 5, CAB and ARC trees, warm
#             cache; the 7z tree (the ZIP tree's members) also as a ratio to
#             the ZIP tree
#     redate  `dalvoren TREE /S` where every archive needs a new date, against
#             `dalvoren_floor --redate`; every date is reset before each run
#     cold    `dalvoren TREE /S /D` over 5,000 and 50,000 ZIPs in 50 folders
#             and 5,000 ZIPs in 1,000 folders, with the page cache dropped
#             before every run (root only; skipped otherwise), with
#             read-ahead and without (DALVOREN_READAHEAD=0)
#     dense   20 ZIPs of 50,000 members each: nanoseconds per member
#     journal `dalvoren TREE /S` where every archive needs a new date, with
#             --journal=FILE against without, taking turns
#     peer    against Info-ZIP's `unzip -T` (when installed), which re-dates
#             ZIPs in place from the central directory: both re-date the ZIP
#             tree and 20 ZIPs of 2,000 stored members of 15 KB (every date
#             reset before each run), warm and (root only) cold, with the
#             bytes each reads (strace) and one thread (DALVOREN_THREADS=1)
# Peak memory is the largest resident set /usr/bin/time reports for a run of
# the program. Trees are made once in build-bench/trees (make_trees.py).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${DALVOREN_BENCH_BUILD:-$root/build-bench}"
trees="${DALVOREN_BENCH_TREES:-$out/trees}"
mode="${1:-warm}"
runs="${2:-7}"
case "$mode" in warm|redate|cold|dense|journal|peer|all) ;; *) echo "unknown mode: $mode" >&2; exit 2 ;; esac

cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DDALVOREN_TESTS=OFF >/dev/null
cmake --build "$out" -j"${DALVOREN_BENCH_JOBS:-4}" --target dalvoren dalvoren_floor >/dev/null
if [ ! -f "$trees/.complete" ]; then
  rm -rf "$trees"
  python3 "$root/bench/make_trees.py" "$trees" --count "${DALVOREN_BENCH_COUNT:-5000}"
  touch "$trees/.complete" "$trees/.completerar5" "$trees/.completecab" "$trees/.completearc"
fi
if [ ! -f "$trees/.completerar5" ]; then  # trees made before the RAR 5 tree came
  rm -rf "$trees/rar5"
  python3 "$root/bench/make_trees.py" "$trees" --formats rar5 --count "${DALVOREN_BENCH_COUNT:-5000}"
  touch "$trees/.completerar5"
fi
if [ ! -f "$trees/.complete7z" ]; then
  rm -rf "$trees/7z"
  python3 "$root/bench/make_trees.py" "$trees" --formats 7z --count "${DALVOREN_BENCH_COUNT:-5000}"
  touch "$trees/.complete7z"
fi
if [ ! -f "$trees/.completecab" ]; then  # trees made before the CAB tree came
  rm -rf "$trees/cab"
  python3 "$root/bench/make_trees.py" "$trees" --formats cab --count "${DALVOREN_BENCH_COUNT:-5000}"
  touch "$trees/.completecab"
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

if [[ "$mode" == peer || "$mode" == all ]] && [ ! -f "$trees/.completewide" ]; then
  rm -rf "$trees/wide"
  python3 - "$trees/wide" <<'PY'
import os, random, sys, zipfile
random.seed(24)
os.makedirs(sys.argv[1])
for k in range(20):
    with zipfile.ZipFile(os.path.join(sys.argv[1], "W%02d.ZIP" % k), "w", zipfile.ZIP_STORED) as z:
        for i in range(2000):
            info = zipfile.ZipInfo("dir/member%05d.bin" % i, (2001, 1, 1 + i % 28, 0, 0, 0))
            z.writestr(info, random.randbytes(15000))
PY
  touch "$trees/.completewide"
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

# The report's tag of a tree's format.
tag_of() { case "$1" in rar5) echo RAR ;; *) echo "${1^^}" ;; esac; }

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

# Two commands taking turns, every date reset before each run; prints the
# medians and the ratio of the second to the first.
#   versus LABEL TREE -- FIRST... -- SECOND...
versus() {
  local label="$1" tree="$2"; shift 3
  local a=() b=()
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift; b=("$@")
  local ta=() tb=()
  for _ in $(seq "$runs"); do
    reset_dates "$tree"; ta+=("$(seconds "${a[@]}")")
    reset_dates "$tree"; tb+=("$(seconds "${b[@]}")")
  done
  reset_dates "$tree"
  local ma mb
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  printf '%-34s %9s %9s %6s\n' "$label" "$ma" "$mb" "$(ratio "$mb" "$ma")"
}
# Bytes a command reads (read, pread, preadv2 of every thread), dates reset first.
bytes_read() {
  local tree="$1"; shift
  reset_dates "$tree"
  strace -f -qq -e trace=read,pread64,preadv,preadv2 -o "$home/strace" "$@" </dev/null >/dev/null 2>&1 || true
  reset_dates "$tree"
  awk -F'= ' '/= [0-9]+$/ {s += $NF} END {printf "%d", s}' "$home/strace"
}
unzip_tree() {  # unzip -T over every folder's ZIPs, one process per folder
  local d
  for d in "$1"/*/; do unzip -qq -T "$d*.zip" >/dev/null 2>&1 || true; done
  for d in "$1"/*.ZIP; do [ -e "$d" ] && { unzip -qq -T "$1/*.ZIP" >/dev/null 2>&1 || true; }; break; done
}
export -f unzip_tree

echo "# $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), medians of $runs runs, floor and program taking turns"
if [[ "$mode" == warm || "$mode" == all ]]; then
  echo "## warm cache: dalvoren TREE /S /D"
  printf '%-22s %7s %9s %9s %6s %9s\n' tree files floor_s prog_s ratio peak_kib
  lines=()
  for fmt in zip arj lzh 7z rar5 cab arc; do
    tree="$trees/$fmt"
    files=$(check_reports "$tree" "$(tag_of "$fmt")")
    lines+=("$(compare "$fmt" "$tree" "$files" "$tree" -- "$(program_form "$tree")" /S /D)")
    echo "${lines[-1]}"
  done
  # The same members in both trees: what reading a 7z header costs beyond a ZIP's.
  echo "7z / zip: $(ratio "$(echo "${lines[3]}" | awk '{print $4}')" "$(echo "${lines[0]}" | awk '{print $4}')")"
fi
if [[ "$mode" == redate || "$mode" == all ]]; then
  echo "## warm cache, every archive re-dated: dalvoren TREE /S against dalvoren_floor --redate"
  printf '%-22s %7s %9s %9s %6s %9s\n' tree files floor_s prog_s ratio peak_kib
  for fmt in zip arj lzh 7z rar5 cab arc; do
    tree="$trees/$fmt"
    files=$(check_reports "$tree" "$(tag_of "$fmt")")
    RESET=1 compare "$fmt redate" "$tree" "$files" --redate "$tree" -- "$(program_form "$tree")" /S
  done
fi
if [[ "$mode" == journal || "$mode" == all ]]; then
  echo "## warm cache, every archive re-dated: dalvoren TREE /S with --journal against without"
  printf '%-22s %7s %9s %9s %6s\n' tree files plain_s journal_s ratio
  for fmt in zip arj lzh; do
    tree="$trees/$fmt"
    files=$(check_reports "$tree" "${fmt^^}")
    p=() j=()
    for _ in $(seq "$runs"); do
      reset_dates "$tree"
      p+=("$(seconds "$home/dalvoren" "$(program_form "$tree")" /S)")
      reset_dates "$tree"
      rm -f "$home/run.jsonl"
      j+=("$(seconds "$home/dalvoren" "$(program_form "$tree")" /S --journal="$home/run.jsonl")")
    done
    [ "$(grep -c '"changed":true' "$home/run.jsonl")" -eq "$files" ] || { echo "$tree: not every change journalled" >&2; exit 1; }
    reset_dates "$tree"
    pm=$(printf '%s\n' "${p[@]}" | median)
    jm=$(printf '%s\n' "${j[@]}" | median)
    printf '%-22s %7d %9s %9s %6s\n' "$fmt journal" "$files" "$pm" "$jm" "$(ratio "$jm" "$pm")"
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
if [[ "$mode" == peer || "$mode" == all ]]; then
  if ! command -v unzip >/dev/null; then
    echo "## against unzip -T: skipped, unzip is not installed"
  else
    for temp in warm cold; do
      if [ "$temp" = cold ]; then
        [ "$(id -u)" -eq 0 ] || { echo "## cold: skipped, dropping the page cache needs root"; continue; }
        cold=1
      fi
      echo "## against unzip -T, $temp cache, both re-dating every archive: seconds, ratio dalvoren / unzip -T"
      printf '%-34s %9s %9s %6s\n' case unzip_s prog_s ratio
      for t in zip wide; do
        tree="$trees/$t"
        versus "$t: dalvoren /S" "$tree" -- bash -c 'unzip_tree "$0"' "$tree" -- "$home/dalvoren" "$(program_form "$tree")" /S
        versus "$t: dalvoren /S, one thread" "$tree" -- bash -c 'unzip_tree "$0"' "$tree" -- \
          env DALVOREN_THREADS=1 "$home/dalvoren" "$(program_form "$tree")" /S
      done
      cold=0
    done
    echo "## bytes read (strace: read, pread64, preadv2), re-dating"
    printf '%-10s %14s %14s %14s\n' tree tree_bytes unzip_T dalvoren
    for t in zip wide; do
      tree="$trees/$t"
      printf '%-10s %14s %14s %14s\n' "$t" "$(du -sb "$tree" | cut -f1)" \
        "$(bytes_read "$tree" bash -c 'unzip_tree "$0"' "$tree")" \
        "$(bytes_read "$tree" "$home/dalvoren" "$(program_form "$tree")" /S)"
    done
  fi
fi

