#!/usr/bin/env bash
# Sets up, builds and runs Vantrim: run.sh mainfolder wanted_dir
# A relative mainfolder is read from the folder run.sh was started in, as with any command.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
(
  cd "$checkout"
  tools/setup.sh
  cmake --preset native >/dev/null
  cmake --build --preset native --target Vantrim >/dev/null
)
exec "$checkout/build/native/Vantrim" "$@"
