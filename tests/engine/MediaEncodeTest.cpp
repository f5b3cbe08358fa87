// The encoder and muxer: files written from synthetic pictures and sound are checked with
// ffprobe and decoded with the ffmpeg CLI; error results and log lines for bad outputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "../support/MediaProbe.h"
#include "../support/FolderMounts.h"
#include "EngineTestUtil.h"
#include "MediaEncode.h"
#include "PixelFormat.h"

namespace {

std::string RunCommandLine(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    const int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

// ffprobe's flat output as key -> value ("streams.stream.0.codec_name" -> "h264").
std::map<std::string, std::string> Probe(const std::string& path) {
    const std::string out = RunCommandLine("ffprobe -v error -count_packets -show_entries "
                                "stream=codec_name,codec_type,width,height,r_frame_rate,sample_rate,channels,"
                                "duration,nb_read_packets:format=duration -of flat '" +
                                path + "' 2>&1");
    std::map<std::string, std::string> kv;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string v = line.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
        kv[line.substr(0, eq)] = v;
    }
    return kv;
}

double Num(const std::map<std::string, std::string>& kv, const std::string& key) {
    const auto it = kv.find(key);
    return it == kv.end() ? -1 : std::atof(it->second.c_str());
}

// The engine's RGB24: B,G,R bytes, bottom-up. The upper half of the picture is blue, the lower red.
std::vector<uint8_t> BlueOverRed(int w, int h) {
    std::vector<uint8_t> pic(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)  // buffer row 0 is the bottom row
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pic[(static_cast<size_t>(y) * w + x) * 3];
            const bool lower = y < h / 2;
            p[0] = lower ? 0 : 255;
            p[1] = 0;
            p[2] = lower ? 255 : 0;
        }
    return pic;
}

// One block of a 440 Hz tone in the encoder's sound format, planar formats plane after plane.
std::vector<uint8_t> ToneBlock(int fmt, int channels, int rate, int samples, int64_t first) {
    const int bps = av_get_bytes_per_sample(static_cast<AVSampleFormat>(fmt));
    std::vector<uint8_t> out(static_cast<size_t>(bps) * channels * samples);
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(fmt));
    for (int i = 0; i < samples; ++i) {
        const double v = 0.3 * std::sin(2 * M_PI * 440 * static_cast<double>(first + i) / rate);
        for (int c = 0; c < channels; ++c) {
            const size_t idx = planar ? static_cast<size_t>(c) * samples + i : static_cast<size_t>(i) * channels + c;
            uint8_t* p = &out[idx * bps];
            switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(fmt))) {
                case AV_SAMPLE_FMT_FLT: *reinterpret_cast<float*>(p) = static_cast<float>(v); break;
                case AV_SAMPLE_FMT_S32: *reinterpret_cast<int32_t*>(p) = static_cast<int32_t>(v * 2147483647.0); break;
                case AV_SAMPLE_FMT_S16: *reinterpret_cast<int16_t*>(p) = static_cast<int16_t>(v * 32767.0); break;
                default: ADD_FAILURE() << "sample format " << fmt; return out;
            }
        }
    }
    return out;
}

class MediaEncodeTest : public enginetest::EngineFixture {
protected:
    std::string Out(const std::string& name) { return (stateDir_ / name).string(); }

    // Feeds `seconds` of pictures at `fps` (RGB24) and, when the file has sound, the tone in
    // encoder blocks, both stamped from one millisecond clock as a recorder would.
    // Returns the number of sound blocks fed.
    int Feed(CMediaEncode& enc, int w, int h, int fps, double seconds) {
        const std::vector<uint8_t> pic = BlueOverRed(w, h);
        int fmt = -1, ch = 0, rate = 0, block = 0;
        const bool sound = enc.GetAudioFormat(&fmt, &ch, &rate, &block);
        int64_t samples = 0;
        int blocks = 0;
        const int frames = static_cast<int>(seconds * fps);
        for (int i = 0; i < frames; ++i) {
            const int t = i * 1000 / fps;
            MediaFrameInfo v{TARQUO_PIX_RGB24, t, 1000 / fps, i, w, h, 0};
            EXPECT_EQ(enc.WriteFrame(&v, pic.data(), static_cast<int>(pic.size()), false, false), 0) << "frame " << i;
            while (sound && samples * 1000 / rate < t + 1000 / fps) {
                const auto blk = ToneBlock(fmt, ch, rate, block, samples);
                MediaFrameInfo a{TARQUO_SOUND_MARK, static_cast<int>(samples * 1000 / rate), block * 1000 / rate,
                                 fmt, ch, 8 * av_get_bytes_per_sample(static_cast<AVSampleFormat>(fmt)), rate};
                EXPECT_EQ(enc.WriteFrame(&a, blk.data(), static_cast<int>(blk.size()), false, false), 0);
                samples += block;
                ++blocks;
            }
        }
        return blocks;
    }
};

