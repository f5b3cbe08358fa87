#!/usr/bin/env bash
# Builds the release build with the benchmarks and runs record_kill under a private X server
# and sound server. Three runs of each container by default ([runs] [--load] [--program [--voice=N]]);
# --load keeps three threads per core busy, --program records as the program does (whole screen,
# its parameters, a voice effect).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KM_JOBS:-4}" --target record_kill
source "$root/scripts/services.sh"
trap services_stop EXIT
services_start
stdbuf -oL "$build/bin/record_kill" "$@"
