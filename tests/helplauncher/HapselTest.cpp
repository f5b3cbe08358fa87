// The launcher hands its help file to the desktop's handler: a stand-in xdg-open earlier on
// PATH writes down what it was given.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Runs the launcher at `program` with the stand-in opener; what the opener was given.
std::string RunWithOpener(const fs::path& root, const fs::path& program) {
    const fs::path fakeBin = root / "fakebin";
    const fs::path record = root / "opened";
    // Callers may reuse one root, and a record left by an earlier run would end the wait below at
    // once and be read as this run's result.
    fs::remove(record);
    fs::create_directories(fakeBin);
    {
        std::ofstream script(fakeBin / "xdg-open");
        // One bracketed line per argument shows where each begins and ends: a path split at its
        // blanks would give several lines. The text goes to a ".part" file and is then renamed, so
        // the polling below never finds a half-written record.
        script << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" << record.string() << ".part'\n"
               << "mv '" << record.string() << ".part' '" << record.string() << "'\n";
    }
    // The block above has closed the script by now; Linux refuses to execute a file that is still
    // open for writing.
    fs::permissions(fakeBin / "xdg-open", fs::perms::owner_all);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QString::fromStdString(fakeBin.string()) + QStringLiteral(":") + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(KM_BINARY_DIR "/bin"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QString::fromStdString(program.string()), {});
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // The handler runs detached; give it a moment to write.
    for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // If nothing was opened, the loop runs out after 100 x 20 ms, the stream fails to open and the
    // result is an empty string.
    std::ifstream in(record);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a copy of the launcher from `folder`, so that the test decides whether a help file lies
// beside it.
std::string RunHapsel(const fs::path& root, const fs::path& folder, bool withHelp) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(KM_BINARY_DIR) / "bin/Hapsel", folder / "Hapsel", fs::copy_options::overwrite_existing);
    if (withHelp) std::ofstream(folder / "korvanmorla.chm") << "help";
    return RunWithOpener(root, folder / "Hapsel");
}

TEST(Hapsel, TheBuiltHelpIsACompiledHelpFileBesideTheProgramsAndOpens) {
    const fs::path bin = fs::path(KM_BINARY_DIR) / "bin";
    const fs::path help = bin / "korvanmorla.chm";
    ASSERT_TRUE(fs::is_regular_file(help));
    ASSERT_TRUE(fs::is_regular_file(bin / "KorvanMorla"));
    std::ifstream in(help, std::ios::binary);
    char header[4] = {};
    in.read(header, 4);
    // "ITSF" is the signature that begins a compiled HTML help file.
    EXPECT_EQ(std::string(header, 4), "ITSF");
    EXPECT_GT(fs::file_size(help), 4096u);
    QTemporaryDir dir;
    EXPECT_EQ(RunWithOpener(dir.path().toStdString(), bin / "Hapsel"), "[" + help.string() + "]\n");
}

TEST(Hapsel, OpensTheHelpFileBesideItEvenInAFolderWithBlanks) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    for (const char* name : {"plain", "with blanks in it"}) {
        const fs::path folder = root / name;
        EXPECT_EQ(RunHapsel(root, folder, true), "[" + (folder / "korvanmorla.chm").string() + "]\n") << name;
    }
}

// Takes the full two-second wait, and the launcher must still exit with code 0.
TEST(Hapsel, WithoutTheHelpFileNothingIsOpened) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    EXPECT_EQ(RunHapsel(root, root / "empty", false), "");
}

}  // namespace
