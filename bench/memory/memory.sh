#!/usr/bin/env bash
# Builds the release build with the benchmarks and runs memory_bench under a private sound
# server (about three minutes). The lessons it plays are kept under build/bench-data/memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KM_JOBS:-3}" --target memory_bench
source "$root/scripts/services.sh"
trap services_stop EXIT
services_start
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/memory_bench" "$root/build/bench-data/memory"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
