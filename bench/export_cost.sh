#!/usr/bin/env bash
# Builds the release build with the benchmarks and runs export_cost. Takes a few minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KM_JOBS:-4}" --target export_cost
"$build/bin/export_cost"