TEST(MediaEncodeBitRate, Ladder) {
    struct Case {
        int w, h, hint, type;
        int64_t rate, maxRate, minRate;
    } cases[] = {
        {1280, 720, 0, 1, 1300000, 1560000, 1040000},
        {640, 480, 0, 0, 488896, 586675, 391116},
        {640, 480, 1, 0, 266672, 320006, 213337},
        {1920, 1080, 0, 1, 3500000, 4200000, 2800000},
        {1920, 1080, 0, 0, 3850000, 4620000, 3080000},
        {1920, 1080, 0, 3, 4200000, 5040000, 3360000},
        {1280, 720, 0, 7, 1300000, 1560000, 1040000},  // any other type: no change
        {1280, 720, 0, 2, 1200000, 1440000, 960000},
        {1280, 720, 5, 2, 1300000, 1560000, 1040000},  // a hint skips the type's change
        {4000, 4000, 0, 1, 16000000, 19200000, 12800000},
        // Type 2 takes 100 kbit/s off wherever that leaves a positive rate.
        {320, 240, 0, 2, 11104, 13324, 8883},
        {352, 288, 0, 2, 46672, 56006, 37337},
        {640, 480, 0, 2, 344448, 413337, 275558},
        // The smallest pictures get the least rate the encoders take.
        {16, 16, 0, 1, 1008, 1209, 806},
    };
    for (const Case& c : cases) {
        const VideoBitRate b = ComputeVideoBitRate(c.type, c.w, c.h, c.hint);
        EXPECT_EQ(b.rate, c.rate) << c.w << "x" << c.h << " hint " << c.hint << " type " << c.type;
        EXPECT_EQ(b.maxRate, c.maxRate) << c.w << "x" << c.h;
        EXPECT_EQ(b.minRate, c.minRate) << c.w << "x" << c.h;
    }
    // Type 2 on small pictures keeps a positive rate below type 1's.
    for (auto [w, h] : {std::pair{320, 200}, std::pair{160, 120}, std::pair{256, 270}, std::pair{16, 16}}) {
        const VideoBitRate small = ComputeVideoBitRate(TARQUO_OUTPUT_MP4_SMALL, w, h, 0);
        EXPECT_GT(small.rate, 0) << w << "x" << h;
        EXPECT_GT(small.minRate, 0) << w << "x" << h;
        EXPECT_LE(small.rate, ComputeVideoBitRate(TARQUO_OUTPUT_MP4, w, h, 0).rate) << w << "x" << h;
    }
}

// The containers' default encoders and the sound format the encoder asks its sources for.
TEST_F(MediaEncodeTest, SoundFormatOfEachContainer) {
    Init();
    CMediaEncode enc;
    int fmt, ch, rate, block;
    EXPECT_FALSE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));
    ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_MP4, 320, 240, 15, Out("a.mp4").c_str(), 0, true), 0);
    ASSERT_TRUE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));
    EXPECT_EQ(fmt, AV_SAMPLE_FMT_FLTP);  // AAC lists no layouts: stereo
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(block, 1024);
    ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_AVI, 320, 240, 15, Out("a.avi").c_str(), 0, true), 0);
    ASSERT_TRUE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));
    EXPECT_EQ(fmt, AV_SAMPLE_FMT_S32P);  // MP3: planar, so mono
    EXPECT_EQ(ch, 1);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(block, 1152);
    ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_MP4, 320, 240, 15, Out("b.mp4").c_str(), 0, false), 0);
    EXPECT_FALSE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));
    EXPECT_EQ(enc.StopEncode(), 0);
    EXPECT_EQ(enc.StopEncode(), 0);
}

struct FileCase {
    int type;
    const char* name;
    const char* video;
    const char* sound;
    int channels;
};

class MediaEncodeFiles : public MediaEncodeTest, public ::testing::WithParamInterface<FileCase> {};

