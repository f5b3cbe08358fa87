// The screen recorder through its exports, recording the private X server's screen and the
// private sound server's 440 Hz source; ffprobe, ffmpeg and the decoded pixels judge the files.
#include "ScrnCapture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/MediaProbe.h"
#include "../support/OwnSoundServer.h"
#include "../support/PackedPixelDisplay.h"
#include "../support/PipeFeeder.h"
#include "../support/ProxyDisplaySocket.h"
#include "../support/SoundAnalysis.h"
#include "../support/SoundServerLock.h"
#include "../support/ToneSource.h"
#include "../support/XScreen.h"
#include "EngineTestUtil.h"
#include "InstanceTable.h"
#include "platform/ScreenGrabber.h"
#include "platform/SoundDevices.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Shell(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, decltype(&pclose)> p(popen(cmd.c_str(), "r"), &pclose);
    std::array<char, 4096> buf;
    std::size_t n;
    while (p && (n = fread(buf.data(), 1, buf.size(), p.get())) > 0) out.append(buf.data(), n);
    return out;
}

// "key=value" lines of ffprobe, per stream type ("video.codec_name", "format.duration").
std::map<std::string, std::string> Probe(const std::string& file) {
    std::map<std::string, std::string> out;
    const std::string text =
        Shell("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate:format=duration "
              "-of default=nw=1 '" + file + "'");
    std::string type = "format";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name") {
            // codec_name comes before codec_type in ffprobe's order: keep it until the type is known.
            out["pending.codec_name"] = value;
            continue;
        }
        if (key == "codec_type") {
            type = value;
            out[type + ".codec_name"] = out["pending.codec_name"];
            continue;
        }
        out[(key == "duration" ? std::string("format") : type) + "." + key] = value;
    }
    return out;
}

// One decoded picture as RGB24, top-down.
std::vector<uint8_t> FrameAt(const std::string& file, double seconds) {
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd, "ffmpeg -v error -ss %.3f -i '%s' -frames:v 1 -f rawvideo -pix_fmt rgb24 -", seconds,
                  file.c_str());
    const std::string raw = Shell(cmd);
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

uint32_t RgbAt(const std::vector<uint8_t>& f, int width, int x, int y) {
    const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    if (i + 2 >= f.size()) return 0xFFFFFFFFu;
    return uint32_t(f[i]) << 16 | uint32_t(f[i + 1]) << 8 | f[i + 2];
}

bool Near(uint32_t rgb, uint32_t want, int tol = 40) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((rgb >> s) & 0xFF) - int((want >> s) & 0xFF)) > tol) return false;
    return true;
}

std::vector<double> SoundOf(const std::string& file) {
    const std::string raw = Shell("ffmpeg -v error -i '" + file + "' -vn -ac 1 -ar 44100 -f s16le -");
    return testsupport::FromS16(reinterpret_cast<const int16_t*>(raw.data()), raw.size() / 2);
}

// In a forked child: a new recorder of (x, y, w, h) at fps into file, started. Gives the
// recorder and Run's result.
std::pair<TarquoInstance, int> StartChildRecording(const std::string& file, int outputType, int x, int y, int w, int h,
                                                   int fps, bool sound) {
    Tarquo_InitLib();
    TarquoInstance rec = nullptr;
    Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec);
    VideoFileParam p;
    p.x = x, p.y = y, p.width = w, p.height = h, p.frameRate = fps, p.recordAudio = sound;
    Tarquo_SetOutputFile(rec, file.c_str());
    Tarquo_SetOutputType(rec, outputType);
    Tarquo_SetVideoFileParam(rec, &p);
    return {rec, Tarquo_Run(rec, nullptr, false, 0, false, false)};
}

// Where the recorder says the microphone's sound went missing and came back.
struct GapReport {
    std::mutex lock;
    std::vector<std::pair<int, int>> gaps;  // (from, to) in ms of the file; to -1 while missing
    static void On(TarquoInstance, int fromMs, int toMs, void* user) {
        auto* self = static_cast<GapReport*>(user);
        std::lock_guard g(self->lock);
        self->gaps.emplace_back(fromMs, toMs);
    }
};

// When the first encoded packet reached the data callback: the recording's real start,
// which waits for the first sound from the microphone.
struct FirstPacket {
    std::atomic<bool> seen{false};
    Clock::time_point at;
    static void On(TarquoInstance, const uint8_t*, int, void* user) {
        auto* f = static_cast<FirstPacket*>(user);
        if (!f->seen) {
            f->at = Clock::now();
            f->seen = true;
        }
    }
};

class ScrnCaptureTest : public enginetest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
        ASSERT_TRUE(x_.ok());
        ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec_), 0);
    }
    void TearDown() override {
        if (rec_) Tarquo_FreeInstance(rec_);
        EngineFixture::TearDown();
    }
    std::string Out(const char* name) const { return (stateDir_ / name).string(); }

    VideoFileParam Param(int x, int y, int w, int h, bool sound) const {
        VideoFileParam p;
        p.x = x;
        p.y = y;
        p.width = w;
        p.height = h;
        p.frameRate = 15;
        p.recordAudio = sound;
        return p;
    }

    // Starts a small recording with sound into `file` whose gaps go to `report` and whose first
    // packet to `first`, and waits until 2 s after Run, by then past the first packet.
    void RunWatched(const std::string& file, GapReport& report, FirstPacket& first, Clock::time_point& run) {
        ASSERT_EQ(Tarquo_RegisterSoundGapCallBack(rec_, &GapReport::On, &report), 0);
        ASSERT_EQ(Tarquo_RegisterDataCallBack(rec_, &FirstPacket::On, &first), 0);
        const VideoFileParam p = Param(0, 0, 160, 120, true);
        ASSERT_EQ(Tarquo_SetOutputFile(rec_, file.c_str()), 0);
        ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), 0);
        run = Clock::now();
        ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
        std::this_thread::sleep_until(run + 2s);
        ASSERT_TRUE(first.seen) << "the recording did not start";
    }

    testsupport::ScreenLock screenLock_;  // first in, last out: held while the windows exist
    testsupport::XScreen x_;
    TarquoInstance rec_ = nullptr;
};

}  // namespace

TEST_F(ScrnCaptureTest, RecordsTheScreenAndTheMicrophoneToMp4AndAvi) {
    testsupport::SoundServerLock soundLock;
    testsupport::ToneSource tone;
    ASSERT_TRUE(tone.ok());
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    x_.Quadrants(200, 150, 328, 248, colours);
    struct Case {
        int type;
        const char* file;
        const char* video;
        const char* audio;
        double soundBlock;  // seconds of one sound block
    };
    for (const Case& k : {Case{1, "rec.mp4", "h264", "aac", 1024 / 44100.0}, Case{0, "rec.avi", "mpeg4", "mp3", 1152 / 44100.0}}) {
        SCOPED_TRACE(k.file);
        const std::string file = Out(k.file);
        // 330 x 250 is cut to 328 x 248 and written as 336 x 256 with the picture centred.
        VideoFileParam p = Param(200, 150, 330, 250, true);
        p.micDevice = tone.DeviceId();
        FirstPacket first;
        ASSERT_EQ(Tarquo_RegisterDataCallBack(rec_, &FirstPacket::On, &first), 0);
        ASSERT_EQ(Tarquo_SetOutputFile(rec_, file.c_str()), 0);
        ASSERT_EQ(Tarquo_SetOutputType(rec_, k.type), 0);
        ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), 0);
        const auto t0 = Clock::now();
        ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
        for (int i = 0; i < 500 && !first.seen; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(first.seen);
        std::this_thread::sleep_until(first.at + 3s);
        const auto t1 = Clock::now();
        ASSERT_EQ(Tarquo_Stop(rec_), 0);
        // Writing starts when the first sound arrives: after Run, before the first packet.
        const double longest = std::chrono::duration<double>(t1 - t0).count();
        const double shortest = std::chrono::duration<double>(t1 - first.at).count();

        auto info = Probe(file);
        EXPECT_EQ(info["video.codec_name"], k.video);
        EXPECT_EQ(info["audio.codec_name"], k.audio);
        EXPECT_EQ(info["video.width"], "336");
        EXPECT_EQ(info["video.height"], "256");
        EXPECT_EQ(info["video.r_frame_rate"], "15/1");
        const double duration = std::atof(info["format.duration"].c_str());
        const double tolerance = 1.0 / 15 + k.soundBlock;
        EXPECT_GE(duration, shortest - tolerance);
        EXPECT_LE(duration, longest + tolerance);

        const auto f = FrameAt(file, 1.5);
        ASSERT_EQ(f.size(), std::size_t(336 * 256 * 3));
        EXPECT_TRUE(Near(RgbAt(f, 336, 4 + 60, 4 + 50), 0xFF0000)) << std::hex << RgbAt(f, 336, 64, 54);
        EXPECT_TRUE(Near(RgbAt(f, 336, 4 + 250, 4 + 50), 0x00FF00)) << std::hex << RgbAt(f, 336, 254, 54);
        EXPECT_TRUE(Near(RgbAt(f, 336, 4 + 60, 4 + 190), 0x0000FF)) << std::hex << RgbAt(f, 336, 64, 194);
        EXPECT_TRUE(Near(RgbAt(f, 336, 4 + 250, 4 + 190), 0xFFFF00)) << std::hex << RgbAt(f, 336, 254, 194);
        EXPECT_TRUE(Near(RgbAt(f, 336, 1, 128), 0x000000)) << "the border stays black";

        const auto sound = SoundOf(file);
        ASSERT_GT(sound.size(), 44100u);
        EXPECT_NEAR(testsupport::DominantFrequency(sound, 44100), 440, 3);

        if (k.type == 1) {
            // Written in fragments, finished as a plain MP4 whose index comes first.
            const auto boxes = testsupport::TopLevelBoxes(file);
            ASSERT_TRUE(boxes.count("moov") && boxes.count("mdat"));
            EXPECT_LT(boxes.at("moov"), boxes.at("mdat"));
            EXPECT_FALSE(boxes.count("moof"));
            EXPECT_FALSE(std::filesystem::exists(file + ".part"));
        }
    }
}

TEST_F(ScrnCaptureTest, DrawsTheCursorWithTheHighlightOfTheButtonsHeld) {
    testsupport::PointerLock pointerLock;
    x_.Fill(1200, 700, 160, 120, 0x808080);
    struct Case {
        const char* name;
        std::vector<int> buttons;
        uint32_t tint;  // the dominant channel of the expected colour, as 0xRRGGBB
    };
    // COLORREF is 0x00BBGGRR: the defaults are green, blue (left) and red (right).
    const Case cases[] = {
        {"none", {}, 0x00FF00},
        {"left", {1}, 0x0000FF},
        {"both", {1, 3}, 0xFF0000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string file = Out("cursor.mp4");
        VideoFileParam p = Param(1200, 700, 160, 120, false);
        p.showCursor = true;
        x_.MovePointer(1280, 760);
        for (int b : k.buttons) x_.Button(b, true);
        ASSERT_EQ(Tarquo_SetOutputFile(rec_, file.c_str()), 0);
        ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), 0);
        ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
        std::this_thread::sleep_for(800ms);
        ASSERT_EQ(Tarquo_Stop(rec_), 0);
        for (int b : k.buttons) x_.Button(b, false);

        platform::ScreenGrabber g;
        ASSERT_TRUE(g.Open());
        const platform::CursorImage* c = g.GetCursor();
        ASSERT_NE(c, nullptr);
        // The disc is centred on the image's top-left corner; its upper-left part is clear of the image.
        const int cx = 1280 - c->xhot - 1200, cy = 760 - c->yhot - 700;
        const auto f = FrameAt(file, 0.3);
        ASSERT_EQ(f.size(), std::size_t(160 * 128 * 3));
        const uint32_t px = RgbAt(f, 160, cx - 5, cy - 5 + 4);
        const int r = int(px >> 16), gr = int((px >> 8) & 0xFF), b = int(px & 0xFF);
        const int want[3] = {int(k.tint >> 16) ? 1 : 0, int((k.tint >> 8) & 0xFF) ? 1 : 0, int(k.tint & 0xFF) ? 1 : 0};
        const int ch[3] = {r, gr, b};
        for (int i = 0; i < 3; ++i) {
            if (want[i]) EXPECT_GT(ch[i], 150) << std::hex << px;
            else EXPECT_LT(ch[i], 110) << std::hex << px;
        }
        // The cursor image itself is drawn.
        int drawn = 0;
        for (int yy = 0; yy < c->height; ++yy)
            for (int xx = 0; xx < c->width; ++xx)
                if (c->argb[std::size_t(yy * c->width + xx)] >> 24 == 0xFF &&
                    !Near(RgbAt(f, 160, cx + xx, cy + yy + 4), 0x808080, 60))
                    ++drawn;
        EXPECT_GT(drawn, 5);
    }
}

