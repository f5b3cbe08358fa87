#pragma once
// A temporary folder of media files made by the ffmpeg CLI, a shown local file list over it, and
// a shell whose boxes answer from a script instead of waiting for a user.
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>

#include "FileListShell.h"
#include "ListCtrlLocalFile.h"
#include "SkinMessageBox.h"
#include "ZBSkinLoader.h"

namespace lists_test {

class FakeShell : public CFileListShell {
public:
    std::function<int()> answer = [] { return IDYES; };
    QStringList opened, located, messages;
    bool OpenFile(const QString& path) override
    {
        opened << path;
        return true;
    }
    bool ShowInFolder(const QString& path) override
    {
        located << path;
        return true;
    }
    int ShowMessage(QWidget*, const QString& text, unsigned) override
    {
        messages << text;
        return answer();
    }
    // The picture editor: what it was given, and whether it saved (what `edit` says).
    QStringList edited;
    std::function<bool(const QString&)> edit = [](const QString&) { return false; };
    bool EditPicture(QWidget*, const QString& path) override
    {
        edited << path;
        return edit(path);
    }
};

// The program's skinned box, shown for real over the owner given, and taken away with `key` once
// it is up; where each box stood is noted.
class BoxShell : public FakeShell {
public:
    explicit BoxShell(ZBSkinLoader* loader, int key = Qt::Key_Return) : m_loader(loader), m_key(key) {}
    int ShowMessage(QWidget* owner, const QString& text, unsigned type) override
    {
        messages << text;
        QTimer::singleShot(50, [this] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                boxes << box->frameGeometry();
                QKeyEvent press(QEvent::KeyPress, m_key, Qt::NoModifier);
                QApplication::sendEvent(box, &press);
            }
        });
        return SkinMessageBox(owner, text, QStringLiteral("Title"), type, m_loader);
    }

    QList<QRect> boxes;  // where each box stood

private:
    ZBSkinLoader* m_loader;
    int m_key;
};

// A short video made by ffmpeg; large enough (a noisy picture) to count as a video.
inline bool MakeVideo(const QString& path, double seconds = 1, const QString& size = QStringLiteral("320x240"))
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral("testsrc2=size=%1:rate=25:duration=%2,noise=alls=60:allf=t").arg(size).arg(seconds),
             "-c:v", "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p", path});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

inline void WriteBytes(const QString& path, int n, char fill = 'x')
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(n, fill));
}

class FileListFixture {
public:
    FileListFixture()
    {
        skin.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin);
        SetFileListShell(&shell);
        parent.resize(320, 600);
    }
    ~FileListFixture() { SetFileListShell(nullptr); }

    // A list of type `filter` over dir, shown, switched to the icon view.
    std::unique_ptr<CListCtrlLocalFile> MakeList(int filter = LOCAL_FILE_VIDEO, bool show = true)
    {
        auto list = std::make_unique<CListCtrlLocalFile>();
        list->Create(&parent, 10002, &skin);
        list->setGeometry(0, 0, 300, 560);
        list->SetViewMode(PJLISTCTRL_VIEW_ICON);
        LOCAL_FILE_QUERY q;
        q.typeFilter = filter;
        q.AddSortKey(QStringLiteral("CREATETIME"), 0);
        list->SetQuery(q);
        if (show) parent.show();
        return list;
    }
    // Waits for the end of the current scan (the wait cursor goes with it).
    static bool WaitScan(CListCtrlLocalFile* list)
    {
        const bool ok = QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; }, 20000);
        QCoreApplication::processEvents();
        list->viewport()->grab();
        return ok;
    }
    static QStringList Names(const CListCtrlLocalFile& list)
    {
        QStringList out;
        for (int i = 0; i < list.GetItemCount(); ++i) out << list.GetRecord(i)->name;
        return out;
    }
    QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // Files get creation times apart by more than the time text's millisecond.
    static void Tick() { QThread::msleep(15); }

    QTemporaryDir dir;
    ZBSkinLoader skin;
    FakeShell shell;
    QWidget parent;
};

}  // namespace lists_test
