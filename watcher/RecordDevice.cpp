/*
 * Finds the recording device's input node through sysfs, reads its button presses without blocking
 * and sets its LED. Open has to succeed first: it fills the descriptor and settles whether the
 * light can be set, and the reading and light calls then work on that shared state. Either of them
 * closes the node when the device goes away, after which Open searches again.
 */
#include "RecordDevice.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// The attributes hold bare hex digits, so "c498" gives 0xc498. A missing or empty file gives 0,
// which is not BUS_USB.
unsigned ReadHexAttribute(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) return 0;
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 16));
}

// Bit 10, for example, is bit 2 of byte 1.
bool HasBit(const unsigned char* bits, int bit) { return (bits[bit / 8] >> (bit % 8)) & 1; }

bool NodeHasLight(int fd) {
    unsigned char types[EV_MAX / 8 + 1] = {};
    unsigned char leds[LED_MAX / 8 + 1] = {};
    if (::ioctl(fd, EVIOCGBIT(0, sizeof types), types) < 0 || !HasBit(types, EV_LED)) return false;
    if (::ioctl(fd, EVIOCGBIT(EV_LED, sizeof leds), leds) < 0) return false;
    return HasBit(leds, RECORD_DEVICE_LIGHT_LED);
}

}  // namespace

std::string FindRecordDeviceNode(const std::string& sysfsRoot, unsigned productId) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path classDir = fs::path(sysfsRoot) / "class/input";
    std::string found;
    // With the error code passed, a class folder that cannot be opened gives an empty loop and so
    // an empty result, not an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(classDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("event", 0) != 0) continue;
        const fs::path id = entry.path() / "device/id";
        if (ReadHexAttribute(id / "bustype") != BUS_USB || ReadHexAttribute(id / "product") != productId) continue;
        // The lowest event number wins, so the choice does not depend on the listing order.
        const std::string node = "/dev/input/" + name;
        // Length is compared before text, because as plain text "event10" would sort ahead of
        // "event9".
        if (found.empty() || node.size() < found.size() || (node.size() == found.size() && node < found))
            found = node;
    }
    return found;
}

bool WriteRecordLight(int fd, int state) {
    input_event events[2] {};
    events[0].type = EV_LED;
    events[0].code = RECORD_DEVICE_LIGHT_LED;
    events[0].value = state ? 1 : 0;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    return ::write(fd, events, sizeof events) == static_cast<ssize_t>(sizeof events);
}

CEvdevRecordDevice::CEvdevRecordDevice(std::string sysfsRoot) : sysfsRoot_(std::move(sysfsRoot)) {}

CEvdevRecordDevice::~CEvdevRecordDevice() { CloseNode(); }

void CEvdevRecordDevice::CloseNode() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    hasLight_ = false;
}

int CEvdevRecordDevice::Open() {
    // The result is the descriptor plus one, so that even descriptor 0 counts as open for callers
    // that test for more than 0.
    if (fd_ >= 0) return fd_ + 1;
    const char* standIn = std::getenv("SENTREL_DEVICE");
    const std::string node = standIn && *standIn ? std::string(standIn)
                                                 : FindRecordDeviceNode(sysfsRoot_, RECORD_DEVICE_PRODUCT_ID);
    if (node.empty()) return 0;
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0) return 0;
    int fd = -1;
    // The light needs write access to the node; the buttons alone do not.
    if (S_ISCHR(st.st_mode)) fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Reached when write access is refused, and for a file or FIFO, which is only read. O_NONBLOCK
    // lets a FIFO open before it has a writer.
    if (fd < 0) fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    fd_ = fd;
    // The access mode is checked as well, since a node opened by the read-only fallback may have
    // the LED but cannot be written.
    hasLight_ = S_ISCHR(st.st_mode) && NodeHasLight(fd) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    if (!hasLight_ && !reportedNoLight_) {
        reportedNoLight_ = true;
        qInfo("Sentrel: the recording device at %s has no recording light that can be set", node.c_str());
    }
    return fd_ + 1;
}

void CEvdevRecordDevice::Init(int value) {
    // The light starts from a known state; a pending recording state follows at the first reading.
    SetRecordState(value);
}

int CEvdevRecordDevice::ReadEvent() {
    // Runs until a known button, an empty queue or a closed node. One call returns at most one
    // press; later ones stay queued for the next call.
    while (fd_ >= 0) {
        input_event ev {};
        const ssize_t n = ::read(fd_, &ev, sizeof ev);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n != static_cast<ssize_t>(sizeof ev)) {
            // End of the stream, a torn record or ENODEV: the device went away.
            CloseNode();
            return 0;
        }
        // A press or the key repeat of a held button; releases and other events are skipped.
        if (ev.type != EV_KEY || ev.value == 0) continue;
        if (ev.code == RECORD_DEVICE_START_KEY) return 1;
        if (ev.code == RECORD_DEVICE_CAMERA_KEY) return 4;
    }
    return 0;
}

void CEvdevRecordDevice::SetRecordState(int state) {
    // Only ENODEV closes the node; after another write error the buttons can still be read.
    if (fd_ >= 0 && hasLight_ && !WriteRecordLight(fd_, state) && errno == ENODEV) CloseNode();
}
