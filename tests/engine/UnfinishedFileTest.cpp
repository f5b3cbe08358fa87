// Files whose writer never finished them (a killed recording) or that end before their header
// says: the start-up repair, the reader and the converter.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/MediaProbe.h"
#include "../support/NfsFileCalls.h"
#include "EngineTestUtil.h"
#include "MediaEncode.h"
#include "MediaFixtures.h"
#include "Tarquo.h"
#include "platform/FileCalls.h"

namespace {

using namespace enginetest;

// 4 s at 15 pictures a second with MP3 sound: what the recorder writes into an AVI.
std::string FinishedAvi() {
    return MediaFixtures::Get().Make("rec15.avi",
                                     "-f lavfi -i testsrc2=size=320x240:rate=15:duration=4 "
                                     "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 "
                                     "-c:v mpeg4 -g 12 -c:a libmp3lame -shortest");
}

// 4 s of pictures, fragmented as the recorder writes an MP4.
std::string FragmentedRecording() {
    return MediaFixtures::Get().Make(
        "fragmented.mp4",
        "-f lavfi -i testsrc2=size=320x240:rate=15:duration=4 -c:v libx264 -preset ultrafast -g 8 "
        "-pix_fmt yuv420p -movflags frag_keyframe+empty_moov");
}

// The same packets written as a recording killed before its end leaves them: the AVI writer's
// header and chunks, flushed, and never its index or its sizes.
bool WriteUnfinished(const std::string& source, const std::string& path) {
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, source.c_str(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(in, nullptr);
    AVFormatContext* out = nullptr;
    bool ok = avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) >= 0;
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        AVStream* o = avformat_new_stream(out, nullptr);
        ok = o && avcodec_parameters_copy(o->codecpar, in->streams[i]->codecpar) >= 0;
        if (ok) o->time_base = in->streams[i]->time_base;
    }
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    while (ok && av_read_frame(in, pkt) >= 0) {
        av_packet_rescale_ts(pkt, in->streams[pkt->stream_index]->time_base,
                             out->streams[pkt->stream_index]->time_base);
        pkt->pos = -1;
        ok = av_interleaved_write_frame(out, pkt) >= 0;
    }
    // No trailer: the kill.
    av_packet_free(&pkt);
    if (out) {
        avio_closep(&out->pb);
        avformat_free_context(out);
    }
    avformat_close_input(&in);
    return ok;
}

std::string Probe(const std::string& path, const std::string& entry, const std::string& streams, bool count = false) {
    return MediaFixtures::Probe(path, entry, streams, count);
}

double Seconds(const std::string& s) { return s.empty() ? -1 : std::atof(s.c_str()); }

bool HasChunk(const std::string& path, const char* id) {
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return bytes.find(id) != std::string::npos;
}

struct End {
    std::mutex m;
    std::condition_variable cv;
    int result = -100;
    bool done = false;
    static void Callback(TarquoInstance, int result, void* user, void*) {
        auto* self = static_cast<End*>(user);
        std::lock_guard g(self->m);
        self->result = result;
        self->done = true;
        self->cv.notify_all();
    }
    bool Wait(int ms) {
        std::unique_lock g(m);
        return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return done; });
    }
};

class UnfinishedFileTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
    }
    std::string Path(const std::string& name) const { return (stateDir_ / name).string(); }

    // Converts one file to an MP4 and gives the end's result.
    int Convert(const std::string& source, const std::string& path) {
        TarquoInstance conv = nullptr;
        EXPECT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &conv), 0);
        TarquoFile f = nullptr;
        EXPECT_EQ(Tarquo_AddVideoFile(conv, source.c_str(), &f, true, false, false), 0);
        End end;
        EXPECT_EQ(Tarquo_RegisterPlayEndCallBack(conv, &End::Callback, &end, nullptr), 0);
        EXPECT_EQ(Tarquo_SetOutputType(conv, 1), 0);
        EXPECT_EQ(Tarquo_SetOutputFile(conv, path.c_str()), 0);
        const int rc = Tarquo_Run(conv, nullptr, false, 0, false, false);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(rc != 0 || end.Wait(120000)) << "no end of the conversion";
        Tarquo_Stop(conv);
        Tarquo_FreeInstance(conv);
        return rc != 0 ? rc : end.result;
    }
};

