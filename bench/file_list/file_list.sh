#!/usr/bin/env bash
# Builds the release build with the benchmarks, makes a save folder of one-second recordings
# of its own for each count asked (1,000 by default; eight made by the ffmpeg CLI, the rest
# copies; kept between runs under build/bench-data) and runs file_list_bench on each, first
# with a cold thumbnail cache, then with the warm one.
# Usage: bench/file_list/file_list.sh [count ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKM_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KM_JOBS:-3}" --target file_list_bench

data="$root/build/bench-data/file_list"
seeds="$data/seeds"
mkdir -p "$seeds"
for i in 1 2 3 4 5 6 7 8; do
    out="$seeds/seed$i.mp4"
    [ -s "$out" ] && continue
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
        -i "testsrc2=size=320x240:rate=15:duration=1,noise=alls=40:allf=t:all_seed=$i" \
        -c:v mpeg4 -q:v 3 -pix_fmt yuv420p "$out"
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
for count in "${@:-1000}"; do
    folder="$data/$count"
    mkdir -p "$folder"
    for i in $(seq 1 "$count"); do
        out="$folder/Lesson_$(printf %05d "$i").mp4"
        [ -s "$out" ] || cp "$seeds/seed$(( (i - 1) % 8 + 1 )).mp4" "$out"
    done
    rm -rf "$home" && mkdir -p "$home"  # a cold thumbnail cache
    echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
    HOME="$home" QT_QPA_PLATFORM=offscreen "$build/bin/file_list_bench" "$folder" cold
    echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
    HOME="$home" QT_QPA_PLATFORM=offscreen "$build/bin/file_list_bench" "$folder" warm
done
