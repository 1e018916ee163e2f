#!/usr/bin/env bash
# The fuzz targets of the readers of untrusted bytes (fuzz/), built with clang
# and libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   bash scripts/fuzz.sh              builds them and replays every seed and
#                                     every regression input (tests/data/fuzz/<target>/)
#                                     through its target, once each
#   bash scripts/fuzz.sh run SECONDS [TARGET…]
#                                     fuzzes the targets (all by default) at
#                                     the same time for SECONDS, then prints
#                                     each one's executions, coverage and findings
#
# Where clang++-14 is not installed it says so in one line and does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "clang++-14 is not installed: the fuzz targets are not built or replayed."
  exit 0
fi
# Another folder (VONTARO_FUZZ_BUILD) lets the targets be rebuilt while a long run goes on.
build=${VONTARO_FUZZ_BUILD:-build/fuzz}
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVONTARO_FUZZ=ON -DVONTARO_TESTS=OFF \
  -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" >/dev/null
jobs=${VONTARO_JOBS:-$(bash scripts/jobs.sh)}
if ! cmake --build "$build" --target vontaro_fuzzers -j "$jobs" >"$build/build.log" 2>&1; then
  grep -E -A15 'error:' "$build/build.log" | head -n 60
  echo "The fuzz targets did not build (full log: $build/build.log)."
  exit 1
fi

targets=()
declare -A seeds
while read -r name patterns; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  targets+=("$name")
  seeds[$name]=$patterns
done <fuzz/seeds.txt

# Gathers a target's seeds, its regression inputs and the files it writes
# itself into one folder of copies.
gather() {
  local name=$1 folder=$2
  rm -rf "$folder"
  mkdir -p "$folder"
  (
    cd tests/data
    shopt -s nullglob
    read -ra patterns <<<"${seeds[$name]}"
    for pattern in "${patterns[@]}"; do
      for found in $pattern; do
        if [ -d "$found" ]; then
          find "$found" -type f -exec cp --backup=numbered -t "$root/$folder" {} +
        else
          cp --backup=numbered -t "$root/$folder" "$found"
        fi
      done
    done
    if [ -d "fuzz/$name" ]; then find "fuzz/$name" -type f -exec cp --backup=numbered -t "$root/$folder" {} +; fi
  )
}

options() {
  local name=$1
  local -a o=(-rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=25)
  if [ -f "fuzz/dictionaries/$name.dict" ]; then o+=("-dict=fuzz/dictionaries/$name.dict"); fi
  # The settings store writes on a thread of its own that ends once idle;
  # Qt's data for that thread, freed as the thread ends, can be caught
  # half-freed by the leak check run after each input.
  if [ "$name" = paths ]; then o+=(-detect_leaks=0); fi
  printf '%s\n' "${o[@]}"
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The readers' own warnings about damaged files would be most of the log.
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 QT_LOGGING_RULES="vontaro.*=false"

if [ "${1:-}" != "run" ]; then
  status=0
  for name in "${targets[@]}"; do
    folder=$build/replay/$name
    gather "$name" "$folder"
    mapfile -t o < <(options "$name")
    if VONTARO_FUZZ_SEEDS=$folder "$build/fuzz/fuzz_$name" "${o[@]}" -runs=0 \
      -artifact_prefix="$build/replay-$name-" "$folder" >"$build/replay-$name.log" 2>&1; then
      echo "fuzz replay $name: $(find "$folder" -type f | wc -l) inputs, none failed"
    else
      tail -n 40 "$build/replay-$name.log"
      echo "fuzz replay $name: FAILED (log: $build/replay-$name.log)"
      status=1
    fi
  done
  exit "$status"
fi

seconds=${2:?"run needs a number of seconds"}
shift 2
if [ $# -gt 0 ]; then targets=("$@"); fi
mkdir -p "$build/logs"
pids=()
for name in "${targets[@]}"; do
  folder=$build/replay/$name
  gather "$name" "$folder"
  corpus=$build/corpus/$name
  findings=$build/findings/$name
  mkdir -p "$corpus" "$findings"
  mapfile -t o < <(options "$name")
  # In fork mode a finding is kept and the run goes on, so that every target
  # runs for the whole time.
  VONTARO_FUZZ_SEEDS=$folder nice -n 5 "$build/fuzz/fuzz_$name" "${o[@]}" -max_len=131072 \
    -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -artifact_prefix="$findings/" "$corpus" "$folder" \
    >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for name in "${targets[@]}"; do
  # The last status line: "#<executions>: cov: … ft: … corp: … exec/s: … oom/timeout/crash: …".
  final=$(grep -E '^#[0-9]+.*cov:' "$build/logs/$name.log" | tail -n 1 || true)
  found=$(find "$build/findings/$name" -type f | wc -l)
  echo "$name: ${final:-no status line}; $found finding(s) in $build/findings/$name"
done
exit "$status"
