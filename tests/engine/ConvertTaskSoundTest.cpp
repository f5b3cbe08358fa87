// Each voice stays on its pictures in every file an export writes. The sources are coloured
// pictures with tones made by the ffmpeg CLI (red sounds 440 Hz, blue 880 Hz, black and green
// are silent); the written file is read back with ffmpeg and ffprobe: its pictures' colours
// by time, and its sound decoded sample by sample, as a player that follows the samples
// hears it.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/SoundAnalysis.h"
#include "EngineTestUtil.h"
#include "MediaFixtures.h"
#include "Tarquo.h"

namespace {

using namespace enginetest;

constexpr double kRate = 44100;
// The output types the export dialogs offer.
constexpr int kAvi = 0, kMp4 = 1, kMp4Small = 2, kMp4Large = 3;
// A voice within this of its pictures is on them.
constexpr double kSlack = 0.040;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A command's whole output, bytes of any value.
std::string Output(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    char buf[65536];
    for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
    return out;
}

// What a stretch of the file shows or sounds: silence, 440 Hz or 880 Hz (or neither clearly).
enum class Cue { Silent, Low, High, Unclear };

const char* Name(Cue c) {
    switch (c) {
        case Cue::Silent: return "silence";
        case Cue::Low: return "440 Hz";
        case Cue::High: return "880 Hz";
        default: return "unclear";
    }
}

struct Segment {
    Cue cue;
    double start, end;
};

// The pictures by colour, each run of one colour as the sound it should carry.
std::vector<Segment> PictureSegments(const std::string& file, double* videoEnd) {
    std::istringstream times(Output("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " +
                                        Quoted(file)));
    std::vector<double> pts;
    for (std::string line; std::getline(times, line);)
        if (!line.empty() && (std::isdigit(uint8_t(line[0])) || line[0] == '-')) pts.push_back(std::atof(line.c_str()));
    const std::string rgb = Output("ffmpeg -nostdin -v error -i " + Quoted(file) +
                                       " -map 0:v:0 -vf scale=1:1 -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
    std::vector<Segment> out;
    const size_t n = std::min(pts.size(), rgb.size() / 3);
    for (size_t i = 0; i < n; ++i) {
        const int r = uint8_t(rgb[i * 3]), g = uint8_t(rgb[i * 3 + 1]), b = uint8_t(rgb[i * 3 + 2]);
        const Cue cue = r > 150 && g < 90 && b < 90 ? Cue::Low : b > 150 && r < 90 && g < 90 ? Cue::High : Cue::Silent;
        if (out.empty() || out.back().cue != cue) out.push_back({cue, pts[i], pts[i]});
        out.back().end = i + 1 < n ? pts[i + 1] : pts[i];
    }
    // The last picture lasts one frame of the file's rate.
    const double frame = n >= 2 ? pts[n - 1] - pts[n - 2] : 0.04;
    if (!out.empty()) out.back().end = pts[n - 1] + frame;
    *videoEnd = out.empty() ? 0 : out.back().end;
    return out;
}

// The first sound stream decoded to mono samples at 44.1 kHz, and the time of its first sample.
std::vector<double> DecodedSound(const std::string& file, double* start) {
    const std::string raw = Output("ffmpeg -nostdin -v error -i " + Quoted(file) +
                                       " -map 0:a:0 -ac 1 -ar 44100 -f s16le -acodec pcm_s16le -");
    const std::string first =
        Output("ffprobe -v error -select_streams a:0 -show_entries stream=start_time -of csv=p=0 " + Quoted(file));
    *start = first.empty() ? 0 : std::atof(first.c_str());
    return testsupport::FromS16(reinterpret_cast<const int16_t*>(raw.data()), raw.size() / 2);
}

// What the sound carries in the 20 ms around time t.
Cue SoundAt(const std::vector<double>& samples, double start, double t) {
    const long from = std::lround((t - start - 0.010) * kRate), count = std::lround(0.020 * kRate);
    if (from < 0 || from + count > long(samples.size())) return Cue::Silent;
    const std::vector<double> w(samples.begin() + from, samples.begin() + from + count);
    if (testsupport::Rms(w) < 0.01) return Cue::Silent;
    const double low = testsupport::PowerAt(w, 440, kRate), high = testsupport::PowerAt(w, 880, kRate);
    return low > 4 * high ? Cue::Low : high > 4 * low ? Cue::High : Cue::Unclear;
}

// Every picture's stretch carries its own sound from 40 ms after its start to 40 ms before its
// end, the sound lasts as the pictures, and an MP4's sound has no jump in its time stamps.
void ExpectVoicesOnPictures(const std::string& file, const std::vector<Cue>& expectedPictures) {
    double videoEnd = 0, soundStart = 0;
    const std::vector<Segment> pictures = PictureSegments(file, &videoEnd);
    const std::vector<double> sound = DecodedSound(file, &soundStart);
    std::vector<Cue> seen;
    for (const Segment& s : pictures) seen.push_back(s.cue);
    std::string names;
    for (Cue c : seen) names += std::string(Name(c)) + " ";
    ASSERT_EQ(seen, expectedPictures) << "the pictures themselves: " << names;
    for (const Segment& s : pictures) {
        int wrong = 0;
        double firstWrong = -1;
        Cue heard = Cue::Silent;
        for (double t = s.start + kSlack; t <= s.end - kSlack + 1e-9; t += 0.010) {
            const Cue c = SoundAt(sound, soundStart, t);
            if (c != s.cue && wrong++ == 0) firstWrong = t, heard = c;
        }
        EXPECT_EQ(wrong, 0) << "pictures of " << Name(s.cue) << " from " << s.start << " to " << s.end << " s: "
                            << Name(heard) << " at " << firstWrong << " s";
    }
    // An AVI cannot say where its sound ends within the encoder's last MP3 frame (1152
    // samples), nor leave out the one the encoder adds when it is drained.
    const double soundEnd = soundStart + double(sound.size()) / kRate;
    const bool avi = file.size() > 4 && file.substr(file.size() - 4) == ".avi";
    EXPECT_GE(soundEnd, videoEnd - kSlack) << "the sound lasts as the pictures";
    EXPECT_LE(soundEnd, videoEnd + kSlack + (avi ? 2 * 1152 / kRate : 0)) << "the sound lasts as the pictures";
    if (!avi) {
        std::istringstream packets(Output("ffprobe -v error -select_streams a:0 -show_entries "
                                          "packet=pts_time,duration_time -of csv=p=0 " + Quoted(file)));
        double expected = -1, worst = 0, at = 0;
        for (std::string line; std::getline(packets, line);) {
            double pts = 0, dur = 0;
            if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &dur) != 2) continue;
            if (expected >= 0 && std::fabs(pts - expected) > worst) worst = std::fabs(pts - expected), at = pts;
            expected = pts + dur;
        }
        EXPECT_LT(worst, 0.001) << "the sound's time stamps jump at " << at << " s";
    }
}

