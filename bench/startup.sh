#!/usr/bin/env bash
# Builds the release build with the benchmarks and measures the main program's cold start and
# the thumbnail cache under a private X server and sound server, beside a plain Qt window.
# Takes about two minutes.
# Extra arguments: the number of cold starts (5 by default); --cold-only leaves out the thumbnails;
# --frames <folder> keeps the program's first painted frame of each run there (PPM).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KM_JOBS:-3}" --target startup_bench startup_plain_window KorvanMorla
source "$root/scripts/services.sh"
trap services_stop EXIT
services_start
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/startup_bench" "$build/bin/KorvanMorla" "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
