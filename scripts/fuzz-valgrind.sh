#!/usr/bin/env bash
# Runs the movie inputs once each under valgrind's memcheck: the seeds, the inputs kept in
# fuzz/corpus/movie/ (but for the *.large.* ones) and, after scripts/fuzz.sh, the newest of what
# its fuzzer kept. ASan sees only the code that clang compiled, which leaves out FFmpeg's demuxers
# and decoders; memcheck watches every library as the player uses it. Builds the plain tree
# build-fuzz-valgrind (no sanitizers) with the movie target's replay program. Fails on any
# memcheck error.
#
#   FUZZ_VALGRIND_MAX=60   at most this many of the fuzzer's inputs, newest first (the default);
#                          under memcheck a movie takes from a tenth of a second to a few seconds
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
((jobs > 6)) && jobs=6
tree=$PWD/build-fuzz-valgrind

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_WERROR=ON >/dev/null
cmake --build "$tree" -j "$jobs" --target mkmovie fuzz_movie_replay
python3 fuzz/make-seeds.py --mkmovie "$tree/bin/mkmovie" --out "$tree/seeds" >/dev/null

inputs=("$tree"/seeds/movie/*)
# Not the movies kept for the gigabytes they take (*.large.*): memcheck needs half as much again.
if [ -d fuzz/corpus/movie ]; then
  mapfile -t -O "${#inputs[@]}" inputs < <(find fuzz/corpus/movie -type f ! -name '*.large.*' | sort)
fi
if [ -d build-fuzz/work/movie ]; then
  mapfile -t -O "${#inputs[@]}" inputs < <(find build-fuzz/work/movie -type f -printf '%T@ %p\n' |
    sort -rn | head -n "${FUZZ_VALGRIND_MAX:-60}" | cut -d' ' -f2-)
fi

mkdir -p "$tree/runtime" && chmod 700 "$tree/runtime" # Qt wants its runtime folder private
# Valgrind reports on the same stream on which the replay names each input before running it.
log=$tree/valgrind.log
echo "== memcheck on ${#inputs[@]} movie inputs"
start=$SECONDS
status=0
XDG_RUNTIME_DIR=$tree/runtime valgrind --error-exitcode=1 --leak-check=no --num-callers=40 \
  "$tree/bin/fuzz_movie_replay" "${inputs[@]}" 2>"$log" || status=$?
echo "memcheck: $(grep -m1 'ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== //') ($((SECONDS - start)) s)"
if [ "$status" -ne 0 ]; then
  echo "== valgrind's reports, each after the input that caused it ($log)"
  grep -vE '^==[0-9]+== (Memcheck|Copyright|Using Valgrind|Command)' "$log" |
    awk '/^replay: /{pending = $0; next} {if (pending != "") print pending; pending = ""; print}' | head -200
fi
exit $status
