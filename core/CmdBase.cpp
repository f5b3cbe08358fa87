#include "CmdBase.h"

#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "CmdInfo.h"
#include "Helpers.h"
#include "RuntimeNames.h"
#include "platform/qt/WindowMessage.h"

namespace {

constexpr const char* kBlockLockName = "LOCK_PROC1229A57E5-2AF9-42aee-ADB-26AF0905ED91";
constexpr const char* kSenderLockName = "LOCK_PROC2229A57E5-2AF9-42aee-ADB-26AF0905ED91";

// Receiver wake-ups without a message are harmless; the bound lets a stop be seen quickly, and
// a message whose wake-up was lost is still taken then.
constexpr int kReceiverWaitMs = 200;
// How long a lock file is waited for: a sender gives up (and says so) after a few seconds; the
// receiver tries again on its next turn, so that a quit never waits on another process.
constexpr int kSendLockMs = 3000;
constexpr int kReceiverLockMs = 200;
// A message under the receiver's own process id is never delivered, yet it holds the block
// against every later sender. No copy sends to itself: one still pending after several of the
// receiver's turns was left by a process that shared the id, and it is cleared.
constexpr auto kOwnJamTime = std::chrono::milliseconds(5 * kReceiverWaitMs);

struct flock WholeFile(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return fl;
}

// The UTF-8 bytes of the text, at most maxBytes, never cutting a character.
std::string Utf8Prefix(const QString& text, std::size_t maxBytes) {
    std::string bytes = WideToUtf8(text);
    if (bytes.size() <= maxBytes) return bytes;
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    bytes.resize(cut);
    return bytes;
}

}  // namespace

std::string CmdSendFailureText(int rc) {
    switch (rc) {
        case CMD_SEND_TIMEOUT: return "its channel stayed busy with an earlier message";
        case ESRCH: return "it does not listen";
        case ETIMEDOUT: return "another process held the channel's lock";
        case 0: return "nothing could be written";
        default: return std::strerror(rc);
    }
}

QString ProgramObjectPrefix() { return QFileInfo(GetModuleFilePath()).completeBaseName().toUpper(); }

CCmdBase::CCmdBase(const QString& programPrefix)
    : blockName_(programPrefix.toStdString() + "_E9189243-82D2-4458-94A8-5946F54CAABD"),
      eventName_(programPrefix.toStdString() + "_A6641294-C7A6-4336-B13F-C82AC3C7648D"),
      ownPid_(::getpid()),
      blockLock_(kBlockLockName),
      senderLock_(kSenderLockName) {}

CCmdBase::~CCmdBase() { Close(); }

int CCmdBase::OpenBlock() { return block_.Open(blockName_); }

int CCmdBase::OpenEvent() {
    if (wake_ >= 0) return 0;
    const std::string path = CCmdSharedBlock::Path(eventName_);
    if (path.empty()) return ENOENT;
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return errno;
    // Read and write: the FIFO never reports an end, and a post never waits for a reader.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    // Refuse an event that someone else made or may post to.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return EACCES;
    }
    std::lock_guard<std::mutex> guard(wakeMutex_);
    wake_ = fd;
    return 0;
}

void CCmdBase::PostEvent() {
    // A full FIFO already holds wake-ups enough.
    std::lock_guard<std::mutex> guard(wakeMutex_);
    if (wake_ >= 0) (void)!::write(wake_, "w", 1);
}

void CCmdBase::RenewEventIfGone() {
    const std::string path = CCmdSharedBlock::Path(eventName_);
    struct stat atPath {}, held {};
    if (path.empty() || (::lstat(path.c_str(), &atPath) == 0 && ::fstat(wake_, &held) == 0 &&
                         atPath.st_dev == held.st_dev && atPath.st_ino == held.st_ino))
        return;
    // Removed or replaced: senders would post into a FIFO nobody reads. A new one of our own.
    int old = -1;
    {
        std::lock_guard<std::mutex> guard(wakeMutex_);
        old = wake_;
        wake_ = -1;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        std::lock_guard<std::mutex> guard(wakeMutex_);
        wake_ = old;
        return;
    }
    const int err = OpenEvent();
    std::lock_guard<std::mutex> guard(wakeMutex_);
    if (err != 0) {
        wake_ = old;  // the message polls still reach the block
        return;
    }
    ::close(old);
}

