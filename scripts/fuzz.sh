#!/usr/bin/env bash
# Fuzzes the movie toolbox, the grabber's path routines, the forms runtime's conversions and its
# BMP writer. Builds the clang tree build-fuzz (libFuzzer, ASan, UBSan), makes the seed inputs,
# runs every seed and every input kept in fuzz/corpus/ once (the movie target's twice, which must
# meet the same outcome for each input), then fuzzes each target in turn and
# prints a table of executions per second and coverage. Fails when an input crashes, hangs, leaks
# or trips a sanitizer: the input is then in build-fuzz/artifacts/<target>/, to be kept in
# fuzz/corpus/<target>/ once the cause is fixed.
#
#   FUZZ_SECONDS=240      fuzzing time for all targets together, in seconds (the default)
#   FUZZ_TARGETS="paths"  only these of movie, paths, conversions, bmpwriter
#
# What the fuzzers find worth keeping stays in build-fuzz/work/<target>/ and is fuzzed on from
# there the next time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
total_seconds=${FUZZ_SECONDS:-240}
read -r -a targets <<<"${FUZZ_TARGETS:-movie paths conversions bmpwriter}"
jobs=$(nproc)
((jobs > 6)) && jobs=6
tree=$PWD/build-fuzz

# The toolbox is the largest and by far the slowest target, so it gets half the time.
declare -A share=([movie]=3 [paths]=1 [conversions]=1 [bmpwriter]=1)
# Per input: a movie may wait for its decoder (seconds at most, by the toolbox's own limits), and
# a picture within the toolbox's cap of 16384 a side takes gigabytes, above libFuzzer's usual
# 2048 MB (fuzz/corpus/README.md); the other targets are quick on texts of a few hundred bytes.
declare -A options=(
  [movie]="-timeout=25 -rss_limit_mb=4096 -dict=fuzz/movie.dict"
  [paths]="-timeout=10 -max_len=512"
  [conversions]="-timeout=10 -max_len=512"
  [bmpwriter]="-timeout=10 -max_len=4096"
)

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTAVRIN_FUZZ=ON -DTAVRIN_WERROR=ON >/dev/null
cmake --build "$tree" -j "$jobs" --target mkmovie "${targets[@]/#/fuzz_}"
python3 fuzz/make-seeds.py --mkmovie "$tree/bin/mkmovie" --out "$tree/seeds"

mkdir -p "$tree/tmp" "$tree/logs"
mkdir -p "$tree/runtime" && chmod 700 "$tree/runtime" # Qt wants its runtime folder private
export TMPDIR=$tree/tmp XDG_RUNTIME_DIR=$tree/runtime
export ASAN_OPTIONS="detect_leaks=1:symbolize=1"
export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The corpus folders of a target that exist: the seeds, then the inputs kept in the project.
corpora() {
  echo "$tree/seeds/$1"
  [ -d "fuzz/corpus/$1" ] && echo "fuzz/corpus/$1"
  return 0
}

# The folders to fuzz on from: the seeds and the kept inputs but for those kept for the memory
# they take (*.large.*), whose mutations would fill the fuzzer's own folder with more of them.
starts() {
  echo "$tree/seeds/$1"
  rm -rf "$tree/kept/$1" && mkdir -p "$tree/kept/$1"
  [ -d "fuzz/corpus/$1" ] && find "fuzz/corpus/$1" -type f ! -name '*.large.*' -exec cp {} "$tree/kept/$1/" \;
  echo "$tree/kept/$1"
}

# Runs the fuzzer with its target's options; the log goes to build-fuzz/logs/<target>-<what>.log.
run_fuzzer() { # target, what, libFuzzer arguments...
  local target=$1 what=$2; shift 2
  mkdir -p "$tree/artifacts/$target"
  # shellcheck disable=SC2086 # the options are words to split
  "$tree/bin/fuzz_$target" ${options[$target]} -artifact_prefix="$tree/artifacts/$target/" "$@" \
    >"$tree/logs/$target-$what.log" 2>&1
}

# What went wrong, from a failed run's log: the sanitizer's or libFuzzer's summary and the input.
failure_of() { # log
  local summary input
  summary=$(grep -m1 -E '^SUMMARY: |ERROR: libFuzzer: ' "$1" | sed -E 's/^==[0-9]+== //' | cut -c1-100 || true)
  input=$(grep -m1 -oE 'Test unit written to .*' "$1" | sed 's/Test unit written to //' || true)
  echo "${summary:-failed} ${input:+(${input#"$PWD/"})}"
}

