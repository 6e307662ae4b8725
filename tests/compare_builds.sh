#!/usr/bin/env bash
# Runs two builds of the program over the archive corpus and tells whether
# they behave the same byte for byte: the console output and ZIP_CLN.CMD of a
# verbose demonstration run (/S /V /LO /D), and of a re-dating run (/S /LO)
# on a fresh copy, together with every file's last-write time afterwards.
#   tests/compare_builds.sh OLD_BINARY NEW_BINARY [CORPUS]
# CORPUS may be any tree (tests/make_mixed_tree.py makes one); the corpus's
# own folders are taken from it when it has them, otherwise all of it.
# OLD_ENV / NEW_ENV: settings for each side's runs ("DALVOREN_THREADS=1");
# REPEAT=N runs the new side N times, each compared with the old (order
# and results must never depend on timing).
# Exit 0: the same; 1: they differ (the differences are shown); 2: usage.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_BINARY NEW_BINARY [CORPUS]" >&2
  exit 2
fi
old="$(realpath "$1")"
new="$(realpath "$2")"
root="$(cd "$(dirname "$0")/.." && pwd)"
corpus="${3:-$root/../shared/corpus}"
[ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Both runs see the tree at the same path, so that every line naming a file
# is comparable; only the archives are copied, with their dates.
tree="$work/tree"
export TZ="CET-1CEST,M3.5.0,M10.5.0/3" LC_ALL=C

program_form() { printf '%s' "$1" | tr '/' '\\'; }

# run_build NAME BINARY: both runs of one build, results in $work/NAME; the
# program lies in the same folder for both builds.
home="$work/home"
run_build() {
  local name="$1" binary="$2" settings="$3" out="$work/$1"
  mkdir -p "$out"
  rm -rf "$home"
  mkdir -p "$home"
  cp "$binary" "$home/dalvoren"
  # An ignore list, so that the list is read and applied too.
  printf 'FILE_ID.DIZ\r\nreadme\r\nTEST1.TXT\r\n' >"$home/DALVOREN.DAT"
  for pass in demo redate; do
    rm -rf "$tree"
    mkdir -p "$tree"
    local found=0
    for dir in zip arj rar lzh sfx other; do
      [ -d "$corpus/$dir" ] && { cp -a "$corpus/$dir" "$tree/"; found=1; }
    done
    ((found)) || cp -a "$corpus/." "$tree/"
    rm -f "$home/ZIP_CLN.CMD"
    local args=(/S /LO)
    [ "$pass" = demo ] && args=(/S /V /LO /D)
    # shellcheck disable=SC2086  # the settings are words
    (cd "$work" && env $settings "$home/dalvoren" "$(program_form "$tree")" "${args[@]}" \
      </dev/null >"$out/$pass.out" 2>"$out/$pass.err") || echo "exit $?" >>"$out/$pass.err"
    cp "$home/ZIP_CLN.CMD" "$out/$pass.cmd" 2>/dev/null || : >"$out/$pass.cmd"
    (cd "$tree" && find . -type f -printf '%p %T@\n' | LC_ALL=C sort) >"$out/$pass.dates"
  done
}

run_build old "$old" "${OLD_ENV:-}"
same=0
for round in $(seq "${REPEAT:-1}"); do
  run_build new "$new" "${NEW_ENV:-}"
  for pass in demo redate; do
    for kind in out err cmd dates; do
      if ! cmp -s "$work/old/$pass.$kind" "$work/new/$pass.$kind"; then
        echo "DIFFERENT (run $round): $pass.$kind"
        diff "$work/old/$pass.$kind" "$work/new/$pass.$kind" | head -20 || true
        same=1
      fi
    done
  done
done
if [ "$same" = 0 ]; then
  echo "same: $(wc -l <"$work/new/demo.out") lines of demo output," \
    "$(wc -l <"$work/new/demo.cmd") lines of ZIP_CLN.CMD, $(wc -l <"$work/new/redate.dates") file dates"
fi
exit "$same"
