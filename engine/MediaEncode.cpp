#include "MediaEncode.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineLog.h"
#include "PixelFormat.h"
#include "RepairPlan.h"
#include "platform/FileCalls.h"

namespace {

constexpr AVRational kMilli{1, 1000};
// Sound blocks carry millisecond stamps, and a clip's last block may run past its pictures:
// within this much of where the file's sound ends, a block follows on without a gap or a cut.
constexpr int kSoundSlackMs = 12;
// Sound ahead of the pictures waits for them up to this much.
constexpr int64_t kAheadSoundMs = 10000;
// Silence a file cut short may still get at its end for sound that lagged its pictures.
constexpr int64_t kCutShortFillMs = 1000;
constexpr int64_t kMinVideoBitRate = 1000;

int WriteError(int err) {
    return err == AVERROR(ENOSPC) || err == AVERROR(EDQUOT) ? TARQUO_ERR_DISK_FULL : TARQUO_ERR_WRITE;
}

// A recoverable MP4's fragment is closed once it holds this much (microseconds), so that
// with its last picture it stays under half a second: what a killed recording loses is the
// fragment under way and what the encoder holds.
constexpr char kFragmentUs[] = "250000";

// The maximum and minimum rates around a rate.
VideoBitRate RatesAround(int64_t rate) {
    return {rate, static_cast<int64_t>(static_cast<double>(rate) * 1.2), static_cast<int64_t>(static_cast<double>(rate) * 0.8)};
}

// An encoder's rates, set before it opens. Any one second of a file holds at most what the
// encoder's buffer held at its start plus what the maximum rate adds during it, so a buffer of
// twice the rate less the maximum rate keeps every second within twice the rate. Without a
// buffer size x264 ignores the maximum rate, and a file of busy pictures ran many times over its
// rate in its first seconds.
void SetVideoRates(AVCodecContext* c, const VideoBitRate& br) {
    c->bit_rate = br.rate;
    c->rc_max_rate = br.maxRate;
    c->rc_buffer_size = int(2 * br.rate - br.maxRate);
    // FFmpeg's MPEG-4 encoder takes a minimum rate for a channel that never carries less: it
    // spends up to the maximum rate on every picture so as not to pad the buffer, 20 % over the
    // rate. x264 has no minimum rate.
    c->rc_min_rate = c->codec_id == AV_CODEC_ID_MPEG4 ? 0 : br.minRate;
    // The MPEG-4 encoder holds back in full once its running total is half a second of the rate
    // ahead (its default, 4 Mbit, let a file of busy pictures run 20 % over). x264 takes its
    // own tolerance (StartEncode).
    c->bit_rate_tolerance = int(br.rate / 2);
}

int64_t MsToPts(int64_t ms, AVRational tb) {
    return av_rescale_q_rnd(ms, kMilli, tb, static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// Each encoder thread holds frames of its own (about 25 MB at 1920 x 1080), and more of
// them than this buy no speed for the picture size: 2 up to 1920 x 1080, 3 up to
// 2560 x 1440, 4 above. FFmpeg's MPEG-4 encoder takes one: with slice threads it
// allocates and clears a packet of the worst case (25 MB at 1920 x 1080) for the first
// picture, which held a busy machine's first picture for a second, and there a recording
// of the screen kept more pictures on one thread than on two.
int EncoderThreads(AVCodecID codec, int width, int height) {
    if (codec == AV_CODEC_ID_MPEG4) return 1;
    const int64_t pixels = int64_t(width) * height;
    return pixels <= 1920 * 1088 ? 2 : pixels <= 2560 * 1440 ? 3 : 4;
}

// An export runs while the user waits: its encoder takes as many threads as the codec picks
// for the machine's cores (0), as the command line does; the scheduler gives them what the
// other work leaves free.
constexpr int kExportEncoderThreads = 0;

// What tells a file's writer at work where no lock does: which file the name holds, its length
// and its times.
struct FileState {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const FileState& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

// Read through an open of its own: an NFS client asks the server afresh at each open, where a
// plain stat may answer from its cache.
bool ReadFileState(const std::string& path, FileState* state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok) return false;
    *state = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return true;
}

// A live writer's file changes at least this often, also while nothing is written to it
// (WriterLock::KeepMarked).
constexpr auto kMarkInterval = std::chrono::milliseconds(500);
// Where no lock works, a file that stays as it is for this long has no writer.
constexpr auto kStillFor = std::chrono::seconds(3);

// Whether the file stays as it is for kStillFor, and how it is then. False at once when
// `stopped` says so.
bool StaysStill(const std::string& path, FileState* state, const std::function<bool()>& stopped = {}) {
    if (!ReadFileState(path, state)) return false;
    for (const auto end = std::chrono::steady_clock::now() + kStillFor; std::chrono::steady_clock::now() < end;) {
        if (stopped && stopped()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        FileState now;
        if (!ReadFileState(path, &now) || !(now == *state)) return false;
    }
    return true;
}

// The claim of the repair that owns a file: "<name>.repair-owner", made exclusively (O_EXCL
// holds on NFS too, where flock may not). It names its owner ("host pid start token", the start
// telling a reused process id apart) and, once made, the owner's temporary file; the owner
// keeps its times moving for another host to see. A claim is removed only by way of a name of
// the remover's own (MoveClaimAside).
std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

// The process's start time in clock ticks after boot; empty for no such process.
std::string ProcessStart(long pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return {};
    char line[1024] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    // The name in parentheses may hold spaces: the fields count from its closing one.
    const char* at = std::strrchr(line, ')');
    if (!at || n == 0) return {};
    // After ") ": state is field 3, the start time field 22.
    std::string field;
    int index = 2;
    for (const char* c = at + 1; *c && index <= 22; ++c) {
        if (*c == ' ') {
            ++index;
            continue;
        }
        if (index == 22) field += *c;
    }
    return field;
}

std::string RandomHex() {
    std::random_device random;
    char hex[20];
    std::snprintf(hex, sizeof hex, "%08x%08x", unsigned(random()), unsigned(random()));
    return hex;
}

// "host pid start token": the token tells this process's claims from those of a process that
// shows the same host, id and start (another process namespace, a second host of one name).
std::string OwnIdentity() {
    static const std::string identity =
        HostName() + " " + std::to_string(::getpid()) + " " + ProcessStart(::getpid()) + " " + RandomHex();
    return identity;
}

bool ReadSmallFile(const std::string& path, std::string* text) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf, f.get());
    text->assign(buf, n);
    return true;
}

struct OwnerClaim {
    std::string host;
    long pid = 0;
    std::string start;
    std::string temp;  // the temporary file's name in the folder; empty before it is made
};

bool ParseClaim(const std::string& text, OwnerClaim* claim) {
    const size_t eol = text.find('\n');
    if (eol == std::string::npos) return false;
    char host[256] = {}, start[64] = {};
    long pid = 0;
    if (std::sscanf(text.substr(0, eol).c_str(), "%255s %ld %63s", host, &pid, start) != 3 || pid <= 0) return false;
    *claim = {host, pid, start, {}};
    const size_t eol2 = text.find('\n', eol + 1);
    if (eol2 != std::string::npos) claim->temp = text.substr(eol + 1, eol2 - eol - 1);
    return true;
}

// Whether a claim of this host is of a process that has ended (or a killed claim's half-written
// text). False for another host's: only its moving times tell of it.
bool LocalClaimIsDead(const std::string& text) {
    OwnerClaim claim;
    if (!ParseClaim(text, &claim)) return false;
    if (claim.host != HostName()) return false;
    return ProcessStart(claim.pid) != claim.start;
}

// Whether the claim at `ownerPath` (read as `text`) has no owner any more.
bool ClaimIsDead(const std::string& ownerPath, const std::string& text) {
    OwnerClaim claim;
    if (ParseClaim(text, &claim) && claim.host == HostName()) return ProcessStart(claim.pid) != claim.start;
    // Another host's, or one whose text was never finished: dead once its times stand still.
    FileState state;
    return StaysStill(ownerPath, &state);
}

// A temporary file a claim names: one of the recording's own, in the same folder.
bool IsTempOf(const std::string& recordingName, const std::string& temp) {
    const std::string prefix = recordingName + kTempInfix;
    return temp.size() > prefix.size() && temp.compare(0, prefix.size(), prefix) == 0 &&
           temp.find('/') == std::string::npos && temp.compare(prefix.size(), std::string::npos, "owner") != 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves the claim at `ownerPath` aside, to a name of this call's own, and gives that name when
// `isIt` holds for what was moved (its descriptor and text): removing it there cannot remove
// a claim that took the name meanwhile, as a compare and a remove by name could. Otherwise the
// moved claim goes back; where a new claim took the name meanwhile it is dropped (its owner
// finds its claim gone and lets go of the file). Empty when nothing was moved or it was not it.
std::string MoveClaimAside(const std::string& ownerPath,
                           const std::function<bool(int fd, const std::string& text)>& isIt) {
    const std::string aside = ownerPath + kAsideInfix + RandomHex();
    if (platform::RenameAt2(AT_FDCWD, ownerPath.c_str(), AT_FDCWD, aside.c_str(), 0) != 0) return {};
    bool it = false;
    const int fd = ::open(aside.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        std::string text;
        char buf[1024];
        const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
        if (n >= 0) text.assign(buf, size_t(n));
        it = n >= 0 && isIt(fd, text);
        ::close(fd);
    }
    if (it) return aside;
    // Back under its name, unless a new claim holds it: link does not replace.
    if (::link(aside.c_str(), ownerPath.c_str()) != 0 && errno != EEXIST) {
        // No hard links on this file system: a rename that replaces nothing, where there is one.
        if (platform::RenameAt2(AT_FDCWD, aside.c_str(), AT_FDCWD, ownerPath.c_str(), RENAME_NOREPLACE) == 0)
            return {};
    }
    ::unlink(aside.c_str());
    return {};
}

// Removes the temporary file a claim's text names, when it is one of the recording's own.
void RemoveTempOf(const std::string& folder, const std::string& recording, const std::string& text) {
    OwnerClaim claim;
    if (ParseClaim(text, &claim) && IsTempOf(recording, claim.temp)) std::remove((folder + claim.temp).c_str());
}

// Removes a dead claim and the temporary file it names, unless the claim changed since it was
// read as `text` (a new owner took it meanwhile).
void RemoveDeadClaim(const std::string& ownerPath, const std::string& text) {
    const std::string aside =
        MoveClaimAside(ownerPath, [&text](int, const std::string& now) { return now == text; });
    if (aside.empty()) return;
    // The claim goes after its temporary file: a kill between the two leaves a claim aside that
    // still names it (RemoveRepairLeftovers).
    RemoveTempOf(FolderOf(ownerPath), NameOf(ownerPath.substr(0, ownerPath.size() - (sizeof kOwnerSuffix - 1))), text);
    ::unlink(aside.c_str());
}

// Whether a claim's name holds something else: a folder, a link or a device, which no repair
// makes. A folder with nothing in it is removed (nothing is lost with it); true for the others.
bool NotAClaimInTheWay(const std::string& ownerPath) {
    struct stat st {};
    if (::lstat(ownerPath.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
    if (S_ISDIR(st.st_mode) && ::rmdir(ownerPath.c_str()) == 0) return false;
    return true;
}

// This repair's claim on a file and its temporary file, both gone with the object.
class RepairOwner {
public:
    // kInTheWay: the claim's name holds something that is no claim and is not removed.
    enum Result { kOwner, kTaken, kFailed, kInTheWay };
    ~RepairOwner() { Release(); }

    Result Take(const std::string& path) {
        m_ownerPath = path + kOwnerSuffix;
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_fd = ::open(m_ownerPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
            if (m_fd >= 0) {
                struct stat st {};
                if (::fstat(m_fd, &st) != 0 || !WriteAt(OwnIdentity() + "\n", 0)) {
                    Release();
                    return kFailed;
                }
                m_dev = st.st_dev;
                m_ino = st.st_ino;
                m_marker.Start(m_fd);
                return kOwner;
            }
            if (errno != EEXIST) return kFailed;
            if (NotAClaimInTheWay(m_ownerPath)) return kInTheWay;
            std::string text;
            if (!ReadSmallFile(m_ownerPath, &text)) continue;  // its owner just let go
            if (!ClaimIsDead(m_ownerPath, text)) return kTaken;
            TQ_LOG(TARQUO_LOG_INFO, "%s: the repair that owned it has ended.", path.c_str());
            RemoveDeadClaim(m_ownerPath, text);
        }
        return kTaken;
    }

    // The owner's own temporary file beside the recording, named in the claim before it is
    // made. Empty when none can be made.
    std::string MakeTemp(const std::string& path) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const std::string temp = path + kTempInfix + RandomHex().substr(0, 8);
            if (!WriteAt(NameOf(temp) + "\n", off_t(OwnIdentity().size() + 1))) return {};
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd >= 0) {
                ::close(fd);
                m_tempPath = temp;
                return temp;
            }
            if (errno != EEXIST) return {};
        }
        return {};
    }

    // The temporary file took the recording's place.
    void TempMoved() { m_tempPath.clear(); }

    // Whether the claim under its name is still this one's: the same file (held open here, so
    // its number cannot go to another) with this process's text. False once another repair took
    // it for a dead one's (this host asleep, the home stalled) and made its own.
    bool StillOwner() {
        if (m_fd < 0) return false;
        const int fd = ::open(m_ownerPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return Lose();
        const bool same = IsOwn(fd);
        ::close(fd);
        return same || Lose();
    }

    // The claim was found taken over.
    bool Lost() const { return m_lost; }

    void Release() {
        m_marker.Stop();
        if (!m_tempPath.empty()) std::remove(m_tempPath.c_str());
        m_tempPath.clear();
        // Only this claim goes, never one that took its name meanwhile (a lost claim is not
        // looked for). It goes after its temporary file: a kill between the two leaves a claim
        // that still names it.
        if (m_fd >= 0 && !m_lost) {
            const std::string aside =
                MoveClaimAside(m_ownerPath, [this](int fd, const std::string&) { return IsOwn(fd); });
            if (!aside.empty()) ::unlink(aside.c_str());
        }
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    bool WriteAt(const std::string& text, off_t at) {
        return ::pwrite(m_fd, text.data(), text.size(), at) == ssize_t(text.size());
    }

    // Whether an open file is this claim: its file and its text.
    bool IsOwn(int fd) const {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_dev != m_dev || st.st_ino != m_ino) return false;
        const std::string own = OwnIdentity() + "\n";
        std::string text(own.size(), '\0');
        return ::pread(fd, text.data(), text.size(), 0) == ssize_t(text.size()) && text == own;
    }

    bool Lose() {
        m_lost = true;
        return false;
    }

    std::string m_ownerPath;
    std::string m_tempPath;
    int m_fd = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    bool m_lost = false;
    FileMarker m_marker;
};

// What the start-up repair rewrites: the bytes before `end` (all when -1) of a file that must
// still be as `state` says when the rewritten one is to take its place.
struct RepairSource {
    int64_t end;
    FileState state;
};

// Copies every whole packet of a recording into a new file of the format with its index
// (for MP4 in front), in place of the original. The start-up repair writes into the
// temporary file its owner made and hands over `owner`; StopEncode into "<path>.part". On
// failure the original stays as it is; so it does when a repair finds it changed meanwhile
// (0, and the log says so) or is stopped (4).
int RewriteWithIndex(const std::string& path, const char* format, const RepairSource* repair = nullptr,
                     RepairOwner* owner = nullptr, const std::string& repairTemp = {},
                     const std::function<bool()>& stopped = {}) {
    const bool mp4 = std::strcmp(format, "mp4") == 0;
    // A torn end is left out by reading the file only up to it: the original is never cut.
    const std::string url = repair && repair->end >= 0
                                ? "subfile,,start,0,end," + std::to_string(repair->end) + ",,:file:" + path
                                : "file:" + path;
    const std::string tmpPath = repair ? repairTemp : path + ".part";
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, url.c_str(), nullptr, nullptr) < 0) return TARQUO_ERR_OPEN_FILE;
    InputFormatPtr in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0) return TARQUO_ERR_OPEN_FILE;
    raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, format, tmpPath.c_str()) < 0 || !raw) return TARQUO_ERR_NOMEM;
    OutputFormatPtr out(raw);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* o = avformat_new_stream(out.get(), nullptr);
        if (!o || avcodec_parameters_copy(o->codecpar, in->streams[i]->codecpar) < 0) return TARQUO_ERR_NOMEM;
        // An AVI's own tags stay; MP4 picks its own for the codec.
        if (mp4) o->codecpar->codec_tag = 0;
        o->time_base = in->streams[i]->time_base;
    }
    if (avio_open(&out->pb, ("file:" + tmpPath).c_str(), AVIO_FLAG_WRITE) < 0) return TARQUO_ERR_OPEN_FILE;
    AVDictionary* opts = nullptr;
    if (mp4) av_dict_set(&opts, "movflags", "faststart", 0);
    int err = avformat_write_header(out.get(), &opts);
    av_dict_free(&opts);
    AVPacketPtr pkt(av_packet_alloc());
    if (!pkt) err = AVERROR(ENOMEM);
    bool stop = false;
    while (err >= 0) {
        if (stopped && stopped()) {
            stop = true;
            break;
        }
        const int r = av_read_frame(in.get(), pkt.get());
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            err = r;
            break;
        }
        // The chunk the kill cut short.
        if (pkt->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(pkt.get());
            continue;
        }
        const AVStream* src = in->streams[pkt->stream_index];
        av_packet_rescale_ts(pkt.get(), src->time_base, out->streams[pkt->stream_index]->time_base);
        pkt->pos = -1;
        err = av_interleaved_write_frame(out.get(), pkt.get());
    }
    if (err >= 0 && !stop) err = av_write_trailer(out.get());
    const int closed = avio_closep(&out->pb);
    if (err >= 0) err = closed;
    if (stop) {
        std::remove(tmpPath.c_str());
        return TARQUO_ERR_NOT_READY;
    }
    if (err >= 0 && repair) {
        FileState now;
        if (owner && !owner->StillOwner()) {
            // Taken over meanwhile: the new owner finishes it; this copy lets go, changing nothing.
            std::remove(tmpPath.c_str());
            TQ_LOG(TARQUO_LOG_INFO, "%s: another repair took it over: left as it is.", path.c_str());
            return TARQUO_ERR_NOT_READY;
        }
        if (!ReadFileState(path, &now) || !(now == repair->state)) {
            std::remove(tmpPath.c_str());
            TQ_LOG(TARQUO_LOG_INFO, "%s is being written: left as it is.", path.c_str());
            return TARQUO_OK;
        }
    }
    if (err >= 0 && std::rename(tmpPath.c_str(), path.c_str()) != 0) err = AVERROR(errno);
    if (err < 0) {
        std::remove(tmpPath.c_str());
        return WriteError(err);
    }
    if (owner) owner->TempMoved();
    return TARQUO_OK;
}