status=0
failed_logs=()
echo "== replaying the seeds and fuzz/corpus/"
# The movie target writes what each input met (its open's result, the frames and pictures of the
# moves that do not hang on the clock), here in each of two replays: they must be the same.
rm -f "$tree/logs/movie-outcomes-"*
for target in "${targets[@]}"; do
  mapfile -t folders < <(corpora "$target")
  inputs=$(find "${folders[@]}" -type f | wc -l)
  if FUZZ_MOVIE_OUTCOMES=$tree/logs/movie-outcomes-1 run_fuzzer "$target" replay -runs=0 "${folders[@]}"; then
    echo "replay: $target, $inputs inputs: all passed"
  else
    echo "replay: $target, $inputs inputs: $(failure_of "$tree/logs/$target-replay.log")"
    failed_logs+=("$tree/logs/$target-replay.log")
    status=1
  fi
done
mapfile -t folders < <(corpora movie)
if [[ " ${targets[*]} " != *" movie "* ]]; then
  : # the movie target is not among those asked for
elif FUZZ_MOVIE_OUTCOMES=$tree/logs/movie-outcomes-2 run_fuzzer movie replay-again -runs=0 "${folders[@]}"; then
  # libFuzzer runs some inputs twice in a replay: each distinct line once.
  if differences=$(diff <(sort -u "$tree/logs/movie-outcomes-1") <(sort -u "$tree/logs/movie-outcomes-2")); then
    echo "replay: movie, a second time: the same outcome for each of $(sort -u "$tree/logs/movie-outcomes-1" | wc -l) inputs"
  else
    echo "replay: movie, a second time: other outcomes (input hash, size, open result, frames, frame:picture per move):"
    echo "$differences" | head -20
    status=1
  fi
else
  echo "replay: movie, a second time: $(failure_of "$tree/logs/movie-replay-again.log")"
  failed_logs+=("$tree/logs/movie-replay-again.log")
  status=1
fi

parts=0
for target in "${targets[@]}"; do parts=$((parts + share[$target])); done
rows=()
echo "== fuzzing for $total_seconds s in all"
for target in "${targets[@]}"; do
  seconds=$((total_seconds * share[$target] / parts))
  ((seconds < 10)) && seconds=10
  mkdir -p "$tree/work/$target"
  mapfile -t folders < <(starts "$target")
  log=$tree/logs/$target-fuzz.log
  result="no crash"
  if ! run_fuzzer "$target" fuzz -max_total_time="$seconds" -print_final_stats=1 "$tree/work/$target" \
    "${folders[@]}"; then
    result=$(failure_of "$log")
    failed_logs+=("$log")
    status=1
  fi
  # libFuzzer's last status line: "#<runs> DONE cov: <n> ft: <n> corp: <n>/<size> ... exec/s: <n>".
  last=$(grep -E '^#[0-9]+' "$log" | grep 'cov:' | tail -1 || true)
  runs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  corp=$(sed -nE 's/.* corp: ([0-9]+).*/\1/p' <<<"$last")
  rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+).*/\1/p' "$log")
  rate=${rate:-$(sed -nE 's/.* exec\/s: ([0-9]+).*/\1/p' <<<"$last")}
  rows+=("$(printf '| %-11s | %7s | %8s | %6s | %5s | %6s | %6s | %s |' "$target" "$seconds" "${runs:--}" \
    "${rate:--}" "${cov:--}" "${ft:--}" "${corp:--}" "$result")")
done

for log in "${failed_logs[@]}"; do
  echo "== $(basename "$log" .log): the end of $log"
  grep -vE '^#[0-9]+ +(NEW|REDUCE|pulse)|NEW_FUNC' "$log" | tail -60
done
echo
echo "Fuzzing, $(date +%F), $(nproc) cores; cov and ft are libFuzzer's edges and features of our code"
echo "(FFmpeg, Qt and SDL are not instrumented), corpus the inputs kept at the end"
echo
echo "| target      | seconds |     runs | exec/s |   cov |     ft | corpus | result |"
echo "|-------------|---------|----------|--------|-------|--------|--------|--------|"
printf '%s\n' "${rows[@]}"
exit $status