TEST_F(ScrnCaptureTest, PauseLeavesThePausedTimeOutAndPassesNoPackets) {
    testsupport::SoundServerLock soundLock;
    testsupport::ToneSource tone;
    ASSERT_TRUE(tone.ok());
    x_.Fill(1000, 100, 64, 64, 0x336699);
    struct Counter {
        std::mutex lock;
        std::vector<Clock::time_point> at;
        std::atomic<int64_t> bytes{0};
    } counter;
    ASSERT_EQ(Tarquo_RegisterDataCallBack(
                  rec_,
                  [](TarquoInstance, const uint8_t*, int size, void* user) {
                      auto* c = static_cast<Counter*>(user);
                      c->bytes += size;
                      std::lock_guard g(c->lock);
                      c->at.push_back(Clock::now());
                  },
                  &counter),
              0);
    const std::string file = Out("pause.mp4");
    VideoFileParam p = Param(1000, 100, 64, 64, true);
    p.micDevice = tone.DeviceId();
    ASSERT_EQ(Tarquo_SetOutputFile(rec_, file.c_str()), 0);
    ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), 0);
    const auto tRun = Clock::now();
    ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
    Clock::time_point t0;
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard g(counter.lock);
            if (!counter.at.empty()) {
                t0 = counter.at.front();
                break;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(t0, Clock::time_point{});
    std::this_thread::sleep_until(t0 + 1s);
    ASSERT_EQ(Tarquo_Pause(rec_, true), 0);
    const auto pausedAt = Clock::now();
    std::this_thread::sleep_for(2s);
    const auto resumedAt = Clock::now();
    ASSERT_EQ(Tarquo_Camera_Pause(rec_, false), 0);
    std::this_thread::sleep_for(1s);
    const auto t1 = Clock::now();
    ASSERT_EQ(Tarquo_Stop(rec_), 0);
    {
        std::lock_guard g(counter.lock);
        int during = 0, after = 0;
        for (auto t : counter.at) {
            if (t > pausedAt && t < resumedAt) ++during;
            if (t > resumedAt) ++after;
        }
        EXPECT_EQ(during, 0);
        EXPECT_GT(after, 5);
    }
    EXPECT_GT(counter.bytes.load(), 0);
    // The file covers the recorded time only, and its pictures follow each other without the gap.
    // Writing starts with the first sound: after Run, before the first packet.
    const auto pause = resumedAt - pausedAt;
    const double longest = std::chrono::duration<double>((t1 - tRun) - pause).count();
    const double shortest = std::chrono::duration<double>((t1 - t0) - pause).count();
    const double duration = std::atof(Probe(file)["format.duration"].c_str());
    EXPECT_LE(duration, longest + 0.2);
    EXPECT_GE(duration, shortest - 0.2);
    // The sound leaves out the same time as the pictures, in whole sound blocks: one block may
    // be off at each edge of the pause.
    EXPECT_NEAR(testsupport::PacketsEnd(file, "a"), testsupport::PacketsEnd(file, "v"), 2 * 1024 / 44100.0);
    const std::string pts = Shell("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" + file + "'");
    std::vector<double> times;
    for (std::size_t pos = 0; pos < pts.size();) {
        std::size_t end = pts.find('\n', pos);
        if (end == std::string::npos) end = pts.size();
        if (end > pos) times.push_back(std::atof(pts.substr(pos, end - pos).c_str()));
        pos = end + 1;
    }
    std::sort(times.begin(), times.end());
    ASSERT_GT(times.size(), 20u);
    double gap = 0;
    for (std::size_t i = 1; i < times.size(); ++i) gap = std::max(gap, times[i] - times[i - 1]);
    EXPECT_LT(gap, 0.5);
}

// An X display of its own that drops its first `resets` connections at once, as a busy
// server resetting the handshake does, and relays the later ones to the test's server.
class ResettingDisplay {
public:
    explicit ResettingDisplay(int resets) : resets_(resets) {
        // Both the proxy and the engine's X client may write into a connection the other side
        // has just closed; that is the case under test, not a reason to end the process.
        signal(SIGPIPE, SIG_IGN);
        target_ = testsupport::RealDisplaySocket();
        if (target_.empty()) return;
        listen_ = testsupport::ListenOnFreeDisplay(900 + getpid() % 50, 1000, 4, &path_, &display_);
        if (listen_ >= 0) thread_ = std::thread([this] { Serve(); });
    }
    ~ResettingDisplay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listen_ >= 0) {
            close(listen_);
            unlink(path_.c_str());
        }
    }
    bool ok() const { return listen_ >= 0; }
    const std::string& Display() const { return display_; }
    int Connections() const { return connections_; }

private:
    void Serve() {
        std::vector<std::array<int, 2>> pairs;  // client, server
        while (!stop_) {
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (auto& p : pairs) {
                fds.push_back({p[0], POLLIN, 0});
                fds.push_back({p[1], POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            const std::size_t polled = pairs.size();
            if (fds[0].revents & POLLIN) {
                const int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0 && ++connections_ <= resets_) {
                    close(c);
                } else if (c >= 0) {
                    const int srv = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    const sockaddr_un a = testsupport::UnixAddress(target_);
                    if (connect(srv, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
                        pairs.push_back({c, srv});
                    } else {
                        close(srv);
                        close(c);
                    }
                }
            }
            for (std::size_t i = 0; i < polled; ++i) {
                bool closed = false;
                for (int side = 0; side < 2; ++side) {
                    if (!(fds[1 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    char buf[65536];
                    const ssize_t n = read(pairs[i][side], buf, sizeof buf);
                    if (n <= 0 || write(pairs[i][1 - side], buf, std::size_t(n)) != n) closed = true;
                }
                if (closed) {
                    close(pairs[i][0]);
                    close(pairs[i][1]);
                    pairs[i] = {-1, -1};
                }
            }
            pairs.erase(std::remove(pairs.begin(), pairs.end(), std::array<int, 2>{-1, -1}), pairs.end());
        }
        for (auto& p : pairs) {
            close(p[0]);
            close(p[1]);
        }
    }

    int resets_;
    int listen_ = -1;
    std::string path_, target_, display_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A start that meets a reset connection tries once more; a server that keeps resetting
// is an error of the screen.
TEST_F(ScrnCaptureTest, AConnectionResetAtStartIsTriedOnceMore) {
    const std::string file = Out("reset.mp4");
    const VideoFileParam p = Param(0, 0, 64, 64, false);
    for (int resets : {1, 2}) {
        SCOPED_TRACE(resets);
        ResettingDisplay display(resets);
        ASSERT_TRUE(display.ok());
        const std::string real = std::getenv("DISPLAY");
        setenv("DISPLAY", display.Display().c_str(), 1);
        ASSERT_EQ(Tarquo_SetOutputFile(rec_, file.c_str()), 0);
        ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), 0);
        const int rc = Tarquo_Run(rec_, nullptr, false, 0, false, false);
        setenv("DISPLAY", real.c_str(), 1);
        if (resets == 1) {
            EXPECT_EQ(rc, 0);
            std::this_thread::sleep_for(1s);
            EXPECT_EQ(Tarquo_Stop(rec_), 0);
            EXPECT_EQ(Probe(file)["video.codec_name"], "h264");
        } else {
            EXPECT_EQ(rc, TARQUO_ERR_SCREEN);
            EXPECT_EQ(Tarquo_Stop(rec_), 0);
        }
        EXPECT_EQ(display.Connections(), 2);
    }
    EXPECT_NE(LogText().find("Create screen dc error"), std::string::npos);
}

TEST_F(ScrnCaptureTest, OutputFailuresComeBackAsCodes) {
    const VideoFileParam p = Param(0, 0, 64, 64, false);
    ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), 0);

    // A full disk: the file's header is written at the start, so Run reports it and
    // leaves the recorder idle.
    ASSERT_EQ(Tarquo_SetOutputFile(rec_, "/dev/full"), 0);
    EXPECT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), TARQUO_ERR_DISK_FULL);
    EXPECT_EQ(Tarquo_Stop(rec_), 0);

    const std::string missing = Out("no-such-folder/rec.mp4");
    ASSERT_EQ(Tarquo_SetOutputFile(rec_, missing.c_str()), 0);
    EXPECT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), TARQUO_ERR_OPEN_FILE);
    EXPECT_EQ(Tarquo_Stop(rec_), 0);

    // No path (emptied by a null one, or empty): a file that cannot be opened.
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(Tarquo_SetOutputFile(rec_, none), none ? 0 : TARQUO_FAIL);
        EXPECT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), TARQUO_ERR_OPEN_FILE);
        EXPECT_EQ(Tarquo_Stop(rec_), 0);
    }
    Tarquo_FiniLib();
    --initialised_;
    const std::string log = LogText();
    EXPECT_NE(log.find("[Tarquo]:Error-avio_open() error.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[Tarquo]:Error-avio_open(" + missing + ") error.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[Tarquo]:Error-SetOutputFile is  NULL .\r\n"), std::string::npos);
}

TEST_F(ScrnCaptureTest, StopWhilePausedReturnsAtOnce) {
    const VideoFileParam p = Param(0, 0, 64, 64, false);
    const std::string file = Out("paused.avi");
    ASSERT_EQ(Tarquo_SetOutputFile(rec_, file.c_str()), 0);
    ASSERT_EQ(Tarquo_SetOutputType(rec_, 0), 0);
    ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), 0);
    ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(Tarquo_Pause(rec_, true), 0);
    std::this_thread::sleep_for(100ms);
    // A capture thread that slept out its second of pause would hold Stop for 900 ms more.
    const auto t0 = Clock::now();
    EXPECT_EQ(Tarquo_Stop(rec_), 0);
    EXPECT_LT(Clock::now() - t0, 700ms);
    EXPECT_EQ(Probe(file)["video.codec_name"], "mpeg4");
}

