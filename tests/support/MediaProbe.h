#pragma once
// Where the packets of one stream of a media file end, by ffprobe: the largest
// presentation time plus duration. A stream's "duration" field is no measure of that in
// MP4: the muxer counts it by decoding times, which pictures held back for reordering
// shorten.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace testsupport {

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

}  // namespace testsupport
