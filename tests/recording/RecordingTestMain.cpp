// The recording views' tests paint offscreen and play through the engine; no X server.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "PrivateRuntimeDir.h"
#include "Settings.h"
#include "Tarquo.h"
#include "ThumbNailCache.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A recording starts the watcher: it lives and ends in this process's runtime folder.
    testsupport::PrivateRuntimeDir runtime("recording", QStringLiteral(KM_BINARY_DIR "/bin/Sentrel"));
    // The program's settings in a home of the tests' own.
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (Tarquo_InitLib() != 0) return 1;
    if (GetSettings().Open().Failed()) return 3;
    GetSettings().StoreStartDefaults();
    const int result = RUN_ALL_TESTS();
    GetSettings().Close();
    // The cache frees its engine instance while the engine still stands.
    FreeThumbNailCache();
    Tarquo_FiniLib();
    return result;
}