// The start-up repair, by the file's owner. `locked`: this process holds the file's
// WriterLock, so no writer is at work; otherwise one may be, unseen, and the file is taken
// only once it stays still.
int RepairFile(const std::string& path, bool locked, RepairOwner& owner, const std::function<bool()>& stopped) {
    RepairSource source{-1, {}};
    const char* format = nullptr;
    // Again as the owner: another may have finished it meanwhile.
    if (!PlanRepair(path, &format, &source.end)) return TARQUO_ERR_OPEN_FILE;
    if (!format) return TARQUO_OK;
    if (locked ? !ReadFileState(path, &source.state) : !StaysStill(path, &source.state, stopped)) {
        if (locked) return TARQUO_ERR_OPEN_FILE;
        if (stopped && stopped()) return TARQUO_ERR_NOT_READY;
        TQ_LOG(TARQUO_LOG_INFO, "%s is being written: left as it is.", path.c_str());
        return TARQUO_OK;
    }
    const std::string temp = owner.MakeTemp(path);
    if (temp.empty()) return TARQUO_ERR_OPEN_FILE;
    return RewriteWithIndex(path, format, &source, &owner, temp, stopped);
}

}  // namespace

AVColorSpace ColorMatrixFor(int width, int height) {
    // HD sizes by the rule players go by for pictures without colour tags.
    return width >= 1280 || height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

WriterLock::Result WriterLock::Take(const std::string& path) {
    Release();
    // Open for writing: NFS takes an exclusive flock as a lock of the whole file, which only a
    // descriptor open for writing may hold (EBADF otherwise). One that may only read the file
    // still locks it on a local file system.
    m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0 && (errno == EACCES || errno == EROFS)) m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) return kNoLock;
    if (platform::Flock(m_fd, LOCK_EX | LOCK_NB) == 0) return kLocked;
    if (errno == EWOULDBLOCK) {
        Release();
        return kBusy;
    }
    return kNoLock;  // the descriptor stays open for KeepMarked
}

