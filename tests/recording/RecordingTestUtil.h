#pragma once
// Fixtures of the recording views' tests: media files made by the ffmpeg command line.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CameraPicture.h"
#include "CenterWnd.h"

extern char** environ;

// Runs a command-line tool and returns its exit code (-1 when it could not run), with its
// standard output in `out`. posix_spawn rather than QProcess: QProcess starts its child with a
// clone that shares the parent's memory, and the thread checker's bookkeeping for that clone
// corrupts its view of the test's own threads.
inline int RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    std::vector<std::string> texts{program.toStdString()};
    for (const QString& a : args) texts.push_back(a.toStdString());
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    QByteArray text;
    char buf[4096];
    for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof buf)) != 0;)
        if (n > 0) text.append(buf, n);
    close(fds[0]);
    if (out) *out = text;
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Writes `name` in `dir` with ffmpeg from `input` arguments; empty when ffmpeg failed.
inline QString Ffmpeg(const QString& dir, const QString& name, const QStringList& input)
{
    const QString path = dir + QLatin1Char('/') + name;
    const int rc = RunTool(QStringLiteral("ffmpeg"),
                           QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + input +
                               QStringList{path});
    return rc == 0 ? path : QString();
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
