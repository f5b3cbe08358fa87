/*
 * Shared helpers for text conversion, paths, files, sound volume, windows and drawing. Failures
 * come back as return values: an empty string, false, 0 or -1. PrefaultBackingStore and
 * AfterFirstPaint outlast their call: each leaves a child object on the window that watches events
 * and finishes the work later, so both depend on a running event loop and end with the window.
 */
#include "Helpers.h"

#include <QBackingStore>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTimer>
#include <QWidget>
#include <QtDebug>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <system_error>
#include <thread>

#include "platform/Pages.h"
#include "platform/Paths.h"
#include "platform/SystemVolume.h"

QString IntToString(int n) { return QString::number(n); }

std::string WideToAnsi(const QString& text) { return text.toStdString(); }

std::string WideToUtf8(const QString& text) { return text.toStdString(); }

QString Utf8ToWide(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Empty when there is no documents folder or the path exceeds 1023 characters. An empty name
// stands for the documents folder itself.
QString GetDocumentsPath(const QString& name, bool create) {
    const QString docs = QString::fromStdString(platform::DocumentsDir());
    if (docs.isEmpty()) return {};
    const QString path = name.isEmpty() ? docs : docs + QLatin1Char('/') + name;
    if (path.size() > 1023) return {};
    if (create && !QFileInfo::exists(path)) QDir().mkpath(path);
    return path;
}

// What counts is that nothing is left at the path, so a missing file is a success. lstat looks at
// a symbolic link itself, and unlink removes the link, not its target. Directories are refused.
bool ForceDeleteFile(const QString& path) {
    if (path.isEmpty()) return false;
    const std::string p = path.toStdString();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return true;
    if (S_ISDIR(st.st_mode)) return false;
    return ::unlink(p.c_str()) == 0;
}

std::int64_t GetFileSize64(const QString& path) {
    if (path.isEmpty()) return 0;
    struct stat st {};
    if (::stat(path.toStdString().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

// Keeps the low 32 bits: a size of 0x100000001 gives 1.
std::uint32_t GetFileSizeLow(const QString& path) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(GetFileSize64(path)) & 0xFFFFFFFFu);
}

// The file is truncated on opening, so a failure midway leaves a partial file in place of the old
// content.
bool WriteBufferToFile(const QString& path, const void* data, std::uint32_t size) {
    if (path.isEmpty() || !data || size == 0) return false;
    CAutoHandle fd(::open(path.toStdString().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return false;
    const auto* p = static_cast<const char*>(data);
    std::uint32_t left = size;
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop advances by what was taken and
        // repeats a call that a signal interrupted.
        const ssize_t n = ::write(fd.get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::uint32_t>(n);
    }
    // Closed explicitly so that the result of closing reaches the caller.
    return fd.Close();
}

// The result includes the dot. A dot in a folder name does not count: "/a.b/c" gives an empty
// string, "/a/c.tar.gz" gives ".gz".
QString PathFindExtension(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return {};
    return path.mid(dot);
}

namespace {

template <std::size_t N>
bool HasExtension(const QString& path, const std::array<const char*, N>& list) {
    const QString ext = PathFindExtension(path);
    if (ext.isEmpty()) return false;
    for (const char* e : list)
        if (ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0) return true;
    return false;
}

constexpr std::array<const char*, 19> kVideoExtensions = {
    ".av", ".avi", ".dav", ".h264", ".mkv", ".mov", ".mp4", ".mpg", ".mpk", ".mts",
    ".rec", ".rmvb", ".rm", ".flv", ".wmv", ".asf", ".m4v", ".mpeg", ".dat"};
constexpr std::array<const char*, 5> kPictureExtensions = {".bmp", ".jpg", ".jpeg", ".jpe", ".png"};
constexpr std::array<const char*, 6> kAudioExtensions = {".mp3", ".wav", ".aac", ".wma", ".ac3", ".m4a"};

// Smaller files cannot hold a playable video; recordings that short are discarded too.
constexpr std::int64_t kMinVideoBytes = 65536;

}  // namespace

// The name is checked first, so the file system is asked only about files with a matching
// extension. A file of exactly 65536 bytes does not pass.
bool IsVideoFile(const QString& path) {
    return HasExtension(path, kVideoExtensions) && GetFileSize64(path) > kMinVideoBytes;
}

bool IsPictureFile(const QString& path) { return HasExtension(path, kPictureExtensions); }

bool IsAudioFile(const QString& path) { return HasExtension(path, kAudioExtensions); }

bool SetSystemVolume(int percent) {
    std::string step;
    if (platform::SetDefaultSinkVolume(percent, &step)) return true;
    qWarning("SetSystemVolume: %s failed", step.c_str());
    return false;
}

// Returns -1 on failure, which keeps it apart from a volume of 0.
int GetSystemVolume() {
    std::string step;
    int percent = 0;
    if (platform::GetDefaultSinkVolume(&percent, &step)) return percent;
    qWarning("GetSystemVolume: %s failed", step.c_str());
    return -1;
}

void ForceForegroundWindow(QWidget* wnd) {
    if (!wnd) return;
    QWidget* top = wnd->window();
    top->show();
    top->raise();
    top->activateWindow();
}

bool IsCursorInWindow(QWidget* wnd) {
    if (!wnd || !wnd->isVisible()) return false;
    // For a top-level window the frame with its title bar counts as inside; a child has no frame
    // and is mapped to screen coordinates, in which the cursor position is given.
    const QRect r = wnd->isWindow() ? wnd->frameGeometry() : QRect(wnd->mapToGlobal(QPoint(0, 0)), wnd->size());
    return r.contains(QCursor::pos());
}

namespace {

// Holds the helper thread that touches a window's backing store. The store changes or goes only in
// a repaint or with the window, so the helper is waited for at the first event that starts a
// repaint and when the window goes.
class BackingStoreToucher final : public QObject {
public:
    // The filter sits on the application, so it sees these events before their receivers do, and a
    // repaint of another window ends the wait too. The window as parent destroys this object along
    // with itself.
    BackingStoreToucher(QWidget* window, std::thread helper) : QObject(window), m_helper(std::move(helper)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Destroying a std::thread that is still joinable would terminate the program.
    ~BackingStoreToucher() override { Join(); }

    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Expose:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::Paint:
        case QEvent::PlatformSurface:
            Join();
            break;
        default:
            break;
        }
        // Events are only watched; false lets each one go on to its receiver.
        return false;
    }

private:
    // Blocks the UI thread until the helper is done, so that a repaint cannot replace the memory
    // while it is being read. Later calls return at once, and the filter is dropped after the
    // first join.
    void Join() {
        if (!m_helper.joinable()) return;
        m_helper.join();
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

    std::thread m_helper;
};

}  // namespace

void PrefaultBackingStore(QWidget* window) {
    QBackingStore* store = window ? window->backingStore() : nullptr;
    if (!store) return;
    // The paint keeps a buffer of its own size; any other it would make anew.
    store->resize(window->size());
    // Only a store that paints into a QImage has memory to prepare here; for other stores the
    // function does nothing more.
    auto* image = dynamic_cast<QImage*>(store->paintDevice());
    if (!image || image->isNull()) return;
    const std::size_t bytes = std::size_t(image->sizeInBytes());
    // bits() comes before constBits() because it may detach a shared image and so move the pixels;
    // the helper needs the final address.
    platform::PrefaultPages(image->bits(), bytes);
    const uchar* bits = image->constBits();
    std::thread helper;
    try {
        helper = std::thread([bits, bytes] { platform::TouchPages(bits, bytes); });
    } catch (const std::system_error&) {
        return;  // the paint touches them itself
    }
    // From here the object owns the thread and keeps the raw pointer valid by joining in time.
    new BackingStoreToucher(window, std::move(helper));
}

// Runs the task once, after the first paint or after one second if no paint comes sooner. If the
// window is destroyed first, the task is dropped. The window must not be null.
void AfterFirstPaint(QWidget* window, std::function<void()> task) {
    class Waiter : public QObject {
    public:
        Waiter(QWidget* w, std::function<void()> t) : QObject(w), m_task(std::move(t)) {
            w->installEventFilter(this);
            QTimer::singleShot(1000, this, [this] { Run(); });
        }
        bool eventFilter(QObject*, QEvent* e) override {
            // The filter runs before the window handles the paint, so a zero timer puts the task
            // off until control is back in the event loop.
            if (e->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { Run(); });
            return false;
        }

    private:
        void Run() {
            if (!m_task) return;
            // The task is moved out and m_task cleared before the call, because several paints and
            // the one-second timer can each queue a Run; the later ones find it empty. The local
            // copy also stays valid if the task destroys the window and this object with it.
            std::function<void()> task = std::move(m_task);
            m_task = nullptr;
            deleteLater();
            task();
        }
        std::function<void()> m_task;
    };
    new Waiter(window, std::move(task));
}

void DrawSolidLine(QPainter* dc, COLORREF color, int x1, int y1, int x2, int y2) {
    if (!dc) return;
    // Red is in the lowest byte: 0xFF8000 gives red 0, green 128 and blue 255.
    const QColor c(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF));
    // Pen and render hint are restored afterwards, so the caller's painter state is unchanged.
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing, false);
    dc->setPen(QPen(c, 1, Qt::SolidLine));
    dc->drawLine(x1, y1, x2, y2);
    dc->restore();
}
