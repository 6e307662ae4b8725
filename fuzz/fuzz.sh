#!/usr/bin/env bash
# Builds and runs the fuzz targets.
#   fuzz/fuzz.sh build            clang build in build-fuzz/
#   fuzz/fuzz.sh run SECONDS      every target for SECONDS, all at once
#   fuzz/fuzz.sh long RUNS [T..]  every target (or those named) for RUNS
#                                 executions, the slower ones over several jobs
# A crash, a failed check, a hang (10 s for one input) or a memory blow-up
# stops that target with a non-zero status and leaves the input in
# build-fuzz/artifacts/; the script then fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${DALVOREN_FUZZ_BUILD:-$root/build-fuzz}"
corpus="$root/../shared/corpus"
targets=()
for t in scan_zip scan_arj scan_rar scan_rar5 scan_lzh detect_sfx process_archive; do
  [ "${1:-}" = build ] || [ -x "$out/fuzz/fuzz_$t" ] && targets+=("$t")
done

common_flags=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=32768
  "-dict=$root/fuzz/formats.dict" -print_final_stats=1)

build() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DDALVOREN_FUZZ=ON -DDALVOREN_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$out" -j"${DALVOREN_FUZZ_JOBS:-6}"
}

# Where each target's seeds come from: the test fixtures, the samples, and
# the corpus folders of the formats it reads (read in place through links;
# the GPL-licensed sample set is left out).
seed_dirs() {
  case "$1" in
    scan_zip) echo zip sfx ;;
    scan_arj) echo arj sfx ;;
    scan_rar) echo rar sfx ;;
    scan_rar5) echo other ;;
    scan_lzh) echo lzh sfx ;;
    *) echo zip arj rar lzh sfx other ;;
  esac
}

make_seeds() {
  local t="$1" dir="$out/seeds/$1"
  rm -rf "$dir" && mkdir -p "$dir"
  local n=0 f
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    ln -s "$f" "$dir/$n-$(basename "$f")"
  done < <(
    for d in "$root/tests/fixtures" "$root/examples"; do
      [ -d "$d" ] && find "$d" -type f ! -name '*.md' -print0
    done
    if [ -d "$corpus" ]; then
      for d in $(seed_dirs "$t"); do
        [ -d "$corpus/$d" ] && find "$corpus/$d" -type f ! -path '*/patool/*' \
          ! -name 'README*' ! -name '*.txt' -print0
      done
    fi
    true
  )
  mkdir -p "$out/work/$t" "$out/artifacts"
}

run_one() {
  local t="$1"; shift
  make_seeds "$t"
  "$out/fuzz/fuzz_$t" "${common_flags[@]}" "-artifact_prefix=$out/artifacts/$t-" "$@" \
    "$out/work/$t" "$out/seeds/$t"
}

case "${1:-}" in
  build) build ;;
  run)
    seconds="${2:-45}"
    mkdir -p "$out/logs"
    pids=()
    for t in "${targets[@]}"; do
      run_one "$t" "-max_total_time=$seconds" >"$out/logs/$t.log" 2>&1 &
      pids+=($!)
    done
    failed=0
    for i in "${!targets[@]}"; do
      if wait "${pids[$i]}"; then
        echo "fuzz ${targets[$i]}: $(grep -E '^stat::number_of_executed_units' "$out/logs/${targets[$i]}.log" | awk '{print $2}') runs, no finding"
      else
        failed=1
        echo "fuzz ${targets[$i]}: FAILED, see below"
        tail -n 60 "$out/logs/${targets[$i]}.log"
      fi
    done
    exit "$failed"
    ;;
  long)
    # Each target as parallel jobs sharing its corpus, RUNS executions in all;
    # the slow ones (a byte-wise search, a file per input) get more jobs.
    # Every job's figures end its log in build-fuzz/logs/<target>/.
    runs="${2:-11000000}"
    shift $(($# > 1 ? 2 : 1))
    [ $# -gt 0 ] && targets=("$@")
    pids=()
    for t in "${targets[@]}"; do
      case "$t" in scan_arj | process_archive) jobs=3 ;; detect_sfx) jobs=2 ;; *) jobs=1 ;; esac
      rm -rf "$out/logs/$t" && mkdir -p "$out/logs/$t"
      (cd "$out/logs/$t" && run_one "$t" "-jobs=$jobs" "-workers=$jobs" \
        "-runs=$(((runs + jobs - 1) / jobs))") >"$out/logs/$t/driver.log" 2>&1 &
      pids+=($!)
    done
    failed=0
    for i in "${!targets[@]}"; do wait "${pids[$i]}" || failed=1; done
    for t in "${targets[@]}"; do
      echo "$t: $(cat "$out/logs/$t"/fuzz-*.log | awk '/^stat::number_of_executed_units/ {n += $2} /^stat::peak_rss_mb/ {if ($2 > r) r = $2} END {print n " runs, peak " r " MB"}')"
    done
    exit "$failed"
    ;;
  *) sed -n '2,9p' "$0"; exit 2 ;;
esac
