#pragma once
// The watcher program: single instance, command channel, crash handler, and the hidden frame
// that polls the recording device.
#include <QObject>
#include <QStringList>

#include <memory>

#include "CmdBase.h"
#include "MainFrame.h"
#include "SingleInstance.h"
#include "platform/qt/WindowMessage.h"

class CSentrelApp : public platform::WindowMessageTarget<QObject>, public CCmdAAAA {
public:
    // The channel and instance names follow the image name, "SENTREL".
    CSentrelApp();
    ~CSentrelApp() override;

    // Start-up; false when the process is to end at once (second instance, "-x", no frame).
    // args: the command line without the program path.
    bool InitInstance(const QStringList& args);
    // How the process ends after InitInstance returned false: 1 when a hand-over failed or the
    // instance lock could not be taken (both said on standard error), else 0.
    int ExitCode() const { return exitCode_; }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;
    // Ends the process and starts a fresh watcher that sends the last state to the device again.
    [[noreturn]] void RestartSelf(int lastState);

    CMainFrame* frame() { return frame_.get(); }

private:
    void OnCmdQueued();

    std::unique_ptr<CSingleInstance> instance_;
    std::unique_ptr<CMainFrame> frame_;
    int exitCode_ = 0;
};

// The command line as one line: words with blanks are quoted.
QString JoinCommandLine(const QStringList& args);

// The file that hands the last recording state from a watcher to the copy that replaces it.
QString RestartStatePath();