TEST_F(UnfinishedFileTest, KilledAviIsReadToItsEndAndGetsItsIndexAtTheNextStart) {
    const std::string source = FinishedAvi();
    const std::string killed = Path("killed.avi");
    ASSERT_TRUE(WriteUnfinished(source, killed));
    ASSERT_FALSE(HasChunk(killed, "idx1"));
    const std::string pictures = Probe(source, "stream=nb_read_frames", "v:0", true);
    ASSERT_EQ(Probe(killed, "stream=nb_read_frames", "v:0", true), pictures);
    const std::string sounds = Probe(killed, "stream=nb_read_frames", "a:0", true);

    // Read as it is: every picture, up to the last second.
    TarquoInstance player = nullptr;
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &player), 0);
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(player, killed.c_str(), &f, true, false, false), 0);
    MediaFrameInfo info{};
    std::uint8_t* pic = nullptr;
    int len = 0;
    ASSERT_EQ(Tarquo_CapPicture(player, &info, &pic, &len, 3500), 0);
    EXPECT_NEAR(info.ptsMs, 3500, 100);
    Tarquo_FreeBuf(pic);
    Tarquo_FreeInstance(player);
    const std::string converted = Path("converted.mp4");
    EXPECT_EQ(Convert(killed, converted), 0);
    EXPECT_GE(Seconds(Probe(converted, "stream=duration", "v:0")), 3.8);

    // The repair writes the index and keeps every packet, pictures and sound.
    EXPECT_EQ(Tarquo_FinishRecordedFile(killed.c_str()), 0);
    EXPECT_TRUE(HasChunk(killed, "idx1"));
    EXPECT_FALSE(std::filesystem::exists(killed + ".part"));
    EXPECT_EQ(Probe(killed, "stream=nb_read_frames", "v:0", true), pictures);
    EXPECT_EQ(Probe(killed, "stream=nb_read_frames", "a:0", true), sounds);
    EXPECT_NEAR(Seconds(Probe(killed, "format=duration", "")), Seconds(Probe(source, "format=duration", "")), 0.1);
    // A finished AVI is left as it is.
    const auto written = std::filesystem::last_write_time(killed);
    EXPECT_EQ(Tarquo_FinishRecordedFile(killed.c_str()), 0);
    EXPECT_EQ(std::filesystem::last_write_time(killed), written);
    EXPECT_EQ(Tarquo_FinishRecordedFile(source.c_str()), 0);

    // Where no lock works the killed file is repaired all the same: nothing writes it.
    const std::string unlocked = Path("killed_unlocked.avi");
    ASSERT_TRUE(WriteUnfinished(source, unlocked));
    {
        testsupport::NfsFileCalls noLocks(true);
        EXPECT_EQ(Tarquo_FinishRecordedFile(unlocked.c_str()), 0);
    }
    EXPECT_TRUE(HasChunk(unlocked, "idx1"));
    EXPECT_EQ(Probe(unlocked, "stream=nb_read_frames", "v:0", true), pictures);
    EXPECT_EQ(Probe(unlocked, "stream=nb_read_frames", "a:0", true), sounds);
}

