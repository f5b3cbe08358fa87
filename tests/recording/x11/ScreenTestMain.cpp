// The screen tests move the pointer and press keys and buttons: on a server of their own, other
// tests' input cannot reach their windows, nor theirs other tests'. Listing the tests happens at
// build time, without any server.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

#include <memory>
#include <string>

#include "../../support/PrivateRuntimeDir.h"
#include "../../support/XScreen.h"
#include "Tarquo.h"
#include "ThumbNailCache.h"

int main(int argc, char** argv) {
    bool listing = false;
    testsupport::PrivateRuntimeDir runtime("screen");
    std::unique_ptr<testsupport::PrivateXvfb> server;
    if (!testsupport::StartRunServer(argc, argv, server, listing)) return 1;
    qputenv("QT_QPA_PLATFORM", listing ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (Tarquo_InitLib() != 0) return 1;
    const int result = RUN_ALL_TESTS();
    // The cache frees its engine instance while the engine still stands.
    FreeThumbNailCache();
    Tarquo_FiniLib();
    return result;
}