void FileMarker::Start(int fd) {
    if (fd < 0 || m_thread.joinable()) return;
    {
        std::lock_guard g(m_lock);
        m_stop = false;
    }
    try {
        m_thread = std::thread([this, fd] {
            std::unique_lock g(m_lock);
            while (!m_wake.wait_for(g, kMarkInterval, [this] { return m_stop; })) ::futimens(fd, nullptr);
        });
    } catch (const std::system_error& e) {
        TQ_LOG(TARQUO_LOG_ERROR, "start file marker error(%d).", e.code().value());
    }
}

void FileMarker::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard g(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void WriterLock::KeepMarked() { m_marker.Start(m_fd); }

void WriterLock::Release() {
    m_marker.Stop();
    if (m_fd >= 0) ::close(m_fd);  // the lock goes with its descriptor
    m_fd = -1;
}

int FinishFragmentedFile(const std::string& path, const std::function<bool()>& stopped) {
    const char* format = nullptr;
    int64_t end = -1;
    if (!PlanRepair(path, &format, &end)) {
        TQ_LOG(TARQUO_LOG_ERROR, "finish %s error(%d).", path.c_str(), TARQUO_ERR_OPEN_FILE);
        return TARQUO_ERR_OPEN_FILE;
    }
    if (!format) return TARQUO_OK;
    // One repair at a time: two that rewrote one file at once each wrote into what the other
    // had already put in the recording's place.
    RepairOwner owner;
    switch (owner.Take(path)) {
        case RepairOwner::kOwner: break;
        case RepairOwner::kTaken:
            TQ_LOG(TARQUO_LOG_INFO, "%s is being finished by another repair: left as it is.", path.c_str());
            return TARQUO_ERR_NOT_READY;
        case RepairOwner::kFailed:
            TQ_LOG(TARQUO_LOG_ERROR, "finish %s error(%d): no claim beside it (%s).", path.c_str(), TARQUO_ERR_WRITE,
                   std::strerror(errno));
            return TARQUO_ERR_WRITE;
        case RepairOwner::kInTheWay:
            // Not tried again: it stays in the way until someone moves it.
            TQ_LOG(TARQUO_LOG_ERROR, "finish %s error(%d): %s%s is not a repair's claim and is in its way.",
                   path.c_str(), TARQUO_ERR_WRITE, path.c_str(), kOwnerSuffix);
            return TARQUO_ERR_WRITE;
    }
    // A file another copy of the program is still writing is not finished from here: it is
    // whole once its writer stops, and cutting it now would lose what comes after. Where no
    // lock can be had (NFS without its lock service, a file system without locks) the writer
    // cannot be told by its lock: the file is finished only when it stays still.
    WriterLock lock;
    const WriterLock::Result taken = lock.Take(path);
    if (taken == WriterLock::kBusy) {
        TQ_LOG(TARQUO_LOG_INFO, "%s is being written: left as it is.", path.c_str());
        return TARQUO_OK;
    }
    const int r = RepairFile(path, taken == WriterLock::kLocked, owner, stopped);
    if (r == TARQUO_ERR_NOT_READY && !owner.Lost())
        TQ_LOG(TARQUO_LOG_INFO, "%s: repair stopped, left as it is.", path.c_str());
    else if (r != TARQUO_OK)
        TQ_LOG(TARQUO_LOG_ERROR, "finish %s error(%d).", path.c_str(), r);
    return r;
}

void RemoveRepairLeftovers(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return;
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> claims, oldTemps, asides;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        switch (RepairLeftoverOf(name)) {
            case RepairLeftover::kClaim: claims.push_back(base + name); break;
            case RepairLeftover::kAside: asides.push_back(base + name); break;
            case RepairLeftover::kOldTemp: oldTemps.push_back(base + name); break;
            case RepairLeftover::kNone: break;
        }
    }
    for (const std::string& claim : claims) {
        std::string text;
        if (ReadSmallFile(claim, &text) && LocalClaimIsDead(text)) RemoveDeadClaim(claim, text);
    }
    // A claim moved aside by a repair killed before it removed it: its owner, when alive, keeps
    // its times moving.
    for (const std::string& aside : asides) {
        FileState state;
        std::string text;
        if (!StaysStill(aside, &state) || !ReadSmallFile(aside, &text)) continue;
        const std::string name = NameOf(aside);
        RemoveTempOf(base, name.substr(0, name.find(std::string(kOwnerSuffix) + kAsideInfix)), text);
        std::remove(aside.c_str());
    }
    for (const std::string& temp : oldTemps) {
        FileState state;
        // No writer for a while: a repair that died.
        if (StaysStill(temp, &state)) std::remove(temp.c_str());
    }
}

