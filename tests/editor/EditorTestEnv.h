#pragma once
// The editor suite's process: a private home (settings database, documents), the engine
// initialised, one application object and the English built-in skin.
#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <string>

class ZBSkinLoader;

namespace editortest {

// The home folder of the test process.
std::filesystem::path Home();
// The built-in skin every window of the suite takes its look from.
ZBSkinLoader* Skin();
// A fresh folder below the home for one test.
std::filesystem::path TestDir();

inline QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace editortest

#include "SkinString.h"

namespace editortest {
// Runs SQL on the settings database through the sqlite3 program; its standard output.
std::string RunCli(const std::string& sql);
}  // namespace editortest

inline QString GetSkinStringForTest(const char* key) { return GetSkinString(QString::fromLatin1(key)); }
