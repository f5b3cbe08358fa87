// The list tests need a GUI application for fonts, painting and the clipboard, never a screen;
// the file lists also need the media engine for thumbnails and a home folder of their own for
// the media cache and the settings database.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Tarquo.h"
#include "ThumbNailCache.h"

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Tarquo_InitLib();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    FreeThumbNailCache();
    Tarquo_FiniLib();
    return rc;
}