TEST_F(ScrnCaptureTest, ParametersAreCheckedBeforeAnythingChanges) {
    auto* rec = [&] {
        InstanceEntry e;
        EXPECT_EQ(InstanceTable::Get().Lookup(rec_, kRecorderOnly, e), 0);
        return e.As<CScrnCapture>();
    }();
    // The defaults: the whole desktop at 20 frames per second, the output rounded to 16.
    EXPECT_EQ(rec->Params().width, x_.width());
    EXPECT_EQ(rec->Params().frameRate, 20);
    EXPECT_EQ(rec->Params().outHeight, (x_.height() + 8) / 16 * 16);

    struct Case {
        int x, y, w, h, outW, outH, fps;
        int rc;
        int capW, capH, canvasW, canvasH;
    };
    const int dw = x_.width(), dh = x_.height();
    const Case cases[] = {
        {0, 0, 1366, 768, 0, 0, 15, 0, 1364, 768, 1360, 768},
        {10, 20, 641, 479, 1000, 500, 1, 0, 640, 476, 1008, 496},
        {5, 5, 0, 0, 640, 480, 60, 0, dw, dh, (dw + 8) / 16 * 16, (dh + 8) / 16 * 16},  // empty: the desktop
        {7, 7, 100, 100, 0, 0, 0, 2, -1, -1, -1, -1},
        {7, 7, 100, 100, 0, 0, 61, 2, -1, -1, -1, -1},
        {7, 7, 100, 100, 0, 0, -5, 2, -1, -1, -1, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fps);
        const VideoFileParam before = rec->Params();
        VideoFileParam p;
        p.x = k.x, p.y = k.y, p.width = k.w, p.height = k.h, p.outWidth = k.outW, p.outHeight = k.outH, p.frameRate = k.fps;
        p.showCursor = true;
        ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), k.rc);
        const VideoFileParam& now = rec->Params();
        if (k.rc) {
            EXPECT_EQ(std::memcmp(&before, &now, sizeof now), 0) << "a refused record changes nothing";
            continue;
        }
        EXPECT_EQ(now.width, k.capW);
        EXPECT_EQ(now.height, k.capH);
        EXPECT_EQ(now.outWidth, k.canvasW);
        EXPECT_EQ(now.outHeight, k.canvasH);
        EXPECT_EQ(now.frameRate, k.fps);
        EXPECT_TRUE(now.showCursor);
    }
    Tarquo_FiniLib();
    --initialised_;
    const std::string log = LogText();
    for (int fps : {0, 61, -5})
        EXPECT_NE(log.find("[Tarquo]:Error-Capture frame rate(" + std::to_string(fps) + ") not range(0, 100].\r\n"),
                  std::string::npos);
    EXPECT_NE(log.find("[Tarquo]:Debug-Scrn size(1366x768).\r\n"), std::string::npos);
}

TEST_F(ScrnCaptureTest, RecorderExportsCheckTheirHandle) {
    TarquoInstance player = nullptr;
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &player), 0);
    const VideoFileParam p;
    EXPECT_EQ(Tarquo_SetOutputFile(nullptr, "x.mp4"), TARQUO_ERR_PARAM);
    EXPECT_EQ(Tarquo_Stop(nullptr), TARQUO_ERR_PARAM);
    EXPECT_EQ(Tarquo_SetVideoFileParam(rec_, nullptr), TARQUO_ERR_PARAM);
    EXPECT_EQ(Tarquo_RegisterDataCallBack(player, nullptr, nullptr), TARQUO_ERR_UNSUPPORTED);
    EXPECT_EQ(Tarquo_SetOutputType(player, 1), TARQUO_ERR_UNSUPPORTED);
    EXPECT_EQ(Tarquo_SetAudioEffect(player, 2), 0);
    ASSERT_EQ(Tarquo_FreeInstance(player), 0);
    EXPECT_EQ(Tarquo_SetVideoFileParam(player, &p), TARQUO_ERR_NOT_FOUND);
    EXPECT_EQ(Tarquo_Pause(player, true), TARQUO_ERR_NOT_FOUND);
    // A stop on an idle recorder finds nothing to do.
    EXPECT_EQ(Tarquo_Stop(rec_), 0);
}

// Screens of 16 and of 24 bits per pixel record their colours and the cursor's highlight;
// an 8-bit one is refused. The 24-bit screen is a depth-24 server seen through a display
// that packs its pixels in three bytes.
TEST(ScrnCaptureDepth, SixteenAndTwentyFourBitScreensRecordAndEightBitOnesAreRefused) {
    struct Case {
        int depth;
        bool packed;
        int rc;
    };
    for (const Case& k : {Case{16, false, 0}, Case{24, true, 0}, Case{8, false, TARQUO_ERR_SCREEN}}) {
        SCOPED_TRACE(k.packed ? "24 bits per pixel" : "depth " + std::to_string(k.depth));
        testsupport::PrivateXvfb server(320, 240, k.depth);
        ASSERT_TRUE(server.ok());
        const auto dir = std::filesystem::temp_directory_path() / ("km_depth_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "Log");
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
        ASSERT_EQ(Tarquo_InitLib(), 0);
        {
            testsupport::XScreen x;
            ASSERT_TRUE(x.ok());
            const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
            x.Quadrants(0, 0, 320, 240, colours);
            x.MovePointer(240, 170);
            std::optional<testsupport::PackedPixelDisplay> packed;
            if (k.packed) {
                packed.emplace();
                ASSERT_TRUE(packed->ok());
                setenv("DISPLAY", packed->Display().c_str(), 1);
            }
            platform::ScreenGrabber g;
            ASSERT_TRUE(g.Open());
            ASSERT_EQ(g.BitsPerPixel(), k.packed ? 24 : k.depth);
            const platform::CursorImage* c = g.GetCursor();
            ASSERT_NE(c, nullptr);
            const int cx = 240 - c->xhot, cy = 170 - c->yhot;

            TarquoInstance rec = nullptr;
            ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec), 0);
            VideoFileParam p;  // the whole (private) desktop
            p.frameRate = 10;
            p.recordAudio = false;
            p.showCursor = true;
            const std::string file = (dir / "depth.mp4").string();
            ASSERT_EQ(Tarquo_SetOutputFile(rec, file.c_str()), 0);
            ASSERT_EQ(Tarquo_SetVideoFileParam(rec, &p), 0);
            ASSERT_EQ(Tarquo_Run(rec, nullptr, false, 0, false, false), k.rc);
            if (k.rc == 0) {
                std::this_thread::sleep_for(1s);
                ASSERT_EQ(Tarquo_Stop(rec), 0);
                if (packed) {
                    EXPECT_GT(packed->Repacked(), 0);
                }
                const auto f = FrameAt(file, 0.5);
                ASSERT_EQ(f.size(), std::size_t(320 * 240 * 3));
                EXPECT_TRUE(Near(RgbAt(f, 320, 60, 50), 0xFF0000)) << std::hex << RgbAt(f, 320, 60, 50);
                EXPECT_TRUE(Near(RgbAt(f, 320, 260, 50), 0x00FF00)) << std::hex << RgbAt(f, 320, 260, 50);
                EXPECT_TRUE(Near(RgbAt(f, 320, 60, 190), 0x0000FF)) << std::hex << RgbAt(f, 320, 60, 190);
                EXPECT_TRUE(Near(RgbAt(f, 320, 280, 220), 0xFFFFFF)) << std::hex << RgbAt(f, 320, 280, 220);
                // The default green highlight at 80/255 over white, where the disc is clear of the cursor image.
                EXPECT_TRUE(Near(RgbAt(f, 320, cx - 5, cy - 5), 0xAFFFAF, 30)) << std::hex << RgbAt(f, 320, cx - 5, cy - 5);
            }
            Tarquo_FreeInstance(rec);
        }
        Tarquo_FiniLib();
        if (k.rc) {
            std::ifstream in(dir / "Log" / "Tarquo.log", std::ios::binary);
            std::stringstream log;
            log << in.rdbuf();
            EXPECT_NE(log.str().find("[Tarquo]:Error-GetDeviceCaps BITSPIXEL(8) not support.\r\n"), std::string::npos)
                << log.str();
        }
        std::filesystem::remove_all(dir);
    }
}

// Depth 15 (5-5-5 in 16 bits) and depth 30 (ten bits a colour in 32) record in their colours.
// The root is painted grey as xsetroot paints it, with the pixel the server's own colour map
// gives for the colour; a window of unequal channels shows that none changes place.
TEST(ScrnCaptureDepth, FifteenAndThirtyBitScreensRecordInTheirColours) {
    for (const int depth : {15, 30}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        testsupport::PrivateXvfb server(320, 240, depth);
        ASSERT_TRUE(server.ok());
        const auto dir = std::filesystem::temp_directory_path() / ("km_depth_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "Log");
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
        ASSERT_EQ(Tarquo_InitLib(), 0);
        {
            testsupport::XScreen x;
            ASSERT_TRUE(x.ok());
            xcb_connection_t* c = x.conn();
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            ASSERT_EQ(screen->root_depth, depth);
            const auto pixelOf = [&](uint32_t rgb) {
                const auto channel = [&](int shift) { return uint16_t(((rgb >> shift) & 0xFF) * 257); };
                std::unique_ptr<xcb_alloc_color_reply_t, decltype(&std::free)> r(
                    xcb_alloc_color_reply(c, xcb_alloc_color(c, screen->default_colormap, channel(16), channel(8), channel(0)),
                                          nullptr),
                    &std::free);
                return r ? r->pixel : 0u;
            };
            const uint32_t grey[] = {pixelOf(0x808080)};
            xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, grey);
            xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
            const xcb_window_t win = xcb_generate_id(c);
            const uint32_t values[] = {pixelOf(0xE08040), 1};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 160, 0, 160, 120, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                              values);
            xcb_map_window(c, win);
            x.Sync();

            TarquoInstance rec = nullptr;
            ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec), 0);
            VideoFileParam p;  // the whole (private) desktop
            p.frameRate = 10;
            p.recordAudio = false;
            const std::string file = (dir / "depth.mp4").string();
            ASSERT_EQ(Tarquo_SetOutputFile(rec, file.c_str()), 0);
            ASSERT_EQ(Tarquo_SetVideoFileParam(rec, &p), 0);
            ASSERT_EQ(Tarquo_Run(rec, nullptr, false, 0, false, false), 0);
            std::this_thread::sleep_for(1s);
            EXPECT_EQ(Tarquo_Stop(rec), 0);
            Tarquo_FreeInstance(rec);
            const auto f = FrameAt(file, 0.5);
            ASSERT_EQ(f.size(), std::size_t(320 * 240 * 3));
            EXPECT_TRUE(Near(RgbAt(f, 320, 60, 180), 0x808080, 24)) << std::hex << RgbAt(f, 320, 60, 180);
            EXPECT_TRUE(Near(RgbAt(f, 320, 240, 60), 0xE08040, 24)) << std::hex << RgbAt(f, 320, 240, 60);
        }
        Tarquo_FiniLib();
        std::filesystem::remove_all(dir);
    }
}

// What the recorder's play-end callback heard: how often, the code, from which thread, when.
struct EndReport {
    std::atomic<int> calls{0};
    std::atomic<int> code{0};
    std::atomic<bool> engineThread{false};
    std::atomic<int64_t> atUs{0};
    std::thread::id caller = std::this_thread::get_id();
    static void On(TarquoInstance, int result, void* user, void* extra) {
        auto* r = static_cast<EndReport*>(user);
        r->atUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
        r->code = result;
        r->engineThread = std::this_thread::get_id() != r->caller && extra == &r->calls;
        ++r->calls;
    }
    Clock::time_point At() const { return Clock::time_point(std::chrono::microseconds(atUs.load())); }
};

// True when ffmpeg decodes the whole file without a complaint.
bool DecodesCleanly(const std::string& file) {
    return Shell("ffmpeg -v error -i '" + file + "' -f null - 2>&1").empty();
}

