/*
 * Keeps one process-wide list of the files being written. A FileInUse adds its mark when
 * constructed and removes it when destroyed; FileUseOf looks a path up by its cleaned text, then
 * by file identity. CKeptInUse gathers the files a command skipped and groups them by use for the
 * message. A mutex guards the list, and the file system is not asked while it is held.
 */
#include "FilesInUse.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

#include <mutex>

#include "SkinString.h"

namespace {

struct Mark {
    int id;
    QString path;  // absolute and clean
    FileUse use;
};

std::mutex g_lock;
std::vector<Mark> g_marks;  // guarded by g_lock
int g_nextId = 0;           // guarded by g_lock

QString CleanPath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// stat follows links, so two routes to one file agree in device and inode. If either path does not
// exist the answer is false.
bool SameFile(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    return ::stat(a.toUtf8().constData(), &sa) == 0 && ::stat(b.toUtf8().constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

const char* KeyOf(FileUse use) {
    switch (use) {
        case FileUse::Recording: return "str_msg_in_use_recording";
        case FileUse::Repair: return "str_msg_in_use_repair";
        case FileUse::Export: return "str_msg_in_use_export";
    }
    return "str_msg_in_use_recording";
}

}  // namespace

FileInUse::FileInUse(const QString& path, FileUse use) {
    if (path.isEmpty()) return;
    const QString clean = CleanPath(path);
    std::lock_guard lock(g_lock);
    // Ids start at 1, leaving 0 for "no mark". Removal goes by id, so two marks on one path end
    // independently.
    m_id = ++g_nextId;
    g_marks.push_back({m_id, clean, use});
}

FileInUse::~FileInUse() {
    if (!m_id) return;
    std::lock_guard lock(g_lock);
    std::erase_if(g_marks, [this](const Mark& m) { return m.id == m_id; });
}

FileInUse& FileInUse::operator=(FileInUse&& other) noexcept {
    if (this != &other) {
        // Takes over the old mark and removes it at the end of this block; without it that mark
        // would stay in the list for good.
        FileInUse gone(std::move(*this));
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

std::optional<FileUse> FileUseOf(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const QString clean = CleanPath(path);
    std::vector<Mark> marks;
    {
        std::lock_guard lock(g_lock);
        for (const Mark& m : g_marks)
            if (m.path == clean) return m.use;
        marks = g_marks;
    }
    // Another name of a marked file: asked of the file system outside the lock.
    for (const Mark& m : marks)
        if (SameFile(m.path, clean)) return m.use;
    return std::nullopt;
}

bool CKeptInUse::Keep(const QString& path) {
    const std::optional<FileUse> use = FileUseOf(path);
    if (use) m_kept.emplace_back(*use, path);
    return use.has_value();
}

QString CKeptInUse::Text() const {
    QStringList paragraphs;
    for (const FileUse use : {FileUse::Recording, FileUse::Repair, FileUse::Export}) {
        QStringList names;
        // The outer loop fixes the order of the paragraphs, whatever order the files were noted
        // in; a file noted twice is listed twice.
        for (const auto& [u, path] : m_kept)
            if (u == use) names << QFileInfo(path).fileName();
        if (!names.isEmpty()) paragraphs << FileInUseText(use, names.join(QLatin1Char('\n')));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString FileInUseText(FileUse use, const QString& names) {
    return GetSkinString(QString::fromLatin1(KeyOf(use))).replace(QLatin1String("%s"), names);
}
