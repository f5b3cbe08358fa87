#!/usr/bin/env bash
# Builds the release build with the benchmarks, makes a save folder of 1,000 one-second
# recordings with the ffmpeg CLI (kept between runs) and runs file_list_bench on it, first with
# a cold thumbnail cache, then with the warm one. Usage: bench/file_list/file_list.sh [folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
folder="${1:-$root/build/bench-data/file_list/Video}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KM_JOBS:-3}" --target file_list_bench

mkdir -p "$folder"
make_one() {
    local out="$1/Lesson_$(printf %04d "$2").mp4"
    [ -s "$out" ] && return 0
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
        -i "testsrc2=size=320x240:rate=15:duration=1,noise=alls=40:allf=t" \
        -c:v mpeg4 -q:v 3 -pix_fmt yuv420p "$out"
}
export -f make_one
seq 1 1000 | xargs -P "${KM_JOBS:-3}" -I{} bash -c 'make_one "$0" {}' "$folder"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" QT_QPA_PLATFORM=offscreen "$build/bin/file_list_bench" "$folder" cold
HOME="$home" QT_QPA_PLATFORM=offscreen "$build/bin/file_list_bench" "$folder" warm
