#pragma once
// Small helpers that every part of the programs uses: texts, the documents folder, files,
// media types by extension, the system volume, windows and lines.
#include <QString>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

class QPainter;
class QWidget;

using COLORREF = std::uint32_t;  // 0x00BBGGRR

// Texts. "ANSI" texts of the programs are UTF-8 bytes.
QString IntToString(int n);
std::string WideToAnsi(const QString& text);
std::string WideToUtf8(const QString& text);
QString Utf8ToWide(const char* text);

// The user's documents folder, a separator and the name (the folder alone for an empty name),
// at most 1023 characters; with create the folder is made when it does not exist. Empty when
// the documents folder cannot be found or the result would be longer.
QString GetDocumentsPath(const QString& name, bool create);

// Files.
bool ForceDeleteFile(const QString& path);
std::uint32_t GetFileSizeLow(const QString& path);
std::int64_t GetFileSize64(const QString& path);
bool WriteBufferToFile(const QString& path, const void* data, std::uint32_t size);

// The text from the last dot of the file name, dot included; empty without one.
QString PathFindExtension(const QString& path);
bool IsVideoFile(const QString& path);  // also needs more than 65,536 bytes
bool IsPictureFile(const QString& path);
bool IsAudioFile(const QString& path);

// Master volume of the default sound output in percent. A failure is logged with the failing
// step: SetSystemVolume returns false, GetSystemVolume returns -1.
bool SetSystemVolume(int percent);
int GetSystemVolume();

// Windows and drawing.
void ForceForegroundWindow(QWidget* wnd);
bool IsCursorInWindow(QWidget* wnd);
// Gives a shown top-level window's backing store its memory now, at the size its first paint
// asks for: that paint would otherwise fault in the whole window (8 MB at 1920x1080) page by
// page, the costliest part of it. A helper thread then touches the pages while the UI thread goes
// on; the first event that starts a repaint, or the window's end, waits for it.
void PrefaultBackingStore(QWidget* window);
// Runs `task` once, in the turn of the event loop after `window`'s first paint, or after a second
// when no paint comes; never once `window` is gone.
void AfterFirstPaint(QWidget* window, std::function<void()> task);
void DrawSolidLine(QPainter* dc, COLORREF color, int x1, int y1, int x2, int y2);

// Holds a lockable (anything with lock()/unlock()) for a scope; nothing for null.
template <class Mutex>
class CMutexGuard {
public:
    explicit CMutexGuard(Mutex* m) : m_(m) {
        if (m_) m_->lock();
    }
    ~CMutexGuard() {
        if (m_) m_->unlock();
    }
    CMutexGuard(const CMutexGuard&) = delete;
    CMutexGuard& operator=(const CMutexGuard&) = delete;

private:
    Mutex* m_;
};

// Owns one file descriptor (-1 for none).
class CAutoHandle {
public:
    explicit CAutoHandle(int fd = -1) : fd_(fd) {}
    ~CAutoHandle() { Close(); }
    CAutoHandle(const CAutoHandle&) = delete;
    CAutoHandle& operator=(const CAutoHandle&) = delete;

    int get() const { return fd_; }
    // True when a descriptor was closed without error; false when there was none.
    bool Close() {
        if (fd_ < 0) return false;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};