struct EndWait {
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    int result = -100;
    static void Callback(TarquoInstance, int result, void* user, void*) {
        auto* self = static_cast<EndWait*>(user);
        std::lock_guard g(self->m);
        self->ended = true;
        self->result = result;
        self->cv.notify_all();
    }
};

// A source for the list: its text and range (-1: the whole).
struct Source {
    std::string text;
    int rangeStart = -1, rangeEnd = -1;
    int place = -1;  // >= 0: a background clip (the timeline's audio track) placed there
};

// A sound on the timeline's audio track from place on, whole.
Source Music(const std::string& text, int place) { return {text, 0, -1, place}; }

// How strongly a tone of freq sounds in the 40 ms around time t (its amplitude, full scale 1).
double ToneLevel(const std::vector<double>& samples, double start, double t, double freq) {
    const long from = std::lround((t - start - 0.020) * kRate), count = std::lround(0.040 * kRate);
    if (from < 0 || from + count > long(samples.size())) return 0;
    const std::vector<double> w(samples.begin() + from, samples.begin() + from + count);
    return 2 * std::sqrt(testsupport::PowerAt(w, freq, kRate)) / double(count);
}

class ConvertSoundTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
    }

    static std::string Fixture(const std::string& name, const std::string& args) {
        return MediaFixtures::Get().Make(name, args);
    }
    // secs of one colour, with a tone of freq (0: no sound stream).
    static std::string Tone(const std::string& colour, int freq, int secs) {
        const std::string d = std::to_string(secs);
        std::string args = "-f lavfi -i color=c=" + colour + ":s=160x120:r=25:d=" + d;
        if (freq > 0) args += " -f lavfi -i sine=frequency=" + std::to_string(freq) + ":sample_rate=44100:d=" + d + " -ac 2 -c:a aac";
        args += " -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
        return Fixture("snd_" + colour + "_" + std::to_string(freq) + "_" + d + ".mp4", args);
    }
    // A lesson whose sound starts late: 2 s black, then 2 s red with 440 Hz whose first sound
    // packet is 2 s in.
    static std::string LateSound() {
        return Fixture("snd_late.mp4",
                       "-f lavfi -i \"color=c=black:s=160x120:r=25:d=4,drawbox=c=red:t=fill:enable='gte(t,2)'\" "
                       "-itsoffset 2 -f lavfi -i sine=frequency=440:sample_rate=44100:d=2 -ac 2 -c:a aac "
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    }

    // Exports the sources in order into a file of this type and waits for its end.
    // indexNow: the timeline's sources are added with their seek index built at once, the
    // merge and conversion dialogs' with it built on its own thread.
    void Export(const std::vector<Source>& sources, int type, const std::string& path, bool marking = false,
                bool indexNow = true) {
        TarquoInstance conv = nullptr;
        ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &conv), 0);
        for (const Source& s : sources) {
            TarquoFile f = nullptr;
            ASSERT_EQ(Tarquo_AddVideoFile(conv, s.text.c_str(), &f, indexNow, s.place >= 0, true), 0) << s.text;
            if (s.rangeStart >= 0 || s.place >= 0) {
                ASSERT_EQ(Tarquo_SetVideoFileRange(conv, f, std::max(s.rangeStart, 0), s.rangeEnd, s.place), 0);
            }
        }
        if (marking) {
            // A watermark's way: every picture goes through the marking step.
            ASSERT_EQ(Tarquo_EnableMarking(conv, true), 0);
            ASSERT_EQ(Tarquo_RegisterMarkingCallBack(
                          conv, [](TarquoInstance, int, uint8_t*, int, int, int, int, void*) {}, nullptr),
                      0);
        }
        EndWait end;
        ASSERT_EQ(Tarquo_RegisterPlayEndCallBack(conv, &EndWait::Callback, &end, nullptr), 0);
        ASSERT_EQ(Tarquo_SetOutputType(conv, type), 0);
        ASSERT_EQ(Tarquo_SetOutputFile(conv, path.c_str()), 0);
        ASSERT_EQ(Tarquo_Run(conv, nullptr, false, 0, false, false), 0);
        {
            std::unique_lock g(end.m);
            ASSERT_TRUE(end.cv.wait_for(g, std::chrono::seconds(300), [&] { return end.ended; })) << "no end";
        }
        EXPECT_EQ(end.result, 0);
        EXPECT_EQ(Tarquo_Stop(conv), 0);
        EXPECT_EQ(Tarquo_FreeInstance(conv), 0);
    }

    std::string Out(const std::string& name) { return (stateDir_ / name).string(); }

    struct Case {
        const char* name;
        std::vector<Source> sources;
        std::vector<int> types;
        std::vector<Cue> pictures;  // the colours the file must show, in order
        bool marking = false;
        bool indexNow = true;
    };

    void RunCase(const Case& c) {
        for (int type : c.types) {
            const std::string path =
                Out(std::string(c.name) + "_" + std::to_string(type) + (type == kAvi ? ".avi" : ".mp4"));
            SCOPED_TRACE(path);
            Export(c.sources, type, path, c.marking, c.indexNow);
            ExpectVoicesOnPictures(path, c.pictures);
        }
    }
};

