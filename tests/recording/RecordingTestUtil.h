#pragma once
// Fixtures of the recording views' tests: media files made by the ffmpeg command line.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdlib>

#include "CameraPicture.h"
#include "CenterWnd.h"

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

// A shown centre window whose device view plays a simulated green camera.
struct CentreWithCamera {
    CentreWithCamera() {
        setenv("TARQUO_SIMULATED_CAMERAS", "Cam=color=c=green:size=160x120:rate=25", 1);
        top.resize(640, 480);
        created = centre.Create(QRect(0, 0, 640, 400), &top, 11002);
        top.show();
        if (created) centre.FillCameraLists();
    }
    ~CentreWithCamera() { unsetenv("TARQUO_SIMULATED_CAMERAS"); }
    bool Playing() { return created && centre.MainPicture()->IsPlayingIn(centre.DeviceView()); }

    QWidget top;
    CCenterWnd centre;
    bool created = false;
};
