/*
 * Shells out to ffmpeg for small media files on demand and to ffprobe for facts about them. A
 * recipe passes its arguments to Make, which returns at once when the shared folder already has
 * the file, while damaged or empty inputs go through Write, which writes them again on every call.
 * Both build under a name holding the process id and rename the result into place, so that
 * parallel processes do not meet a file still being written. One non-recursive mutex orders the
 * threads of a process, so neither may be called from inside the other.
 */
#pragma once
// Media files for the decoder tests, made once per test process with the ffmpeg CLI into a
// temp folder, and ffprobe as the independent oracle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace enginetest {

// Runs cmd through the shell and collects its standard output. When the pipe cannot be opened,
// status stays untouched, so a caller sets a failing value first, as Make does with -1.
inline std::string RunCommand(const std::string& cmd, int* status = nullptr) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    // release() gives up ownership first, or the unique_ptr would close the stream a second time.
    // The result is a wait status, not a bare exit code: on Linux an exit with 1 arrives as 256.
    const int rc = pclose(pipe.release());
    if (status) *status = rc;
    return out;
}

class MediaFixtures {
public:
    static MediaFixtures& Get() {
        static MediaFixtures f;
        return f;
    }

    // The path of a fixture made by `ffmpeg -y <args> <path>` (made on first use).
    std::string Make(const std::string& name, const std::string& args) {
        std::lock_guard lock(mutex_);
        const auto path = (dir_ / name).string();
        // Only the name is compared, not the arguments: a changed recipe needs a new name or an
        // emptied folder to take effect.
        if (std::filesystem::exists(path)) return path;
        // Test processes run in parallel and share the folder: write aside, then rename.
        const auto tmp = (dir_ / ("tmp_" + std::to_string(getpid()) + "_" + name)).string();
        int status = -1;
        // args reach the shell unquoted, so a recipe quotes its own paths. The temporary name ends
        // in the real one, which keeps the extension ffmpeg picks the container by, and 2>&1
        // brings its error text into the failure message.
        const std::string out =
            RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + tmp + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << "ffmpeg failed for " << name << ": " << out;
        std::filesystem::rename(tmp, path);
        return path;
    }

