// The panels' tests run offscreen with the built-in English skin and a private settings
// database under a private home. Built with KM_PANELS_OWN_X_SERVER, they run on an X server of
// their own instead, where real X input drives their windows.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PanelsTestUtil.h"
#ifdef KM_PANELS_OWN_X_SERVER
#include <memory>

#include "../support/XScreen.h"
#endif
#include "Settings.h"
#include "SkinString.h"
#include "skinres/SkinFontAliases.h"

ZBSkinLoader* g_panelsSkin = nullptr;

int main(int argc, char** argv) {
#ifdef KM_PANELS_OWN_X_SERVER
    bool listing = false;
    std::unique_ptr<testsupport::PrivateXvfb> server;
    if (!testsupport::StartRunServer(argc, argv, server, listing)) return 1;
    qputenv("QT_QPA_PLATFORM", listing ? "offscreen" : "xcb");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    const auto home = std::filesystem::temp_directory_path() / ("km_panels_" + std::to_string(::getpid()));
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
    if (GetSettings().Open().Failed()) return 4;
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    SetSkinStringLoader(nullptr);
    GetSettings().Close();
    std::filesystem::remove_all(home);
    return rc;
}