// A write that fails during a recording (the file-size limit of the recording process) is
// told to the play-end callback once, from an engine thread, within a second; Pause and Stop
// answer it too, and the file keeps what was written before it, whole.
TEST(ScrnCaptureWriteError, FailedWriteIsReportedAtOnceAndTheFileKept) {
    testsupport::ScreenLock screenLock;
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    // A grid of tiles whose colours change all the time: pictures that do not compress away.
    testsupport::ChangingTiles tiles(x, 600, 400, 640, 480, 40, 12345);
    const auto dir = std::filesystem::temp_directory_path() / ("km_limit_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Log");
    const std::string file = (dir / "limited.mp4").string();
    // Some seconds of these pictures: whole fragments before the limit.
    constexpr long kLimit = 200000;

    // No thread runs yet in this process, so the child may use the engine freely. It exits
    // with Stop's result, or with 90 and above when the report was not as it should be.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
        const rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        EndReport report;
        Tarquo_InitLib();
        TarquoInstance rec = nullptr;
        Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec);
        if (Tarquo_RegisterPlayEndCallBack(rec, &EndReport::On, &report, &report.calls) != 0) _exit(91);
        VideoFileParam p;
        p.x = 600, p.y = 400, p.width = 640, p.height = 480, p.frameRate = 15, p.recordAudio = false;
        Tarquo_SetOutputFile(rec, file.c_str());
        Tarquo_SetOutputType(rec, 1);
        Tarquo_SetVideoFileParam(rec, &p);
        if (const int run = Tarquo_Run(rec, nullptr, false, 0, false, false)) _exit(100 + run);
        Clock::time_point full{};
        for (auto end = Clock::now() + 30s; Clock::now() < end && report.calls == 0;) {
            std::this_thread::sleep_for(10ms);
            std::error_code ec;
            if (full == Clock::time_point{} && long(std::filesystem::file_size(file, ec)) >= kLimit) full = Clock::now();
        }
        if (report.calls == 0 || full == Clock::time_point{}) _exit(92);
        if (report.At() - full > 1s) _exit(93);
        if (!report.engineThread) _exit(94);
        if (Tarquo_Pause(rec, false) != report.code) _exit(95);
        std::this_thread::sleep_for(300ms);  // no second call comes
        const int stop = Tarquo_Stop(rec);
        _exit(report.calls == 1 && stop == report.code ? stop : 96);
    }
    // Changing pictures, so the file outgrows the limit within the recording.
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        tiles.Shuffle();
        std::this_thread::sleep_for(20ms);
    }
    std::ifstream logFile(dir / "Log" / "Tarquo.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), TARQUO_ERR_WRITE);
    EXPECT_NE(log.find("[Tarquo]:Error-Record write error(12).\r\n"), std::string::npos) << log;
    // What was written before the limit plays: a second and more, without a decoding error.
    EXPECT_GT(testsupport::PacketsEnd(file, "v"), 1.0);
    EXPECT_TRUE(DecodesCleanly(file));
    std::filesystem::remove_all(dir);
}

// A recording whose file is taken away (its folder removed) reports it within a second as
// a file that is gone, rather than writing on into a file no one will find.
TEST_F(ScrnCaptureTest, ARemovedFileIsReportedAsGone) {
    x_.Fill(0, 0, 160, 120, 0x406080);
    const auto folder = stateDir_ / "stick";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "gone.mp4").string();
    EndReport report;
    ASSERT_EQ(Tarquo_RegisterPlayEndCallBack(rec_, &EndReport::On, &report, &report.calls), 0);
    const VideoFileParam p = Param(0, 0, 160, 120, false);
    ASSERT_EQ(Tarquo_SetOutputFile(rec_, file.c_str()), 0);
    ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), 0);
    ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(report.calls, 0);
    std::filesystem::remove_all(folder);
    const auto removed = Clock::now();
    for (auto end = removed + 10s; Clock::now() < end && report.calls == 0;) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(report.calls, 1);
    EXPECT_EQ(report.code, TARQUO_ERR_OPEN_FILE);
    EXPECT_TRUE(report.engineThread);
    EXPECT_LT(report.At() - removed, 1s);
    EXPECT_EQ(Tarquo_Stop(rec_), TARQUO_ERR_OPEN_FILE);
    EXPECT_EQ(report.calls, 1);
    // The next recording starts clean.
    const std::string next = Out("next.mp4");
    ASSERT_EQ(Tarquo_SetOutputFile(rec_, next.c_str()), 0);
    ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(Tarquo_Stop(rec_), 0);
    EXPECT_EQ(report.calls, 1);
}

// A recording process killed outright leaves a file that plays up to a second before the
// kill: MP4 fragments and AVI chunks reach the file while recording. The fragmented MP4 is
// then finished as a stop does, with its torn last fragment cut off and its index in front;
// the AVI gets its index.
TEST(ScrnCaptureKilled, KeepsWhatWasRecordedBeforeTheKill) {
    testsupport::ScreenLock screenLock;
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    testsupport::SoundServerLock soundLock;
    // A clock on the screen: the recorded window gets 4 grey levels lighter every tenth of a
    // second, so the last picture in the file tells when it was taken.
    const xcb_window_t clock = x.Fill(300, 300, 320, 240, 0);
    Clock::time_point origin;
    const auto tick = [&] {
        const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - origin).count() / 100;
        const uint32_t grey = uint32_t(std::min<int64_t>(255, 4 * tenths));
        const uint32_t colour[] = {grey << 16 | grey << 8 | grey};
        xcb_change_window_attributes(x.conn(), clock, XCB_CW_BACK_PIXEL, colour);
        xcb_clear_area(x.conn(), 0, clock, 0, 0, 0, 0);
        x.Sync();
        std::this_thread::sleep_for(20ms);
    };
    const auto dir = std::filesystem::temp_directory_path() / ("km_killed_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const char* name : {"killed.mp4", "killed.avi"}) {
        SCOPED_TRACE(name);
        const std::string file = (dir / name).string();
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // No thread runs in this process while it forks, so the child may use the engine.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            // The program's 15 pictures a second: a key frame every 0.8 s.
            const bool avi = std::string(name).find(".avi") != std::string::npos;
            const char rc = char(StartChildRecording(file, avi ? 0 : 1, 300, 300, 320, 240, 15, true).second);
            if (write(ready[1], &rc, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char rc = -1;
        ASSERT_EQ(read(ready[0], &rc, 1), 1);
        close(ready[0]);
        EXPECT_EQ(rc, 0);
        origin = Clock::now();
        // The five seconds count from the first data on disk: on a busy machine the start gate
        // (a picture and sound both there) can take a while after Run returns.
        const auto headerBytes = std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0;
        for (int i = 0; i < 250; ++i) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(file, ec);
            if (!ec && size > headerBytes) break;
            tick();
        }
        for (const auto end = Clock::now() + 5s; Clock::now() < end;) tick();
        kill(child, SIGKILL);
        const double killedAt = std::chrono::duration<double>(Clock::now() - origin).count();
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const double video = testsupport::PacketsEnd(file, "v"), audio = testsupport::PacketsEnd(file, "a");
        // The clock in the last picture kept: what was lost is the time from it to the kill.
        const std::string grey = Shell("ffmpeg -v error -i '" + file + "' -vf scale=8:6 -pix_fmt gray -f rawvideo -");
        ASSERT_GE(grey.size(), 48u);
        const double shownAt = std::round(uint8_t(grey[grey.size() - 48 + 3 * 8 + 4]) / 4.0) / 10;
        std::printf("%s: %.2f s of picture and %.2f s of sound kept; the last picture shows %.1f s of %.2f s\n",
                    name, video, audio, shownAt, killedAt);
        EXPECT_LE(killedAt - shownAt, 1.1);  // a second, and one step of the clock
        EXPECT_GE(video, 4.0);
        EXPECT_GE(audio, 4.0);
        EXPECT_LE(video, 6.5);

        const auto before = std::filesystem::file_size(file);
        if (std::string(name).find(".mp4") == std::string::npos) {
            // The AVI gets the index its writer never wrote; every whole packet stays.
            EXPECT_EQ(Tarquo_FinishRecordedFile(file.c_str()), 0);
            EXPECT_NEAR(testsupport::PacketsEnd(file, "v"), video, 0.1);
            EXPECT_NEAR(testsupport::PacketsEnd(file, "a"), audio, 0.1);
            EXPECT_TRUE(DecodesCleanly(file));
            const auto finished = std::filesystem::last_write_time(file);
            EXPECT_EQ(Tarquo_FinishRecordedFile(file.c_str()), 0);
            EXPECT_EQ(std::filesystem::last_write_time(file), finished);
            continue;
        }
        ASSERT_GT(testsupport::TopLevelBoxes(file).count("moof"), 0u);
        // A kill in the middle of a fragment's write: its end is missing.
        std::filesystem::resize_file(file, before - 100);
        EXPECT_EQ(Tarquo_FinishRecordedFile(file.c_str()), 0);
        const auto boxes = testsupport::TopLevelBoxes(file);
        EXPECT_EQ(boxes.count("moof"), 0u);
        ASSERT_TRUE(boxes.count("moov") && boxes.count("mdat"));
        EXPECT_LT(boxes.at("moov"), boxes.at("mdat"));
        // The torn fragment is the most that goes: half a second.
        EXPECT_GE(testsupport::PacketsEnd(file, "v"), video - 0.6);
        EXPECT_GE(testsupport::PacketsEnd(file, "a"), audio - 0.6);
        EXPECT_TRUE(DecodesCleanly(file));
        // A finished file needs nothing more.
        const auto finished = std::filesystem::last_write_time(file);
        EXPECT_EQ(Tarquo_FinishRecordedFile(file.c_str()), 0);
        EXPECT_EQ(std::filesystem::last_write_time(file), finished);
    }
    EXPECT_EQ(Tarquo_FinishRecordedFile((dir / "missing.mp4").c_str()), TARQUO_ERR_OPEN_FILE);
    std::filesystem::remove_all(dir);
}

// The sine source of the test server hands over two seconds at once when a stream connects;
// only what it captured from the common start on belongs in the file, so picture and sound
// end together, however long the recording.
TEST_F(ScrnCaptureTest, PictureAndSoundEndWithinOneSoundBlock) {
    testsupport::SoundServerLock soundLock;
    x_.Fill(0, 0, 160, 120, 0x406080);
    for (int seconds : {3, 20}) {
        SCOPED_TRACE(seconds);
        const std::string file = Out("ends.mp4");
        const VideoFileParam p = Param(0, 0, 160, 120, true);  // the default source: the sine
        ASSERT_EQ(Tarquo_SetOutputFile(rec_, file.c_str()), 0);
        ASSERT_EQ(Tarquo_SetOutputType(rec_, 1), 0);
        ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), 0);
        ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        ASSERT_EQ(Tarquo_Stop(rec_), 0);
        const double video = testsupport::PacketsEnd(file, "v"), audio = testsupport::PacketsEnd(file, "a");
        EXPECT_NEAR(video, seconds, 0.3);
        EXPECT_NEAR(audio, video, 1024 / 44100.0);
    }
}

