#!/usr/bin/env bash
# Idle CPU of the main program that shows one simulated camera (a lavfi graph, 640x480 at
# 25 fps), against ffplay doing the same job: the program asks the camera for 1600x1200, so
# the graph it opens ends in a scale to that size and it shows 1600x1200 pictures; ffplay opens
# that same graph and shows it at its own size. Each is measured over the same interval under
# a private X server and sound server, with the X server's CPU over that interval counted in,
# since it puts either one's pictures on the screen. Usage: bench/camera_idle.sh [seconds] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KM_JOBS:-4}" --target KorvanMorla
seconds=${1:-10}
runs=${2:-3}
graph="testsrc2=size=640x480:rate=25"
# What the program opens for the camera: the size it asks every camera for.
shown="$graph,scale=1600:1200"
source "$root/scripts/services.sh"
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    services_stop
    rm -rf "$work"
}
trap cleanup EXIT
services_start

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# CPU of the process and of the X server over the interval, in per cent of one core.
cpu_percent() {
    local a b hz
    hz=$(getconf CLK_TCK)
    a=$(( $(ticks "$1") + $(ticks "$KM_XVFB_PID") ))
    sleep "$seconds"
    b=$(( $(ticks "$1") + $(ticks "$KM_XVFB_PID") ))
    awk -v t=$((b - a)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.1f", t * 100 / hz / s }'
}
# Starts the command in the background, lets it settle, prints its CPU, ends it.
measure() {
    "$@" >/dev/null 2>&1 &
    pid=$!
    sleep 5
    cpu_percent "$pid"
    kill "$pid" 2>/dev/null || true
    # A program that lingers after the polite request is killed.
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
}

for run in $(seq "$runs"); do
    rm -rf "$work/home" && mkdir -p "$work/home/run" && chmod 700 "$work/home/run"
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    program=$(HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run" TARQUO_SIMULATED_CAMERAS="Bench Cam=$graph" \
        measure "$build/bin/KorvanMorla")
    player=$(SDL_AUDIODRIVER=dummy measure ffplay -hide_banner -loglevel error -f lavfi -i "$shown")
    echo "run $run (load $load): KorvanMorla and X server ${program} % CPU, ffplay and X server ${player} % CPU," \
        "ratio $(awk -v a="$program" -v b="$player" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
done
