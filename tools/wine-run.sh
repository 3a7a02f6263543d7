#!/usr/bin/env bash
# Runs a Windows program of a build folder under Wine, in a prefix of the build's own that can
# reach none of the host's files: drive Z: (the host's root, which Wine maps by default) is taken
# away, and the prefix gets three drives of its own instead:
#   B:  the build folder, where the programs are
#   T:  a scratch folder, where the tests make their trees (VANTRIM_TEST_SCRATCH names it)
#   R:  another scratch folder, the root of a drive of its own, for the tests that sweep a drive's
#       root (VANTRIM_TEST_ROOT_DRIVE names it); one test at a time uses it
#   H:  a folder with copies of the host's sh, ln and rm, which the tests run to make, see and
#       remove what Windows cannot: symbolic links, and names with a backslash, a wildcard or a
#       control character in them
# Every program starts in an empty folder of its own on T:, made for the run and removed after it
# (if it is still empty): never in a folder that holds anything.
# Usage: wine-run.sh BUILD_DIR WINE PROGRAM [ARGUMENT...]   (PROGRAM inside BUILD_DIR)
set -euo pipefail
build=$(cd "$1" && pwd)
wine=$2
program=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
shift 3

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export VANTRIM_TEST_SCRATCH='T:\' VANTRIM_TEST_ROOT_DRIVE='R:'

# One set-up at a time: tests start in parallel.
exec 9>"$build/wineprefix.lock"
flock 9
mkdir -p "$build/wine-scratch" "$build/wine-root-drive" "$build/wine-host-tools"
for tool in /bin/sh /bin/ln /bin/rm; do
  [ -e "$build/wine-host-tools/${tool##*/}" ] || cp "$tool" "$build/wine-host-tools/"
done
if [ ! -e "$WINEPREFIX/.vantrim-drives" ]; then
  # The first run makes the prefix, with a Z: drive; nothing runs in it before Z: is gone.
  "$wine" wineboot --init >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  touch "$WINEPREFIX/.vantrim-drives"
fi
# Wine puts Z: back when it updates a prefix; take it away before every run, and map ours.
rm -f "$WINEPREFIX/dosdevices/z:" "$WINEPREFIX/dosdevices/Z:"
ln -sfn "$build" "$WINEPREFIX/dosdevices/b:"
ln -sfn "$build/wine-scratch" "$WINEPREFIX/dosdevices/t:"
ln -sfn "$build/wine-root-drive" "$WINEPREFIX/dosdevices/r:"
ln -sfn "$build/wine-host-tools" "$WINEPREFIX/dosdevices/h:"
for drive in "$WINEPREFIX"/dosdevices/?:; do
  [ "$(readlink -f "$drive")" = / ] && { echo "wine-run: $drive maps the host's root" >&2; exit 1; }
done
flock -u 9
exec 9>&-

case "$program" in
  "$build"/*) ;;
  *) echo "wine-run: $program is not in $build" >&2; exit 1 ;;
esac
relative=${program#"$build"/}
here=$(mktemp -d "$build/wine-scratch/run.XXXXXX")
cd "$here"
status=0
"$wine" "B:\\${relative//\//\\}" "$@" || status=$?
cd "$build"
rmdir "$here" 2>/dev/null || echo "wine-run: $here was not left empty" >&2
exit "$status"