using C = Cue;

// A merge of five: a lesson without sound gets silence, a lesson whose sound starts late keeps
// it on its pictures, and every voice after them stays on its own.
TEST_F(ConvertSoundTest, MergeOfLessonsWithLateAndNoSound) {
    RunCase({"merge",
             {{Tone("red", 440, 2)}, {Tone("green", 0, 2)}, {Tone("blue", 880, 2)}, {LateSound()}, {Tone("blue", 880, 2)}},
             {kAvi, kMp4},
             {C::Low, C::Silent, C::High, C::Silent, C::Low, C::High},
             false,
             false});
}

// Gaps and pictures between lessons (blank sources, as the timeline and the title and tail
// give them): silence under them, in every output type.
TEST_F(ConvertSoundTest, GapsBetweenLessonsAreSilence) {
    RunCase({"gaps",
             {{"BlankSource:1700:160:128"}, {Tone("red", 440, 4)}, {"BlankSource:1000:160:128"}, {Tone("blue", 880, 4)}},
             {kAvi, kMp4, kMp4Small, kMp4Large},
             {C::Silent, C::Low, C::Silent, C::High}});
}

// A lesson trimmed at its start: the trim is taken off the clip's time, which its pictures and
// its late sound share; a watermark's marking on every picture changes nothing of that.
TEST_F(ConvertSoundTest, TrimmedLateSoundLessonWithAWatermark) {
    for (bool marking : {false, true}) {
        SCOPED_TRACE(marking ? "marking" : "plain");
        RunCase({marking ? "trim_marked" : "trim",
                 {{LateSound(), 1000, 4000}, {Tone("blue", 880, 2)}},
                 {kAvi, kMp4},
                 {C::Silent, C::Low, C::High},
                 marking});
    }
}

