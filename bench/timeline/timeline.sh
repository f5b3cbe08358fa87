#!/usr/bin/env bash
# Builds the release build with the benchmarks and runs timeline_bench: a timeline of 3 layers
# with 50 clips, 20 subtitles and 10 transitions. Takes a few minutes (two 60 s exports).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KM_JOBS:-3}" --target timeline_bench
QT_QPA_PLATFORM=offscreen "$build/bin/timeline_bench" "$@"
