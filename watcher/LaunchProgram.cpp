#include "LaunchProgram.h"

#include <QProcess>
#include <QStringList>

int LaunchProgram(const QString& path, const QString& word) {
    // An argument list, so blanks in the path or the word need no quoting.
    QProcess::startDetached(path, word.isEmpty() ? QStringList() : QStringList{word}, QString());
    return 0;
}