namespace {

// A microphone of the test's own: a pipe source that the test feeds in real time, in 10 ms
// blocks on a fixed clock. Unloaded however the test ends: a source left behind changes other
// tests' device lists.
class PipeMicrophone {
public:
    explicit PipeMicrophone(const std::filesystem::path& dir) : fifo_((dir / "mic.pipe").string()) {
        const std::string source = "km_pipe_" + std::to_string(getpid());
        module_ = Shell("pactl load-module module-pipe-source source_name=" + source + " file=" + fifo_ +
                        " format=s16le rate=44100 channels=1 2>/dev/null");
        std::vector<platform::SoundSourceInfo> list;
        if (module_.empty() || platform::ListSoundSources(list) != platform::SoundStatus::Ok) return;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].name == source) device_ = int(i);
    }
    ~PipeMicrophone() {
        Stop();
        if (!module_.empty()) Shell("pactl unload-module " + module_);
    }
    PipeMicrophone(const PipeMicrophone&) = delete;
    PipeMicrophone& operator=(const PipeMicrophone&) = delete;

    int DeviceId() const { return device_; }
    // Before Start: blocks from to to (exclusive) are never written, as sound a busy device
    // loses.
    void Lose(int from, int to) { loseFrom_ = from, loseTo_ = to; }
    // Before Start: a block every `us` microseconds rather than every 10 ms, as a device whose
    // clock runs apart from the machine's.
    void SetBlockPeriod(int us) { periodUs_ = us; }
    // Feeds block after block: sample(n, i) is sample i of block n (441 samples); before block
    // n is written, atBlock(n) runs (to change the screen in the same breath).
    template <typename Sample, typename AtBlock>
    void Start(Sample sample, AtBlock atBlock) {
        feeder_.Start(fifo_, std::chrono::microseconds(periodUs_), sample, [this, atBlock](int n) {
            atBlock(n);
            return n < loseFrom_ || n >= loseTo_;
        });
    }
    void Stop() { feeder_.Stop(); }
    // The blocks the source lost (the shared server did not read them in time).
    std::vector<int> Lost() const { return feeder_.Lost(); }

private:
    std::string fifo_, module_;
    int device_ = -1;
    int loseFrom_ = 0, loseTo_ = 0;
    int periodUs_ = 10000;
    testsupport::PipeFeeder feeder_;
};

// Times from the decoders' own stamps where the pictures' mean level crosses 128, upwards or
// downwards (the first crossing after `after`).
double PictureCrossing(const std::string& file, bool up, double after = -1) {
    const std::string frames =
        Shell("ffmpeg -v info -nostats -i '" + file + "' -map 0:v -vf showinfo -f null - 2>&1 | grep 'mean:'");
    for (std::size_t pos = 0; pos < frames.size();) {
        std::size_t end = frames.find('\n', pos);
        if (end == std::string::npos) end = frames.size();
        const std::string line = frames.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t t = line.find("pts_time:"), m = line.find("mean:[");
        if (t == std::string::npos || m == std::string::npos) continue;
        const double at = std::atof(line.c_str() + t + 9);
        if (at > after && (std::atoi(line.c_str() + m + 6) > 128) == up) return at;
    }
    return -1;
}

// The peak level of the sound in 64-sample windows: (time, dB) pairs.
std::vector<std::pair<double, double>> SoundLevels(const std::string& file) {
    const std::string levels = Shell("ffmpeg -v info -nostats -i '" + file +
                                     "' -map 0:a -af asetnsamples=n=64,astats=metadata=1:reset=1,"
                                     "ametadata=print:key=lavfi.astats.Overall.Peak_level -f null - 2>&1");
    std::vector<std::pair<double, double>> out;
    double at = -1;
    for (std::size_t pos = 0; pos < levels.size();) {
        std::size_t end = levels.find('\n', pos);
        if (end == std::string::npos) end = levels.size();
        const std::string line = levels.substr(pos, end - pos);
        pos = end + 1;
        if (const std::size_t t = line.find("pts_time:"); t != std::string::npos) at = std::atof(line.c_str() + t + 9);
        if (const std::size_t v = line.find("Peak_level="); v != std::string::npos)
            out.emplace_back(at, std::atof(line.c_str() + v + 11));
    }
    return out;
}

// Where the sound's peak first rises above `db` after `after`; with `quietFor`, where the
// first stretch of at least that many seconds below it begins.
double SoundCrossing(const std::string& file, bool up, double after = -1, double quietFor = 0, double db = -20) {
    double quietFrom = -1;
    for (const auto& [at, level] : SoundLevels(file)) {
        if (at <= after) continue;
        if (up && level > db) return at;
        if (up) continue;
        if (level > db) {
            quietFrom = -1;
        } else {
            if (quietFrom < 0) quietFrom = at;
            if (at - quietFrom >= quietFor) return quietFrom;
        }
    }
    return -1;
}

// Starts rec into file: the screen at (700, 500, 160 x 120), 30 pictures a second, the
// sound of mic through the effect. Run's result.
int RunPipeRecording(TarquoInstance rec, const std::string& file, const PipeMicrophone& mic, int effect,
                     int outputType = 1) {
    VideoFileParam p;
    p.x = 700, p.y = 500, p.width = 160, p.height = 120, p.frameRate = 30, p.recordAudio = true;
    p.micDevice = mic.DeviceId();
    if (Tarquo_SetOutputFile(rec, file.c_str()) || Tarquo_SetOutputType(rec, outputType) ||
        Tarquo_SetAudioEffect(rec, effect) ||
        Tarquo_SetVideoFileParam(rec, &p))
        return -100;
    return Tarquo_Run(rec, nullptr, false, 0, false, false);
}

// Records from mic while its feeder, at block 150, turns the screen white and starts a 300 ms
// beep of 1 kHz in the same breath; the flash's and the beep's times in the file (-1 for one
// not found). Fails the test when the recording or the flash did not happen.
std::pair<double, double> FlashAndBeepTimes(testsupport::XScreen& x, TarquoInstance rec, const std::string& file,
                                            PipeMicrophone& mic) {
    std::atomic<bool> flashed{false};  // before the feeder that writes it
    x.Fill(700, 500, 160, 120, 0x000000);
    EXPECT_EQ(RunPipeRecording(rec, file, mic, 0), 0);
    mic.Start(
        [](int n, int i) {
            const int beepBlock = n - 150;
            return beepBlock >= 0 && beepBlock < 30
                       ? int16_t(12000 * std::sin(2 * M_PI * 1000 * (beepBlock * 441 + i) / 44100.0))
                       : int16_t(0);
        },
        [&](int n) {
            if (n == 150) {
                x.Fill(700, 500, 160, 120, 0xFFFFFF);
                flashed = true;
            }
        });
    for (int i = 0; i < 600 && !flashed; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Tarquo_Stop(rec), 0);
    mic.Stop();
    EXPECT_TRUE(flashed);
    return {PictureCrossing(file, true), SoundCrossing(file, true)};
}

}  // namespace

// A flash on the screen and a beep into the microphone at one moment land at one time of
// the file: the screen turns white while the beep goes into a pipe source that is fed in
// real time.
TEST_F(ScrnCaptureTest, FlashAndBeepMadeTogetherLandTogether) {
    testsupport::SoundServerLock soundLock;
    PipeMicrophone mic(stateDir_);
    ASSERT_GE(mic.DeviceId(), 0);
    const auto [flash, beep] = FlashAndBeepTimes(x_, rec_, Out("flash.mp4"), mic);
    ASSERT_GE(flash, 0);
    ASSERT_GE(beep, 0);
    EXPECT_NEAR(beep, flash, 0.060);
}

namespace {

// Whether an AVI being written holds a picture yet: a video chunk in its movi list.
bool AviHasPicture(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t movi = bytes.find("movi");
    return movi != std::string::npos && bytes.find("00dc", movi) != std::string::npos;
}

}  // namespace

// On a busy machine the screen is read slowly and the microphone is slow to deliver its first
// sound; the recording still starts with the screen of its first second. The screen turns from
// red to blue 1 s after Run, the microphone delivers from 1.5 s on, each read of the screen is
// held up 300 ms: the file's first picture, at its start, is red. An AVI holds it within a
// second of Run, before any sound has come: the picture does not wait for the sound.
TEST_F(ScrnCaptureTest, TheFirstPictureIsOfTheFirstSecondWhenTheScreenIsReadSlowly) {
    testsupport::SoundServerLock soundLock;
    struct ReadDelay {
        ReadDelay() { CScrnCapture::SetReadDelayForTests(300); }
        ~ReadDelay() { CScrnCapture::SetReadDelayForTests(0); }
    } delay;
    for (const auto& [outputType, name] : {std::pair{1, "slow_start.mp4"}, std::pair{0, "slow_start.avi"}}) {
        SCOPED_TRACE(name);
        PipeMicrophone mic(stateDir_);
        ASSERT_GE(mic.DeviceId(), 0);
        const std::string file = Out(name);
        x_.Fill(700, 500, 160, 120, 0xFF0000);
        const auto run = Clock::now();
        ASSERT_EQ(RunPipeRecording(rec_, file, mic, 0, outputType), 0);
        double inFile = -1;
        if (outputType == 0) {
            while (Clock::now() < run + 1400ms && !AviHasPicture(file)) std::this_thread::sleep_for(10ms);
            if (AviHasPicture(file)) inFile = std::chrono::duration<double>(Clock::now() - run).count();
        }
        std::this_thread::sleep_until(run + 1s);
        x_.Fill(700, 500, 160, 120, 0x0000FF);
        std::this_thread::sleep_until(run + 1500ms);
        mic.Start([](int, int) { return int16_t(0); }, [](int) {});
        std::this_thread::sleep_until(run + 3500ms);
        EXPECT_EQ(Tarquo_Stop(rec_), 0);
        mic.Stop();
        if (outputType == 0) {
            EXPECT_GE(inFile, 0) << "no picture in the file before the sound came";
            EXPECT_LE(inFile, 1.0);
        }

        const std::string first = Shell("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 "
                                        "-read_intervals '%+#1' '" + file + "'");
        ASSERT_FALSE(first.empty()) << "no picture";
        EXPECT_NEAR(std::atof(first.c_str()), 0.0, 0.001);
        EXPECT_FALSE(Probe(file)["audio.codec_name"].empty());
        const std::vector<uint8_t> picture = FrameAt(file, 0);
        ASSERT_GE(picture.size(), std::size_t(160 * 120 * 3));
        const uint32_t centre = RgbAt(picture, 160, 80, 60);
        EXPECT_TRUE(Near(centre, 0xFF0000)) << std::hex << centre;
    }
}