std::string CCmdBase::PresencePath() const { return RuntimeFilePath(blockName_ + ".receiver"); }

bool CCmdBase::IsReceiverListening() const {
    const std::string path = PresencePath();
    if (path.empty()) return false;
    const int fd = OpenRuntimeFile(path, O_RDONLY);
    if (fd < 0) return false;
    struct flock fl = WholeFile(F_WRLCK);
    const bool listening = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return listening;
}

bool CCmdBase::TakePresence() {
    const std::string path = PresencePath();
    if (path.empty()) return false;
    const int fd = OpenRuntimeFile(path, O_RDWR | O_CREAT);
    if (fd < 0) return false;
    struct flock excl = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &excl) == 0) {
        // The first receiver of this block: whatever the block holds was left by processes
        // that are gone (shared memory outlives them), so it starts free.
        CNamedLockGuard guard(blockLock_, kSendLockMs);
        if (guard.Held()) block_.Clear();
    }
    struct flock shared = WholeFile(F_RDLCK);
    while (::fcntl(fd, F_OFD_SETLKW, &shared) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return false;
        }
    }
    presenceFd_ = fd;
    return true;
}

int CCmdBase::ReadBlock(CMD_BLOCK* destination) {
    CNamedLockGuard guard(blockLock_, kReceiverLockMs);
    if (!guard.Held()) return 0;
    const int n = block_.Read(destination, CMD_BLOCK_SIZE);
    if (n > 0 && destination->state == 1 && destination->pid != static_cast<std::uint32_t>(ownPid_) && clearAfterRead_)
        block_.Clear();
    return n;
}

int CCmdBase::StartListening() {
    if (!block_.IsMapped()) {
        if (const int err = OpenBlock()) return err;
    }
    return StartReceiver();
}

int CCmdBase::StartReceiver() {
    if (const int err = OpenEvent()) {
        Close();
        return err;
    }
    if (receiver_.joinable()) return 0;
    if (presenceFd_ < 0 && !TakePresence()) {
        const int err = errno ? errno : EIO;
        Close();
        return err;
    }
    stop_ = 0;
    try {
        receiver_ = std::thread(&CCmdBase::ReceiverThread, this);
    } catch (const std::system_error& e) {
        Close();
        return e.code().value();
    }
    return 0;
}

bool CCmdBase::ClearIfUnchanged(const CMD_BLOCK& seen) {
    CNamedLockGuard guard(blockLock_, kReceiverLockMs);
    if (!guard.Held()) return false;
    CMD_BLOCK now{};
    if (block_.Read(&now, CMD_BLOCK_SIZE) != CMD_BLOCK_SIZE || std::memcmp(&now, &seen, CMD_BLOCK_SIZE) != 0)
        return false;
    block_.Clear();
    return true;
}