// Three seconds of pictures and sound: the streams, their codecs, size and rate, every picture
// (the encoder is drained), sound to the end (drained too), and the picture the right way up.
TEST_P(MediaEncodeFiles, ThreeSecondsWithSound) {
    const FileCase c = GetParam();
    Init();
    const std::string path = Out(c.name);
    int packets = 0, blocks = 0;
    int64_t packetBytes = 0;
    {
        CMediaEncode enc;
        struct Count {
            int* n;
            int64_t* bytes;
        } count{&packets, &packetBytes};
        enc.SetPacketCallBack(
            [](const uint8_t* data, int size, void* user) {
                auto* cnt = static_cast<Count*>(user);
                if (data && size > 0) ++*cnt->n, *cnt->bytes += size;
            },
            &count);
        ASSERT_EQ(enc.StartEncode(c.type, 320, 240, 15, path.c_str(), 0, true), 0);
        blocks = Feed(enc, 320, 240, 15, 3.0);
        ASSERT_EQ(enc.StopEncode(), 0);
    }
    const auto kv = Probe(path);
    EXPECT_EQ(kv.at("streams.stream.0.codec_name"), c.video);
    EXPECT_EQ(Num(kv, "streams.stream.0.width"), 320);
    EXPECT_EQ(Num(kv, "streams.stream.0.height"), 240);
    EXPECT_EQ(kv.at("streams.stream.0.r_frame_rate"), "15/1");
    EXPECT_EQ(Num(kv, "streams.stream.0.nb_read_packets"), 45);
    EXPECT_EQ(kv.at("streams.stream.1.codec_name"), c.sound);
    EXPECT_EQ(Num(kv, "streams.stream.1.sample_rate"), 44100);
    EXPECT_EQ(Num(kv, "streams.stream.1.channels"), c.channels);
    // Every sound block reaches the file (the encoder's tail is drained).
    EXPECT_GE(Num(kv, "streams.stream.1.nb_read_packets"), blocks);
    EXPECT_LE(Num(kv, "streams.stream.1.nb_read_packets"), blocks + 2);
    const double block = c.channels == 2 ? 1024 : 1152;
    EXPECT_NEAR(Num(kv, "format.duration"), 3.0, 1.0 / 15 + block / 44100 + 0.05);
    // Pictures and sound end together, within one picture and one sound block.
    EXPECT_NEAR(Num(kv, "streams.stream.0.duration"), Num(kv, "streams.stream.1.duration"), 1.0 / 15 + block / 44100);
    EXPECT_GT(packets, 45);
    EXPECT_LE(packetBytes, static_cast<int64_t>(std::filesystem::file_size(path)));

    // The last picture decodes; rows come out top-down: blue above, red below.
    int status = -1;
    const std::string rgb = RunCommandLine("ffmpeg -v error -sseof -0.2 -i '" + path +
                                    "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
                                &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(rgb.size(), 320u * 240 * 3);
    auto at = [&](int x, int y, int k) { return static_cast<uint8_t>(rgb[(static_cast<size_t>(y) * 320 + x) * 3 + k]); };
    EXPECT_GT(at(160, 40, 2), 200);  // top: blue
    EXPECT_LT(at(160, 40, 0), 60);
    EXPECT_GT(at(160, 200, 0), 200);  // bottom: red
    EXPECT_LT(at(160, 200, 2), 60);
}

INSTANTIATE_TEST_SUITE_P(Containers, MediaEncodeFiles,
                         ::testing::Values(FileCase{TARQUO_OUTPUT_MP4, "rec.mp4", "h264", "aac", 2},
                                           FileCase{TARQUO_OUTPUT_AVI, "rec.avi", "mpeg4", "mp3", 1},
                                           FileCase{7, "type7.avi", "mpeg4", "mp3", 1}),
                         [](const ::testing::TestParamInfo<FileCase>& i) {
                             return std::string(i.param.video) + "_type" + std::to_string(i.param.type);
                         });

// Converted pictures reach the encoder by reference: each one in the file keeps its own
// content, none is overwritten by the next while an encoder still holds it.
TEST_F(MediaEncodeTest, EachPictureKeepsItsOwnContent) {
    Init();
    for (const auto& [type, name] : {std::pair{TARQUO_OUTPUT_MP4, "grey.mp4"}, std::pair{TARQUO_OUTPUT_AVI, "grey.avi"}}) {
        SCOPED_TRACE(name);
        const std::string path = Out(name);
        constexpr int kFrames = 12, kW = 320, kH = 240;
        {
            CMediaEncode enc;
            ASSERT_EQ(enc.StartEncode(type, kW, kH, 15, path.c_str(), 0, false), 0);
            for (int i = 0; i < kFrames; ++i) {
                const std::vector<uint8_t> pic(std::size_t(kW) * kH * 3, uint8_t(20 + 18 * i));
                MediaFrameInfo v{TARQUO_PIX_RGB24, i * 66, 66, i, kW, kH, 0};
                ASSERT_EQ(enc.WriteFrame(&v, pic.data(), int(pic.size()), false, false), 0) << "frame " << i;
            }
            ASSERT_EQ(enc.StopEncode(), 0);
        }
        int status = -1;
        const std::string grey =
            RunCommandLine("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt gray - 2>/dev/null", &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(grey.size(), std::size_t(kFrames) * kW * kH);
        // Each grey a clear step (18 levels, 15.5 in limited range) above the one before.
        int last = -1;
        for (int i = 0; i < kFrames; ++i) {
            const int got = static_cast<uint8_t>(grey[std::size_t(i) * kW * kH + std::size_t(kH / 2) * kW + kW / 2]);
            if (i > 0) {
                EXPECT_GT(got, last + 8) << "frame " << i;
                EXPECT_LT(got, last + 28) << "frame " << i;
            }
            last = got;
        }
    }
}

// Frame dropping by interval and by time stamp: each row is (rate, interval, frame step in ms,
// frames fed) and the number of pictures the file must hold.
TEST_F(MediaEncodeTest, FramesDroppedByIntervalAndTimeStamp) {
    Init();
    struct Case {
        int fps, interval, stepMs, frames, expected;
    } cases[] = {
        {100, 40, 10, 12, 3},  // frames 1, 5 and 9
        {15, 0, 10, 30, 5},    // 10-ms frames at 15 fps: equal stamps are dropped (0..290 ms -> pts 0..4)
        {25, 0, 40, 25, 25},
    };
    int row = 0;
    for (const Case& c : cases) {
        const std::string path = Out("drop" + std::to_string(row++) + ".avi");
        std::vector<uint8_t> yuv(PictureBytes(TARQUO_PIX_YUV420P, 160, 128), 128);
        {
            CMediaEncode enc;
            enc.SetFrameInterval(c.interval);
            ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_AVI, 160, 128, c.fps, path.c_str(), 0, false), 0);
            for (int i = 0; i < c.frames; ++i) {
                MediaFrameInfo v{TARQUO_PIX_YUV420P, i * c.stepMs, c.stepMs, i, 160, 128, 0};
                ASSERT_EQ(enc.WriteFrame(&v, yuv.data(), static_cast<int>(yuv.size()), false, true), 0);
            }
            ASSERT_EQ(enc.StopEncode(), 0);
        }
        EXPECT_EQ(Num(Probe(path), "streams.stream.0.nb_read_packets"), c.expected) << "row " << row - 1;
    }
}

// Pictures without sound and padding on: silence follows the pictures, also across a jump of
// seconds between them (a gap on the timeline), and lasts as they do.
TEST_F(MediaEncodeTest, SilencePaddingFollowsPicturesAcrossAJump) {
    Init();
    const std::string path = Out("silence.mp4");
    std::vector<uint8_t> yuv(PictureBytes(TARQUO_PIX_YUV420P, 160, 128), 100);
    {
        CMediaEncode enc;
        ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_MP4, 160, 128, 10, path.c_str(), 0, true), 0);
        auto frame = [&](int t) {
            MediaFrameInfo v{TARQUO_PIX_YUV420P, t, 100, 0, 160, 128, 0};
            return enc.WriteFrame(&v, yuv.data(), static_cast<int>(yuv.size()), true, true);
        };
        for (int t = 0; t <= 1000; t += 100) ASSERT_EQ(frame(t), 0);
        for (int t = 5000; t <= 6000; t += 100) ASSERT_EQ(frame(t), 0);
        ASSERT_EQ(enc.StopEncode(), 0);
    }
    const auto kv = Probe(path);
    ASSERT_EQ(kv.at("streams.stream.1.codec_name"), "aac");
    EXPECT_NEAR(testsupport::PacketsEnd(path, "a"), testsupport::PacketsEnd(path, "v"), 0.03);
    // Sample after sample: as many packets as the time needs, none with a jump.
    // The encoder's priming packet comes on top.
    EXPECT_NEAR(Num(kv, "streams.stream.1.nb_read_packets") * 1024 / 44100, 6.1, 2 * 1024 / 44100.0);
}

