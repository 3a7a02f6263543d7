#!/usr/bin/env bash
# Vantrim.exe under Wine against the one-liner Windows users type, on many small matches and on one
# large match: bench/wine_small_matches.sh ROUNDS BUILD_DIR [OTHER_BUILD_DIR]
# Each round makes the tree afresh and runs the sides in turn. Wine runs in a prefix of the
# script's own, with no drive Z: and no drive but its scratch folders (S: the tree, T: the .bat,
# B: the build), so that nothing of value can be reached.
set -euo pipefail
rounds=$1
builds=("$2" "${3:-}")
work=$(mktemp -d /tmp/vantrim-wine-bench.XXXX)
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/s" "$work/t" "$work/none"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine wineboot --init >/dev/null 2>&1 || true
wineserver -w || true
rm -f "$WINEPREFIX"/dosdevices/[zZ]:
ln -sfn "$work/s" "$WINEPREFIX/dosdevices/s:"
ln -sfn "$work/t" "$WINEPREFIX/dosdevices/t:"
for drive in "$WINEPREFIX"/dosdevices/?:; do
  [ "$(readlink -f "$drive")" = / ] && { echo "the root is mapped: $drive" >&2; exit 1; }
done

small() {
  rm -rf "$work/s/run"
  for i in $(seq 1 300); do
    mkdir -p "$work/s/run/p$i/obj/sub"
    echo x >"$work/s/run/p$i/obj/f"
    echo y >"$work/s/run/p$i/obj/sub/g"
  done
}
large() {
  rm -rf "$work/s/run"
  for d in $(seq 1 100); do
    mkdir -p "$work/s/run/obj/d$d"
    for f in $(seq 1 30); do : >"$work/s/run/obj/d$d/f$f"; done
  done
}
# side: label, build folder for B:, the .bat's command
side() {
  printf '@echo off\r\n%s\r\n' "$3" >"$work/t/b.bat"
  ln -sfn "$2" "$WINEPREFIX/dosdevices/b:"
  local start end
  start=$(date +%s.%N)
  (cd "$work/t" && wine cmd /c 'T:\b.bat' >/dev/null 2>&1)
  end=$(date +%s.%N)
  echo "$1 $(echo "$end - $start" | bc) s, obj left: $(find "$work/s/run" -name obj | wc -l)"
}
oneliner='for /d /r S:\run %%d in (obj) do @if exist "%%d" rd /s /q "%%d"'
for round in $(seq 1 "$rounds"); do
  for shape in small large; do
    for build in "${builds[@]}"; do
      [ -n "$build" ] || continue
      $shape
      side "$shape $build" "$(realpath "$build")" 'B:\Vantrim.exe S:\run obj'
    done
    $shape
    side "$shape one-liner" "$work/none" "$oneliner"
  done
done