// A fragmented MP4 whose writer was killed in the middle of a fragment, on a mount whose
// locks fail: as NFS fails an exclusive lock through a descriptor open only for reading, or
// every lock. It is repaired all the same: no fragments, the index in front, every whole
// fragment kept.
TEST_F(UnfinishedFileTest, KilledMp4IsRepairedWhereLocksFail) {
    const std::string source = FragmentedRecording();
    const double length = testsupport::PacketsEnd(source, "v");
    for (const bool noLocks : {false, true}) {
        SCOPED_TRACE(noLocks ? "no locks" : "NFS locks");
        const std::string killed = Path("killed.mp4");
        std::filesystem::copy_file(source, killed, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(killed, std::filesystem::file_size(source) - 100);
        ASSERT_GT(testsupport::TopLevelBoxes(killed).count("moof"), 0u);

        testsupport::NfsFileCalls nfs(noLocks);
        EXPECT_EQ(Tarquo_FinishRecordedFile(killed.c_str()), 0);
        const auto boxes = testsupport::TopLevelBoxes(killed);
        EXPECT_EQ(boxes.count("moof"), 0u);
        ASSERT_TRUE(boxes.count("moov") && boxes.count("mdat"));
        EXPECT_LT(boxes.at("moov"), boxes.at("mdat"));
        // The torn fragment is the most that goes: 8 pictures.
        EXPECT_GE(testsupport::PacketsEnd(killed, "v"), length - 8.0 / 15 - 0.01);
    }
    // A file that cannot be read is not finished, and the log names it.
    const std::string missing = Path("missing.mp4");
    EXPECT_EQ(Tarquo_FinishRecordedFile(missing.c_str()), TARQUO_ERR_OPEN_FILE);
    EXPECT_NE(LogText().find(missing), std::string::npos) << LogText();
}

// The start-up repair of another copy of the program (same folder) meets a recording that
// is still being written, fragmented MP4 or index-less AVI: it leaves the file as it is, and
// the recording, once stopped, holds all that was recorded. Once finished the file is the
// repair's again (it finds nothing to do). So too on NFS, where an exclusive lock needs a
// descriptor open for writing, and where no lock works at all: there the recording writes
// nothing while the repair looks (as when paused), and the repair still keeps off it.
TEST_F(UnfinishedFileTest, RepairLeavesAFileStillBeingWrittenAlone) {
    enum Mount { kLocal, kNfs, kNoLocks };
    const std::pair<int, Mount> cases[] = {{TARQUO_OUTPUT_MP4, kLocal}, {TARQUO_OUTPUT_AVI, kLocal},
                                           {TARQUO_OUTPUT_MP4, kNfs},   {TARQUO_OUTPUT_AVI, kNfs},
                                           {TARQUO_OUTPUT_MP4, kNoLocks}, {TARQUO_OUTPUT_AVI, kNoLocks}};
    for (const auto& [type, mount] : cases) {
        const std::string path = Path(type == TARQUO_OUTPUT_AVI ? "live.avi" : "live.mp4");
        SCOPED_TRACE(path + (mount == kNfs ? " on NFS" : mount == kNoLocks ? " without locks" : ""));
        std::optional<testsupport::NfsFileCalls> nfs;
        if (mount != kLocal) nfs.emplace(mount == kNoLocks);
        constexpr int kW = 160, kH = 128;
        CMediaEncode enc;
        enc.SetRecoverable(true);
        ASSERT_EQ(enc.StartEncode(type, kW, kH, 10, path.c_str(), 0, false), 0);
        uint32_t seed = 1;
        const auto write = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                // Noise: pictures that take room in the file.
                std::vector<uint8_t> pic(std::size_t(kW) * kH * 3 / 2);
                for (uint8_t& b : pic) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
                const MediaFrameInfo v{TARQUO_PIX_YUV420P, i * 100, 100, i, kW, kH, 0};
                ASSERT_EQ(enc.WriteFrame(&v, pic.data(), int(pic.size()), false, false), 0) << "picture " << i;
            }
        };
        write(0, 40);
        struct stat before {}, after {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        ASSERT_GT(before.st_size, 16000);  // pictures are in it: a file the repair would take

        const auto saidSo = [&] {
            const std::string log = LogText(), line = path + " is being written";
            std::size_t n = 0;
            for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
            return n;
        };
        const std::size_t said = saidSo();
        EXPECT_EQ(Tarquo_FinishRecordedFile(path.c_str()), 0);
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(saidSo(), said + 1) << "the log names the file left alone";

        write(40, 80);
        ASSERT_EQ(enc.StopEncode(), 0);
        EXPECT_NEAR(testsupport::PacketsEnd(path, "v"), 8.0, 0.15);
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        EXPECT_EQ(Tarquo_FinishRecordedFile(path.c_str()), 0);
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

TEST_F(UnfinishedFileTest, ConversionThatWritesLessThanItsSourceFails) {
    // The index promises 4 s; the pictures stop half-way.
    const std::string whole = MediaFixtures::Get().Make(
        "front_index.mp4",
        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
        "-movflags faststart");
    const std::string cut = Path("cut.mp4");
    std::filesystem::copy_file(whole, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);
    const std::string out = Path("from_cut.mp4");
    const int rc = Convert(cut, out);
    EXPECT_NE(rc, 0) << "a 4 s source converted into " << Probe(out, "stream=duration", "v:0") << " s";

    // The whole file converts.
    EXPECT_EQ(Convert(whole, Path("from_whole.mp4")), 0);
}

}  // namespace

namespace {

std::string Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// What the ffmpeg CLI says while it decodes the whole file: empty for a sound file.
std::string DecodeErrors(const std::string& path) {
    int status = -1;
    const std::string out = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &status);
    return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

std::vector<std::string> FolderNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A killed recording big enough that its repair takes a while: 12 s of 1280x720 with sound,
// fragmented as the recorder writes it, its last fragment torn.
std::string KilledLargeRecording(const std::string& path) {
    const std::string source = MediaFixtures::Get().Make(
        "fragmented_large.mp4",
        "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=12 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=12 "
        "-c:v libx264 -preset ultrafast -qp 0 -g 15 -pix_fmt yuv420p -c:a aac -movflags frag_keyframe+empty_moov");
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(path, std::filesystem::file_size(source) - 5000);
    return path;
}

// A claim on `recording` as another repair leaves it, naming a temporary file it made.
void WriteClaim(const std::string& recording, const std::string& owner, const std::string& temp) {
    std::ofstream(recording + ".repair-owner") << owner << "\n" << temp << "\n";
    std::ofstream(std::filesystem::path(recording).parent_path() / temp) << "half a repair";
}

std::string ProcessStartOf(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) rest >> field;
    return field;
}

std::string Host() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// A process id that has just ended.
pid_t DeadPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Another repair taking a claim over at the moment this one moves it aside to remove it: its
// claim put in the name just before the move (the old one gone), and (a third) just after it.
struct TakeOverAtMove {
    std::string claim;
    std::string before, after;  // the claims' texts; empty: none then
    int moves = 0;
};
TakeOverAtMove* g_takeOver = nullptr;

int RenameWithTakeOver(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags) {
    TakeOverAtMove* t = g_takeOver;
    const bool claimAside = t && t->moves == 0 && oldPath == t->claim &&
                            std::string(newPath).rfind(t->claim + ".gone-", 0) == 0;
    if (claimAside && !t->before.empty()) {
        std::filesystem::remove(t->claim);
        std::ofstream(t->claim) << t->before;
    }
    const int rc = ::renameat2(oldDir, oldPath, newDir, newPath, flags);
    if (claimAside) {
        ++t->moves;
        if (!t->after.empty()) std::ofstream(t->claim) << t->after;
    }
    return rc;
}

}  // namespace

