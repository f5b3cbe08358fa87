// One application object, a private home and the built-in skin for the whole suite.
#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "EditorTestEnv.h"
#include "Settings.h"
#include "SkinString.h"
#include "Tarquo.h"
#include "ThumbNailCache.h"
#include "ZBSkinLoader.h"

namespace editortest {

namespace {
// Set once at the start of main, before any test runs; Home(), TestDir() and RunCli() all build
// their paths from it.
std::filesystem::path g_home;
// Points at the loader that lives on main's stack. It stays null until the skin has loaded, so
// nothing that runs before main may rely on it.
ZBSkinLoader* g_skin = nullptr;
}  // namespace

std::filesystem::path Home() { return g_home; }
ZBSkinLoader* Skin() { return g_skin; }

// Empties and recreates the folder on each call, so a second call within one test deletes what
// that test wrote there. It needs a running test, because the folder is named after the suite and
// test.
std::filesystem::path TestDir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto dir = g_home / "tests" / (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string RunCli(const std::string& sql)
{
    const auto script = g_home / "cli.sql";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the shell reads it.
    std::ofstream(script) << sql << "\n";
    // The SQL arrives through a redirected file and needs no shell quoting; only the two paths
    // stand in single quotes.
    const std::string cmd = "sqlite3 -batch '" + (g_home / "Documents" / "KorvanMorla" / "config.db").string() +
                            "' < '" + script.string() + "'";
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

}  // namespace editortest

int main(int argc, char** argv)
{
    using namespace editortest;
    // The process id keeps test processes running side by side out of each other's home.
    g_home = std::filesystem::temp_directory_path() / ("km_editor_" + std::to_string(getpid()));
    std::filesystem::remove_all(g_home);
    std::filesystem::create_directories(g_home / "Documents");
    std::filesystem::create_directories(g_home / "state" / "Log");
    std::filesystem::create_directories(g_home / "run");
    std::filesystem::permissions(g_home / "run", std::filesystem::perms::owner_all);
    // The environment has to be in place before the application object, the settings and the
    // engine start, since they may look up their folders from it.
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
    setenv("XDG_STATE_HOME", (g_home / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_home / "run").c_str(), 1);
    // Windows are checked by their pixels and state, never on a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ZBSkinLoader skin;
    // The codes 2 and 3 tell a failed start from failed tests, for which RUN_ALL_TESTS returns 1.
    if (!skin.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin))
        return 2;
    g_skin = &skin;
    SetSkinStringLoader(&skin);
    if (GetSettings().Open().Failed() || Tarquo_InitLib() != 0)
        return 3;
    // The save folder the program stores at its first start: an export dialog that names its
    // default folder never reaches "/Output".
    GetSettings().Write(setting::SavePath, QString::fromStdString((g_home / "Documents" / "KorvanMorla").string()));
    const int rc = RUN_ALL_TESTS();
    FreeThumbNailCache();
    Tarquo_FiniLib();
    // The loader is local to main, so the global pointer to it is dropped before it goes out of
    // scope.
    SetSkinStringLoader(nullptr);
    std::filesystem::remove_all(g_home);
    return rc;
}