// Every effect keeps the sound on the picture's clock: a tone with a one-second mute, the
// screen white for the mute's length, comes back with the mute as long and where the white
// pictures are, and the sound ends with the pictures (what the effect holds back included).
// Where the mute lands also depends on when the feeder and the X server get the processor:
// a recording whose times miss is made again, up to three in all; the ends must meet every
// time.
TEST_F(ScrnCaptureTest, EveryEffectKeepsTheSoundOnThePicturesClock) {
    testsupport::SoundServerLock soundLock;
    for (int effect : {0, 1, 2, 3}) {
        SCOPED_TRACE(effect);
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::atomic<int> block{0};  // before the feeder that writes it
            PipeMicrophone mic(stateDir_);
            ASSERT_GE(mic.DeviceId(), 0);
            x_.Fill(700, 500, 160, 120, 0x000000);
            const std::string file = Out("effect.mp4");
            ASSERT_EQ(RunPipeRecording(rec_, file, mic, effect), 0);
            // Syllables of a tone, 450 ms on and 50 ms off (noise suppression takes a steady
            // tone for noise); blocks 150 to 249 are silent and the screen white meanwhile.
            mic.Start(
                [](int n, int i) {
                    const bool on = !(n >= 150 && n < 250) && !(n % 50 >= 20 && n % 50 < 25);
                    return on ? int16_t(12000 * std::sin(2 * M_PI * 440 * (n * 441 + i) / 44100.0)) : int16_t(0);
                },
                [&](int n) {
                    if (n == 150) x_.Fill(700, 500, 160, 120, 0xFFFFFF);
                    if (n == 250) x_.Fill(700, 500, 160, 120, 0x000000);
                    block = n;
                });
            for (int i = 0; i < 800 && block < 400; ++i) std::this_thread::sleep_for(10ms);
            EXPECT_EQ(Tarquo_Stop(rec_), 0);
            mic.Stop();
            ASSERT_GE(block.load(), 400);

            EXPECT_NEAR(testsupport::PacketsEnd(file, "a"), testsupport::PacketsEnd(file, "v"), 1024 / 44100.0);
            const double whiteFrom = PictureCrossing(file, true), whiteTo = PictureCrossing(file, false, whiteFrom);
            // Suppression leaves the tone much weaker: the mute is judged at -40 dB.
            const double muteFrom = SoundCrossing(file, false, 0, 0.3, -40);
            const double muteTo = SoundCrossing(file, true, muteFrom, 0, -40);
            ASSERT_GE(whiteFrom, 0);
            ASSERT_GE(muteFrom, 0);
            const bool onTime = std::abs(muteFrom - whiteFrom) <= 0.060 && std::abs(muteTo - whiteTo) <= 0.060 &&
                                std::abs(muteTo - muteFrom - 1.0) <= 0.060;
            if (onTime || attempt == 2) {
                EXPECT_NEAR(muteFrom, whiteFrom, 0.060);
                EXPECT_NEAR(muteTo, whiteTo, 0.060);
                EXPECT_NEAR(muteTo - muteFrom, 1.0, 0.060);
                break;
            }
        }
    }
}

namespace {

// The colour of a picture at (x, y) of a file, decoded with the matrix the file is tagged with
// (FFmpeg's default) or with the one given.
uint32_t DecodedColour(const std::string& file, int width, int x, int y, const std::string& matrix = "") {
    const std::string filter = matrix.empty() ? "" : " -vf scale=in_color_matrix=" + matrix;
    const std::string raw = Shell("ffmpeg -v error -ss 0.5 -i '" + file + "'" + filter +
                                  " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    return RgbAt(std::vector<uint8_t>(raw.begin(), raw.end()), width, x, y);
}

}  // namespace

// Recordings say which colour matrix, range, primaries and curve they were made with, and
// a known colour comes back within 3 levels under those tags and under the rule of players
// that go by the picture's size (BT.709 for HD, BT.601 below).
TEST_F(ScrnCaptureTest, RecordingsTagTheirColoursAndKeepThem) {
    struct Case {
        int width, height;
        const char* matrix;
    };
    for (const Case& c : {Case{160, 120, "smpte170m"}, Case{1280, 720, "bt709"}}) {
        SCOPED_TRACE(c.width);
        x_.Fill(0, 0, c.width, c.height, 0x3366CC);
        const std::string file = Out("colour.mp4");
        VideoFileParam p = Param(0, 0, c.width, c.height, false);
        p.frameRate = 5;
        ASSERT_EQ(Tarquo_SetOutputFile(rec_, file.c_str()), 0);
        ASSERT_EQ(Tarquo_SetOutputType(rec_, 1), 0);
        ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), 0);
        ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(Tarquo_Stop(rec_), 0);
        const std::string tags = Shell("ffprobe -v error -select_streams v -show_entries "
                                       "stream=color_space,color_range,color_primaries,color_transfer -of csv=p=0 '" +
                                       file + "'");
        EXPECT_EQ(tags, std::string("tv,") + c.matrix + ",iec61966-2-1,bt709\n");
        const std::string bySize = c.width >= 1280 ? "bt709" : "bt601";
        for (const std::string& matrix : {std::string(), bySize}) {
            SCOPED_TRACE(matrix);
            EXPECT_TRUE(Near(DecodedColour(file, c.width, c.width / 2, c.height / 2, matrix), 0x3366CC, 3))
                << std::hex << DecodedColour(file, c.width, c.width / 2, c.height / 2, matrix);
        }
    }
}

// Settings given while a recording runs are the next recording's: the running one keeps its
// size, its file and its type, and goes on to a clean end.
TEST_F(ScrnCaptureTest, SettingsChangedWhileRecordingApplyFromTheNextRun) {
    const VideoFileParam small = Param(0, 0, 320, 240, false);
    const std::string first = Out("first.avi"), second = Out("second.mp4");
    ASSERT_EQ(Tarquo_SetOutputFile(rec_, first.c_str()), 0);
    ASSERT_EQ(Tarquo_SetOutputType(rec_, 0), 0);
    ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &small), 0);
    ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
    std::this_thread::sleep_for(700ms);
    VideoFileParam large = Param(0, 0, 640, 480, false);
    large.outWidth = 1920;
    large.outHeight = 1080;
    ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &large), 0);
    ASSERT_EQ(Tarquo_SetOutputFile(rec_, second.c_str()), 0);
    ASSERT_EQ(Tarquo_SetOutputType(rec_, 1), 0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(Tarquo_Pause(rec_, true), 0);
    EXPECT_EQ(Tarquo_Pause(rec_, false), 0);
    EXPECT_EQ(Tarquo_Stop(rec_), 0);
    auto probe = Probe(first);
    EXPECT_EQ(probe["video.codec_name"], "mpeg4");
    EXPECT_EQ(probe["video.width"], "320");
    EXPECT_EQ(probe["video.height"], "240");
    EXPECT_GE(std::atof(probe["format.duration"].c_str()), 1.5) << "the file was cut";
    EXPECT_FALSE(std::filesystem::exists(second));

    // The next run records what was set meanwhile.
    ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Tarquo_Stop(rec_), 0);
    probe = Probe(second);
    EXPECT_EQ(probe["video.codec_name"], "h264");
    EXPECT_EQ(probe["video.width"], "1920");
    EXPECT_EQ(probe["video.height"], "1088");
}

// Sound the microphone lost leaves a gap in the file, not a shift of all that follows: the
// source delivers nothing for 400 ms, then a flash and a beep made together 100 ms later land
// together.
TEST_F(ScrnCaptureTest, SoundAfterALossLandsWithThePictureOfItsTime) {
    testsupport::SoundServerLock soundLock;
    PipeMicrophone mic(stateDir_);
    ASSERT_GE(mic.DeviceId(), 0);
    mic.Lose(100, 140);
    const auto [flash, beep] = FlashAndBeepTimes(x_, rec_, Out("lost.mp4"), mic);
    ASSERT_GE(flash, 0);
    ASSERT_GE(beep, 0);
    EXPECT_NEAR(flash, beep, 0.120);
}


namespace {

// Where the windows of `window` samples (10 ms) of a file's sound, decoded to mono at 44100
// Hz, lie below -60 dBFS: their start times in seconds, from `from` seconds on. The last,
// partial window is left out.
std::vector<double> QuietWindows(const std::string& file, std::size_t window = 441, double from = 0) {
    const std::vector<double> x = SoundOf(file);
    std::vector<double> quiet;
    for (auto at = std::size_t(from * 44100) / window * window; at + window <= x.size(); at += window) {
        double peak = 0;
        for (std::size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(x[i]));
        if (peak < 0.001) quiet.push_back(double(at) / 44100);
    }
    return quiet;
}

// Records a 440 Hz tone (or `sample`) that mic is fed in real time, up to its block `blocks`.
void RecordTone(TarquoInstance rec, const std::string& file, PipeMicrophone& mic, int blocks,
                int16_t (*sample)(int, int) = nullptr) {
    std::atomic<int> block{0};
    ASSERT_EQ(RunPipeRecording(rec, file, mic, 0), 0);
    if (!sample) sample = [](int n, int i) { return int16_t(12000 * std::sin(2 * M_PI * 440 * (n * 441 + i) / 44100.0)); };
    mic.Start(sample, [&](int n) { block = n; });
    for (int i = 0; i < blocks + 300 && block < blocks; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Tarquo_Stop(rec), 0);
    mic.Stop();
    ASSERT_GE(block.load(), blocks);
}

int SourceNamed(const std::string& name) {
    std::vector<platform::SoundSourceInfo> list;
    if (platform::ListSoundSources(list) != platform::SoundStatus::Ok) return -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int(i);
    return -1;
}

std::string Seconds(const std::vector<double>& v) {
    std::string s;
    for (double t : v) s += std::to_string(t) + " ";
    return s;
}

}  // namespace

// The sound server's sine source hands over two seconds of sound at a time, ahead of its
// time. Nothing of it is lost: the file's sound is whole, without a quiet 10 ms anywhere, and
// as long as its pictures.
TEST_F(ScrnCaptureTest, SoundHandedOverAheadOfTimeIsKeptWhole) {
    // Other cases mute the sine source or turn it down.
    testsupport::SoundServerLock soundLock;
    const int sine = SourceNamed("km_sine");
    ASSERT_GE(sine, 0);
    const std::string file = Out("sine.mp4");
    VideoFileParam p = Param(0, 0, 160, 120, true);
    p.micDevice = sine;
    FirstPacket first;
    ASSERT_EQ(Tarquo_RegisterDataCallBack(rec_, &FirstPacket::On, &first), 0);
    ASSERT_EQ(Tarquo_SetOutputFile(rec_, file.c_str()), 0);
    ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), 0);
    ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
    // The recording starts once the source's sound flows, which a busy server may hold back
    // for seconds; three of its hand-overs are recorded from there.
    const auto deadline = Clock::now() + 30s;
    while (!first.seen && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(first.seen) << "the recording did not start";
    std::this_thread::sleep_until(first.at + 6500ms);
    ASSERT_EQ(Tarquo_Stop(rec_), 0);

    const std::vector<double> quiet = QuietWindows(file);
    EXPECT_TRUE(quiet.empty()) << quiet.size() << " quiet windows at " << Seconds(quiet);
    const double video = testsupport::PacketsEnd(file, "v");
    EXPECT_GE(video, 6.0);
    EXPECT_NEAR(double(SoundOf(file).size()) / 44100, video, 0.05);
}

// A stretch the microphone lost becomes silence of its own length, and the rest stays whole:
// a tone fed in real time with 400 ms never written.
TEST_F(ScrnCaptureTest, ALostStretchBecomesSilenceOfItsLength) {
    testsupport::SoundServerLock soundLock;
    PipeMicrophone mic(stateDir_);
    ASSERT_GE(mic.DeviceId(), 0);
    mic.Lose(150, 190);
    const std::string file = Out("lost_tone.mp4");
    ASSERT_NO_FATAL_FAILURE(RecordTone(rec_, file, mic, 350));

    // The quiet windows after the first half second (the pipe's start) are one stretch of about
    // 400 ms.
    const std::vector<double> quiet = QuietWindows(file, 441, 0.5);
    ASSERT_FALSE(quiet.empty()) << "the loss left no silence";
    EXPECT_NEAR(quiet.back() + 0.010 - quiet.front(), 0.400, 0.060) << Seconds(quiet);
    EXPECT_NEAR(double(quiet.size()), 40, 6) << Seconds(quiet);
    EXPECT_NEAR(testsupport::PacketsEnd(file, "a"), testsupport::PacketsEnd(file, "v"), 1024 / 44100.0);
}

