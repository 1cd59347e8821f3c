#!/usr/bin/env bash
# Installs what is missing, builds, makes the bundled sample movie and starts the player on it.
# With a display the window opens there; without one it runs on a private Xvfb and leaves a
# screenshot in out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

mkdir -p out
movie=out/sample.mov
[ -f "$movie" ] || build/bin/mkmovie --out "$movie" --size 640x360 --fps 25 --seconds 20 --codec h264

if [ -n "${DISPLAY:-}" ]; then
  exec build/bin/tavrin "$movie"
fi
python3 tests/e2e/xharness.py run --seconds 6 --screenshot out/screenshot.png -- build/bin/tavrin "$movie"
echo "run: showed $movie in the player on a private X server; screenshot in out/screenshot.png"
