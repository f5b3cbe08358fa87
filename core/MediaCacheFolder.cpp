/*
 * Derives the paths of a media file's side-car files from a hash of its path, and keeps those
 * files in step when the media file is deleted or renamed. No index links them: the path is the
 * only key, so a changed path leads to other names and a side-car has to be moved explicitly.
 * Deleting and renaming ask FileUseOf before they change anything. The time, duration and text
 * helpers further down keep no state, and where such a text cannot be had they return an empty
 * one.
 */
#include "MediaCacheFolder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "FilesInUse.h"
#include "Helpers.h"
#include "Settings.h"
#include "platform/FileCalls.h"

namespace {

const QString kCacheFolder = QStringLiteral(".KVMO");

// mediaPath must not be empty: its hash would be empty too, and the result would be just the
// folder and the suffix.
QString CachePath(const QString& mediaPath, const char* suffix) {
    const QString folder = GetDocumentsPath(kCacheFolder, true);
    // Without this check the result would be a path directly under the root folder.
    if (folder.isEmpty()) return {};
    return folder + QLatin1Char('/') + GetStringMd5(mediaPath) + QLatin1String(suffix);
}

// Zero-padded fields from the year down to the millisecond make text order equal time order.
// Nanoseconds are cut, not rounded: 7,999,999 ns gives .007.
QString TimeText(const timespec& t, bool utc) {
    tm parts{};
    if (utc ? !gmtime_r(&t.tv_sec, &parts) : !localtime_r(&t.tv_sec, &parts)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(t.tv_nsec / 1000000));
    return QString::fromLatin1(buf);
}

bool IsPlainFile(const QString& path) {
    struct stat st {};
    return ::stat(path.toStdString().c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Never over another file: fails with EEXIST instead. NFS and some FUSE file systems refuse
// that flag (EINVAL); there the file gets the new name as a second link, which fails with
// EEXIST too, and then loses the old one. False with errno set.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (platform::RenameAt2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) == 0) return true;
    // The clean-up call may overwrite errno, which the caller turns into its error text.
    const int err = errno;
    ::unlink(to.c_str());  // both names lead to the file: the new one goes again
    errno = err;
    return false;
}

}  // namespace

QString GetStringMd5(const QString& text) {
    if (text.isEmpty()) return {};
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString GetThumbCachePath(const QString& mediaPath) { return CachePath(mediaPath, ".jpg"); }

QString GetInfoCachePath(const QString& mediaPath) { return CachePath(mediaPath, ".info"); }

bool DeleteMediaFile(const QString& path) {
    if (FileUseOf(path)) return false;
    // Side-car names depend on the path text alone, and those that were never written are skipped.
    for (const QString& file : {path, GetThumbCachePath(path), GetInfoCachePath(path)}) {
        if (!file.isEmpty() && IsPlainFile(file)) ::unlink(file.toStdString().c_str());
    }
    GetSettings().DeleteFileAttributes(path);
    return true;
}

bool RenameMediaFile(const QString& oldPath, const QString& newPath, QString* errorText) {
    if (!IsPlainFile(oldPath)) return false;
    if (FileUseOf(oldPath)) {
        if (errorText) *errorText = QString::fromLocal8Bit(std::strerror(EBUSY));
        return false;
    }
    if (!RenameNoReplace(oldPath.toStdString(), newPath.toStdString())) {
        if (errorText) *errorText = QString::fromLocal8Bit(std::strerror(errno)).left(255);
        return false;
    }
    TouchFileTime(newPath);
    if (IsVideoFile(newPath)) {
        const QString from = GetThumbCachePath(oldPath);
        const QString to = GetThumbCachePath(newPath);
        // This rename replaces a thumbnail already stored under the new key, and a missing
        // thumbnail does not fail the media rename. Touching it after the media file keeps it from
        // being the older of the two.
        if (!from.isEmpty() && !to.isEmpty() && ::rename(from.toStdString().c_str(), to.toStdString().c_str()) == 0)
            TouchFileTime(to);
    }
    return true;
}

QString TouchFileTime(const QString& path) {
    if (path.isEmpty()) return {};
    timespec now{};
    // One clock reading serves both the file and the returned text.
    clock_gettime(CLOCK_REALTIME, &now);
    // Access time kept, last-write time set.
    const timespec times[2] = {{0, UTIME_OMIT}, now};
    if (::utimensat(AT_FDCWD, path.toStdString().c_str(), times, 0) != 0) return {};
    return TimeText(now, true);
}

QString GetFileTimeText(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(path.toStdString().c_str(), &st) != 0) return {};
    return TimeText(st.st_mtim, false);
}

// 3725 gives 01:02:05 and 360000 gives 100:00:00.
QString FormatDuration(int seconds) {
    const long h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    char buf[48];
    std::snprintf(buf, sizeof buf, h < 100 ? "%02ld:%02ld:%02ld" : "%ld:%02ld:%02ld", h, m, s);
    return QString::fromLatin1(buf);
}

QString ReadTextFile(const QString& path) {
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

bool WriteTextFile(const QString& path, const QString& text) {
    if (path.isEmpty()) return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = text.toUtf8();
    // write may only fill QFile's buffer, so flush is needed for a disk error to show in the
    // result.
    return f.write(bytes) == bytes.size() && f.flush();
}

// Matches literally: a tag with attributes is not found, and entities stay undecoded.
QString GetXmlTagValue(const QString& text, const QString& tag) {
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString close = QLatin1String("</") + tag + QLatin1Char('>');
    const int start = text.indexOf(open);
    if (start < 0) return {};
    const int from = start + open.size();
    const int end = text.indexOf(close, from);
    if (end < 0) return {};
    return text.mid(from, end - from);
}
