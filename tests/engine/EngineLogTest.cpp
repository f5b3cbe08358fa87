/*
 * Checks the engine's log at both ends: what a write sends to standard error and what lands in
 * Tarquo.log under the state folder. The fixture points XDG_STATE_HOME at a private folder, so its
 * tests start without an old file and read the new one back through LogText. Lines reach the file
 * while the library is initialised; standard error gets them either way. Calls to Init are counted
 * so that TearDown can undo them.
 */
#include "EngineLog.h"

#include "EngineTestUtil.h"

using enginetest::EngineFixture;

class EngineLogTest : public EngineFixture {};

TEST_F(EngineLogTest, LevelWordsAndLineFormat) {
    Init();
    struct Case { int level; const char* word; };
    // Levels 1 to 4 have words of their own; 0 and 7 lie outside them and come out as Error. Words
    // are compared letter for letter, so a spelling changed in the engine must change here too.
    const Case cases[] = {{1, "Error"}, {2, "Warnning"}, {3, "Info"}, {4, "Debug"}, {7, "Error"}, {0, "Error"}};
    std::string expectedFile;
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        WriteEngineLog("Tarquo", "T::F", "file", 1, c.level, "value %d of %s", c.level, "x");
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string line = std::string("[Tarquo]:") + c.word + "-value " + std::to_string(c.level) + " of x";
        EXPECT_EQ(err, line + "\n") << c.level;
        expectedFile += line + "\r\n";
    }
    // Each line reaches the file at once (flushed), without waiting for the close.
    EXPECT_EQ(LogText(), expectedFile);
}

TEST_F(EngineLogTest, NullFormatWritesNothing) {
    Init();
    testing::internal::CaptureStderr();
    WriteEngineLog("Tarquo", "f", "file", 1, 1, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(LogText(), "");
}

TEST_F(EngineLogTest, LongMessageIsCutToTheLineBuffer) {
    Init();
    const std::string msg(3000, 'm');
    testing::internal::CaptureStderr();
    WriteEngineLog("Tarquo", "f", "file", 1, 3, "%s", msg.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string prefix = "[Tarquo]:Info-";
    // 2000-byte buffer: 1999 characters and the terminator.
    ASSERT_EQ(err.size(), 1999u + 1u);
    EXPECT_EQ(err.substr(0, prefix.size()), prefix);
    // The prefix takes 14 characters, so 1985 of the 3000 m's survive and index 1999 is the
    // newline.
    EXPECT_EQ(err.find_first_not_of('m', prefix.size()), 1999u);
    EXPECT_EQ(LogText().size(), 1999u + 2u);
}

TEST_F(EngineLogTest, EachFirstInitTruncatesTheFile) {
    Init();
    TQ_LOG(TARQUO_LOG_INFO, "first run");
    EXPECT_NE(LogText().find("first run"), std::string::npos);
    ASSERT_EQ(Tarquo_FiniLib(), 0);
    // The library was finished by a direct call, so the fixture's count is lowered by hand to
    // match.
    --initialised_;
    TQ_LOG(TARQUO_LOG_INFO, "between runs");  // closed: standard error only
    Init();
    TQ_LOG(TARQUO_LOG_INFO, "second run");
    const std::string text = LogText();
    EXPECT_EQ(text.find("first run"), std::string::npos);
    EXPECT_EQ(text.find("between runs"), std::string::npos);
    EXPECT_NE(text.find("second run"), std::string::npos);
}

TEST_F(EngineLogTest, NestedInitKeepsTheFileOpen) {
    Init();
    TQ_LOG(TARQUO_LOG_INFO, "one");
    Init();  // nested: no second truncation
    TQ_LOG(TARQUO_LOG_INFO, "two");
    EXPECT_EQ(LogText(), "[Tarquo]:Info-one\r\n[Tarquo]:Info-two\r\n");
}

TEST_F(EngineLogTest, MissingFolderIsNotCreatedAndTheEngineWorks) {
    // SetUp made this folder. Without it there is no log file, yet standard error and new
    // instances must keep working.
    std::filesystem::remove_all(stateDir_ / "Log");
    Init();
    testing::internal::CaptureStderr();
    TQ_LOG(TARQUO_LOG_ERROR, "avio_open(%s) error.", "/x.mp4");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Tarquo]:Error-avio_open(/x.mp4) error.\n");
    EXPECT_FALSE(std::filesystem::exists(stateDir_ / "Log"));
    TarquoInstance h = nullptr;
    EXPECT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &h), 0);
    EXPECT_EQ(Tarquo_FreeInstance(h), 0);
}

TEST(EngineLogPath, FollowsTheStateFolder) {
    setenv("XDG_STATE_HOME", "/var/tmp/st", 1);
    EXPECT_EQ(EngineLogPath(), "/var/tmp/st/Log/Tarquo.log");
    // HOME counts only once XDG_STATE_HOME is gone.
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", "/home/t", 1);
    EXPECT_EQ(EngineLogPath(), "/home/t/.local/state/Log/Tarquo.log");
}
