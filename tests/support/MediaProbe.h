#pragma once
// Reading back the media files the tests write.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace testsupport {

// Where the packets of one stream end, by ffprobe: the largest presentation time plus
// duration. A stream's "duration" field is no measure of that in MP4: the muxer counts it by
// decoding times, which pictures held back for reordering shorten.
inline double PacketsEnd(const std::string& file, const std::string& stream) {
    const std::string cmd = "ffprobe -v error -select_streams " + stream +
                            " -show_entries packet=pts_time,duration_time -of csv=p=0 '" + file + "'";
    std::string text;
    std::unique_ptr<FILE, decltype(&pclose)> p(popen(cmd.c_str(), "r"), &pclose);
    std::array<char, 4096> buf;
    std::size_t n;
    while (p && (n = fread(buf.data(), 1, buf.size(), p.get())) > 0) text.append(buf.data(), n);
    double end = -1;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t next = text.find('\n', pos);
        if (next == std::string::npos) next = text.size();
        double pts = 0, duration = 0;
        if (std::sscanf(text.substr(pos, next - pos).c_str(), "%lf,%lf", &pts, &duration) >= 1)
            end = std::max(end, pts + duration);
        pos = next + 1;
    }
    return end;
}

// Offsets of the top-level boxes of an MP4, by type (the first of each); empty when the file
// cannot be read.
inline std::map<std::string, long> TopLevelBoxes(const std::string& file) {
    std::map<std::string, long> at;
    std::unique_ptr<FILE, decltype(&fclose)> f(fopen(file.c_str(), "rb"), &fclose);
    long pos = 0;
    unsigned char h[16];
    while (f && fseek(f.get(), pos, SEEK_SET) == 0 && fread(h, 1, 8, f.get()) == 8) {
        std::uint64_t size = std::uint64_t(h[0]) << 24 | std::uint64_t(h[1]) << 16 | std::uint64_t(h[2]) << 8 | h[3];
        if (size == 1 && fread(h + 8, 1, 8, f.get()) == 8) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | h[i];
        }
        at.emplace(std::string(reinterpret_cast<char*>(h + 4), 4), pos);
        if (size < 8) break;
        pos += long(size);
    }
    return at;
}

}  // namespace testsupport