// 30 touching blocks cut from two lessons: no block adds sound of its own, so the last voice
// is on its pictures as the first.
TEST_F(ConvertSoundTest, ThirtyTouchingBlocks) {
    std::vector<Source> blocks;
    std::vector<Cue> pictures;
    for (int i = 0; i < 30; ++i) {
        blocks.push_back({i % 2 ? Tone("blue", 880, 3) : Tone("red", 440, 3), 700, 1700});
        pictures.push_back(i % 2 ? C::High : C::Low);
    }
    RunCase({"blocks", blocks, {kAvi, kMp4}, pictures});
}

// An MP3 on the audio track goes on under a lesson whose own sound ends before its pictures.
TEST_F(ConvertSoundTest, BackgroundSoundOutlastsALessonsShortSound) {
    const std::string lesson = Fixture("snd_short_voice.mp4",
                                       "-f lavfi -i color=c=red:s=160x120:r=25:d=4 -f lavfi -i "
                                       "sine=frequency=440:sample_rate=44100:d=2 -ac 2 -c:a aac -c:v libx264 "
                                       "-preset ultrafast -pix_fmt yuv420p");
    const std::string music =
        Fixture("snd_music.mp3", "-f lavfi -i sine=frequency=880:sample_rate=44100:d=4 -ac 2 -c:a libmp3lame");
    for (int type : {kAvi, kMp4}) {
        const std::string path = Out(std::string("music_") + (type == kAvi ? "0.avi" : "1.mp4"));
        SCOPED_TRACE(path);
        Export({{lesson}, Music(music, 0)}, type, path);
        double start = 0;
        const std::vector<double> sound = DecodedSound(path, &start);
        for (double t = 2.1; t < 3.9; t += 0.1)
            EXPECT_EQ(SoundAt(sound, start, t), Cue::High) << "the music at " << t << " s: " << Name(SoundAt(sound, start, t));
    }
}

// Stills of 3 s without sound between lessons, a lesson's picture that stands 3 s (no picture
// comes in between) and a picture of the timeline: silence under them, and the voices after
// them on their pictures.
TEST_F(ConvertSoundTest, StillBlocksWithoutSound) {
    const std::string still = Fixture("snd_still.mp4",
                                      "-f lavfi -i color=c=green:s=160x120:r=25:d=3 -vf \"select='eq(n,0)+eq(n,74)'\" "
                                      "-fps_mode vfr -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    RunCase({"still",
             {{Tone("red", 440, 2)}, {still}, {Tone("blue", 880, 2)}, {"BlankSource:3000:160:128"}, {Tone("red", 440, 2)}},
             {kAvi, kMp4},
             {C::Low, C::Silent, C::High, C::Silent, C::Low}});
}

// Music on the audio track sounds from its own place to the end of the pictures, whatever the
// lessons above it give: over a leading gap, under a lesson without sound, under a lesson's
// silent lead-in, and under a lesson trimmed into that lead-in.
TEST_F(ConvertSoundTest, MusicFromItsPlace) {
    constexpr double kMusic = 660;
    const std::string music = Fixture("snd_music660.mp3",
                                      "-f lavfi -i sine=frequency=660:sample_rate=44100:d=6 -af volume=4 -ac 2 "
                                      "-c:a libmp3lame");
    // Where a tone sounds (or must not) in the file, in seconds.
    struct Span {
        double freq, from, to;
        bool heard = true;
    };
    struct MusicCase {
        const char* name;
        std::vector<Source> sources;
        std::vector<Span> spans;
    };
    const std::vector<MusicCase> cases = {
        {"music_gap",
         {{"BlankSource:2000:160:128"}, {Tone("red", 440, 2)}, Music(music, 500)},
         {{kMusic, 0, 0.5, false}, {kMusic, 0.5, 4.0}, {440, 2.0, 4.0}}},
        {"music_silent", {{Tone("green", 0, 4)}, Music(music, 1000)}, {{kMusic, 0, 1.0, false}, {kMusic, 1.0, 4.0}}},
        {"music_leadin",
         {{Tone("red", 440, 1)}, {LateSound()}, Music(music, 500)},
         {{kMusic, 0, 0.5, false}, {kMusic, 0.5, 5.0}, {440, 0, 1.0}, {440, 1.0, 3.0, false}, {440, 3.0, 5.0}}},
        {"music_trim",
         {{LateSound(), 1040, 4000}, Music(music, 490)},
         {{kMusic, 0, 0.49, false}, {kMusic, 0.49, 2.96}, {440, 0.96, 2.96}}},
    };
    for (const MusicCase& c : cases) {
        for (int type : {kAvi, kMp4}) {
            const std::string path = Out(std::string(c.name) + (type == kAvi ? "_0.avi" : "_1.mp4"));
            SCOPED_TRACE(path);
            Export(c.sources, type, path);
            double start = 0;
            const std::vector<double> sound = DecodedSound(path, &start);
            for (const Span& s : c.spans) {
                int wrong = 0;
                double first = -1;
                for (double t = s.from + kSlack; t <= s.to - kSlack + 1e-9; t += 0.010)
                    if ((ToneLevel(sound, start, t, s.freq) > 0.03) != s.heard && wrong++ == 0) first = t;
                EXPECT_EQ(wrong, 0) << s.freq << " Hz " << (s.heard ? "missing" : "heard") << " from " << first
                                    << " s (between " << s.from << " and " << s.to << " s)";
            }
        }
    }
}