namespace {

// A microphone whose every moment can be told from what the file holds: five steady tones, whose
// phases against the file's own time say how far the sound heard there lies from that time. A
// stretch heard twice or left out moves them at once, and no stretch of 4-500 ms moves all five
// by less than a fourteenth of a turn; a drifting clock moves them smoothly.
constexpr std::array<double, 5> kTones = {83, 239, 617, 1163, 2089};
constexpr double kRate = 44100;

std::int16_t ToneSample(int n, int i) {
    const double t = double(n * 441 + i) / kRate;
    double v = 0;
    for (double f : kTones) v += 2400 * std::sin(2 * M_PI * f * t);
    return std::int16_t(v);
}

// The sound heard at each moment of a file, as far as its tones tell: per 50 ms window, the
// phase of each tone against the file's time.
struct Placement {
    std::vector<std::string> jumps;  // where the sound heard jumps by 4 ms or more, and by how much
    std::vector<std::string> steps;  // where it moves by less, faster than a drifting clock moves it
    double worstDriftMs = 0;         // how far the sound strayed from its place, start to end
    double endDriftMs = 0;
    // The most the sound's rate changed from one 100 ms to the next, parts per million.
    double worstRateChangePpm = 0;
    std::string worstRateChangeAt;
};

Placement PlaceSound(const std::vector<double>& x, double sourcePeriodUs, double from) {
    constexpr std::size_t kWindow = 2205;
    std::vector<double> hann(kWindow);
    for (std::size_t m = 0; m < kWindow; ++m) hann[m] = 0.5 - 0.5 * std::cos(2 * M_PI * double(m) / double(kWindow));
    std::vector<std::array<double, kTones.size()>> phase;
    std::vector<double> at;
    for (auto j = std::size_t(from * kRate); j + kWindow <= x.size(); j += kWindow) {
        std::array<double, kTones.size()> p{};
        for (std::size_t k = 0; k < kTones.size(); ++k) {
            double re = 0, im = 0;
            const double w = 2 * M_PI * kTones[k] / kRate;
            for (std::size_t m = 0; m < kWindow; ++m) {
                const double a = w * double(j + m);
                re += hann[m] * x[j + m] * std::cos(a);
                im -= hann[m] * x[j + m] * std::sin(a);
            }
            p[k] = std::atan2(im, re);
        }
        phase.push_back(p);
        at.push_back(double(j) / kRate);
    }
    const auto wrap = [](double a) { return std::remainder(a, 2 * M_PI); };
    // The smallest shift (within limits) that explains the change of all five phases, and how
    // far the worst of them stays from it.
    const auto shift = [&](std::size_t a, std::size_t b, double limit, double step, double* miss) {
        double best = 0, bestMiss = 1e9;
        for (double d = -limit; d <= limit; d += step) {
            double worst = 0;
            for (std::size_t k = 0; k < kTones.size(); ++k)
                worst = std::max(worst, std::abs(wrap(phase[b][k] - phase[a][k] - 2 * M_PI * kTones[k] * d)));
            if (worst < bestMiss) bestMiss = worst, best = d;
        }
        *miss = bestMiss;
        return best;
    };
    Placement out;
    // Two windows apart, so that a jump inside one window lies wholly between two others.
    double lag = 0;  // how much later the sound heard is than at the start, by the source's clock
    double lastRate = 0;
    bool rated = false;
    for (std::size_t w = 0; w + 2 < phase.size(); ++w) {
        double miss = 0;
        shift(w, w + 2, 0.0003, 0.000002, &miss);
        if (miss > 0.3) {
            rated = false;
            double wide = 0;
            const double d = shift(w, w + 2, 0.5, 0.00002, &wide);
            char text[96];
            std::snprintf(text, sizeof text, "%.2f s: %+.1f ms", at[w + 1], d * 1000);
            // A frame doubled or left out here and there moves the sound by less: a flaw of its
            // own (a rate that wobbles), told beside the jumps.
            (std::abs(d) >= 0.004 || wide > 0.3 ? out.jumps : out.steps).emplace_back(text);
            w += 1;
            continue;
        }
        if (w % 2 == 0) {
            const double d = shift(w, w + 2, 0.0003, 0.000002, &miss);
            lag += d;
            // The rate over these 100 ms against the last 100 ms.
            const double rate = d / (at[w + 2] - at[w]) * 1e6;
            if (rated && std::abs(rate - lastRate) > out.worstRateChangePpm) {
                out.worstRateChangePpm = std::abs(rate - lastRate);
                char text[64];
                std::snprintf(text, sizeof text, "%.2f s: %+.0f to %+.0f ppm", at[w], lastRate, rate);
                out.worstRateChangeAt = text;
            }
            lastRate = rate;
            rated = true;
            // The moment heard, on the machine's clock, less the file's time.
            const double heard = (at[w + 2] + lag) * (sourcePeriodUs / 10000.0) - at[w + 2];
            const double off = heard - (at[0] * sourcePeriodUs / 10000.0 - at[0]);
            out.worstDriftMs = std::max(out.worstDriftMs, std::abs(off) * 1000);
            out.endDriftMs = off * 1000;
        }
    }
    return out;
}

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size() && i < 20; ++i) s += v[i] + "; ";
    return s;
}

}  // namespace

// A microphone whose clock runs 0.2 % slow against the machine's delivers a little less than
// its time asks: the sound is drawn out to the pictures' length by its rate, without a quiet
// moment (no 5 ms below -60 dBFS), a stretch heard twice or left out, or a step of the rate, in
// 12 s of tones on the shared sound server.
TEST_F(ScrnCaptureTest, ASlowMicrophoneClockIsFollowedWithoutSilence) {
    testsupport::SoundServerLock soundLock;
    PipeMicrophone mic(stateDir_);
    ASSERT_GE(mic.DeviceId(), 0);
    mic.SetBlockPeriod(10020);
    const std::string file = Out("slow_clock.mp4");
    ASSERT_NO_FATAL_FAILURE(RecordTone(rec_, file, mic, 1200, ToneSample));
    if (const std::vector<int> lost = mic.Lost(); !lost.empty())
        GTEST_SKIP() << "the source lost " << lost.size() << " blocks from block " << lost.front();

    // From half a second on: the pipe's own start.
    const std::vector<double> quiet = QuietWindows(file, 220, 0.5);
    EXPECT_TRUE(quiet.empty()) << quiet.size() << " quiet 5 ms at " << Seconds(quiet);
    const std::vector<double> x = SoundOf(file);
    EXPECT_NEAR(double(x.size()) / 44100, testsupport::PacketsEnd(file, "v"), 0.05);
    const Placement placed = PlaceSound(x, 10020, 0.5);
    EXPECT_TRUE(placed.jumps.empty()) << placed.jumps.size() << " jumps: " << Join(placed.jumps);
    EXPECT_TRUE(placed.steps.empty()) << placed.steps.size() << " steps: " << Join(placed.steps);
    EXPECT_LE(placed.worstDriftMs, 40) << "ends " << placed.endDriftMs << " ms off";
}

namespace {

// The quiet stretch (windows 10 ms apart) holding the window at t: its first window's start and
// its last window's end; {-1, -1} when that window is not quiet.
std::pair<double, double> QuietStretchAt(const std::vector<double>& quiet, double t) {
    const auto at = std::find_if(quiet.begin(), quiet.end(), [t](double q) { return q <= t && t < q + 0.010; });
    if (at == quiet.end()) return {-1, -1};
    auto first = at, last = at;
    while (first != quiet.begin() && *first - *(first - 1) < 0.015) --first;
    while (last + 1 != quiet.end() && *(last + 1) - *last < 0.015) ++last;
    return {*first, *last + 0.010};
}

}  // namespace

// The sound server goes away 2 s into a recording of a tone its microphone hears in real time.
// Coming back 1 s later on the same socket, the tone is in the file again from about then on;
// never coming back, the file's sound is silence to its end. Either way the sound stays as long as the pictures, and
// the recorder says where the sound went missing and where it came back, as the file shows.
TEST_F(ScrnCaptureTest, TheSoundComesBackWithTheSoundServer) {
    for (const bool comesBack : {true, false}) {
        SCOPED_TRACE(comesBack ? "back after 1 s" : "never back");
        testsupport::OwnSoundServer server;
        ASSERT_TRUE(server.Ok());
        GapReport report;
        FirstPacket first;
        const std::string file = Out("server_gone.mp4");
        Clock::time_point run;
        ASSERT_NO_FATAL_FAILURE(RunWatched(file, report, first, run));
        server.End();
        // Times of the file count from its first picture: after Run, a little before its first
        // packet came (a busy machine may hold that packet back). Each moment's time in the file
        // lies between the two.
        const double ended = std::chrono::duration<double>(Clock::now() - first.at).count();
        const double endedLatest = std::chrono::duration<double>(Clock::now() - run).count();
        std::this_thread::sleep_until(run + 3s);
        const double started = std::chrono::duration<double>(Clock::now() - first.at).count();
        const double startedLatest = std::chrono::duration<double>(Clock::now() - run).count();
        if (comesBack) {
            ASSERT_TRUE(server.Start());
        }
        std::this_thread::sleep_until(run + 7s);
        ASSERT_EQ(Tarquo_Stop(rec_), 0);

        // One quiet stretch, from where the server ended: to the end, or to soon after it was
        // back.
        const std::vector<double> quiet = QuietWindows(file);
        ASSERT_FALSE(quiet.empty()) << "no gap in the sound";
        for (std::size_t i = 1; i < quiet.size(); ++i)
            EXPECT_NEAR(quiet[i] - quiet[i - 1], 0.010, 0.001) << "more than one quiet stretch: " << Seconds(quiet);
        const double video = testsupport::PacketsEnd(file, "v");
        const double sound = double(SoundOf(file).size()) / 44100;
        EXPECT_NEAR(sound, video, 0.05);
        EXPECT_GE(quiet.front(), ended - 0.05);
        EXPECT_LE(quiet.front(), endedLatest + 0.25);
        const double back = quiet.back() + 0.010;
        if (comesBack) {
            EXPECT_GE(back, started);
            EXPECT_LE(back, startedLatest + 1.0) << "the sound came back late";
            EXPECT_GE(sound - back, 2.0) << "too little sound after the server's return";
        } else {
            EXPECT_NEAR(back, sound, 0.03);
        }

        // The encoder's 2048-sample window smears the tone up to that far into the silence on
        // either side; a 10 ms window holding any of the tone itself is never quiet.
        constexpr double kSmear = 2048 / 44100.0 + 0.010;
        std::lock_guard g(report.lock);
        ASSERT_EQ(report.gaps.size(), comesBack ? 2u : 1u);
        const double from = report.gaps[0].first / 1000.0;
        EXPECT_GE(quiet.front(), from - 0.003);
        EXPECT_LE(quiet.front(), from + kSmear);
        EXPECT_EQ(report.gaps[0].second, -1);
        if (comesBack) {
            EXPECT_EQ(report.gaps[1].first, report.gaps[0].first);
            const double to = report.gaps[1].second / 1000.0;
            EXPECT_LE(back, to + 0.003);
            EXPECT_GE(back, to - kSmear);
        }
    }
}

