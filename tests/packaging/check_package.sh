#!/usr/bin/env bash
# Makes the Debian package from a built tree, has lintian judge it, unpacks
# it into a scratch root with dpkg -x and runs what it installed: the
# program's --version and every manual page through man. A plain
# cmake --install must lay out the same files. Exit code 77 (the test is
# skipped) when a tool for this is not installed.
#   check_package.sh SOURCE_DIR BUILD_DIR VERSION-RELEASE
set -euo pipefail
source=$1
build=$2
full_version=$3
version=${full_version%-*}

for tool in cmake cpack dpkg dpkg-deb dpkg-shlibdeps lintian man file; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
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
# liblzma is linked as a shared library: the package must bring it.
dpkg-deb -f "$deb" Depends | grep -q 'liblzma5' || fail "Depends lacks liblzma5: $(dpkg-deb -f "$deb" Depends)"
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

# What both an installation and the package hold; the package adds the
# Debian files.
cmake --install "$build" --prefix "$work/plain" >/dev/null
docs=(README.md.gz LICENSE changelog.gz examples/DALVOREN.DAT examples/ZIP_WORK)
for prefix in "$work/plain" "$work/root/usr"; do
  [ -x "$prefix/bin/dalvoren" ] || fail "no $prefix/bin/dalvoren"
  for doc in "${docs[@]}"; do
    [ -f "$prefix/share/doc/dalvoren/$doc" ] || fail "no $prefix/share/doc/dalvoren/$doc"
  done
  [ -x "$prefix/share/doc/dalvoren/examples/ZIP_WORK" ] || fail "the example ZIP_WORK cannot be run as installed"
  for page in "$source"/man/*.1; do
    [ -f "$prefix/share/man/man1/$(basename "$page").gz" ] || fail "$(basename "$page") not in $prefix"
  done
done
for debian in share/doc/dalvoren/copyright share/doc/dalvoren/changelog.Debian.gz; do
  [ -f "$work/root/usr/$debian" ] || fail "the package lacks $debian"
  [ ! -e "$work/plain/$debian" ] || fail "cmake --install put $debian in place"
done
# The unpacked program as a user meets it who may not write its folder: as
# nobody where this runs as root, with an empty home and nothing else set.
bin=$work/root/usr/bin
chmod 755 "$work"
chmod 555 "$bin"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null || { echo "skipped: no user nobody or no setpriv"; exit 77; }
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi
home=$work/home
other=$work/other
tree=$work/tree
mkdir -p "$home" "$other" "$tree"
cp "$source/examples/plain.zip" "$tree/GOOD.ZIP"
: >"$tree/EMPTY.ZIP"
chmod -R a+rwX "$tree" "$other"
[ "$(id -u)" -ne 0 ] || chown nobody "$home"
as() { (cd "$tree" && "${as_user[@]}" env -i HOME="$home" PATH=/usr/bin:/bin TZ=UTC LC_ALL=C.UTF-8 "$@"); }
own=$(printf '%s' "$home/.config/dalvoren/" | tr / '\\')

shown=$(as "$bin/dalvoren" . /D) || fail "a first run failed: $shown"
! grep -q 'usr\\bin' <<<"$shown" || fail "the first run looks beside the program: $shown"
grep -qF "File fehlt : ${own}DALVOREN.DAT" <<<"$shown" || fail "no ignore list looked for in ${own}: $shown"
[ ! -e "$home/.config" ] || fail "a run without a log made $home/.config"
grep -qF "in : $own" <(as "$bin/dalvoren" --help) || fail "--help does not name $own"

shown=$(as "$bin/dalvoren" . /D /LO) || fail "/LO failed: $shown"
for folder in "$home/.config" "$home/.config/dalvoren"; do
  [ "$(stat -c %a "$folder")" = 700 ] || fail "$folder is $(stat -c %a "$folder"), not 700"
done
[ -f "$home/.config/dalvoren/ZIP_CLN.CMD" ] || fail "/LO wrote no ${own}ZIP_CLN.CMD: $shown"

# The examples copied as the manual page says: found, and the work script runs.
as cp "$work/root/usr/share/doc/dalvoren/examples/DALVOREN.DAT" "$work/root/usr/share/doc/dalvoren/examples/ZIP_WORK" \
  "$home/.config/dalvoren/"
shown=$(as "$bin/dalvoren" . /D /LO /X) || fail "/LO /X with the examples failed: $shown"
! grep -q 'File fehlt' <<<"$shown" || fail "the copied DALVOREN.DAT was not found: $shown"
grep -q 'Dateilaenge 0.*EMPTY.ZIP' <<<"$shown" || fail "the copied ZIP_WORK did not run: $shown"

# DALVOREN_HOME still wins.
rm "$home/.config/dalvoren/ZIP_CLN.CMD"
shown=$(as env DALVOREN_HOME="$other" "$bin/dalvoren" . /D /LO) || true
[ -f "$other/ZIP_CLN.CMD" ] && [ ! -e "$home/.config/dalvoren/ZIP_CLN.CMD" ] || fail "DALVOREN_HOME was not used: $shown"

echo "package $(basename "$deb"): lintian clean, $pages manual page(s), --version: $expected"
