#!/usr/bin/env bash
# Builds the release build with the benchmarks and runs record_start under a private X server
# and sound server. Five runs by default ([runs] [--load]); --load keeps three threads per core busy.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KM_JOBS:-4}" --target record_start
source "$root/scripts/services.sh"
trap services_stop EXIT
services_start
stdbuf -oL "$build/bin/record_start" "$@"
