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
    for (int i = 1; i < argc; ++i) listing |= std::string(argv[i]) == "--gtest_list_tests";
    testsupport::PrivateRuntimeDir runtime("screen");
    std::unique_ptr<testsupport::PrivateXvfb> server;
    if (!listing) {
        server = std::make_unique<testsupport::PrivateXvfb>(1024, 768, 24);
        // Without its server a test proves nothing: it fails rather than passes as skipped.
        if (!server->ok()) {
            std::fprintf(stderr, "cannot start a private X server (Xvfb)\n");
            return 1;
        }
    }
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
