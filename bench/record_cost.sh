#!/usr/bin/env bash
# Builds the release build with the benchmarks and runs record_cost under a private X server
# and sound server. Takes about three minutes; --load keeps every core busy meanwhile.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j4 --target record_cost
source "$root/scripts/services.sh"
trap services_stop EXIT
services_start
"$build/bin/record_cost" "$@"
