#pragma once
// The files the program is writing: the recording under way (until its file is finished), the
// recording a start-up repair rewrites, an export's output. None of them is deleted, renamed or
// moved from a list: the open file would go with every minute written into it. Marks come and
// go on the UI thread, the recorder's finishing thread and the repair's thread.
#include <QString>

#include <optional>
#include <utility>
#include <vector>

enum class FileUse { Recording, Repair, Export };

// Marks one file in use for its lifetime; an empty path marks nothing.
class FileInUse {
public:
    FileInUse() = default;
    FileInUse(const QString& path, FileUse use);
    ~FileInUse();
    FileInUse(FileInUse&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
    FileInUse& operator=(FileInUse&& other) noexcept;
    FileInUse(const FileInUse&) = delete;
    FileInUse& operator=(const FileInUse&) = delete;

private:
    int m_id = 0;
};

// What holds the file; nullopt when nothing does. Two names of one file (another spelling of
// its path, a linked folder on the way) are one file.
std::optional<FileUse> FileUseOf(const QString& path);

// The files a command left alone because they are in use, to tell the teacher why.
class CKeptInUse {
public:
    // True when the file is in use: it is noted, and the caller leaves it alone.
    bool Keep(const QString& path);
    bool Empty() const { return m_kept.empty(); }
    // The skin's text of each use with the names of its files, one paragraph per use.
    QString Text() const;

private:
    std::vector<std::pair<FileUse, QString>> m_kept;
};

// The skin's text telling that `names` (file names, one per line) are kept because of `use`.
QString FileInUseText(FileUse use, const QString& names);