// Where no lock works, two copies of the program once rewrote one unfinished recording at once:
// the second wrote into the file the first had just put in its place. One repair owns the
// file; the other changes nothing and says so, and the file is whole and as one repair makes it.
TEST_F(UnfinishedFileTest, TwoRepairsOfOneFileAtOnceLeaveOneWholeFile) {
    const std::string once = KilledLargeRecording(Path("once.mp4"));
    const std::string twice = KilledLargeRecording(Path("twice.mp4"));
    testsupport::NfsFileCalls noLocks(true);
    ASSERT_EQ(Tarquo_FinishRecordedFile(once.c_str()), 0);
    ASSERT_EQ(DecodeErrors(once), "");

    std::atomic<int> first{-100}, second{-100};
    std::thread a([&] { first = Tarquo_FinishRecordedFile(twice.c_str()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread b([&] { second = Tarquo_FinishRecordedFile(twice.c_str()); });
    a.join();
    b.join();
    EXPECT_EQ(std::min(first.load(), second.load()), TARQUO_OK);
    EXPECT_EQ(std::max(first.load(), second.load()), TARQUO_ERR_NOT_READY) << "each says it finished the file";
    EXPECT_NE(LogText().find(twice + " is being finished by another repair"), std::string::npos) << LogText();
    EXPECT_EQ(DecodeErrors(twice), "");
    EXPECT_TRUE(Bytes(twice) == Bytes(once)) << "not what one repair makes";
    EXPECT_EQ(FolderNames(stateDir_), (std::vector<std::string>{"Log", "once.mp4", "twice.mp4"}));
}

// A claim left by another repair: that of a live process of this host holds; that of an ended
// one (killed mid-repair) is taken over with its temporary file; another host's holds while its
// times move and is taken over once they stand still.
TEST_F(UnfinishedFileTest, ARepairClaimHoldsWhileItsOwnerLives) {
    const std::string source = FragmentedRecording();
    const pid_t parent = getppid();
    struct Case {
        const char* what;
        std::string owner;
        int result;
    } cases[] = {
        {"a live process of this host", Host() + " " + std::to_string(parent) + " " + ProcessStartOf(parent),
         TARQUO_ERR_NOT_READY},
        {"an ended process of this host", Host() + " " + std::to_string(DeadPid()) + " 12345", TARQUO_OK},
        {"a reused process id", Host() + " " + std::to_string(parent) + " 1", TARQUO_OK},
        {"another host, standing still", "elsewhere.example 4242 777", TARQUO_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string killed = Path("claimed.mp4");
        std::filesystem::copy_file(source, killed, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(killed, std::filesystem::file_size(source) - 100);
        const std::string before = Bytes(killed);
        WriteClaim(killed, c.owner, "claimed.mp4.repair-0badf00d");
        EXPECT_EQ(Tarquo_FinishRecordedFile(killed.c_str()), c.result);
        if (c.result == TARQUO_OK) {
            EXPECT_EQ(testsupport::TopLevelBoxes(killed).count("moof"), 0u);
            EXPECT_EQ(FolderNames(stateDir_), (std::vector<std::string>{"Log", "claimed.mp4"}));
        } else {
            EXPECT_TRUE(Bytes(killed) == before) << "changed under another's claim";
            EXPECT_TRUE(std::filesystem::exists(killed + ".repair-owner"));
            EXPECT_TRUE(std::filesystem::exists(Path("claimed.mp4.repair-0badf00d")));
            std::filesystem::remove(killed + ".repair-owner");
            std::filesystem::remove(Path("claimed.mp4.repair-0badf00d"));
        }
    }
}

// A stop asked for between packets leaves the file as it was and nothing beside it.
TEST_F(UnfinishedFileTest, AStoppedRepairLeavesTheFileAsItWas) {
    const std::string killed = KilledLargeRecording(Path("stopped.mp4"));
    const std::string before = Bytes(killed);
    int asked = 0;
    // Stopped after a few packets: the repair is under way by then.
    const RepairStopCallBack stopAfterSome = [](void* n) { return ++*static_cast<int*>(n) > 20 ? 1 : 0; };
    EXPECT_EQ(Tarquo_FinishRecordedFileUntil(killed.c_str(), stopAfterSome, &asked), TARQUO_ERR_NOT_READY);
    EXPECT_GT(asked, 20);
    EXPECT_TRUE(Bytes(killed) == before);
    EXPECT_EQ(FolderNames(stateDir_), (std::vector<std::string>{"Log", "stopped.mp4"}));
    // The next start finishes it.
    EXPECT_EQ(Tarquo_FinishRecordedFileUntil(killed.c_str(), nullptr, nullptr), TARQUO_OK);
    EXPECT_EQ(DecodeErrors(killed), "");
}

// A repair whose claim another repair took over as a dead one's (this host asleep, the home
// stalled for seconds, another process namespace): it lets go with 4 and the file as it was,
// and leaves the new owner's claim where it is; once that owner has let go, the next start
// finishes the file.
TEST_F(UnfinishedFileTest, ARepairWhoseClaimIsTakenOverMidWayLetsGoOfIt) {
    const std::string killed = KilledLargeRecording(Path("taken.mp4"));
    const std::string before = Bytes(killed);
    const std::string claim = killed + ".repair-owner";
    const std::string newOwner = "elsewhere.example 4242 777 5eed\n";
    struct TakeOver {
        std::string claim, owner;
        int packets = 0;
    } takeOver{claim, newOwner};
    // What the other repair does a few packets in: the claim it took for dead goes, its own comes.
    const RepairStopCallBack takeOverMidWay = [](void* user) {
        auto* t = static_cast<TakeOver*>(user);
        if (++t->packets == 20) {
            std::filesystem::remove(t->claim);
            std::ofstream(t->claim) << t->owner;
        }
        return 0;
    };
    EXPECT_EQ(Tarquo_FinishRecordedFileUntil(killed.c_str(), takeOverMidWay, &takeOver), TARQUO_ERR_NOT_READY)
        << "a lost claim told as a finished file";
    EXPECT_GT(takeOver.packets, 20);
    EXPECT_EQ(Bytes(claim), newOwner) << "the new owner's claim was removed";
    EXPECT_TRUE(Bytes(killed) == before);
    EXPECT_EQ(FolderNames(stateDir_), (std::vector<std::string>{"Log", "taken.mp4", "taken.mp4.repair-owner"}));
    EXPECT_NE(LogText().find(killed + ": another repair took it over"), std::string::npos) << LogText();

    std::filesystem::remove(claim);  // the new owner is done
    EXPECT_EQ(Tarquo_FinishRecordedFile(killed.c_str()), TARQUO_OK);
    EXPECT_EQ(DecodeErrors(killed), "");
    EXPECT_EQ(FolderNames(stateDir_), (std::vector<std::string>{"Log", "taken.mp4"}));
}

// A claim is only ever removed as the one it was seen to be: a takeover by another repair just
// before this one moves the claim aside to remove it (its own at the release, a dead one's before
// its repair), or just after, leaves the new owner's claim and temporary file where they are.
TEST_F(UnfinishedFileTest, ATakeoverWhileAClaimIsRemovedKeepsTheNewOwnersClaim) {
    const std::string source = FragmentedRecording();
    const pid_t parent = getppid();
    const std::string live = Host() + " " + std::to_string(parent) + " " + ProcessStartOf(parent) + " ";
    const std::string second = live + "5eed0002\ntaken.mp4.repair-00000002\n";
    const std::string third = live + "5eed0003\ntaken.mp4.repair-00000003\n";
    struct Case {
        const char* what;
        bool deadClaim;  // a dead repair's claim is there first: this one removes it
        std::string before, after;
        int result;
        std::string claimLeft;
        std::vector<std::string> temps;  // the temporary files left
    } cases[] = {
        {"release, taken just before", false, second, "", TARQUO_OK, second, {"taken.mp4.repair-00000002"}},
        // The claim moved aside is not this one's and a third holds the name: the third's stays.
        {"release, taken before and after", false, second, third, TARQUO_OK, third,
         {"taken.mp4.repair-00000002", "taken.mp4.repair-00000003"}},
        {"dead claim, taken just before", true, second, "", TARQUO_ERR_NOT_READY, second,
         {"taken.mp4.repair-00000002", "taken.mp4.repair-dead0001"}},
        {"dead claim, taken just after", true, "", third, TARQUO_ERR_NOT_READY, third, {"taken.mp4.repair-00000003"}},
    };
    const std::string killed = Path("taken.mp4");
    const std::string claim = killed + ".repair-owner";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::copy_file(source, killed, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(killed, std::filesystem::file_size(source) - 100);
        const std::string before = Bytes(killed);
        if (c.deadClaim)
            WriteClaim(killed, Host() + " " + std::to_string(DeadPid()) + " 99 5eed0001", "taken.mp4.repair-dead0001");
        if (!c.before.empty()) std::ofstream(Path("taken.mp4.repair-00000002")) << "another repair's";
        if (!c.after.empty()) std::ofstream(Path("taken.mp4.repair-00000003")) << "another repair's";
        TakeOverAtMove takeOver{claim, c.before, c.after};
        g_takeOver = &takeOver;
        platform::SetFileCallsForTest(nullptr, &RenameWithTakeOver);
        const int rc = Tarquo_FinishRecordedFile(killed.c_str());
        platform::SetFileCallsForTest(nullptr, nullptr);
        g_takeOver = nullptr;
        EXPECT_EQ(takeOver.moves, 1);
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(Bytes(claim), c.claimLeft) << "the new owner's claim was removed or replaced";
        std::vector<std::string> expected{"Log", "taken.mp4", "taken.mp4.repair-owner"};
        expected.insert(expected.end(), c.temps.begin(), c.temps.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FolderNames(stateDir_), expected);
        if (c.result == TARQUO_OK)
            EXPECT_EQ(testsupport::TopLevelBoxes(killed).count("moof"), 0u);
        else
            EXPECT_TRUE(Bytes(killed) == before) << "changed under another's claim";
        for (const std::string& name : FolderNames(stateDir_))
            if (name != "Log" && name != "taken.mp4") std::filesystem::remove(Path(name));
    }
}

// Something that no repair makes under a claim's name: a folder. An empty one goes and the file
// is finished; one with files in it is left with them, and the repair says so at once and is not
// tried again (12), where it once waited for it to let go for ever (4 every ~9 s).
TEST_F(UnfinishedFileTest, AFolderInTheClaimsPlaceIsNoClaim) {
    const std::string source = FragmentedRecording();
    const std::string killed = Path("held.mp4");
    const std::filesystem::path claim = killed + ".repair-owner";
    for (const bool withFiles : {false, true}) {
        SCOPED_TRACE(withFiles ? "a folder with a file in it" : "an empty folder");
        std::filesystem::copy_file(source, killed, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(killed, std::filesystem::file_size(source) - 100);
        const std::string before = Bytes(killed);
        std::filesystem::create_directory(claim);
        if (withFiles) std::ofstream(claim / "notes.txt") << "the teacher's";
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = Tarquo_FinishRecordedFile(killed.c_str());
        const auto took = std::chrono::steady_clock::now() - t0;
        if (!withFiles) {
            EXPECT_EQ(rc, TARQUO_OK);
            EXPECT_EQ(testsupport::TopLevelBoxes(killed).count("moof"), 0u);
            EXPECT_EQ(FolderNames(stateDir_), (std::vector<std::string>{"Log", "held.mp4"}));
            continue;
        }
        EXPECT_EQ(rc, TARQUO_ERR_WRITE);
        // Told at once: nothing to watch for seconds.
        EXPECT_LT(took, std::chrono::seconds(3));
        EXPECT_TRUE(Bytes(killed) == before);
        EXPECT_EQ(Bytes((claim / "notes.txt").string()), "the teacher's");
        EXPECT_NE(LogText().find(claim.string() + " is not a repair's claim"), std::string::npos) << LogText();
    }
}

// What repairs that died left: their claims and temporary files go, also where the recording
// was renamed or deleted since, and so do the old "<recording>.repair" files nothing writes any
// more; what a live repair or another host owns, and other files, stay.
TEST_F(UnfinishedFileTest, LeftoversOfDeadRepairsAreRemoved) {
    const std::filesystem::path dir = stateDir_ / "Video";
    std::filesystem::create_directories(dir);
    const pid_t parent = getppid();
    WriteClaim((dir / "gone.mp4").string(), Host() + " " + std::to_string(DeadPid()) + " 99", "gone.mp4.repair-1234abcd");
    WriteClaim((dir / "live.mp4").string(), Host() + " " + std::to_string(parent) + " " + ProcessStartOf(parent),
               "live.mp4.repair-5678abcd");
    WriteClaim((dir / "far.mp4").string(), "elsewhere.example 4242 777", "far.mp4.repair-9999abcd");
    // A dead claim naming a file that is not its recording's keeps that file.
    WriteClaim((dir / "odd.mp4").string(), Host() + " " + std::to_string(DeadPid()) + " 99", "notes.txt");
    // A dead claim a repair killed mid-way had moved aside to remove it.
    WriteClaim((dir / "moved.mp4").string(), Host() + " " + std::to_string(DeadPid()) + " 99", "moved.mp4.repair-4321abcd");
    std::filesystem::rename(dir / "moved.mp4.repair-owner", dir / "moved.mp4.repair-owner.gone-0123456789abcdef");
    std::ofstream(dir / "old.mp4.repair") << "half a repair";
    std::ofstream(dir / "lesson.mp4") << "a recording";
    std::ofstream(dir / "plan.repair") << "the teacher's";
    ASSERT_EQ(Tarquo_RemoveRepairLeftovers(dir.c_str()), TARQUO_OK);
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"far.mp4.repair-9999abcd", "far.mp4.repair-owner", "lesson.mp4",
                                                          "live.mp4.repair-5678abcd", "live.mp4.repair-owner", "notes.txt",
                                                          "plan.repair"}));
}
