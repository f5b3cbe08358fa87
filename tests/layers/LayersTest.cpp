// The folders stand in one order, each using only those below it; the watcher and the help
// launcher stand beside the program, over core, and nothing includes them. Every quoted include
// of the sources is resolved as the compiler does (beside the file first, then by its path's
// ending among the headers of the tree) and checked against that order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kOrder = {"platform", "engine",    "skin",      "core",   "overlay",
                                         "lists",    "editor",    "recording", "panels", "app"};
// Folders beside the order: the layer they stand on.
const std::map<std::string, std::string> kBeside = {{"watcher", "core"}, {"helplauncher", "core"}};

bool IsSource(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h";
}

// The first folder of a path below root.
std::string TopFolder(const fs::path& root, const fs::path& p) {
    return fs::relative(p, root).begin()->string();
}

int Rank(const std::string& folder) {
    const auto beside = kBeside.find(folder);
    const std::string& layer = beside == kBeside.end() ? folder : beside->second;
    const auto it = std::find(kOrder.begin(), kOrder.end(), layer);
    return it == kOrder.end() ? -1 : int(it - kOrder.begin());
}

struct Report {
    std::vector<std::string> upward;  // "file: #include \"x\" -> header"
    std::map<std::string, int> filesPerFolder;
    int resolvedAcross = 0;  // includes resolved into another layer folder
};

// Walks every layer folder under root; build folders and hidden ones are not part of the tree.
Report CheckLayers(const fs::path& root) {
    std::map<std::string, std::vector<fs::path>> headers;  // by file name, each list sorted
    for (const auto& top : fs::directory_iterator(root)) {
        const std::string name = top.path().filename().string();
        if (!top.is_directory() || name.starts_with(".") || name.starts_with("build")) continue;
        for (const auto& e : fs::recursive_directory_iterator(top.path()))
            if (e.is_regular_file() && e.path().extension() == ".h")
                headers[e.path().filename().string()].push_back(e.path());
    }
    for (auto& [name, paths] : headers) std::sort(paths.begin(), paths.end());
    static const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    Report report;
    for (const auto& top : fs::directory_iterator(root)) {
        const std::string folder = top.path().filename().string();
        if (!top.is_directory() || Rank(folder) < 0) continue;
        for (const auto& e : fs::recursive_directory_iterator(top.path())) {
            if (!e.is_regular_file() || !IsSource(e.path())) continue;
            ++report.filesPerFolder[folder];
            std::ifstream in(e.path());
            std::string line;
            std::smatch m;
            while (std::getline(in, line)) {
                if (line.find("include") == std::string::npos || !std::regex_search(line, m, include)) continue;
                const std::string name = m[1];
                std::vector<fs::path> found;
                if (fs::exists(e.path().parent_path() / name)) {
                    found.push_back(e.path().parent_path() / name);
                } else {
                    const std::string tail = "/" + name;
                    const auto same = headers.find(fs::path(name).filename().string());
                    if (same != headers.end())
                        for (const fs::path& h : same->second)
                            if (h.generic_string().ends_with(tail)) found.push_back(h);
                }
                if (found.empty()) continue;  // a system or generated header
                // Where the name is ambiguous, one allowed header is enough: the compiler may take it.
                bool allowed = false;
                for (const fs::path& h : found) {
                    const std::string to = TopFolder(root, h);
                    if (to == folder) {
                        allowed = true;
                    } else if (!kBeside.count(to) && Rank(to) >= 0 && Rank(to) <= Rank(folder)) {
                        allowed = true;
                        ++report.resolvedAcross;
                    }
                    if (allowed) break;
                }
                if (!allowed)
                    report.upward.push_back(fs::relative(e.path(), root).generic_string() + ": #include \"" + name +
                                            "\" -> " + fs::relative(found.front(), root).generic_string());
            }
        }
    }
    return report;
}

void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

}  // namespace

TEST(Layers, NoIncludeReachesAHigherFolder) {
    const Report report = CheckLayers(KM_SOURCE_DIR);
    // The walk saw the tree: every layer has sources and includes cross into lower layers.
    for (const std::string& folder : kOrder) EXPECT_GT(report.filesPerFolder.count(folder), 0u) << folder;
    EXPECT_GT(report.resolvedAcross, 100);
    std::string all;
    for (const std::string& up : report.upward) all += up + "\n";
    EXPECT_TRUE(report.upward.empty()) << "includes that reach a higher folder:\n" << all;
}

// The checker on a small tree: what it must name and what it must let pass.
TEST(Layers, CheckerNamesTheFileAndTheInclude) {
    const fs::path root = fs::path(testing::TempDir()) / "layers_fixture";
    fs::remove_all(root);
    Write(root / "platform/include/platform/Base.h", "#pragma once\n");
    Write(root / "core/Service.h", "#pragma once\n#include \"platform/Base.h\"\n");
    Write(root / "recording/Recorder.h", "#pragma once\n#include \"Service.h\"\n#include <vector>\n");
    Write(root / "app/MainFrame.h", "#pragma once\n#include \"Recorder.h\"\n");
    Write(root / "watcher/MainFrame.h", "#pragma once\n");
    // Its own MainFrame.h lies beside it: no reach into app.
    Write(root / "watcher/MainFrame.cpp", "#include \"MainFrame.h\"\n#include \"Service.h\"\n");
    Write(root / "core/Bad.cpp", "#include \"Service.h\"\n  #  include \"Recorder.h\"\n#include \"Missing.h\"\n");
    Write(root / "recording/Sideways.cpp", "#include \"MainFrame.h\"\n");
    Write(root / "platform/Lower.cpp", "#include \"../watcher/MainFrame.h\"\n");
    Write(root / "build/app/Generated.h", "#include \"MainFrame.h\"\n");

    Report report = CheckLayers(root);
    std::sort(report.upward.begin(), report.upward.end());
    const std::vector<std::string> want = {
        "core/Bad.cpp: #include \"Recorder.h\" -> recording/Recorder.h",
        "platform/Lower.cpp: #include \"../watcher/MainFrame.h\" -> watcher/MainFrame.h",
        "recording/Sideways.cpp: #include \"MainFrame.h\" -> app/MainFrame.h",
    };
    // recording/Sideways.cpp's MainFrame.h is app's or the watcher's: both lie out of its reach.
    EXPECT_EQ(report.upward, want);
    EXPECT_EQ(report.filesPerFolder["core"], 2);
    fs::remove_all(root);
}