VideoBitRate ComputeVideoBitRate(int outputType, int width, int height, int bitRateHint) {
    const double p = static_cast<double>(width) * height;
    double b;
    if (p < 345600)
        b = p / 345600 * (bitRateHint > 0 ? 300 : 500) * 1000;
    else if (p < 921600)
        b = p / 345600 * 650 * 1000;
    else if (p < 2073600)
        b = p / 921600 * 2 * 650 * 1000;
    else if (p < 4000000)
        b = p / 2073600 * 3.5 * 1000 * 1000;
    else if (p < 16000000)
        b = p / 4000000 * 7 * 1000 * 1000;
    else
        b = p;
    int64_t rate = static_cast<int64_t>(b);
    if (bitRateHint <= 0) {
        switch (outputType) {
            case TARQUO_OUTPUT_AVI: rate = static_cast<int64_t>(static_cast<double>(rate) * 1.1); break;
            case TARQUO_OUTPUT_MP4_LARGE: rate = static_cast<int64_t>(static_cast<double>(rate) * 1.2); break;
            case TARQUO_OUTPUT_MP4_SMALL:
                // Taking 100 kbit/s off small pictures can leave nothing: half is kept then.
                rate = rate > 100000 ? rate - 100000 : rate / 2;
                break;
            default: break;
        }
    }
    // The encoders count in kbit/s and refuse a rate that rounds to none (x264 below 1000).
    rate = std::max<int64_t>(rate, kMinVideoBitRate);
    rate = (rate + 8) / 16 * 16;
    return RatesAround(rate);
}

CMediaEncode::CMediaEncode() = default;

CMediaEncode::~CMediaEncode() { StopEncode(); }

void CMediaEncode::CutShort() { m_cutShort = true; }

int64_t CMediaEncode::KeptMs() {
    EngineGuard lock(m_lock);
    return m_keptMs;
}

void CMediaEncode::SetPacketCallBack(EncodedPacketCallBack cb, void* user) {
    EngineGuard lock(m_lock);
    m_packetCb = cb;
    m_packetUser = user;
}

void CMediaEncode::SetFrameInterval(int ms) {
    EngineGuard lock(m_lock);
    m_frameInterval = ms;
    m_intervalAccum = ms;
}

void CMediaEncode::SetAllowSizeChange(bool allow) {
    EngineGuard lock(m_lock);
    m_allowSizeChange = allow;
}

void CMediaEncode::SetCounterTimeStamps(bool on) {
    EngineGuard lock(m_lock);
    m_counterTimeStamps = on;
}

void CMediaEncode::SetRecoverable(bool on) {
    EngineGuard lock(m_lock);
    m_recoverable = on;
}

int64_t CMediaEncode::DroppedFrames() {
    EngineGuard lock(m_lock);
    return m_dropped;
}

void CMediaEncode::SetPictureMatrix(AVColorSpace matrix) {
    EngineGuard lock(m_lock);
    m_pictureMatrix = matrix;
}

AVColorSpace CMediaEncode::FileMatrix() {
    EngineGuard lock(m_lock);
    return m_fileMatrix;
}

bool CMediaEncode::GetAudioFormat(int* sampleFormat, int* channels, int* sampleRate, int* frameSize) {
    EngineGuard lock(m_lock);
    if (m_sampleFormat < 0) return false;
    if (sampleFormat) *sampleFormat = m_sampleFormat;
    if (channels) *channels = m_channels;
    if (sampleRate) *sampleRate = m_sampleRate;
    if (frameSize) *frameSize = m_frameSize;
    return true;
}