// No sound server answers when the recording starts; it comes 2 s later. The recording starts
// all the same, with a sound track as long as its pictures: silence from the start, then the
// tone from soon after the server came. The recorder says the sound was missing from 0 and
// where it came back, as the file shows.
TEST_F(ScrnCaptureTest, ASoundServerAbsentAtTheStartIsAGapFromTheStart) {
    testsupport::OwnSoundServer server;
    ASSERT_TRUE(server.Ok());
    server.End();
    GapReport report;
    FirstPacket first;
    const std::string file = Out("no_server.mp4");
    Clock::time_point run;
    ASSERT_NO_FATAL_FAILURE(RunWatched(file, report, first, run));
    const double starting = std::chrono::duration<double>(Clock::now() - first.at).count();
    ASSERT_TRUE(server.Start());
    const double answering = std::chrono::duration<double>(Clock::now() - first.at).count();
    std::this_thread::sleep_until(Clock::now() + 4s);
    ASSERT_EQ(Tarquo_Stop(rec_), 0);

    ASSERT_EQ(Probe(file)["audio.codec_name"], "aac") << "no sound track";
    const double video = testsupport::PacketsEnd(file, "v");
    const double sound = double(SoundOf(file).size()) / 44100;
    EXPECT_NEAR(sound, video, 0.05);
    // Quiet from the start to soon after the server answered.
    const std::vector<double> quiet = QuietWindows(file);
    const auto [silent, back] = QuietStretchAt(quiet, 0.0);
    ASSERT_EQ(silent, 0.0) << "no silence before the server came: " << Seconds(quiet);
    EXPECT_GE(back, starting);
    EXPECT_LE(back, answering + 1.0) << "the sound came late";
    EXPECT_GE(sound - back, 2.5) << "too little sound after the server came";

    constexpr double kSmear = 2048 / 44100.0 + 0.010;
    std::lock_guard g(report.lock);
    ASSERT_EQ(report.gaps.size(), 2u);
    EXPECT_EQ(report.gaps[0], std::make_pair(0, -1));
    EXPECT_EQ(report.gaps[1].first, 0);
    // The returning source may begin with a few ms of its own silence.
    const double to = report.gaps[1].second / 1000.0;
    EXPECT_LE(back, to + 0.030);
    EXPECT_GE(back, to - kSmear);
}

// The sound server ends and starts again while the recording is paused. The file misses no
// sound (no quiet 10 ms, as long as its pictures), and no missing stretch is told; gone at the
// pause and back only after the resume, the sound is missing from the resume on, and told so.
TEST_F(ScrnCaptureTest, ASoundServerAwayOnlyWhilePausedLeavesNoGap) {
    for (const bool backBeforeResume : {true, false}) {
        SCOPED_TRACE(backBeforeResume ? "back while paused" : "back after the resume");
        testsupport::OwnSoundServer server;
        ASSERT_TRUE(server.Ok());
        GapReport report;
        FirstPacket first;
        const std::string file = Out("paused_server.mp4");
        Clock::time_point run;
        ASSERT_NO_FATAL_FAILURE(RunWatched(file, report, first, run));
        ASSERT_EQ(Tarquo_Pause(rec_, true), 0);
        // Where the file goes on after the pause.
        const double pausedAt = std::chrono::duration<double>(Clock::now() - first.at).count();
        // The sound on its way at the pause arrives first.
        std::this_thread::sleep_for(500ms);
        server.End();
        std::this_thread::sleep_for(600ms);
        if (backBeforeResume) {
            ASSERT_TRUE(server.Start());
            // The stream is tried again every quarter second.
            std::this_thread::sleep_for(1s);
        }
        ASSERT_EQ(Tarquo_Pause(rec_, false), 0);
        if (!backBeforeResume) {
            std::this_thread::sleep_for(1s);
            ASSERT_TRUE(server.Start());
        }
        std::this_thread::sleep_for(3s);
        ASSERT_EQ(Tarquo_Stop(rec_), 0);

        const double video = testsupport::PacketsEnd(file, "v");
        EXPECT_NEAR(double(SoundOf(file).size()) / 44100, video, 0.05);
        const std::vector<double> quiet = QuietWindows(file);
        std::lock_guard g(report.lock);
        if (backBeforeResume) {
            // The file goes on from the pause's place (its times count from a little before the
            // first packet): no silence there.
            for (double t : quiet) EXPECT_FALSE(t > pausedAt - 0.1 && t < pausedAt + 0.4) << "quiet at " << t;
            EXPECT_TRUE(report.gaps.empty()) << "told of a gap from " << report.gaps[0].first << " to "
                                             << report.gaps[0].second;
        } else {
            ASSERT_EQ(report.gaps.size(), 2u);
            // Missing from the pause's place in the file, which the resume goes on from.
            const double from = report.gaps[0].first / 1000.0, to = report.gaps[1].second / 1000.0;
            EXPECT_GE(from, pausedAt - 0.05);
            EXPECT_LE(from, pausedAt + 0.3);
            EXPECT_EQ(report.gaps[0].second, -1);
            EXPECT_EQ(report.gaps[1].first, report.gaps[0].first);
            // The returning source may begin with a few ms of its own silence.
            constexpr double kSmear = 2048 / 44100.0 + 0.010;
            const auto [silent, back] = QuietStretchAt(quiet, (from + to) / 2);
            ASSERT_GE(silent, 0) << "no silence in the gap: " << Seconds(quiet);
            EXPECT_GE(silent, from - 0.003);
            EXPECT_LE(silent, from + kSmear);
            EXPECT_LE(back, to + 0.030);
            EXPECT_GE(back, to - kSmear);
        }
    }
}

// The log tells how late the screen was read, beside the sound's own corrections: while
// another client holds the X server for 400 ms, the recorder's read waits, and the log says so.
TEST_F(ScrnCaptureTest, TheLogSaysHowLateTheScreenWasRead) {
    const std::string file = Out("held.mp4");
    const VideoFileParam p = Param(0, 0, 160, 120, false);
    ASSERT_EQ(Tarquo_SetOutputFile(rec_, file.c_str()), 0);
    ASSERT_EQ(Tarquo_SetVideoFileParam(rec_, &p), 0);
    ASSERT_EQ(Tarquo_Run(rec_, nullptr, false, 0, false, false), 0);
    std::this_thread::sleep_for(700ms);
    xcb_grab_server(x_.conn());
    x_.Sync();
    std::this_thread::sleep_for(400ms);
    xcb_ungrab_server(x_.conn());
    x_.Sync();
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(Tarquo_Stop(rec_), 0);
    const std::string log = LogText();
    const std::string line = "Record read the screen up to ";
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_GE(std::atoi(log.c_str() + at + line.size()), 300) << log;
}

namespace {

struct DriftCase {
    const char* name;
    int periodUs;   // of a 10 ms block, by the machine's clock
    int seconds;
    int pipeBytes;  // what waits in the source before the recording
    double from;    // judged from here on (a backlog ends in the source's own overrun)
};

class MicrophoneClockTest : public enginetest::EngineFixture, public ::testing::WithParamInterface<DriftCase> {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
    }
};

}  // namespace

// The screen and the default microphone through the recorder's exports, into an MP4, from a
// microphone whose clock runs apart from the machine's: every moment of its sound is heard
// once, in order (no stretch of 4 ms or more twice or left out), without a quiet 10 ms, and
// within 40 ms of the pictures of its time from start to end, its rate changed too little to
// hear and never with a jerk. Also when the source holds a backlog of most of a second when the recording starts
// (judged once the backlog and the stretch the full source lost meanwhile are over).
TEST_P(MicrophoneClockTest, EveryMomentIsHeardOnceNearItsPicture) {
    const DriftCase c = GetParam();
    testsupport::OwnSoundServer::Microphone mic;
    mic.sample = ToneSample;
    mic.periodUs = c.periodUs;
    mic.pipeBytes = c.pipeBytes;
    testsupport::OwnSoundServer server(mic);
    ASSERT_TRUE(server.Ok());
    // While nobody records, the pipe source reads nothing: the pipe fills.
    std::this_thread::sleep_for(1s);
    const std::string file = (stateDir_ / "drift.mp4").string();
    TarquoInstance rec = nullptr;
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec), 0);
    FirstPacket first;
    ASSERT_EQ(Tarquo_RegisterDataCallBack(rec, &FirstPacket::On, &first), 0);
    VideoFileParam p;
    p.x = 0, p.y = 0, p.width = 160, p.height = 120, p.frameRate = 15, p.recordAudio = true;
    ASSERT_EQ(Tarquo_SetOutputFile(rec, file.c_str()), 0);
    ASSERT_EQ(Tarquo_SetOutputType(rec, 1), 0);
    ASSERT_EQ(Tarquo_SetVideoFileParam(rec, &p), 0);
    ASSERT_EQ(Tarquo_Run(rec, nullptr, false, 0, false, false), 0);
    const auto deadline = Clock::now() + 30s;
    while (!first.seen && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(first.seen) << "the recording did not start";
    const int firstBlock = server.Block();
    std::this_thread::sleep_until(first.at + std::chrono::seconds(c.seconds));
    ASSERT_EQ(Tarquo_Stop(rec), 0);
    Tarquo_FreeInstance(rec);
    // Sound the source itself lost (its server held past the feeder's patience) is no fault of
    // the recorder's.
    if (const int lost = server.Feeder().LostFrom(firstBlock); lost > 0)
        GTEST_SKIP() << "the source lost " << lost << " blocks while recording";

    const std::vector<double> x = SoundOf(file);
    const double video = testsupport::PacketsEnd(file, "v");
    ASSERT_GE(video, c.seconds - 1.0);
    EXPECT_NEAR(double(x.size()) / kRate, video, 0.05);
    const std::vector<double> quiet = QuietWindows(file, 441, c.from);
    EXPECT_TRUE(quiet.empty()) << quiet.size() << " quiet 10 ms at " << Seconds(quiet);
    const Placement placed = PlaceSound(x, c.periodUs, c.from);
    EXPECT_TRUE(placed.jumps.empty()) << placed.jumps.size() << " jumps: " << Join(placed.jumps);
    // A rate that follows the clock changes by far less than a frame in 3000 at a time, and the
    // drift, measured in steps, is taken up gradually: 500 ppm measured 1.5 ms at a time and taken
    // up at once would change it by 750 ppm from one 100 ms to the next.
    EXPECT_TRUE(placed.steps.empty()) << placed.steps.size() << " steps: " << Join(placed.steps);
    EXPECT_LE(placed.worstRateChangePpm, 500) << placed.worstRateChangeAt;
    EXPECT_LE(placed.worstDriftMs, 40) << "ends " << placed.endDriftMs << " ms off";
    const std::string log = LogText();
    const auto kept = log.find("Sound kept on its capture times");
    std::printf("sound %.1f ms at most from its place, %.1f ms at the end; %zu small steps (%s); its rate changed "
                "by %.0f ppm at most (%s); %s\n",
                placed.worstDriftMs, placed.endDriftMs, placed.steps.size(), Join(placed.steps).c_str(),
                placed.worstRateChangePpm, placed.worstRateChangeAt.c_str(),
                kept == std::string::npos ? "" : log.substr(kept, log.find('\n', kept) - kept).c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, MicrophoneClockTest,
    // 500 ppm for 45 s: the clocks part by 22 ms, twice the 10 ms that the sound's place may
    // differ from its capture time before silence is put in or sound cut: a rate that did not
    // follow the clock would do one or the other halfway through.
    ::testing::Values(DriftCase{"Slow500ppm", 10005, 45, 4096, 0.5}, DriftCase{"Fast500ppm", 9995, 45, 4096, 0.5},
                      DriftCase{"Slow100ppm", 10001, 60, 4096, 0.5}, DriftCase{"Fast100ppm", 9999, 60, 4096, 0.5},
                      DriftCase{"Slow500ppmWithABacklog", 10005, 45, 65536, 1.5}),
    [](const ::testing::TestParamInfo<DriftCase>& info) { return std::string(info.param.name); });