// A picture of another size: fitted onto the encoder's size in MP4; in AVI the encoder is
// reopened at the size rounded to 16 and the file still decodes to its end.
TEST_F(MediaEncodeTest, OtherPictureSizes) {
    Init();
    for (const char* name : {"fit.mp4", "reopen.avi"}) {
        const std::string path = Out(name);
        const bool avi = std::string(name).find("avi") != std::string::npos;
        {
            CMediaEncode enc;
            ASSERT_EQ(enc.StartEncode(avi ? TARQUO_OUTPUT_AVI : TARQUO_OUTPUT_MP4, 320, 240, 10, path.c_str(), 0,
                                      false),
                      0);
            const auto small = BlueOverRed(320, 240);
            const auto odd = BlueOverRed(1284, 722);
            for (int i = 0; i < 20; ++i) {
                const bool big = i >= 10;
                MediaFrameInfo v{TARQUO_PIX_RGB24, i * 100, 100, i, big ? 1284 : 320, big ? 722 : 240, 0};
                const auto& pic = big ? odd : small;
                ASSERT_EQ(enc.WriteFrame(&v, pic.data(), static_cast<int>(pic.size()), false, false), 0) << i;
            }
            ASSERT_EQ(enc.StopEncode(), 0);
        }
        int status = -1;
        const std::string sizes = RunCommandLine("ffprobe -v error -select_streams v -show_entries frame=width,height -of csv=p=0 '" +
                                          path + "' 2>&1",
                                      &status);
        ASSERT_EQ(status, 0) << sizes;
        std::istringstream in(sizes);
        std::string line, first, last;
        int n = 0;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            line = line.substr(0, line.find(',', line.find(',') + 1));  // width,height (side data follows)
            if (n++ == 0) first = line;
            last = line;
        }
        EXPECT_EQ(n, 20) << sizes;
        EXPECT_EQ(first, "320,240");
        EXPECT_EQ(last, avi ? "1280,720" : "320,240");
    }
}

TEST_F(MediaEncodeTest, OutputErrors) {
    Init();
    CMediaEncode enc;
    // A full disk already shows on the header.
    EXPECT_EQ(enc.StartEncode(TARQUO_OUTPUT_MP4, 320, 240, 15, "/dev/full", 0, true), TARQUO_ERR_DISK_FULL);
    EXPECT_NE(LogText().find("[Tarquo]:Error-write media header error(10).\r\n"), std::string::npos) << LogText();
    EXPECT_EQ(enc.StartEncode(TARQUO_OUTPUT_AVI, 320, 240, 15, "/dev/full", 0, true), TARQUO_ERR_DISK_FULL);
    int fmt, ch, rate, block;
    EXPECT_FALSE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));  // nothing stays open

    const std::string missing = Out("no/such/folder/x.mp4");
    EXPECT_EQ(enc.StartEncode(TARQUO_OUTPUT_MP4, 320, 240, 15, missing.c_str(), 0, true), TARQUO_ERR_OPEN_FILE);
    EXPECT_NE(LogText().find("[Tarquo]:Error-avio_open(" + missing + ") error.\r\n"), std::string::npos) << LogText();
    // A size or rate the codec refuses fails at its open, a size or rate of 0 or below too
    // (also with sound alone); no file is left open.
    struct Refused {
        int type, width, height, fps;
        bool sound;
    } refused[] = {{TARQUO_OUTPUT_MP4, 321, 241, 15, true}, {TARQUO_OUTPUT_AVI, 320, 240, 1000000, true},
                   {TARQUO_OUTPUT_MP4, 0, 240, 15, true},   {TARQUO_OUTPUT_AVI, 320, -16, 15, false},
                   {TARQUO_OUTPUT_MP4, 320, 240, 0, false}, {TARQUO_OUTPUT_AVI, 320, 240, -5, true},
                   {TARQUO_OUTPUT_MP4, 0, 0, 0, true},      {TARQUO_OUTPUT_AVI, 0, 0, 15, false}};
    for (const Refused& r : refused) {
        EXPECT_EQ(enc.StartEncode(r.type, r.width, r.height, r.fps, Out("refused.avi").c_str(), 0, r.sound),
                  TARQUO_ERR_CODEC_OPEN)
            << r.width << "x" << r.height << " at " << r.fps << (r.sound ? " with sound" : "");
        EXPECT_FALSE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));
    }
    EXPECT_NE(LogText().find("[Tarquo]:Error-Open video codec error("), std::string::npos) << LogText();
    // No path is a file that cannot be opened, and said as such.
    for (const char* none : {static_cast<const char*>(nullptr), ""})
        EXPECT_EQ(enc.StartEncode(TARQUO_OUTPUT_AVI, 320, 240, 15, none, 0, false), TARQUO_ERR_OPEN_FILE);
    EXPECT_NE(LogText().find("[Tarquo]:Error-avio_open() error.\r\n"), std::string::npos) << LogText();

    // A path is a file name, never a protocol.
    EXPECT_EQ(enc.StartEncode(TARQUO_OUTPUT_AVI, 320, 240, 15, "pipe:1", 0, false), 0);
    EXPECT_EQ(enc.StopEncode(), 0);
    EXPECT_TRUE(std::filesystem::exists("pipe:1"));
    std::filesystem::remove("pipe:1");

    MediaFrameInfo v{TARQUO_PIX_RGB24, 0, 66, 0, 320, 240, 0};
    std::vector<uint8_t> pic(320 * 240 * 3);
    EXPECT_EQ(enc.WriteFrame(&v, pic.data(), static_cast<int>(pic.size()), false, false), TARQUO_ERR_NO_OBJECT);
    ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_AVI, 320, 240, 15, Out("e.avi").c_str(), 0, false), 0);
    EXPECT_EQ(enc.WriteFrame(&v, pic.data(), 1000, false, false), TARQUO_ERR_PARAM);  // shorter than its picture
    v.pixFmt = 28;
    EXPECT_EQ(enc.WriteFrame(&v, pic.data(), static_cast<int>(pic.size()), false, false), TARQUO_ERR_PARAM);
    MediaFrameInfo a{TARQUO_SOUND_MARK, 100, 26, AV_SAMPLE_FMT_S32P, 1, 32, 44100};
    EXPECT_EQ(enc.WriteFrame(&a, pic.data(), 4608, false, false), TARQUO_ERR_NO_OBJECT);  // no sound stream
}