int CMediaEncode::StartEncode(int outputType, int width, int height, int fps, const char* path, int bitRateHint,
                              bool withAudio) {
    // The lock is re-entrant: finishing the old file and opening the new one is one step for
    // the other threads.
    EngineGuard lock(m_lock);
    Finish();
    m_keptMs = 0;
    // No picture size with sound asked for: a file with a sound stream only.
    const bool soundOnly = width == 0 && height == 0 && withAudio;
    // A size or rate no encoder opens with fails as the encoder's open would.
    if ((!soundOnly && (width <= 0 || height <= 0)) || fps <= 0) {
        TQ_LOG(TARQUO_LOG_ERROR, "Open video codec error(%d).", AVERROR(EINVAL));
        return TARQUO_ERR_CODEC_OPEN;
    }
    // No path is a file that cannot be opened, found where any other is.
    if (!path) path = "";

    const bool mp4 = outputType >= TARQUO_OUTPUT_MP4 && outputType <= TARQUO_OUTPUT_MP4_LARGE;
    AVFormatContext* ctx = nullptr;
    if (avformat_alloc_output_context2(&ctx, nullptr, mp4 ? "mp4" : "avi", path) < 0 || !ctx) return TARQUO_ERR_NOMEM;
    m_output.reset(ctx);
    // An AVI places pictures by their count: shifting every stream past the sound encoder's
    // negative start would put a gap after the first picture and each one after it a picture
    // late. Its sound is placed by its bytes and needs no shift.
    if (!mp4) ctx->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    const AVCodecID videoId = ctx->oformat->video_codec;
    const AVCodecID audioId = withAudio ? ctx->oformat->audio_codec : AV_CODEC_ID_NONE;

    int r = TARQUO_OK;
    m_soundOnly = soundOnly;
    if (soundOnly && audioId == AV_CODEC_ID_NONE) r = TARQUO_ERR_NO_ENCODER;
    if (!soundOnly && videoId != AV_CODEC_ID_NONE) {
        r = AddStream(m_video, videoId);
        if (r == TARQUO_OK) {
            AVCodecContext* c = m_video.codec.get();
            c->codec_id = videoId;
            c->width = width;
            c->height = height;
            c->time_base = AVRational{1, fps};
            c->framerate = AVRational{fps, 1};
            c->gop_size = 12;
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            // Screen and picture colours are sRGB: BT.709 primaries, the sRGB curve. Tagged
            // so that no player has to guess the matrix.
            m_fileMatrix = ColorMatrixFor(width, height);
            c->colorspace = m_fileMatrix;
            c->color_range = AVCOL_RANGE_MPEG;
            c->color_primaries = AVCOL_PRI_BT709;
            c->color_trc = AVCOL_TRC_IEC61966_2_1;
            SetVideoRates(c, ComputeVideoBitRate(outputType, width, height, bitRateHint));
            c->thread_count = m_recoverable ? EncoderThreads(videoId, width, height) : kExportEncoderThreads;
            // x264's running total may run ahead of the rate by 2 x ratetol seconds of it (more
            // with the square root of the time) before it holds back in full: at the default of
            // 1 a file of busy pictures ended up to 12 % over its rate.
            std::string x264Params = "ratetol=0.1";
            // Pictures an encoder holds back (its lookahead, its B-frames, one per frame thread)
            // are not in the file yet, and on a busy machine, where the recorder thins its
            // pictures out, each stands for more time: a recording's encoder holds none back
            // (slice threads in place of frame threads). It also spends less time on each
            // picture than an export's, so that it keeps up with the screen on a busy machine.
            // What a killed recording loses is then the fragment under way. Encoders without
            // these options ignore them.
            if (m_recoverable) {
                av_opt_set(c->priv_data, "tune", "zerolatency", 0);
                av_opt_set(c->priv_data, "preset", "veryfast", 0);
                // Its lookahead is light without a delay: the slice threads do it.
                x264Params += ":lookahead-threads=1";
            }
            av_opt_set(c->priv_data, "x264-params", x264Params.c_str(), 0);
            if (videoId == AV_CODEC_ID_MPEG2VIDEO) c->max_b_frames = 2;
            if (videoId == AV_CODEC_ID_MPEG1VIDEO) c->mb_decision = 2;
            if (ctx->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            r = OpenVideo();
        }
    }
    if (r == TARQUO_OK && audioId != AV_CODEC_ID_NONE) {
        r = AddStream(m_audio, audioId);
        if (r == TARQUO_OK) r = OpenAudio();
        // The samples the sound encoder puts in front of the sound: an MP4's edit list leaves
        // them out, an AVI plays them, and its sound would come that much late.
        if (r == TARQUO_OK && !mp4) m_soundLead = std::max(m_audio.codec->initial_padding, 0);
    }
    if (r == TARQUO_OK) {
        // Always the file protocol: a path never selects a network or pipe protocol.
        const std::string url = std::string("file:") + path;
        if (!*path || avio_open(&ctx->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) {
            TQ_LOG(TARQUO_LOG_ERROR, "avio_open(%s) error.", path);
            r = TARQUO_ERR_OPEN_FILE;
        } else {
            // Before anything is in it: another copy's start-up repair leaves it alone from here
            // (where no lock works, because the file keeps changing).
            if (m_writerLock.Take(path) == WriterLock::kNoLock) m_writerLock.KeepMarked();
        }
    }
    if (r == TARQUO_OK) {
        AVDictionary* opts = nullptr;
        if (m_recoverable) {
            // Each packet leaves the buffer at once; an MP4 index comes with every fragment.
            ctx->flush_packets = 1;
            m_queueSound = m_audio.open;
            m_fragmented = mp4 && !soundOnly;
            // FFmpeg's interleaving holds every packet until the other stream has one: the
            // first picture waited for the sound, which on a busy machine (or with a microphone
            // slow to start) came seconds later. Each stream arrives in time order, and a
            // fragmented MP4 puts its tracks in order per fragment itself.
            m_direct = true;
            // The index waits for the first fragment: only then are the streams' start
            // times known, and without them the picture and the sound would start apart.
            if (m_fragmented) {
                av_dict_set(&opts, "movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
                av_dict_set(&opts, "frag_duration", kFragmentUs, 0);
            }
        }
        m_path = path;
        int err = 0;
        if (m_fragmented) {
            // Nothing of that header reaches the file before the first fragment: try the
            // first bytes now (the header writes over them), so that a full disk shows at
            // the start.
            avio_wb64(ctx->pb, 0);
            avio_flush(ctx->pb);
            err = ctx->pb->error;
            if (err >= 0) err = int(std::min<int64_t>(0, avio_seek(ctx->pb, 0, SEEK_SET)));
        }
        if (err >= 0) err = avformat_write_header(ctx, &opts);
        av_dict_free(&opts);
        if (err >= 0) {
            // Push the header to the file now, so that a full disk shows at the start.
            avio_flush(ctx->pb);
            if (ctx->pb->error < 0) err = ctx->pb->error;
        }
        if (err < 0) {
            r = WriteError(err);
            TQ_LOG(TARQUO_LOG_ERROR, "write media header error(%d).", r);
        } else {
            m_headerWritten = true;
            if (!mp4) m_indexRoom.Open(path, ctx, avio_tell(ctx->pb));
        }
    }
    if (r != TARQUO_OK) Finish();
    return r;
}

int CMediaEncode::AddStream(EncodeStream& s, AVCodecID id) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) {
        TQ_LOG(TARQUO_LOG_ERROR, "avcodec_find_encoder(%d) error.", static_cast<int>(id));
        return TARQUO_ERR_NO_ENCODER;
    }
    s.stream = avformat_new_stream(m_output.get(), nullptr);
    if (!s.stream) {
        TQ_LOG(TARQUO_LOG_ERROR, "av_new_stream error(%d).", errno);
        return TARQUO_ERR_NOMEM;
    }
    s.stream->id = static_cast<int>(m_output->nb_streams) - 1;
    s.codec.reset(avcodec_alloc_context3(codec));
    s.packet.reset(av_packet_alloc());
    if (!s.codec || !s.packet) return TARQUO_ERR_NOMEM;
    s.nextPts = 0;
    s.startMs = -1;
    return TARQUO_OK;
}

int CMediaEncode::OpenVideo() {
    AVCodecContext* c = m_video.codec.get();
    const int err = avcodec_open2(c, c->codec, nullptr);
    if (err < 0) {
        TQ_LOG(TARQUO_LOG_ERROR, "Open video codec error(%d).", err);
        return TARQUO_ERR_CODEC_OPEN;
    }
    m_video.open = true;
    m_video.frame.reset(av_frame_alloc());
    if (!m_video.frame) {
        TQ_LOG(TARQUO_LOG_ERROR, "Could not allocate video frame.");
        return TARQUO_ERR_NOMEM;
    }
    m_video.frame->pts = 0;
    if (avcodec_parameters_from_context(m_video.stream->codecpar, c) < 0) return TARQUO_ERR_NOMEM;
    m_video.stream->time_base = c->time_base;
    return TARQUO_OK;
}

int CMediaEncode::OpenAudio() {
    AVCodecContext* c = m_audio.codec.get();
    const AVCodec* codec = c->codec;
    c->sample_fmt = (codec->sample_fmts && codec->sample_fmts[0] != AV_SAMPLE_FMT_NONE) ? codec->sample_fmts[0]
                                                                                         : AV_SAMPLE_FMT_FLTP;
    c->bit_rate = 64000;
    c->sample_rate = 44100;
    if (codec->supported_samplerates && codec->supported_samplerates[0]) {
        bool has44100 = false;
        int highest = 0;
        for (const int* r = codec->supported_samplerates; *r; ++r) {
            has44100 = has44100 || *r == 44100;
            highest = std::max(highest, *r);
        }
        if (!has44100) c->sample_rate = highest;
    }
    // Mono for a planar sample format, stereo for a packed one, when the encoder lists it.
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const AVChannelLayout* want = av_sample_fmt_is_planar(c->sample_fmt) ? &mono : &stereo;
    const AVChannelLayout* chosen = &stereo;
    if (codec->ch_layouts) {
        const AVChannelLayout* last = nullptr;
        chosen = nullptr;
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
            if (!av_channel_layout_compare(l, want)) {
                chosen = l;
                break;
            }
            last = l;
        }
        if (!chosen) chosen = last ? last : &mono;
    }
    if (av_channel_layout_copy(&c->ch_layout, chosen) < 0) return TARQUO_ERR_NOMEM;
    c->time_base = AVRational{1, c->sample_rate};
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    const int err = avcodec_open2(c, codec, nullptr);
    if (err < 0) {
        TQ_LOG(TARQUO_LOG_ERROR, "Open audio codec error(%d).", err);
        return TARQUO_ERR_CODEC_OPEN;
    }
    m_audio.open = true;
    m_frameSize = ((codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || c->frame_size <= 0) ? 320 : c->frame_size;
    m_audio.frame.reset(av_frame_alloc());
    if (!m_audio.frame) {
        TQ_LOG(TARQUO_LOG_ERROR, "Could not allocate audio frame.");
        return TARQUO_ERR_NOMEM;
    }
    AVFrame* f = m_audio.frame.get();
    f->format = c->sample_fmt;
    f->sample_rate = c->sample_rate;
    f->nb_samples = m_frameSize;
    if (av_channel_layout_copy(&f->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0)
        return TARQUO_ERR_NOMEM;
    m_sampleFormat = c->sample_fmt;
    m_sampleRate = c->sample_rate;
    m_channels = c->ch_layout.nb_channels;
    if (avcodec_parameters_from_context(m_audio.stream->codecpar, c) < 0) return TARQUO_ERR_NOMEM;
    m_audio.stream->time_base = c->time_base;
    return TARQUO_OK;
}

int CMediaEncode::StopEncode() {
    int result;
    {
        EngineGuard lock(m_lock);
        result = Finish();
    }
    DeliverPackets();
    return result;
}

int CMediaEncode::Finish() {
    int result = TARQUO_OK;
    if (m_writeError != TARQUO_OK && m_fragmented) {
        // The file stopped taking data: it ends with the last whole fragment, which plays as
        // it is. Nothing more is tried on it (the index stays with the fragments).
        result = m_writeError;
        if (m_output && m_output->pb) avio_closep(&m_output->pb);
        const std::string path = m_path;
        const int64_t good = m_goodBytes;
        ReleaseAll();
        if (::truncate(path.c_str(), good) != 0 && errno != ENOENT)
            TQ_LOG(TARQUO_LOG_ERROR, "cut %s at %lld error(%d).", path.c_str(), static_cast<long long>(good), errno);
        m_writerLock.Release();
        return result;
    }
    if (m_output && m_headerWritten) {
        WriteQueuedSound();
        // The sound lasts as the pictures: silence where the sources' sound ended early, and
        // what is not yet encoded of a last block that runs past them left out, as is the sound
        // that waited for pictures that never came.
        if (m_audio.open && m_videoEndMs >= 0 && !m_counterTimeStamps) {
            ReleaseAheadSound();
            if (m_cutShort) {
                // Cut short: the fill after the stop stays small.
                m_cutShort = false;
                const int64_t soundEndMs = m_audio.startMs + SoundEnd() * 1000 / m_sampleRate;
                PadSilence(std::min(m_videoEndMs, soundEndMs + kCutShortFillMs));
            } else {
                PadSilence(m_videoEndMs);
            }
            const int64_t over = SoundEnd() - MsToPts(m_videoEndMs - m_audio.startMs, m_audio.codec->time_base);
            if (over > 0) m_heldSamples -= int(std::min<int64_t>(over, m_heldSamples));
        }
        // A file that never had a picture keeps its sound as it came.
        if (m_audio.open && m_videoEndMs < 0) ReleaseAheadSound(0);
        if (m_audio.open) {
            const int r = SendHeldSound(true);
            if (r != TARQUO_OK && r != TARQUO_ERR_ENCODE) result = r;
        }
        // Both encoders hold frames back; their tails belong in the file.
        for (EncodeStream* s : {&m_video, &m_audio}) {
            if (!s->open || !(s->codec->codec->capabilities & AV_CODEC_CAP_DELAY)) continue;
            const int r = SendAndWrite(*s, nullptr);
            if (result == TARQUO_OK && r != TARQUO_OK && r != TARQUO_ERR_ENCODE) result = r;
        }
        const int err = av_write_trailer(m_output.get());
        if (err < 0 && result == TARQUO_OK) result = WriteError(err);
    }
    if (m_output && m_output->pb) {
        const int err = avio_closep(&m_output->pb);
        if (err < 0 && m_headerWritten && result == TARQUO_OK) result = WriteError(err);
    }
    const bool fragmented = m_fragmented && m_headerWritten && result == TARQUO_OK;
    const std::string path = m_path;
    if (m_output) {
        if (m_soundOnly)
            m_keptMs = m_sampleRate > 0 ? SoundEnd() * 1000 / m_sampleRate : 0;
        else
            m_keptMs = m_videoEndMs >= 0 && m_video.startMs >= 0 ? m_videoEndMs - m_video.startMs : 0;
    }
    ReleaseAll();
    if (fragmented) {
        // The fragmented file is complete and playable whatever happens here.
        const int r = RewriteWithIndex(path, "mp4");
        if (r != TARQUO_OK) TQ_LOG(TARQUO_LOG_ERROR, "move index of %s error(%d).", path.c_str(), r);
    }
    // Held to here: until the index is in front the file is still a fragmented one.
    m_writerLock.Release();
    return result;
}

void CMediaEncode::ReleaseAll() {
    for (EncodeStream* s : {&m_video, &m_audio}) {
        s->open = false;
        s->stream = nullptr;
        s->frame.reset();
        s->packet.reset();
        s->codec.reset();
        s->nextPts = 0;
        s->startMs = -1;
    }
    m_output.reset();
    m_indexRoom.Close();  // the file is closed: its end took what it needed
    m_headerWritten = false;
    m_fragmented = false;
    m_writeError = TARQUO_OK;
    m_goodBytes = 0;
    m_direct = false;
    m_videoWritten = m_soundWritten = m_firstFragment = false;
    m_path.clear();
    m_dropped = 0;
    m_soundOnly = false;
    m_cvt.reset();
    m_fileMatrix = m_pictureMatrix = AVCOL_SPC_SMPTE170M;
    m_heldSamples = 0;
    m_soundLead = 0;
    m_videoEndMs = -1;
    m_sampleFormat = -1;
    m_sampleRate = 0;
    m_channels = 0;
    m_frameSize = 0;
    m_queueSound = false;
    m_aheadSound.clear();
    m_aheadBytes = 0;
    m_cutShort = false;
    std::lock_guard g(m_soundQueueLock);
    m_soundQueue.clear();
    m_queuedSoundError = TARQUO_OK;
}

int CMediaEncode::WriteFrame(const MediaFrameInfo* info, const uint8_t* data, int len, bool padSilence,
                             bool swapChroma) {
    if (!info) return TARQUO_ERR_PARAM;
    if (m_cutShort) return TARQUO_OK;
    if (info->pixFmt == TARQUO_SOUND_MARK && m_queueSound) return QueueSound(info, data, len);
    EngineGuard lock(m_lock);
    int r;
    if (info->pixFmt == TARQUO_SOUND_MARK) {
        r = WriteSound(info->ptsMs, data, len);
    } else {
        // The sound that came while the previous picture was encoded goes first, and the
        // sound that comes during this one right after it.
        WriteQueuedSound();
        if (m_video.startMs < 0) m_video.startMs = info->ptsMs;
        NotePictureEnd(info);
        r = EncodeVideo(info, data, len, swapChroma, padSilence);
        WriteQueuedSound();
    }
    lock.unlock();
    DeliverPackets();
    return r;
}

int CMediaEncode::WriteSound(int64_t blockMs, const uint8_t* data, int len) {
    if (m_soundOnly) {
        // The file's time starts at the timeline's zero; no picture sets it.
        if (m_audio.startMs < 0) m_audio.startMs = 0;
        return EncodeAudio(blockMs, data, len);
    }
    if (!m_counterTimeStamps && m_video.startMs <= 0 && blockMs <= 0) return TARQUO_OK;
    int r = TARQUO_OK;
    if (!m_counterTimeStamps && m_video.open && HoldAhead(blockMs, data, len, &r)) return r;
    return PlaceSound(blockMs, data, len);
}

int CMediaEncode::PlaceSound(int64_t blockMs, const uint8_t* data, int len) {
    if (m_audio.startMs < 0) m_audio.startMs = std::max<int64_t>(m_video.startMs, 0);
    return EncodeAudio(blockMs, data, len);
}

bool CMediaEncode::HoldAhead(int64_t blockMs, const uint8_t* data, int len, int* result) {
    if ((m_aheadSound.empty() && blockMs < m_videoEndMs) || !data || len <= 0) return false;
    m_aheadSound.push_back({blockMs, std::vector<uint8_t>(data, data + len)});
    m_aheadBytes += size_t(len);
    // Sound that runs on where no pictures come (a clip of sound only) waits no longer than
    // this: it goes on in its order.
    const int bytesPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(m_sampleFormat)) * m_channels;
    *result = ReleaseAheadSound(size_t(std::max(bytesPerSample, 1)) * size_t(std::max(m_sampleRate, 1)) *
                                kAheadSoundMs / 1000);
    return true;
}

int CMediaEncode::ReleaseAheadSound(size_t keepBytes) {
    int result = TARQUO_OK;
    while (!m_aheadSound.empty() && (m_aheadSound.front().ms < m_videoEndMs || m_aheadBytes > keepBytes)) {
        SoundBlock b = std::move(m_aheadSound.front());
        m_aheadSound.pop_front();
        m_aheadBytes -= b.data.size();
        const int r = PlaceSound(b.ms, b.data.data(), int(b.data.size()));
        if (result == TARQUO_OK) result = r;
    }
    return result;
}

int CMediaEncode::QueueSound(const MediaFrameInfo* info, const uint8_t* data, int len) {
    {
        std::lock_guard g(m_soundQueueLock);
        m_soundQueue.push_back({info->ptsMs, data && len > 0 ? std::vector<uint8_t>(data, data + len)
                                                             : std::vector<uint8_t>()});
    }
    EngineGuard lock(m_lock, std::try_to_lock);
    if (lock.owns_lock()) {
        WriteQueuedSound();
        lock.unlock();
        DeliverPackets(false);
    }
    std::lock_guard g(m_soundQueueLock);
    return std::exchange(m_queuedSoundError, TARQUO_OK);
}

void CMediaEncode::WriteQueuedSound() {
    for (;;) {
        SoundBlock b;
        {
            std::lock_guard g(m_soundQueueLock);
            if (m_soundQueue.empty()) return;
            b = std::move(m_soundQueue.front());
            m_soundQueue.pop_front();
        }
        const int r = WriteSound(b.ms, b.data.empty() ? nullptr : b.data.data(), int(b.data.size()));
        std::lock_guard g(m_soundQueueLock);
        if (m_queuedSoundError == TARQUO_OK) m_queuedSoundError = r;
    }
}

void CMediaEncode::DeliverPackets(bool wait) {
    // One deliverer at a time keeps the packets in order and the callback single-threaded.
    std::unique_lock order(m_deliverLock, std::defer_lock);
    if (wait)
        order.lock();
    else if (!order.try_lock())
        return;
    std::vector<std::vector<uint8_t>> packets;
    EncodedPacketCallBack cb;
    void* user;
    {
        EngineGuard lock(m_lock, std::defer_lock);
        if (wait)
            lock.lock();
        else if (!lock.try_lock())
            return;
        packets.swap(m_pending);
        cb = m_packetCb;
        user = m_packetUser;
    }
    if (!cb) return;
    for (const auto& p : packets) cb(p.data(), int(p.size()), user);
}

int CMediaEncode::EncodeVideo(const MediaFrameInfo* info, const uint8_t* data, int len, bool swapChroma,
                              bool padSilence) {
    if (!m_video.open) return TARQUO_ERR_NO_OBJECT;
    if (!data || info->width <= 0 || info->height <= 0) return TARQUO_ERR_PARAM;
    // A buffer shorter than its description would be read past its end.
    const int need = PictureBytes(info->pixFmt, info->width, info->height);
    if (need > 0 && len < need) return TARQUO_ERR_PARAM;

    if (SkipForInterval(info)) return TARQUO_OK;
    if (int r = CheckAndReopenCodec(info->width, info->height); r != TARQUO_OK) return r;

    AVCodecContext* c = m_video.codec.get();
    AVFrame* f = m_video.frame.get();
    av_frame_unref(f);
    const int encW = c->width, encH = c->height;
    const AVColorSpace pictureMatrix = PictureMatrix(info);
    const bool changeMatrix = info->pixFmt == TARQUO_PIX_YUV420P && pictureMatrix != m_fileMatrix;
    if (info->pixFmt == TARQUO_PIX_YUV420P && info->width == encW && info->height == encH && !changeMatrix) {
        // Used as it is: only the chroma planes are put back in FFmpeg's U,V order.
        av_image_fill_arrays(f->data, f->linesize, data, AV_PIX_FMT_YUV420P, encW, encH, 1);
        CCvtVideoFmt::SwapChroma(f);
    } else {
        if (!m_cvt) {
            m_cvt.reset(new (std::nothrow) CCvtVideoFmt);
            if (!m_cvt) {
                TQ_LOG(TARQUO_LOG_ERROR, "New color convert for encode frame error(%d).", ENOMEM);
                return TARQUO_ERR_NOMEM;
            }
        }
        if (ToAvPixelFormat(info->pixFmt) == AV_PIX_FMT_NONE) return TARQUO_ERR_PARAM;
        uint8_t* pic = const_cast<uint8_t*>(data);  // only read: fitting copies onto the canvas
        int w = info->width, h = info->height;
        if (w % 4 == 0 && encH % 4 == 0) {
            const int r = (encW >= w && encH >= h) ? m_cvt->CenterOnCanvas(info->pixFmt, encW, encH, &pic, &w, &h)
                                                   : m_cvt->FitToAspect(info->pixFmt, encW, encH, &pic, &w, &h);
            if (r != TARQUO_OK) return r;
        }
        m_cvt->SetColorMatrix(m_fileMatrix);
        // The converter's own frame goes to the encoder by reference: a picture's bytes are not
        // copied once more on their way in.
        if (info->pixFmt == TARQUO_PIX_YUV420P && w == encW && h == encH) {
            // Only the matrix changes: in the one pass that also copies, no scaler.
            if (int r = m_cvt->ChangeMatrixToOwnFrame(pic, w, h, swapChroma, pictureMatrix, m_fileMatrix);
                r != TARQUO_OK)
                return r;
        } else {
            // A fitted picture fills the canvas exactly.
            const int picLen = pic == data ? len : PictureBytes(info->pixFmt, w, h);
            if (int r = m_cvt->ConvertToOwnFrame(info->pixFmt, w, h, pic, picLen, TARQUO_PIX_YUV420P, encW, encH,
                                                 swapChroma);
                r != TARQUO_OK)
                return r;
            if (changeMatrix)  // the destination is in FFmpeg's plane order for a YUV source
                CCvtVideoFmt::ChangeMatrix(m_cvt->ScaledPicture()->data, m_cvt->ScaledPicture()->linesize, encW,
                                           encH, pictureMatrix, m_fileMatrix);
        }
        if (av_frame_ref(f, m_cvt->ScaledPicture()) < 0) return TARQUO_ERR_NOMEM;
    }
    return SendPicture(info, padSilence);
}

bool CMediaEncode::WriteDecodedPicture(const MediaFrameInfo* info, const AVFrame* frame, int* result) {
    if (!info || !frame || !result) return false;
    if (m_cutShort) {
        *result = TARQUO_OK;
        return true;
    }
    EngineGuard lock(m_lock);
    const AVCodecContext* c = m_video.codec.get();
    // Anything the copying path would fit, scale or reopen the encoder for goes there.
    if (!m_video.open || info->pixFmt != TARQUO_PIX_YUV420P || frame->format != AV_PIX_FMT_YUV420P ||
        !frame->buf[0] || info->width != c->width || info->height != c->height || frame->width != c->width ||
        frame->height != c->height)
        return false;
    if (m_video.startMs < 0) m_video.startMs = info->ptsMs;
    NotePictureEnd(info);
    int r = TARQUO_OK;
    if (!SkipForInterval(info)) {
        AVFrame* f = m_video.frame.get();
        av_frame_unref(f);
        const AVColorSpace pictureMatrix = PictureMatrix(info);
        if (pictureMatrix == m_fileMatrix) {
            // The planes only: the decoder's frame types and side data are no orders for this
            // encoder.
            for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i] && r == TARQUO_OK; ++i)
                if (!(f->buf[i] = av_buffer_ref(frame->buf[i]))) r = TARQUO_ERR_NOMEM;
            for (int i = 0; i < 3; ++i) {
                f->data[i] = frame->data[i];
                f->linesize[i] = frame->linesize[i];
            }
        } else {
            if (!m_cvt) m_cvt.reset(new (std::nothrow) CCvtVideoFmt);
            r = !m_cvt ? TARQUO_ERR_NOMEM
                       : m_cvt->ChangeMatrixToOwnFrame(frame->data, frame->linesize, c->width, c->height,
                                                       pictureMatrix, m_fileMatrix);
            if (r == TARQUO_OK && av_frame_ref(f, m_cvt->ScaledPicture()) < 0) r = TARQUO_ERR_NOMEM;
        }
        if (r == TARQUO_OK)
            r = SendPicture(info, false);
        else
            av_frame_unref(f);
    }
    lock.unlock();
    DeliverPackets();
    *result = r;
    return true;
}

