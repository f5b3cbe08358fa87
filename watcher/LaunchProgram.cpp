#include "LaunchProgram.h"

#include <QProcess>
#include <QStringList>

int LaunchProgram(const QString& path, const QString& word, qint64* pid) {
    qint64 started = 0;
    // An argument list, so blanks in the path or the word need no quoting.
    if (!QProcess::startDetached(path, word.isEmpty() ? QStringList() : QStringList{word}, QString(), &started))
        started = 0;
    if (pid) *pid = started;
    return 0;
}
