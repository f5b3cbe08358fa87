#!/usr/bin/env bash
# Builds the release build with the benchmarks and runs av_offset under a private X server
# and sound server. Three runs per container by default ([runs]), beside three busy threads per core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KM_JOBS:-4}" --target av_offset
source "$root/scripts/services.sh"
trap services_stop EXIT
services_start
"$build/bin/av_offset" "$@"
