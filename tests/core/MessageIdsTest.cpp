// Every window message of the program has an id of its own: a message posted to a window that
// takes another with the same id would run the wrong handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

TEST(MessageIdsTest, NoTwoMessagesOfTheProgramShareAnId) {
    // "WM_NAME = 0x81CB" in an enum or a constant, hexadecimal or decimal.
    const std::regex definition(R"(\b(WM_[A-Z0-9_]+)\s*=\s*(0[xX][0-9A-Fa-f]+|[0-9]+)\b)");
    std::map<unsigned long, std::set<std::string>> names;  // id -> names, with where they are
    int headers = 0;
    for (const char* folder : {"app", "core", "editor", "engine", "lists", "overlay", "panels", "platform", "recording",
                               "skin", "watcher", "helplauncher"}) {
        const fs::path dir = fs::path(KM_SOURCE_DIR) / folder;
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (entry.path().extension() != ".h") continue;
            ++headers;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string s = text.str();
            for (std::sregex_iterator it(s.begin(), s.end(), definition), end; it != end; ++it) {
                const unsigned long id = std::stoul((*it)[2].str(), nullptr, 0);
                names[id].insert((*it)[1].str());
            }
        }
    }
    EXPECT_GT(headers, 50);
    ASSERT_GT(names.size(), 20u) << "the definitions were not found";
    for (const auto& [id, those] : names) {
        if (those.size() < 2) continue;
        std::string list;
        for (const auto& n : those) list += " " + n;
        ADD_FAILURE() << "message id 0x" << std::hex << id << " is taken by" << list;
    }
}
