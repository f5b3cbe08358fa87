#include "HapselApp.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "platform/Paths.h"

QString HelpFilePath() { return QString::fromStdString(platform::ProgramDir()) + QStringLiteral("/korvanmorla.chm"); }

void OpenWithShell(const QString& path) {
    // An argument list: blanks in the path need no quotes and nothing goes through a shell.
    QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{path}, QString());
}

bool CHapselApp::InitInstance() {
    const QString path = HelpFilePath();
    if (QFileInfo(path).isFile()) OpenWithShell(path);
    return false;
}
