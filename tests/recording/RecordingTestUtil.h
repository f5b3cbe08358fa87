#pragma once
// Fixtures of the recording views' tests: media files made by the ffmpeg command line.
#include <QProcess>
#include <QString>
#include <QStringList>

// Writes `name` in `dir` with ffmpeg from `input` arguments; empty when ffmpeg failed.
inline QString Ffmpeg(const QString& dir, const QString& name, const QStringList& input)
{
    const QString path = dir + QLatin1Char('/') + name;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")}
                                          + input + QStringList{path});
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? path : QString();
}