void CMediaEncode::NotePictureEnd(const MediaFrameInfo* info) {
    m_videoEndMs = std::max<int64_t>(m_videoEndMs, info->ptsMs + std::max(info->durationMs, 0));
}

bool CMediaEncode::SkipForInterval(const MediaFrameInfo* info) {
    if (m_frameInterval <= 0) return false;
    if (m_intervalAccum < m_frameInterval) {
        m_intervalAccum += info->durationMs;
        return true;
    }
    m_intervalAccum = info->durationMs;
    return false;
}

AVColorSpace CMediaEncode::PictureMatrix(const MediaFrameInfo* info) const {
    return info->pixFmt == TARQUO_PIX_YUV420P && info->reserved == kPictureBt709 ? AVCOL_SPC_BT709
                                                                                   : m_pictureMatrix;
}

int CMediaEncode::SendPicture(const MediaFrameInfo* info, bool padSilence) {
    // The sound that waited for this picture goes first, and the silence after it.
    ReleaseAheadSound();
    AVCodecContext* c = m_video.codec.get();
    AVFrame* f = m_video.frame.get();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = c->width;
    f->height = c->height;

    const int64_t pts = MsToPts(info->ptsMs - m_video.startMs, c->time_base);
    if (pts < m_video.nextPts) {
        av_frame_unref(f);
        ++m_dropped;
        return TARQUO_OK;
    }
    m_video.nextPts = pts;
    f->pts = pts;
    const int r = SendAndWrite(m_video, f);
    av_frame_unref(f);  // the scaler may write its next picture into the same buffer
    m_video.nextPts = pts + 1;
    if (r == TARQUO_ERR_ENCODE) return r;
    if (r != TARQUO_OK) {
        TQ_LOG(TARQUO_LOG_ERROR, "Save frame error, cur pts(%" PRId64 ").", pts);
        return r;
    }
    if (padSilence) return PadSilence(info->ptsMs + std::max(info->durationMs, 0));
    return TARQUO_OK;
}