// Upward zero crossings of the sound between two times of the file, in seconds.
std::vector<double> Crossings(const std::vector<double>& samples, double start, double from, double to) {
    std::vector<double> out;
    const long a = std::max(1L, std::lround((from - start) * kRate));
    const long b = std::min(long(samples.size()), std::lround((to - start) * kRate));
    for (long i = a; i < b; ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0)
            out.push_back(start + (double(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i])) / kRate);
    return out;
}

// Where the sound between two times changes from one tone to the other: the crossing that best
// parts the periods of the lower tone from those of the higher.
double ToneChange(const std::vector<double>& samples, double start, double from, double to) {
    const std::vector<double> c = Crossings(samples, start, from, to);
    if (c.size() < 3) return -1;
    std::vector<bool> low;
    for (size_t i = 0; i + 1 < c.size(); ++i) low.push_back(c[i + 1] - c[i] > 1 / 660.0);
    const bool before = low.front();
    size_t best = 0, bestWrong = low.size() + 1;
    for (size_t j = 0; j <= low.size(); ++j) {
        size_t wrong = 0;
        for (size_t i = 0; i < low.size(); ++i) wrong += (i < j) ? low[i] != before : low[i] == before;
        if (wrong < bestWrong) bestWrong = wrong, best = j;
    }
    return c[std::min(best, c.size() - 1)];
}

// 30 touching blocks of 0.6 s cut from two lessons in the middle of their sound blocks: the
// voices run on without a hole, and each cut in the sound is where the pictures change.
TEST_F(ConvertSoundTest, ThirtyTouchingCutsWithoutHoles) {
    std::vector<Source> blocks;
    for (int i = 0; i < 30; ++i)
        blocks.push_back(i % 2 ? Source{Tone("blue", 880, 3), 1000, 1600} : Source{Tone("red", 440, 3), 680, 1280});
    for (int type : {kAvi, kMp4}) {
        const std::string path = Out(std::string("cuts") + (type == kAvi ? "_0.avi" : "_1.mp4"));
        SCOPED_TRACE(path);
        Export(blocks, type, path);
        double videoEnd = 0, start = 0;
        const std::vector<Segment> pictures = PictureSegments(path, &videoEnd);
        const std::vector<double> sound = DecodedSound(path, &start);
        ASSERT_EQ(pictures.size(), 30u);
        EXPECT_NEAR(videoEnd, 18.0, 0.041) << "30 blocks of 0.6 s";
        // Between the first and the last sample of a voice.
        size_t first = sound.size(), last = 0;
        for (size_t i = 0; i < sound.size(); ++i)
            if (std::fabs(sound[i]) > 0.01) first = std::min(first, i), last = i;
        const long quietRun = std::lround(0.005 * kRate);
        int holes = 0;
        long run = 0, longest = 0;
        double longestAt = 0;
        for (size_t i = first; i <= last; ++i) {
            run = std::fabs(sound[i]) < 0.002 ? run + 1 : 0;
            if (run == quietRun) ++holes;
            if (run > longest) longest = run, longestAt = start + double(i - run + 1) / kRate;
        }
        EXPECT_EQ(holes, 0) << "quiet runs of 5 ms or more; the longest " << 1000.0 * longest / kRate << " ms at "
                            << longestAt << " s";
        for (size_t k = 1; k < pictures.size(); ++k) {
            const double change = pictures[k].start;
            EXPECT_NEAR(ToneChange(sound, start, change - 0.1, change + 0.1), change, 0.020)
                << "the sound's cut at the pictures' change at " << change << " s";
        }
    }
}

}  // namespace
