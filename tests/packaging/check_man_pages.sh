#!/usr/bin/env bash
# Every manual page in man/ is clean under groff's warnings and man's own
# checks: a roff mistake shows up here, also where lintian is not
# installed. Exit code 77 (skipped) without groff or man.
#   check_man_pages.sh MAN_DIR
set -euo pipefail
for tool in groff man; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
status=0
for page in "$1"/*.1; do
  for check in "groff -ww -z -man" "man --warnings -l"; do
    complaints=$(LC_ALL=C.UTF-8 MANWIDTH=80 $check "$page" 2>&1 >/dev/null) || complaints+=" (failed)"
    if [ -n "$complaints" ]; then
      echo "$check $(basename "$page"):"
      echo "$complaints"
      status=1
    fi
  done
done
exit "$status"