int CMediaEncode::CheckAndReopenCodec(int width, int height) {
    AVCodecContext* old = m_video.codec.get();
    // Global headers (MP4) were written with the first size: a new size would not match them.
    if (!m_allowSizeChange || (old->flags & AV_CODEC_FLAG_GLOBAL_HEADER)) return TARQUO_OK;
    const int w = RoundTo16(width), h = RoundTo16(height);
    if (w <= 0 || h <= 0 || (w == old->width && h == old->height)) return TARQUO_OK;
    const AVCodec* codec = avcodec_find_encoder(old->codec_id);
    if (!codec) return TARQUO_OK;

    // The frames the old encoder still holds go to the file first.
    if (old->codec->capabilities & AV_CODEC_CAP_DELAY)
        if (int r = SendAndWrite(m_video, nullptr); r != TARQUO_OK && r != TARQUO_ERR_ENCODE) return r;
    AVCodecContextPtr c(avcodec_alloc_context3(codec));
    if (!c) return TARQUO_ERR_NOMEM;
    c->codec_id = old->codec_id;
    c->time_base = old->time_base;
    c->framerate = old->framerate;
    c->gop_size = old->gop_size;
    c->pix_fmt = old->pix_fmt;
    c->colorspace = old->colorspace;
    c->color_range = old->color_range;
    c->color_primaries = old->color_primaries;
    c->color_trc = old->color_trc;
    c->max_b_frames = old->max_b_frames;
    c->mb_decision = old->mb_decision;
    c->flags = old->flags;
    c->width = c->coded_width = w;
    c->height = c->coded_height = h;
    c->thread_count = m_recoverable ? EncoderThreads(old->codec_id, w, h) : kExportEncoderThreads;
    // The old rates were set for the old size.
    SetVideoRates(c.get(), RatesAround(static_cast<int64_t>(w) * h * (old->codec_id == AV_CODEC_ID_H264 ? 2 : 4)));
    m_video.codec.reset();
    m_video.open = false;
    const int err = avcodec_open2(c.get(), codec, nullptr);
    if (err < 0) {
        TQ_LOG(TARQUO_LOG_ERROR, "Open video codec error(%d).", err);
        return TARQUO_ERR_CODEC_OPEN;
    }
    m_video.codec = std::move(c);
    m_video.open = true;
    return TARQUO_OK;
}

