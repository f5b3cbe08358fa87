#include "SingleInstance.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "NamedLock.h"
#include "RuntimeNames.h"

// Open-file-description locks: owned by the open file like flock (released when the holder
// dies), and unlike flock they can be tested without being taken.

namespace {

std::string InstancePath(const QString& name) { return RuntimeFilePath(StripObjectNamespace(name.toStdString())); }

struct flock WholeFile(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return fl;
}

}  // namespace

QString InstanceNameFor(const QString& programPrefix) {
    return QStringLiteral("Global\\") + programPrefix + QStringLiteral("_593AFE6B-FD11-4bd6-9D75-DEFE14291CDB");
}

QString MainInstanceName() { return InstanceNameFor(QStringLiteral("KORVANMORLA")); }

CSingleInstance::CSingleInstance(const QString& name) : name_(name.left(259)) {}

CSingleInstance::~CSingleInstance() {
    if (fd_ >= 0) ::close(fd_);
}

std::string CSingleInstance::Path() const { return InstancePath(name_); }

bool CSingleInstance::IsAlreadyRunning() {
    if (fd_ >= 0) return false;  // held by this object already
    error_ = 0;
    const std::string path = InstancePath(name_);
    if (path.empty()) {
        error_ = ENOENT;
        return false;
    }
    // A file planted by someone else answers nothing: it is neither ours to hold nor a copy.
    const int fd = OpenRuntimeFile(path, O_RDWR | O_CREAT);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    struct flock fl = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
        fd_ = fd;
        return false;
    }
    const bool held = errno == EAGAIN || errno == EACCES;
    if (!held) error_ = errno;
    ::close(fd);
    return held;
}

bool CSingleInstance::IsInstanceRunning(const QString& name) {
    const std::string path = InstancePath(name);
    if (path.empty()) return false;
    const int fd = OpenRuntimeFile(path, O_RDONLY);
    if (fd < 0) return false;  // never made (or not ours): nobody runs
    struct flock fl = WholeFile(F_WRLCK);
    const bool running = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return running;
}
