#!/usr/bin/env bash
# Installs what is missing, builds, makes the bundled sample movie, starts the player on it and
# the grabber paired with it. With a display both open there; without one a scripted user runs
# the single-frame extraction on a private Xvfb and leaves the BMP and screenshots in out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

mkdir -p out
movie=out/sample.mov
[ -f "$movie" ] || build/bin/mkmovie --out "$movie" --size 640x360 --fps 25 --seconds 20 --codec h264

if [ -n "${DISPLAY:-}" ]; then
  build/bin/tavrin "$movie" &
  player=$!
  # The grabber finds the player by its title, so it starts once the player's window is up.
  for _ in $(seq 50); do
    xdotool search --name "^sample.mov - Tavrin Zelbo$" >/dev/null 2>&1 && break
    sleep 0.2
  done
  (cd out && ../build/bin/pellox sample.mov)
  wait "$player"
  exit 0
fi
exec python3 tests/e2e/headless_demo.py "$movie" out
