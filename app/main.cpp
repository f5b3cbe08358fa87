// KorvanMorla: records and edits short video lessons.
#include <QApplication>
#include <QIcon>
#include <QThread>

#include <csignal>
#include <future>
#include <thread>

#include "AdvanceEditWnd.h"
#include "AllocatorSettings.h"
#include "BottomWnd.h"
#include "DeskTopDlg.h"
#include "KorvanMorlaApp.h"
#include "RecordingControl.h"
#include "ZBSkinLoader.h"
#include "skinres/SkinFontAliases.h"

namespace {

// The arguments after the program path as one command line, as a second start forwards it.
QString CommandLineText(int argc, char** argv) {
    QStringList parts;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        parts << (arg.contains(QLatin1Char(' ')) ? QLatin1Char('"') + arg + QLatin1Char('"') : arg);
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: memory freed after a preview goes back to the system.
    FixAllocatorThresholds();
    // A file over the process's size limit fails its write (and the recording says so)
    // instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);
    // Qt takes the first thread that uses it for its main thread. The threads below use it
    // (files, strings) while the application object is made: taken by one of them, the window
    // got no input. This thread comes first.
    QThread::currentThread();
    // The font configuration loads while the application object connects to the display; the
    // object's start-up routine waits for it before any font is resolved.
    std::thread fonts([] { InstallSkinFontAliases(); });
    // So is the skin document: reading it makes no font or picture.
    auto skin = std::async(std::launch::async, [] {
        return ZBSkinLoader::ReadDocument(ZBSkinLoader::BuiltInResources(), CKorvanMorlaApp::SkinResourceId());
    });
    QApplication::setApplicationName(QStringLiteral("KorvanMorla"));
    QApplication qapp(argc, argv);
    fonts.join();
    // File-type icons come from the desktop's icon theme, and from this one where it has none.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    CKorvanMorlaApp app(CommandLineText(argc, argv));
    app.SetSkinDocument(std::move(skin));
    InstallRecordingRecovery(app);
    if (!app.InitInstance()) {
        if (app.EndsAtOnce()) return app.ExitCode();
        return app.ExitInstance(app.ExitCode());
    }
    // The recording commands first: the bottom bar follows their state.
    InstallRecording(app);
    InstallAdvancedEditor();
    InstallWorkspace(app);
    InstallDesktopMode(app);
    return app.ExitInstance(qapp.exec());
}