    // 10 s of 320x240 at 25 fps with B-frames (key frame every second) and AAC stereo sound.
    std::string Mp4WithBFrames() {
        return Make("bframes.mp4",
                    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=10 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -ac 2 "
                    "-c:v libx264 -preset ultrafast -bf 3 -g 25 -pix_fmt yuv420p -c:a aac -shortest");
    }
    // 2 s, 50 pictures with B-frames and nothing else.
    std::string ShortBFrames() {
        return Make("short.mp4",
                    "-f lavfi -i testsrc2=size=176x144:rate=25:duration=2 "
                    "-c:v libx264 -preset medium -bf 3 -g 50 -pix_fmt yuv420p");
    }
    // 1 s of pictures with 4 s of sound: the sound outlasts the pictures.
    std::string LongSound() {
        return Make("longsound.mp4",
                    "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 "
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -ac 2 "
                    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac");
    }
    std::string Avi() {
        // 322x242 is even, as 4:2:0 chroma needs, but 2 over a multiple of 16 each way, so the
        // coded macroblocks reach past the visible picture.
        return Make("clip.avi",
                    "-f lavfi -i testsrc2=size=322x242:rate=25:duration=2 "
                    "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 "
                    "-c:v mpeg4 -c:a pcm_s16le -shortest");
    }
    std::string Mp3() {
        return Make("tone.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -ac 2 -c:a libmp3lame");
    }
    std::string Mp3WithCover() {
        // Make has released the lock by the time the second call takes it. FlacWithCover uses the
        // same name and arguments, so both share one cover.png.
        const std::string cover = Make("cover.png", "-f lavfi -i testsrc2=size=64x64 -frames:v 1");
        return Make("cover.mp3",
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -i '" + cover +
                        "' -map 0:a -map 1:v -ac 2 -c:a libmp3lame -c:v png -disposition:v attached_pic "
                        "-id3v2_version 3");
    }
    std::string FlacWithCover() {
        const std::string cover = Make("cover.png", "-f lavfi -i testsrc2=size=64x64 -frames:v 1");
        return Make("cover.flac", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -i '" + cover +
                                      "' -map 0:a -map 1:v -ac 2 -c:a flac -c:v png -disposition:v attached_pic");
    }
    std::string MpegTs() {
        // 6 s at 25 fps is 150 pictures, with at most 12 from one key frame to the next, or 0.48
        // s.
        return Make("clip.ts",
                    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=6 "
                    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 "
                    "-c:v mpeg2video -g 12 -c:a mp2 -shortest -f mpegts");
    }
    // The size is part of the file name, so each one gets its own clip; 0.2 s at 25 fps makes 5
    // pictures.
    std::string Sized(int w, int h) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        return Make("sized_" + size + ".mp4", "-f lavfi -i testsrc2=size=" + size +
                                                  ":rate=25:duration=0.2 -c:v libx264 -preset ultrafast");
    }
    // The first 4 KiB of a real MP4: a header without its index.
    std::string Truncated() {
        // Made before Write is entered: the fill function runs with mutex_ held, and a call to
        // Make in there would deadlock.
        const std::string whole = Mp4WithBFrames();
        return Write("truncated.mp4", [&](std::ofstream& out) {
            std::ifstream in(whole, std::ios::binary);
            std::string head(4096, '\0');
            in.read(head.data(), 4096);
            out.write(head.data(), in.gcount());
        });
    }
    // Noise under a media name.
    std::string Noise() {
        return Write("noise.mp4", [](std::ofstream& out) {
            // A fixed seed gives the same bytes in every run. Unsigned arithmetic wraps by
            // definition, and the shift skips the low bits, whose pattern repeats quickly: the
            // first x is 3554416254, whose bits 16 to 23 give the byte 0xDC.
            unsigned x = 12345;
            for (int i = 0; i < 65536; ++i) {
                x = x * 1103515245u + 12345u;
                out.put(static_cast<char>(x >> 16));
            }
        });
    }
    std::string ZeroBytes() {
        return Write("empty.mp4", [](std::ofstream&) {});
    }

    // ffprobe's answer for one entry, e.g. ("stream=nb_read_frames", "v:0", true).
    static std::string Probe(const std::string& path, const std::string& entry, const std::string& streams,
                             bool countFrames = false) {
        // The output format drops keys and section wrappers, leaving bare values one to a line.
        // Counting frames makes ffprobe decode the selected streams, which takes longer than
        // reading headers; an empty streams selects all of them.
        std::string cmd = "ffprobe -v error ";
        if (countFrames) cmd += "-count_frames ";
        if (!streams.empty()) cmd += "-select_streams " + streams + " ";
        cmd += "-show_entries " + entry + " -of default=nokey=1:noprint_wrappers=1 '" + path + "'";
        // Neither the status nor the error stream is captured, so a failed probe shows up as
        // missing output.
        std::string out = RunCommand(cmd);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

private:
    MediaFixtures() {
        dir_ = std::filesystem::path(KM_BINARY_DIR) / "test_media";
        std::filesystem::create_directories(dir_);
    }

    // Calls fill with an open binary stream while holding mutex_. There is no check for an
    // existing file: the rename replaces the earlier one.
    template <typename Fill>
    std::string Write(const std::string& name, Fill fill) {
        std::lock_guard lock(mutex_);
        const auto path = (dir_ / name).string();
        const auto tmp = (dir_ / ("tmp_" + std::to_string(getpid()) + "_" + name)).string();
        {
            // The inner block closes the stream, and so flushes it, before the rename publishes
            // the file.
            std::ofstream out(tmp, std::ios::binary);
            fill(out);
        }
        std::filesystem::rename(tmp, path);
        return path;
    }

    // Orders threads within this process only; between processes the pid in the temporary names
    // does that work.
    std::mutex mutex_;
    std::filesystem::path dir_;
};

}  // namespace enginetest