void CCmdBase::ReceiverThread() {
    // The own-id message seen pending, and since when.
    std::optional<std::chrono::steady_clock::time_point> jamSince;
    const auto jam = std::make_unique<CMD_BLOCK>();
    while (!stop_) {
        struct pollfd pfd {wake_, POLLIN, 0};
        const int rc = ::poll(&pfd, 1, kReceiverWaitMs);
        if (stop_) break;
        if (rc > 0) {
            // One look at the block answers every wake-up so far: a sender writes only into a
            // free block, so nothing written after this drain goes unannounced.
            char drain[64];
            while (::read(wake_, drain, sizeof drain) > 0) {
            }
        } else {
            // A quiet turn: the wake-up may have gone to a FIFO that replaced ours.
            RenewEventIfGone();
        }
        CMD_BLOCK local{};
        if (ReadBlock(&local) <= 0 || local.state != 1) {
            jamSince.reset();
            continue;
        }
        if (local.pid == static_cast<std::uint32_t>(ownPid_)) {
            const auto now = std::chrono::steady_clock::now();
            if (!jamSince || std::memcmp(&local, jam.get(), CMD_BLOCK_SIZE) != 0) {
                jamSince = now;
                std::memcpy(jam.get(), &local, CMD_BLOCK_SIZE);
            } else if (now - *jamSince >= kOwnJamTime && ClearIfUnchanged(*jam)) {
                std::fprintf(stderr, "%s: cleared a command left pending under this process's own id\n",
                             blockName_.substr(0, blockName_.find('_')).c_str());
                jamSince.reset();
            }
            continue;
        }
        jamSince.reset();
        // The text field is bounded even when a writer left no NUL.
        const std::size_t len = ::strnlen(local.text, sizeof local.text);
        OnReceiveCommand(QString::fromUtf8(local.text, static_cast<int>(len)));
    }
}

void CCmdBase::OnReceiveCommand(const QString&) {}

void CCmdBase::Close() {
    if (receiver_.joinable()) {
        stop_ = 1;
        PostEvent();
        receiver_.join();
    }
    {
        std::lock_guard<std::mutex> guard(wakeMutex_);
        if (wake_ >= 0) ::close(wake_);
        wake_ = -1;
    }
    if (presenceFd_ >= 0) {
        ::close(presenceFd_);
        presenceFd_ = -1;
    }
    block_.Close();
}

CCmdAAAA::CCmdAAAA(const QString& programPrefix) : CCmdBase(programPrefix) { OpenBlock(); }

// The receiver calls our override: it must end before this part of the object does.
CCmdAAAA::~CCmdAAAA() { Close(); }

void CCmdAAAA::OnReceiveCommand(const QString& text) {
    {
        std::lock_guard<std::mutex> guard(queueMutex_);
        queue_.push_back(text);
    }
    if (QObject* target = target_.load()) platform::PostWindowMessage(target, WM_CMD_QUEUED, 0, 0);
}

QString CCmdAAAA::PopCommand() {
    std::lock_guard<std::mutex> guard(queueMutex_);
    if (queue_.empty()) return {};
    QString line = std::move(queue_.front());
    queue_.erase(queue_.begin());
    return line;
}

int CCmdSend::Send(const QString& commandLine) {
    QString line = commandLine.left(2047);
    if (!line.isEmpty() && line.back().isHighSurrogate()) line.chop(1);

    CNamedLockGuard sender(senderLock_, kSendLockMs);
    if (!sender.Held()) return ETIMEDOUT;
    if (wake_ < 0) {
        if (const int err = OpenBlock()) {
            Close();
            return err;
        }
        if (const int err = OpenEvent()) {
            Close();
            return err;
        }
    }

    // Wait for the block to be free and for a receiver to take what we write.
    for (int i = 0;; ++i) {
        CMD_BLOCK current{};
        const int n = block_.Read(&current, CMD_BLOCK_SIZE);
        const bool pending = n > 0 && current.state == 1;
        const bool listening = IsReceiverListening();
        if (!pending && listening) break;
        if (i >= waits_) return pending ? CMD_SEND_TIMEOUT : ESRCH;
        if (pending) PostEvent();  // let the receiver take the pending message
        if (stop_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs_));
    }

    CNamedLockGuard block(blockLock_, kSendLockMs);
    if (!block.Held()) return ETIMEDOUT;
    CMD_BLOCK local{};
    block_.Read(&local, CMD_BLOCK_SIZE);
    local.state = 1;
    local.pid = static_cast<std::uint32_t>(ownPid_);
    const std::string bytes = Utf8Prefix(line, CMD_TEXT_MAX);
    std::memcpy(local.text, bytes.data(), bytes.size());
    local.text[bytes.size()] = '\0';
    const int written = block_.Write(&local, CMD_BLOCK_SIZE);
    if (written > 0) PostEvent();
    return written;
}