// Once the file cannot grow, sound packets report the failure as pictures do.
TEST_F(MediaEncodeTest, SoundWriteErrorsAreReported) {
    Init();
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    CMediaEncode enc;
    enc.SetCounterTimeStamps(true);
    ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_MP4, 160, 128, 10, Out("limit.mp4").c_str(), 0, true), 0);
    rlimit lim = old;
    lim.rlim_cur = 96 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    int fmt, ch, rate, block;
    ASSERT_TRUE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));
    int result = 0, blocks = 0;
    // 60 s of sound at 64 kbit/s is far more than the limit allows.
    for (int64_t s = 0; result == 0 && s < 60 * rate; s += block, ++blocks) {
        const auto blk = ToneBlock(fmt, ch, rate, block, s);
        MediaFrameInfo a{TARQUO_SOUND_MARK, static_cast<int>(s * 1000 / rate), 23, fmt, ch, 32, rate};
        result = enc.WriteFrame(&a, blk.data(), static_cast<int>(blk.size()), false, false);
    }
    EXPECT_EQ(result, TARQUO_ERR_WRITE) << "after " << blocks << " blocks";
    EXPECT_NE(enc.StopEncode(), 0);
    setrlimit(RLIMIT_FSIZE, &old);
}

// A block shorter than the encoder's is taken for its length (padded with silence), a longer
// one as several blocks: no read past the end (ASan) and every sample reaches the file.
TEST_F(MediaEncodeTest, SoundBlocksOfOtherLengths) {
    Init();
    const std::string path = Out("blocks.avi");
    {
        CMediaEncode enc;
        enc.SetCounterTimeStamps(true);
        ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_AVI, 160, 128, 10, path.c_str(), 0, true), 0);
        int fmt, ch, rate, block;
        ASSERT_TRUE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));
        std::vector<uint8_t> yuv(PictureBytes(TARQUO_PIX_YUV420P, 160, 128), 100);
        int64_t s = 0;
        for (int i = 0; i < 20; ++i) {
            MediaFrameInfo v{TARQUO_PIX_YUV420P, i * 100, 100, i, 160, 128, 0};
            ASSERT_EQ(enc.WriteFrame(&v, yuv.data(), static_cast<int>(yuv.size()), false, true), 0);
            // Alternately a third of a block and two and a half blocks (exactly sized buffers).
            const int n = i % 2 ? block / 3 : block * 5 / 2;
            std::vector<uint8_t> blk = ToneBlock(fmt, ch, rate, n, s);
            MediaFrameInfo a{TARQUO_SOUND_MARK, static_cast<int>(s * 1000 / rate), n * 1000 / rate, fmt, ch, 32, rate};
            ASSERT_EQ(enc.WriteFrame(&a, blk.data(), static_cast<int>(blk.size()), false, false), 0);
            s += n;
        }
        ASSERT_EQ(enc.StopEncode(), 0);
    }
    const auto kv = Probe(path);
    // 10 short blocks (one padded block each) and 10 long ones (three blocks each).
    EXPECT_NEAR(Num(kv, "streams.stream.1.nb_read_packets"), 40, 2);
}

}  // namespace

namespace {

// Sound stamped 0 before the first picture is dropped, unless the counter gives the stamps:
// counted in the decoded file as the time that carries the tone.
TEST_F(MediaEncodeTest, SoundAtTimeZeroBeforeThePictures) {
    Init();
    double toneSeconds[2] = {};
    int blockSamples = 0;
    for (bool counter : {false, true}) {
        const std::string path = Out(counter ? "counter.avi" : "clock.avi");
        {
            CMediaEncode enc;
            enc.SetCounterTimeStamps(counter);
            ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_AVI, 160, 128, 10, path.c_str(), 0, true), 0);
            int fmt, ch, rate;
            ASSERT_TRUE(enc.GetAudioFormat(&fmt, &ch, &rate, &blockSamples));
            const auto blk = ToneBlock(fmt, ch, rate, blockSamples, 0);
            for (int i = 0; i < 30; ++i) {
                MediaFrameInfo a{TARQUO_SOUND_MARK, i < 10 ? 0 : i * 26, 26, fmt, ch, 32, rate};
                ASSERT_EQ(enc.WriteFrame(&a, blk.data(), static_cast<int>(blk.size()), false, false), 0);
            }
            ASSERT_EQ(enc.StopEncode(), 0);
        }
        std::string raw;
        {
            std::unique_ptr<FILE, int (*)(FILE*)> p(
                popen(("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -ac 1 -ar 44100 -f s16le -").c_str(), "r"),
                pclose);
            char buf[65536];
            for (size_t n; p && (n = fread(buf, 1, sizeof buf, p.get())) > 0;) raw.append(buf, n);
        }
        const auto* s16 = reinterpret_cast<const int16_t*>(raw.data());
        const size_t n = raw.size() / 2, window = 441;
        for (size_t at = 0; at + window <= n; at += window) {
            double sum = 0;
            for (size_t i = at; i < at + window; ++i) sum += double(s16[i]) * s16[i];
            if (std::sqrt(sum / window) > 0.05 * 32768) toneSeconds[counter] += 0.01;
        }
    }
    const double block = blockSamples / 44100.0;
    EXPECT_NEAR(toneSeconds[1], 30 * block, block);
    EXPECT_NEAR(toneSeconds[1] - toneSeconds[0], 10 * block, block) << "the ten blocks at time 0";
}