int CMediaEncode::EncodeAudio(int64_t blockMs, const uint8_t* data, int len) {
    if (!m_audio.stream || !m_audio.open) return TARQUO_ERR_NO_OBJECT;
    const auto fmt = static_cast<AVSampleFormat>(m_sampleFormat);
    const int bps = av_get_bytes_per_sample(fmt);
    const int samples = (data && len > 0 && bps > 0) ? len / (bps * m_channels) : 0;
    if (samples <= 0) return TARQUO_ERR_PARAM;
    if (m_counterTimeStamps) {
        // Counted sound: each block is written whole, its short rest padded with silence.
        const int r = AppendSound(data, samples, 0, samples);
        return r != TARQUO_OK ? r : SendHeldSound(false);
    }
    // Placed by its time, sample by sample after what is written: a block later than that end
    // follows silence, the part of one earlier is left out. Within the slack (the millisecond
    // stamps of blocks), the sound runs on as it is.
    const int64_t at = MsToPts(blockMs - m_audio.startMs, m_audio.codec->time_base);
    const int64_t end = SoundEnd();
    const int64_t slack = MsToPts(kSoundSlackMs, m_audio.codec->time_base);
    if (at > end + slack) {
        if (const int r = AppendSound(nullptr, 0, 0, at - end); r != TARQUO_OK) return r;
    } else if (at < end - slack) {
        const int64_t skip = end - at;
        if (skip >= samples) return TARQUO_OK;
        return AppendSound(data, samples, int(skip), samples - skip);
    }
    return AppendSound(data, samples, 0, samples);
}

int64_t CMediaEncode::SoundEnd() const { return m_audio.nextPts + m_heldSamples + m_soundLead; }

int CMediaEncode::AppendSound(const uint8_t* data, int samples, int from, int64_t count) {
    const auto fmt = static_cast<AVSampleFormat>(m_sampleFormat);
    const int bps = av_get_bytes_per_sample(fmt);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int planes = planar ? m_channels : 1;
    const int unit = planar ? bps : bps * m_channels;  // bytes per sample within one plane
    AVFrame* f = m_audio.frame.get();
    for (int64_t done = 0; done < count;) {
        // A stop ends a fill at once, however long it was to be.
        if (!data && m_cutShort) return TARQUO_OK;
        if (m_heldSamples == 0 && av_frame_make_writable(f) < 0) return TARQUO_ERR_NOMEM;
        const int n = int(std::min<int64_t>(m_frameSize - m_heldSamples, count - done));
        for (int p = 0; p < planes; ++p) {
            uint8_t* dst = f->data[p] + static_cast<size_t>(m_heldSamples) * unit;
            if (data)  // planes one after another, each of `samples`
                std::memcpy(dst, data + (static_cast<size_t>(p) * samples + from + done) * unit,
                            static_cast<size_t>(n) * unit);
            else
                std::memset(dst, 0, static_cast<size_t>(n) * unit);
        }
        m_heldSamples += n;
        done += n;
        if (m_heldSamples == m_frameSize)
            if (const int r = SendHeldSound(false); r != TARQUO_OK) return r;
    }
    return TARQUO_OK;
}

int CMediaEncode::SendHeldSound(bool last) {
    if (m_heldSamples <= 0) return TARQUO_OK;
    AVFrame* f = m_audio.frame.get();
    const int caps = m_audio.codec->codec->capabilities;
    const bool shortFrame = (caps & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || (last && (caps & AV_CODEC_CAP_SMALL_LAST_FRAME));
    if (m_heldSamples < m_frameSize && !shortFrame) {
        // An encoder of fixed blocks: the rest of the block is silence.
        const auto fmt = static_cast<AVSampleFormat>(m_sampleFormat);
        const bool planar = av_sample_fmt_is_planar(fmt);
        const int unit = av_get_bytes_per_sample(fmt) * (planar ? 1 : m_channels);
        for (int p = 0; p < (planar ? m_channels : 1); ++p)
            std::memset(f->data[p] + static_cast<size_t>(m_heldSamples) * unit, 0,
                        static_cast<size_t>(m_frameSize - m_heldSamples) * unit);
    }
    f->nb_samples = shortFrame ? m_heldSamples : m_frameSize;
    f->pts = m_audio.nextPts;
    const int r = SendAndWrite(m_audio, f);
    m_audio.nextPts += f->nb_samples;
    f->nb_samples = m_frameSize;
    m_heldSamples = 0;
    return r;
}

int CMediaEncode::PadSilence(int64_t untilMs) {
    if (m_audio.startMs < 0) m_audio.startMs = std::max<int64_t>(m_video.startMs, 0);
    if (!m_audio.open || m_sampleRate <= 0 || m_counterTimeStamps) return TARQUO_OK;
    // Every stretch that no source gave sound for is silence in the file, however long: the
    // sound after it stays on its pictures in every container.
    const int64_t at = MsToPts(untilMs - m_audio.startMs, m_audio.codec->time_base);
    const int64_t end = SoundEnd();
    return at > end ? AppendSound(nullptr, 0, 0, at - end) : TARQUO_OK;
}

int CMediaEncode::SendAndWrite(EncodeStream& s, const AVFrame* frame) {
    int err = avcodec_send_frame(s.codec.get(), frame);
    if (err < 0 && !(frame == nullptr && err == AVERROR_EOF)) return TARQUO_ERR_ENCODE;
    for (;;) {
        err = avcodec_receive_packet(s.codec.get(), s.packet.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return TARQUO_OK;
        if (err < 0) return TARQUO_ERR_ENCODE;
        if (int r = WritePacket(s, s.packet.get()); r != TARQUO_OK) return r;
    }
}

int CMediaEncode::WritePacket(EncodeStream& s, AVPacket* pkt) {
    // A picture lasts one tick of its encoder's time base; without it MP4 cuts the last
    // picture from its edit list.
    if (pkt->duration <= 0 && &s == &m_video) pkt->duration = 1;
    av_packet_rescale_ts(pkt, s.codec->time_base, s.stream->time_base);
    pkt->stream_index = s.stream->index;
    if (m_packetCb) m_pending.emplace_back(pkt->data, pkt->data + pkt->size);
    if (m_writeError != TARQUO_OK) return m_writeError;
    // Refused while the room for the file's end is still there: it is finished whole.
    if (const int r = m_indexRoom.Take(pkt); r != TARQUO_OK) {
        m_writeError = r;
        return r;
    }
    // The packet is blank after this call.
    const bool video = &s == &m_video;
    int err;
    if (m_direct) {
        err = av_write_frame(m_output.get(), pkt);
        av_packet_unref(pkt);
    } else {
        err = av_interleaved_write_frame(m_output.get(), pkt);
    }
    if (err < 0) {
        m_writeError = WriteError(err);
        return m_writeError;
    }
    // Each packet is flushed as it is written, and a fragmented MP4 writes only whole
    // fragments: all up to here is on disk and plays.
    (video ? m_videoWritten : m_soundWritten) = true;
    if (m_fragmented && !m_firstFragment && m_videoWritten && (m_soundWritten || !m_audio.stream)) {
        // The first fragment is out as soon as every track has something, not a fragment's
        // length later: the index (which waits for every track's start) and then the fragment.
        m_firstFragment = true;
        for (int i = 0; i < 2 && err >= 0; ++i) err = std::min(0, av_write_frame(m_output.get(), nullptr));
        if (err >= 0 && m_output->pb->error < 0) err = m_output->pb->error;
        if (err < 0) {
            m_writeError = WriteError(err);
            return m_writeError;
        }
    }
    if (m_fragmented) m_goodBytes = avio_tell(m_output->pb);
    return TARQUO_OK;
}
