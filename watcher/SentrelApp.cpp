#include "SentrelApp.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "CmdInfo.h"
#include "CrashHandler.h"
#include "KillOtherInstances.h"
#include "LaunchProgram.h"
#include "RuntimeNames.h"
#include "platform/Paths.h"

namespace {

const QString kPrefix = QStringLiteral("SENTREL");

QString ProgramDir() { return QString::fromStdString(platform::ProgramDir()); }

}  // namespace

QString JoinCommandLine(const QStringList& args) {
    QStringList words;
    for (const QString& a : args) words << (a.contains(QLatin1Char(' ')) ? QLatin1Char('"') + a + QLatin1Char('"') : a);
    return words.join(QLatin1Char(' '));
}

QString RestartStatePath() { return QString::fromStdString(RuntimeFilePath("SENTREL_RESTART_STATE")); }

CSentrelApp::CSentrelApp() : CCmdAAAA(kPrefix) {}

CSentrelApp::~CSentrelApp() {
    Close();  // the receiver posts to this object: stop it first
    if (frame_) frame_->Close();
}

bool CSentrelApp::InitInstance(const QStringList& args) {
    InstallCrashHandler();
    LockExceptionFilter();

    instance_ = std::make_unique<CSingleInstance>(InstanceNameFor(kPrefix));
    exitCode_ = 0;
    if (instance_->IsAlreadyRunning()) {
        // A word the running watcher never gets (a recording state for the light) is said.
        const QString line = JoinCommandLine(args);
        if (!line.isEmpty()) {
            const int rc = CCmdSend(kPrefix).Send(line);
            if (rc != CMD_SEND_WRITTEN) {
                std::fprintf(stderr, "Sentrel: the running watcher did not get \"%s\": %s\n",
                             line.toLocal8Bit().constData(), CmdSendFailureText(rc).c_str());
                exitCode_ = 1;
            }
        }
        return false;
    }
    // Neither held by another watcher nor by this one (a link or someone else's file in its
    // place): a second watcher would end the first and take its place.
    if (!instance_->HoldsInstance()) {
        const std::string path = instance_->Path();
        std::fprintf(stderr, "Sentrel: cannot take the instance lock %s: %s\n",
                     path.empty() ? "(no private runtime folder)" : path.c_str(), std::strerror(instance_->Error()));
        exitCode_ = 1;
        return false;
    }

    CCmdInfo info;
    info.ParseCommandLine(JoinCommandLine(args));
    if (info.mode() == CCmdInfo::kExit) return false;

    KillOtherInstances(RuntimeFilePath("SENTREL_PID"), QCoreApplication::applicationFilePath().toStdString());

    SetNotifyTarget(this);
    StartListening();

    SentrelHooks hooks;
    hooks.programDir = ProgramDir();
    hooks.isMainRunning = [] { return CSingleInstance::IsInstanceRunning(MainInstanceName()); };
    hooks.launch = [](const QString& path, const QString& word) {
        qint64 pid = 0;
        LaunchProgram(path, word, &pid);
        return pid;
    };
    hooks.restart = [this](int lastState) { RestartSelf(lastState); };
    frame_ = std::make_unique<CMainFrame>(std::make_unique<CEvdevRecordDevice>(), std::move(hooks));

    // A watcher that replaced a hung one sends its last state to the device again.
    QFile handed(RestartStatePath());
    if (handed.open(QIODevice::ReadOnly)) {
        const QByteArray state = handed.readAll().trimmed();
        handed.remove();
        if (state == "0" || state == "1") frame_->SetPendingState(state.toInt());
    }
    frame_->Create();

    // Commands queued before the frame existed.
    platform::PostWindowMessage(this, WM_CMD_QUEUED);
    return true;
}

platform::LRESULT_T CSentrelApp::OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T) {
    if (message == WM_CMD_QUEUED) OnCmdQueued();
    return 0;
}

void CSentrelApp::OnCmdQueued() {
    if (!frame_) return;  // lines wait in the queue until the frame exists
    for (QString line = PopCommand(); !line.isEmpty(); line = PopCommand()) {
        line = line.trimmed();
        if (line == QLatin1String("on")) {
            platform::PostWindowMessage(frame_.get(), WM_RECORD_STATE, 1);
        } else if (line == QLatin1String("off")) {
            platform::PostWindowMessage(frame_.get(), WM_RECORD_STATE, 0);
        } else {
            CCmdInfo info;
            info.ParseCommandLine(line);
            if (info.mode() == CCmdInfo::kExit) {
                std::fflush(nullptr);
                ::_exit(0);
            }
        }
    }
}

void CSentrelApp::RestartSelf(int lastState) {
    instance_.reset();  // the new copy must start as the first instance
    if (lastState == 0 || lastState == 1) {
        QFile handed(RestartStatePath());
        if (handed.open(QIODevice::WriteOnly | QIODevice::Truncate)) handed.write(QByteArray::number(lastState));
    }
    const QString self = ProgramDir() + QStringLiteral("/Sentrel");
    if (QFileInfo(self).isFile()) LaunchProgram(self, QString());
    std::fflush(nullptr);
    ::_exit(0);
}