// The recorder feeds pictures from its capture thread and sound from the microphone's thread.
TEST_F(MediaEncodeTest, PicturesAndSoundFromTwoThreads) {
    Init();
    const std::string path = Out("threads.mp4");
    int blocks = 0;
    {
        CMediaEncode enc;
        ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_MP4, 320, 240, 25, path.c_str(), 0, true), 0);
        int fmt, ch, rate, block;
        ASSERT_TRUE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));
        std::thread pictures([&] {
            const auto pic = BlueOverRed(320, 240);
            for (int i = 0; i < 50; ++i) {
                MediaFrameInfo v{TARQUO_PIX_RGB24, i * 40, 40, i, 320, 240, 0};
                EXPECT_EQ(enc.WriteFrame(&v, pic.data(), static_cast<int>(pic.size()), false, false), 0);
            }
        });
        for (int64_t s = rate / 100; s < 2 * rate; s += block, ++blocks) {
            const auto blk = ToneBlock(fmt, ch, rate, block, s);
            MediaFrameInfo a{TARQUO_SOUND_MARK, static_cast<int>(s * 1000 / rate), 23, fmt, ch, 32, rate};
            EXPECT_EQ(enc.WriteFrame(&a, blk.data(), static_cast<int>(blk.size()), false, false), 0);
        }
        pictures.join();
        ASSERT_EQ(enc.StopEncode(), 0);
    }
    const auto kv = Probe(path);
    EXPECT_EQ(Num(kv, "streams.stream.0.nb_read_packets"), 50);
    EXPECT_GE(Num(kv, "streams.stream.1.nb_read_packets"), blocks);
}

// An export the user waits for is encoded on the machine's cores, as the command line does; a
// recording keeps a light encoder beside its capture. Counted as the threads the process gains
// when each encoder opens.
TEST_F(MediaEncodeTest, ExportsEncodeOnTheMachinesCoresRecordingsOnAFewThreads) {
    Init();
    const auto threads = [] {
        const auto it = std::filesystem::directory_iterator("/proc/self/task");
        return int(std::distance(it, std::filesystem::directory_iterator()));
    };
    const int cores = int(std::thread::hardware_concurrency());
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording ? "recording" : "export");
        CMediaEncode enc;
        enc.SetRecoverable(recording);
        const int before = threads();
        ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_MP4, 1280, 720, 25, Out("threads.mp4").c_str(), 0, true), 0);
        const int gained = threads() - before;
        Feed(enc, 1280, 720, 25, 1);
        EXPECT_EQ(enc.StopEncode(), 0);
        EXPECT_GT(Num(Probe(Out("threads.mp4")), "streams.stream.0.nb_read_packets"), 20);
        if (recording)
            EXPECT_LE(gained, 3);
        else
            EXPECT_GE(gained, cores > 1 ? cores : 0);
    }
}

// A recording's pictures are in its file within half a second of the newest one given, also
// when they come thinned out as a busy machine's recorder passes them on (every third slot of
// 15 a second): its encoder holds none back, and an MP4's fragment goes to the file once it is
// a quarter of a second long. That is what a killed recording loses, whatever the load.
TEST_F(MediaEncodeTest, RecordingPicturesReachTheFileWithinHalfASecond) {
    Init();
    for (const auto& [type, name] : {std::pair{TARQUO_OUTPUT_MP4, "live.mp4"}, std::pair{TARQUO_OUTPUT_AVI, "live.avi"}}) {
        SCOPED_TRACE(name);
        const std::string path = Out(name);
        constexpr int kW = 320, kH = 240, kStepMs = 200;
        CMediaEncode enc;
        enc.SetRecoverable(true);
        ASSERT_EQ(enc.StartEncode(type, kW, kH, 15, path.c_str(), 0, false), 0);
        uint32_t seed = 7;
        std::vector<uint8_t> pic(std::size_t(kW) * kH * 3 / 2);
        int lastMs = 0;
        for (int i = 0; i < 30; ++i) {
            for (uint8_t& b : pic) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
            lastMs = i * kStepMs;
            const MediaFrameInfo v{TARQUO_PIX_YUV420P, lastMs, kStepMs, i, kW, kH, 0};
            ASSERT_EQ(enc.WriteFrame(&v, pic.data(), int(pic.size()), false, false), 0) << "picture " << i;
        }
        // Read as a kill would leave it: the encoder still open.
        EXPECT_GE(testsupport::PacketsEnd(path, "v"), lastMs / 1000.0 - 0.5);
        EXPECT_EQ(enc.StopEncode(), 0);
        // Finished, the last picture lasts one frame of the file's rate.
        EXPECT_NEAR(testsupport::PacketsEnd(path, "v"), lastMs / 1000.0 + 1.0 / 15, 0.01);
    }
}

