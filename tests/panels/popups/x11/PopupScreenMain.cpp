// The parameter popups under real X input: on an X server of their own, with the built-in
// English skin and a private settings database under a private home.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../../PanelsTestUtil.h"
#include "../../../support/XScreen.h"
#include "SkinString.h"
#include "SqliteDb.h"
#include "skinres/SkinFontAliases.h"

// Runs the popup screen tests in a process of their own and holds the skin they share through this
// pointer. The X server and the private home directories are set up first, because QApplication
// and the settings database take their places from the environment. Skin and database follow, then
// the tests; a set-up failure returns 1, 3 or 4 before any test runs.
ZBSkinLoader* g_panelsSkin = nullptr;

int main(int argc, char** argv) {
    bool listing = false;
    std::unique_ptr<testsupport::PrivateXvfb> server;
    if (!testsupport::StartRunServer(argc, argv, server, listing)) return 1;
    qputenv("QT_QPA_PLATFORM", listing ? "offscreen" : "xcb");
    const auto home = std::filesystem::temp_directory_path() / ("km_popupsx_" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    QApplication app(argc, argv);
    InstallSkinFontAliases();
    ZBSkinLoader loader;
    if (!loader.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin)) return 3;
    g_panelsSkin = &loader;
    SetSkinStringLoader(&loader);
    if (!GetConfigDb().Open()) return 4;
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // The loader is a local of main, so the global reference to it is dropped before it is
    // destroyed.
    SetSkinStringLoader(nullptr);
    GetConfigDb().Close();
    std::filesystem::remove_all(home);
    return rc;
}
