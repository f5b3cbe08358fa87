/*
 * Passes what the file lists ask of the desktop to one shared object. FileListShell() returns the
 * installed pointer or else the static default, so LocateInExplorer and other callers reach an
 * override through the virtual methods. Neither the pointer nor its setter takes a lock.
 */
#include "FileListShell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "SkinMessageBox.h"

namespace {
CFileListShell g_defaultShell;
CFileListShell* g_shell = nullptr;
}  // namespace

bool CFileListShell::OpenFile(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

bool CFileListShell::ShowInFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    // The file manager's own interface takes the file as a URI: no command line is built.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
        // An error reply or no answer within 3000 ms falls through to opening the parent folder,
        // so the caller can be held up that long.
        if (bus.call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage) return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

bool CFileListShell::EditPicture(QWidget*, const QString& path)
{
    OpenFile(path);
    return false;
}

int CFileListShell::ShowMessage(QWidget* owner, const QString& text, unsigned type)
{
    return SkinMessageBox(owner, text, QString(), type, nullptr);
}

CFileListShell& FileListShell() { return g_shell ? *g_shell : g_defaultShell; }
// Only the address is kept: the caller must pass null before its shell is destroyed.
void SetFileListShell(CFileListShell* shell) { g_shell = shell; }

bool LocateInExplorer(const QString& path) { return FileListShell().ShowInFolder(path); }