// An AVI whose disk fills up is refused its next packet as a full disk while the room for its
// end is still there: the file is finished with its index, and other players read its length.
// So it is for a recording (each packet to the file at once) and for an export (packets held
// for interleaving). The room its end did not use goes back to the disk.
TEST_F(MediaEncodeTest, AnAviStoppedByAFullDiskIsFinishedWithItsIndex) {
    Init();
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording ? "recording" : "export");
        const std::string folder = Out(recording ? "stick" : "stick2");
        testsupport::SmallDisk disk(folder, 1 << 20);
        if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
        const std::string path = folder + "/full.avi";
        constexpr int kW = 320, kH = 240, kFps = 15;
        CMediaEncode enc;
        enc.SetRecoverable(recording);
        ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_AVI, kW, kH, kFps, path.c_str(), 0, true), 0);
        enc.SetCounterTimeStamps(recording);
        int fmt, ch, rate, block;
        ASSERT_TRUE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));
        uint32_t seed = 11;
        std::vector<uint8_t> pic(std::size_t(kW) * kH * 3 / 2);
        int pictures = 0, result = 0;
        int64_t samples = 0;
        for (int i = 0; i < 20000 && result == 0; ++i) {
            for (uint8_t& b : pic) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
            const int t = i * 1000 / kFps;
            const MediaFrameInfo v{TARQUO_PIX_YUV420P, t, 1000 / kFps, i, kW, kH, 0};
            result = enc.WriteFrame(&v, pic.data(), int(pic.size()), false, false);
            if (result == 0) ++pictures;
            while (result == 0 && samples * 1000 / rate < t + 1000 / kFps) {
                const auto blk = ToneBlock(fmt, ch, rate, block, samples);
                const MediaFrameInfo a{TARQUO_SOUND_MARK, int(samples * 1000 / rate), block * 1000 / rate,
                                       fmt, ch, 32, rate};
                result = enc.WriteFrame(&a, blk.data(), int(blk.size()), false, false);
                samples += block;
            }
        }
        ASSERT_EQ(result, TARQUO_ERR_DISK_FULL);
        ASSERT_GT(pictures, kFps) << "the disk took less than a second";
        enc.StopEncode();

        const auto kv = Probe(path);
        EXPECT_NEAR(Num(kv, "format.duration"), double(pictures) / kFps, 0.2);
        // Every picture taken is in the file (the encoder holds none back).
        EXPECT_EQ(Num(kv, "streams.stream.0.nb_read_packets"), pictures);
        EXPECT_GT(Num(kv, "streams.stream.1.nb_read_packets"), 0);
        const std::string errors = RunCommandLine("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
        EXPECT_TRUE(errors.empty()) << errors;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_LE(int64_t(st.st_blocks) * 512, st.st_size + 4096) << "room kept past the file's end";
    }
}

// Reads a pipe on a thread of its own until Finish(), which takes what is left once the
// writer is done and gives everything read.
class PipeDrain {
public:
    explicit PipeDrain(int fd) : thread_([this, fd] {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                bytes_.append(buf, std::size_t(n));
            } else if (n == 0 && finished_) {
                return;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }) {}
    ~PipeDrain() {
        if (thread_.joinable()) Finish();
    }
    std::string Finish() {
        finished_ = true;
        thread_.join();
        return std::move(bytes_);
    }

private:
    std::string bytes_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// Whether the thread sits in a write(2) now.
bool InWrite(const std::atomic<pid_t>& thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread.load()) + "/syscall");
    long number = -1;
    return thread != 0 && (in >> number) && number == SYS_write;
}

// Waits up to a minute for the thread to sit in a write(2); false when it never did.
bool WaitUntilInWrite(const std::atomic<pid_t>& thread) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !InWrite(thread) && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return InWrite(thread);
}

// A recording's sound goes on while a picture holds the encoder: on a busy machine a picture's
// encoding takes long enough to leave the sound seconds behind, and a kill then loses that
// sound. Here the picture's write cannot finish (the file is a pipe nobody reads for now):
// the sound block is taken at once, and reaches the file after the picture.
TEST_F(MediaEncodeTest, RecordingSoundDoesNotWaitForAPicture) {
    Init();
    const std::string path = Out("pipe.avi");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opened first, so that the encoder's open does not wait for a reader.
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
    CMediaEncode enc;
    enc.SetRecoverable(true);
    ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_AVI, 320, 240, 15, path.c_str(), 0, true), 0);
    enc.SetCounterTimeStamps(true);
    int fmt, ch, rate, block;
    ASSERT_TRUE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));

    std::atomic<pid_t> pictureThread{0};
    std::atomic<bool> stop{false};
    std::thread pictures([&] {
        pictureThread = pid_t(syscall(SYS_gettid));
        uint32_t seed = 3;
        std::vector<uint8_t> pic(std::size_t(320) * 240 * 3 / 2);
        for (int i = 0; !stop; ++i) {
            for (uint8_t& b : pic) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
            const MediaFrameInfo v{TARQUO_PIX_YUV420P, i * 67, 67, i, 320, 240, 0};
            enc.WriteFrame(&v, pic.data(), int(pic.size()), false, false);
        }
    });
    // Every write to the file is made under the encoder's lock: once the picture thread sits
    // in one, it holds the encoder.
    ASSERT_TRUE(WaitUntilInWrite(pictureThread));

    const auto blk = ToneBlock(fmt, ch, rate, block, 0);
    const MediaFrameInfo a{TARQUO_SOUND_MARK, 0, block * 1000 / rate, fmt, ch, 32, rate};
    auto sound = std::async(std::launch::async, [&] {
        MediaFrameInfo info = a;
        return enc.WriteFrame(&info, blk.data(), int(blk.size()), false, false);
    });
    const bool returned = sound.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the sound block waited for the picture";
    EXPECT_TRUE(InWrite(pictureThread)) << "the picture's write went on meanwhile";

    // The reader takes the file now, and everything goes on.
    stop = true;
    PipeDrain drain(reader);
    pictures.join();
    EXPECT_EQ(sound.get(), 0);
    enc.StopEncode();  // a pipe takes no index
    const std::string bytes = drain.Finish();
    close(reader);
    const std::string copy = Out("piped.avi");
    std::ofstream(copy, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_GE(Num(Probe(copy), "streams.stream.1.nb_read_packets"), 1);
}

