#!/usr/bin/env bash
# Installs what is missing, builds Release and starts ZomaPro, the standalone application.
# ZomaPro needs a display (X11 or XWayland) and an audio server (JACK, PipeWire's JACK layer) or a
# sound card; without them it exits with a message saying what is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"

build="${ZOMA_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target ZomaPro
exec "$build/src/ZomaPro" "$@"
