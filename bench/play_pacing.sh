#!/usr/bin/env bash
# Builds the release build with the benchmarks and runs play_pacing under a private X server
# and sound server (about two minutes). Arguments go to play_pacing: `bench/play_pacing.sh 16 3`
# runs only the editor's preview, three times beside 16 busy processes;
# `bench/play_pacing.sh xwindow 16 2` the same preview onto an X window, twice;
# `bench/play_pacing.sh timeline 16 2` the editor's timeline preview (three clips with sound,
# gaps, two fades, a subtitle) played twice in a row beside 16 busy processes;
# `bench/play_pacing.sh pause 16 2` a lesson paused 8 s after Run and resumed 3 s later, twice;
# `bench/play_pacing.sh soundonly 0 2` sound-only files paused, stopped, played to their end and played
# again after a stop, twice. The sound server
# runs at nice -11, as a desktop's does. The sound is read back from the sink's monitor at 20 ms,
# which makes the sink itself play that soon; KM_MONITOR_LATENCY_MS=1000 reads it without
# hurrying it, so that it plays at the player's own latency, as on a desktop.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KM_JOBS:-4}" --target play_pacing
source "$root/scripts/services.sh"
trap services_stop EXIT
services_start
renice -n -11 -p "$KM_PULSE_PID" >/dev/null 2>&1 || true
"$build/bin/play_pacing" "$@"