// Sound blocks that came while the encoder was held, and that no picture took along after
// them, are written when the file is finished: a recording's last sound is not lost at its
// stop. Here a decoded picture holds the encoder (such a picture takes no queued sound
// along), its write waiting on a pipe nobody reads yet.
TEST_F(MediaEncodeTest, SoundQueuedWhenTheFileIsFinishedIsWrittenOut) {
    Init();
    const std::string path = Out("queued.avi");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
    constexpr int kW = 320, kH = 240;
    CMediaEncode enc;
    enc.SetRecoverable(true);
    ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_AVI, kW, kH, 15, path.c_str(), 0, true), 0);
    enc.SetCounterTimeStamps(true);
    int fmt, ch, rate, block;
    ASSERT_TRUE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));

    AVFramePtr frame(av_frame_alloc());
    ASSERT_TRUE(frame);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kW;
    frame->height = kH;
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    std::atomic<pid_t> pictureThread{0};
    std::atomic<bool> stop{false};
    std::thread pictures([&] {
        pictureThread = pid_t(syscall(SYS_gettid));
        uint32_t seed = 5;
        for (int i = 0; !stop; ++i) {
            if (av_frame_make_writable(frame.get()) < 0) return;
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < (p ? kH / 2 : kH); ++y)
                    for (int x = 0; x < (p ? kW / 2 : kW); ++x)
                        frame->data[p][y * frame->linesize[p] + x] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
            const MediaFrameInfo v{TARQUO_PIX_YUV420P, i * 67, 67, i, kW, kH, 0};
            int result = 0;
            enc.WriteDecodedPicture(&v, frame.get(), &result);
        }
    });
    ASSERT_TRUE(WaitUntilInWrite(pictureThread));

    // Two seconds of sound come meanwhile; the encoder stays held all along, so every block
    // waits in the queue.
    const int blocks = 2 * rate / block;
    for (int k = 0; k < blocks; ++k) {
        const auto blk = ToneBlock(fmt, ch, rate, block, int64_t(k) * block);
        const MediaFrameInfo a{TARQUO_SOUND_MARK, int(int64_t(k) * block * 1000 / rate), block * 1000 / rate, fmt, ch, 32, rate};
        EXPECT_EQ(enc.WriteFrame(&a, blk.data(), int(blk.size()), false, false), 0);
    }
    ASSERT_TRUE(InWrite(pictureThread)) << "the picture let go of the encoder: the sound may have gone with a picture";

    stop = true;
    PipeDrain drain(reader);
    pictures.join();
    enc.StopEncode();  // a pipe takes no index
    const std::string bytes = drain.Finish();
    close(reader);
    const std::string copy = Out("queued_copy.avi");
    std::ofstream(copy, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_GE(Num(Probe(copy), "streams.stream.1.nb_read_packets"), blocks);
}

// An AVI places pictures by their count: with sound whose encoder starts before zero written
// first, each picture still lands at its own time, with no gap after the first.
TEST_F(MediaEncodeTest, AviPicturesWithSoundKeepTheirTimes) {
    Init();
    const std::string path = Out("times.avi");
    {
        CMediaEncode enc;
        ASSERT_EQ(enc.StartEncode(TARQUO_OUTPUT_AVI, 320, 240, 15, path.c_str(), 0, true), 0);
        enc.SetCounterTimeStamps(true);
        int fmt = -1, ch = 0, rate = 0, block = 0;
        ASSERT_TRUE(enc.GetAudioFormat(&fmt, &ch, &rate, &block));
        // As a recorder does (sound counted by its samples), and the first sound reaches the encoder before the first picture.
        const std::vector<uint8_t> pic = BlueOverRed(320, 240);
        int64_t samples = 0;
        for (int i = 0; i < 15; ++i) {
            while (samples * 15 < int64_t(i + 1) * rate) {
                const auto blk = ToneBlock(fmt, ch, rate, block, samples);
                MediaFrameInfo a{TARQUO_SOUND_MARK, int(samples * 1000 / rate), block * 1000 / rate, fmt, ch, 16, rate};
                ASSERT_EQ(enc.WriteFrame(&a, blk.data(), int(blk.size()), false, false), 0);
                samples += block;
            }
            MediaFrameInfo v{TARQUO_PIX_RGB24, i * 1000 / 15, 1000 / 15, i, 320, 240, 0};
            ASSERT_EQ(enc.WriteFrame(&v, pic.data(), int(pic.size()), false, false), 0);
        }
        ASSERT_EQ(enc.StopEncode(), 0);
    }
    std::istringstream times(RunCommandLine("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" +
                                            path + "'"));
    int n = 0;
    for (double t; times >> t; ++n) EXPECT_NEAR(t, n / 15.0, 0.001) << "picture " << n;
    EXPECT_EQ(n, 15);
}

}  // namespace
