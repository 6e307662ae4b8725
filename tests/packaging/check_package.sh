#!/usr/bin/env bash
# Makes the Debian package from a built tree, has lintian judge it, unpacks
# it into a scratch root with dpkg -x and runs what it installed: the
# program's --version and every manual page through man. Exit code 77 (the
# test is skipped) when a tool for this is not installed.
#   check_package.sh BUILD_DIR VERSION-RELEASE
set -euo pipefail
build=$1
full_version=$2
version=${full_version%-*}

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps lintian man file; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack"
fi
deb=$work/out/dalvoren_${full_version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$work/out")"

# Every error and warning fails; the one override the package carries is
# named and justified in the README.
status=0
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
[ "$status" -eq 0 ] || fail "lintian (exit status $status)"

dpkg-deb -I "$deb"
dpkg -x "$deb" "$work/root"
shown=$("$work/root/usr/bin/dalvoren" --version)
expected="dalvoren $version"
[ "$(printf '%s\n' "$shown" | sed -n 2p)" = "$expected" ] || fail "--version said: $shown"
printf '%s\n' "$shown" | sed -n 1p | grep -q "^Dalvoren/2   V${version%.*} " || fail "banner: $shown"

pages=0
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
  [ -f "$page" ] || fail "no manual page installed"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" \
    || fail "man -l $(basename "$page")"
  [ ! -s "$work/page.err" ] || { cat "$work/page.err"; fail "man warns about $(basename "$page")"; }
  grep -q 'SYNOPSIS' "$work/page.txt" || fail "$(basename "$page") shows no synopsis"
  pages=$((pages + 1))
done
grep -q 'DALVOREN_HOME' <(LC_ALL=C.UTF-8 man -l "$work/root/usr/share/man/man1/dalvoren.1.gz" 2>/dev/null) \
  || fail "dalvoren.1 does not name DALVOREN_HOME"
for program in "$work"/root/usr/bin/*; do
  [ -f "$work/root/usr/share/man/man1/$(basename "$program").1.gz" ] || fail "$(basename "$program") has no manual page"
done
echo "package $(basename "$deb"): lintian clean, $pages manual page(s), --version: $expected"
