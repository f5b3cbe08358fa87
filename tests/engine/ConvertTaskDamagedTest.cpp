// Exports of sources with damaged time stamps, made with the ffmpeg CLI: each ends in about the
// time a sound source of its length takes, its file lasts no longer than its pictures, and a
// stop at any moment returns at once. A file cut short by a stop ends its sound with its
// pictures and says how long it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestUtil.h"
#include "MediaFixtures.h"
#include "PlayerTestUtil.h"
#include "Tarquo.h"

namespace {

using namespace enginetest;
using Clock = std::chrono::steady_clock;

constexpr int kAvi = 0, kMp4 = 1;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string Output(const std::string& cmd) { return RunCommand(cmd); }

// The file's sound decoded to mono 16-bit samples at 44.1 kHz.
std::vector<int16_t> DecodedSound(const std::string& file) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(
        popen(("ffmpeg -nostdin -v error -i " + Quoted(file) + " -map 0:a:0 -ac 1 -ar 44100 -f s16le -").c_str(), "r"),
        pclose);
    std::string raw;
    char buf[65536];
    for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) raw.append(buf, n);
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

// Seconds of decoded sound, counted sample by sample.
double SoundSeconds(const std::string& file) { return double(DecodedSound(file).size()) / 44100.0; }

// Where the file's last picture ends, by its packets' times.
double PicturesEnd(const std::string& file) {
    std::istringstream in(
        Output("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " + Quoted(file)));
    double last = -1;
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "N/A") last = std::max(last, std::atof(line.c_str())), ++count;
    return count ? last + 0.04 : 0;
}

double FormatDuration(const std::string& file) {
    return std::atof(
        Output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quoted(file)).c_str());
}

// A copy of an FLV whose nth picture (from 0) is stamped `ms` in.
std::string RestampFlvPicture(const std::string& from, const std::string& to, int nth, uint32_t ms) {
    std::ifstream in(from, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = b.size() > 9 ? (size_t(b[5]) << 24 | size_t(b[6]) << 16 | size_t(b[7]) << 8 | b[8]) + 4 : b.size();
    bool patched = false;
    for (int video = 0; at + 11 <= b.size();) {
        const size_t size = size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3];
        if (b[at] == 9 && video++ == nth) {
            b[at + 4] = uint8_t(ms >> 16);
            b[at + 5] = uint8_t(ms >> 8);
            b[at + 6] = uint8_t(ms);
            b[at + 7] = uint8_t(ms >> 24);
            patched = true;
            break;
        }
        at += 11 + size + 4;
    }
    EXPECT_TRUE(patched) << from;
    std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return to;
}

class ConvertDamagedTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
    }
    void TearDown() override {
        if (conv_) Tarquo_FreeInstance(conv_);
        EngineFixture::TearDown();
    }

    static std::string Fixture(const std::string& name, const std::string& args) {
        return MediaFixtures::Get().Make(name, args);
    }
    static std::string Lesson(const std::string& name, const std::string& extra, int secs = 10,
                              const std::string& size = "320x240") {
        const std::string d = std::to_string(secs);
        return Fixture(name, "-f lavfi -i testsrc2=s=" + size + ":r=25:d=" + d + " " + extra +
                                 " -f lavfi -i sine=frequency=440:sample_rate=44100:d=" + d +
                                 " -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac");
    }
    // Sound stamped 10 h in from its start.
    static std::string SoundTenHoursIn() {
        return Fixture("dmg_start10h.mp4",
                       "-f lavfi -i testsrc2=s=320x240:r=25:d=10 -itsoffset 36000 "
                       "-f lavfi -i sine=frequency=440:sample_rate=44100:d=10 -ac 2 "
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac");
    }
    // The sound's stamps jump 3 h ahead 5 s in.
    static std::string SoundJumpsMidFile() {
        return Fixture("dmg_mid3h.mp4",
                       "-f lavfi -i testsrc2=s=320x240:r=25:d=10 "
                       "-f lavfi -i sine=frequency=440:sample_rate=44100:d=10 -ac 2 "
                       "-af \"asetpts='if(gte(T,5),PTS+10800/TB,PTS)'\" "
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac");
    }
    // One picture, 5 s in, stamped 1,073,742 s in.
    std::string PictureDaysAhead() {
        const std::string flv = Fixture("dmg_plain.flv",
                                        "-f lavfi -i testsrc2=s=320x240:r=25:d=10 "
                                        "-f lavfi -i sine=frequency=440:sample_rate=44100:d=10 -ac 2 "
                                        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f flv");
        return RestampFlvPicture(flv, (stateDir_ / "dmg_days.flv").string(), 125, 1073742000u);
    }
    // Two transport streams one after the other: at 5 s both stamps go back to the start, and
    // the sound's rate changes from 44.1 to 22.05 kHz.
    std::string StampsGoBack() {
        const std::string a = Fixture("dmg_a.ts",
                                      "-f lavfi -i testsrc2=s=320x240:r=25:d=5 "
                                      "-f lavfi -i sine=frequency=440:sample_rate=44100:d=5 -ac 2 "
                                      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mpegts");
        const std::string b = Fixture("dmg_b.ts",
                                      "-f lavfi -i testsrc2=s=320x240:r=25:d=5 "
                                      "-f lavfi -i sine=frequency=880:sample_rate=22050:d=5 -ac 2 "
                                      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mpegts");
        const std::string out = (stateDir_ / "dmg_back.ts").string();
        std::ofstream o(out, std::ios::binary);
        for (const auto& f : {a, b}) o << std::ifstream(f, std::ios::binary).rdbuf();
        return out;
    }

    // Starts the export of one source into path.
    void Start(const std::vector<std::string>& sources, int type, const std::string& path) {
        ends_ = std::make_unique<PlayEnds>();
        ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &conv_), 0);
        for (const std::string& source : sources) {
            TarquoFile f = nullptr;
            ASSERT_EQ(Tarquo_AddVideoFile(conv_, source.c_str(), &f, true, false, true), 0) << source;
        }
        ASSERT_EQ(Tarquo_RegisterPlayEndCallBack(conv_, &PlayEnds::Callback, ends_.get(), nullptr), 0);
        ASSERT_EQ(Tarquo_SetOutputType(conv_, type), 0);
        ASSERT_EQ(Tarquo_SetOutputFile(conv_, path.c_str()), 0);
        ASSERT_EQ(Tarquo_Run(conv_, nullptr, false, 0, false, false), 0);
    }
    // True when the export ended by the deadline; it is stopped either way.
    bool WaitAndStop(Clock::duration limit) {
        const bool ended =
            ends_->WaitFor(1, int(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()));
        EXPECT_EQ(Tarquo_Stop(conv_), 0);
        return ended;
    }
    // Seconds a whole export of source takes.
    double Export(const std::vector<std::string>& source, int type, const std::string& path, Clock::duration limit) {
        const auto t0 = Clock::now();
        Start(source, type, path);
        const bool ended = WaitAndStop(limit);
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        EXPECT_TRUE(ended) << "not ended after " << secs << " s";
        // A damaged file is no failed conversion: what its stamps say is left out, not missing.
        if (ended) {
            EXPECT_EQ(ends_->Results().at(0), 0);
        }
        EXPECT_EQ(Tarquo_FreeInstance(conv_), 0);
        conv_ = nullptr;
        return secs;
    }
    // Seconds Tarquo_Stop takes.
    double TimedStop() {
        const auto t0 = Clock::now();
        EXPECT_EQ(Tarquo_Stop(conv_), 0);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }
    std::string Out(const std::string& name) { return (stateDir_ / name).string(); }

    TarquoInstance conv_ = nullptr;
    std::unique_ptr<PlayEnds> ends_;
};

struct Damaged {
    const char* name;
    std::string source;
};

// Each damaged source of 10 s exports in about the time a sound one of 10 s takes, into a file
// of at most 10 s of pictures and no more sound than pictures.
TEST_F(ConvertDamagedTest, DamagedStampsEndInTimeWithABoundedFile) {
    const std::string sound = Lesson("dmg_sound.mp4", "");
    const std::vector<Damaged> cases = {{"start10h", SoundTenHoursIn()},
                                        {"mid3h", SoundJumpsMidFile()},
                                        {"days", PictureDaysAhead()},
                                        {"back", StampsGoBack()}};
    for (int type : {kAvi, kMp4}) {
        const std::string ext = type == kAvi ? ".avi" : ".mp4";
        const double healthy = Export({sound}, type, Out("sound" + ext), std::chrono::seconds(300));
        // A generous bound, measured against the sound export under the same load.
        const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(4 * healthy + 20));
        for (const Damaged& c : cases) {
            const std::string path = Out(std::string(c.name) + ext);
            SCOPED_TRACE(path);
            const double took = Export({c.source}, type, path, limit);
            EXPECT_LT(took, 4 * healthy + 20) << "the sound source took " << healthy << " s";
            const double pictures = PicturesEnd(path);
            EXPECT_GT(pictures, 4.5);
            EXPECT_LE(pictures, 10.2);
            EXPECT_LE(FormatDuration(path), 10.3);
            // An AVI's last MP3 frame may run on a little.
            EXPECT_LE(SoundSeconds(path), pictures + (type == kAvi ? 0.06 : 0.03));
        }
    }
}

// A stop at any moment of such an export returns at once, also during a long fill.
TEST_F(ConvertDamagedTest, StopAtAnyMomentReturnsAtOnce) {
    const std::vector<Damaged> cases = {{"start10h", SoundTenHoursIn()}, {"mid3h", SoundJumpsMidFile()},
                                        {"days", PictureDaysAhead()}};
    for (const Damaged& c : cases) {
        for (int afterMs : {0, 150, 1500}) {
            const std::string path = Out(std::string("stop_") + c.name + "_" + std::to_string(afterMs) + ".avi");
            SCOPED_TRACE(path);
            Start({c.source}, kAvi, path);
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            EXPECT_LT(TimedStop(), 1.0);
            EXPECT_EQ(Tarquo_FreeInstance(conv_), 0);
            conv_ = nullptr;
            EXPECT_LE(FormatDuration(path), 10.3);
        }
    }
}

// A lesson's export stopped part way (3 s in): a whole file whose sound ends with its pictures,
// whose length the conversion tells after the stop.
TEST_F(ConvertDamagedTest, CutShortFileEndsItsSoundWithItsPictures) {
    const std::string lesson = Lesson("dmg_long.mp4", "", 30, "640x360");
    for (int type : {kAvi, kMp4}) {
        const std::string path = Out(std::string("cut") + (type == kAvi ? ".avi" : ".mp4"));
        SCOPED_TRACE(path);
        Start({lesson}, type, path);
        int cur = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        auto reach = [&](int ms) {
            while (Tarquo_GetCurTime(conv_, &cur) == 0 && cur < ms && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return Clock::now();
        };
        const auto at2 = reach(2000);
        const double lastSecond = std::chrono::duration<double>(reach(3000) - at2).count();
        ASSERT_GE(cur, 3000) << "the export did not get going";
        // The stop finishes the pictures the video encoder holds (under a second of them): it
        // takes at most a second more than the export took for its last second.
        EXPECT_LT(TimedStop(), 1.0 + lastSecond);
        int kept = -1;
        EXPECT_EQ(Tarquo_GetCurTime(conv_, &kept), 0);
        EXPECT_EQ(Tarquo_FreeInstance(conv_), 0);
        conv_ = nullptr;
        const double pictures = PicturesEnd(path);
        ASSERT_GT(pictures, 2.9);
        EXPECT_LT(pictures, 29.0) << "the stop came after the end";
        EXPECT_NEAR(kept / 1000.0, pictures, 0.1) << "the length told";
        const double sound = SoundSeconds(path);
        EXPECT_LE(sound, pictures + (type == kAvi ? 0.06 : 0.03)) << "the sound outlasts the pictures";
        EXPECT_GE(sound, pictures - 1.1) << "the sound ends near the pictures";
    }
}

// One still picture of three seconds without sound between two voices is silence in full: the
// second voice starts on its pictures, not where a shorter fill would leave it.
TEST_F(ConvertDamagedTest, AStillOfThreeSecondsWithoutSoundIsSilenceInFull) {
    const std::string voice = Lesson("dmg_voice2.mp4", "", 2);
    const std::string still =
        Fixture("dmg_still3.mp4", "-f lavfi -i color=c=black:s=320x240:r=1/3:d=3 -c:v libx264 -preset ultrafast "
                                  "-pix_fmt yuv420p");
    for (int type : {kAvi, kMp4}) {
        const std::string path = Out(std::string("still") + (type == kAvi ? ".avi" : ".mp4"));
        SCOPED_TRACE(path);
        Export({voice, still, voice}, type, path, std::chrono::seconds(300));
        const std::vector<int16_t> s16 = DecodedSound(path);
        const size_t n = s16.size();
        // The first 5 ms window with the tone after the first voice's end.
        double second = -1;
        for (size_t at = size_t(2.2 * 44100); at + 220 <= n && second < 0; at += 220) {
            double sum = 0;
            for (size_t i = at; i < at + 220; ++i) sum += double(s16[i]) * s16[i];
            if (std::sqrt(sum / 220) > 0.05 * 32768) second = double(at) / 44100;
        }
        EXPECT_NEAR(second, 5.0, 0.04) << "where the second voice starts";
        EXPECT_NEAR(SoundSeconds(path), PicturesEnd(path), 0.06);
    }
}

}  // namespace
