/*
 * Crashes a helper program in a child process, so that the test survives, and then inspects the
 * log and the memory dump left below the test's private home. The fixture starts the child and
 * turns its log into plain text for searching. The first test needs no child: it checks how
 * signals become exception codes and codes become names.
 */
#include "AppTestUtil.h"
#include "CrashHandler.h"

namespace fs = std::filesystem;

namespace {

class CrashHandlerTest : public apptest::TempHomeTest {
protected:
    fs::path ErrorDir() const { return Docs() / "app_test_helper" / "error"; }

    // Runs the helper's crash and returns its exit status; the sanitizers keep out of the way.
    int RunCrash(const std::string& kind) {
        // Set before the child starts, since it inherits the environment and a sanitizer reads its
        // options at start-up. Both guards restore the old values on return.
        apptest::ScopedEnv asan("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0:detect_leaks=0");
        apptest::ScopedEnv ubsan("UBSAN_OPTIONS", "halt_on_error=0");
        apptest::Child child({"crash", kind});
        return child.Wait(30000);
    }

    // The log as UTF-8, after checking its encoding: UTF-16LE, no byte-order mark, CR LF lines.
    std::string Log() {
        const std::string raw = apptest::ReadFile(ErrorDir() / "app_test_helper_crash.log");
        EXPECT_EQ(raw.size() % 2, 0u);
        EXPECT_FALSE(raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE);
        std::string text;
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
            // Low byte first: 0x41 0x00 gives 0x0041, 'A'. Without the casts a signed char of 0x80
            // or more would spill ones into the high bits.
            const unsigned u = static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8;
            // One character per 16-bit unit, with '?' for all beyond ASCII, so searches in the
            // result can only look for ASCII text.
            text += u < 0x80 ? static_cast<char>(u) : '?';
        }
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') {
                // The test of i comes first so that a leading LF is reported without reading
                // before the string.
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
            }
        return text;
    }
};

}  // namespace

TEST(CrashNames, ExceptionTable) {
    EXPECT_STREQ(GetExceptionName(0xC0000005), "ACCESS_VIOLATION");
    EXPECT_STREQ(GetExceptionName(0xC00000FD), "STACK_OVERFLOW");
    EXPECT_STREQ(GetExceptionName(0x80000001), "GUARD_PAGE");
    EXPECT_STREQ(GetExceptionName(0xC0000094), "INT_DIVIDE_BY_ZERO");
    // The code that the "throw" case below finds in its log has no name in the table.
    EXPECT_STREQ(GetExceptionName(0xE06D7363), "UNKNOWN");
    EXPECT_STREQ(GetExceptionName(0), "UNKNOWN");
    EXPECT_EQ(ExceptionCodeForSignal(SIGSEGV, SEGV_MAPERR, 0, 0x7ffd0000), 0xC0000005u);
    // The third argument lies 8 bytes below the fourth (0x7ffd0000 - 0x7ffcfff8), and the result
    // is a stack overflow. The case above, with address 0 and SEGV_MAPERR, stays an access
    // violation.
    EXPECT_EQ(ExceptionCodeForSignal(SIGSEGV, SEGV_ACCERR, 0x7ffcfff8, 0x7ffd0000), 0xC00000FDu);
    EXPECT_EQ(ExceptionCodeForSignal(SIGFPE, FPE_INTDIV, 0, 0), 0xC0000094u);
    EXPECT_EQ(ExceptionCodeForSignal(SIGFPE, FPE_FLTDIV, 0, 0), 0xC000008Eu);
    EXPECT_EQ(ExceptionCodeForSignal(SIGILL, ILL_ILLOPC, 0, 0), 0xC000001Du);
    EXPECT_EQ(ExceptionCodeForSignal(SIGILL, ILL_PRVOPC, 0, 0), 0xC0000096u);
    EXPECT_EQ(ExceptionCodeForSignal(SIGTRAP, TRAP_BRKPT, 0, 0), 0x80000003u);
    EXPECT_EQ(ExceptionCodeForSignal(SIGBUS, BUS_ADRALN, 0, 0), 0x80000002u);
    EXPECT_STREQ(GetExceptionName(ExceptionCodeForSignal(SIGABRT, 0, 0, 0)), "UNKNOWN");
}

TEST_F(CrashHandlerTest, NullDereferenceWritesLogAndDumpThatTheDebuggerReads) {
    EXPECT_EQ(RunCrash("null"), 255);
    const std::string log = Log();
    EXPECT_NE(log.find("\r\n******************************************************\r\n   Exception: ACCESS_VIOLATION       \r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Exception Type: 0xC0000005 ACCESS_VIOLATION\r\n"), std::string::npos);
    EXPECT_NE(log.find("Production ver: N/A\r\n"), std::string::npos);
    EXPECT_NE(log.find("Module:         " + apptest::HelperPath() + "\r\n"), std::string::npos) << log;
    for (const char* section : {"\r\nRegister Dump:\r\n", "\r\nBytes at CS:RIP:\r\n  ", "\r\nModule list:\r\n", "\r\nStack Dump:\r\n"})
        EXPECT_NE(log.find(section), std::string::npos) << section;
    // The crashing function heads the stack, its caller follows.
    const auto stack = log.find("Stack Dump:");
    // Both searches start at the stack section, so a mention earlier in the log does not count.
    const auto crashFn = log.find("KmCrashNullDeref+", stack);
    const auto caller = log.find("KmCrashCaller+", stack);
    EXPECT_NE(crashFn, std::string::npos) << log.substr(stack);
    // Needed beside the order check: a missing caller gives npos, the largest value, and would
    // pass the comparison below.
    EXPECT_NE(caller, std::string::npos);
    EXPECT_LT(crashFn, caller);
    EXPECT_NE(log.find(" app_test_helper\r\n"), std::string::npos);  // in the module list

    const fs::path dump = ErrorDir() / "app_test_helper_crash.dmp";
    ASSERT_TRUE(fs::exists(dump));
    EXPECT_EQ(apptest::ReadFile(dump).substr(0, 4), "MDMP");
    // The time limit ends a debugger that hangs, the empty input keeps it from waiting for
    // commands, and its error output is joined in so that the checks and failure messages see it.
    const std::string bt = apptest::RunCommand("timeout 120 lldb --batch -o 'thread backtrace' --core '" + dump.string() + "' </dev/null 2>&1");
    EXPECT_NE(bt.find("SIGSEGV"), std::string::npos) << bt;
    EXPECT_EQ(bt.find("Unable to retrieve process ID"), std::string::npos) << bt;
    const auto frame0 = bt.find("frame #0");
    // Stops the test here, because the searches below start from this position.
    ASSERT_NE(frame0, std::string::npos) << bt;
    EXPECT_NE(bt.find("KmCrashNullDeref", frame0), std::string::npos) << bt;
    // The name has to come before the next frame's line, which places it in frame 0 itself.
    EXPECT_LT(bt.find("KmCrashNullDeref", frame0), bt.find("frame #1")) << bt;
    EXPECT_NE(bt.find("KmCrashCaller"), std::string::npos) << bt;
}

TEST_F(CrashHandlerTest, OtherSignalsAndUnreadableCode) {
    struct Case {
        const char* kind;
        const char* typeLine;
    } cases[] = {
        {"divide", "Exception Type: 0xC0000094 INT_DIVIDE_BY_ZERO\r\n"},
        {"throw", "Exception Type: 0xE06D7363 UNKNOWN\r\n"},
        {"abort", "Exception Type: 0x40000015 UNKNOWN\r\n"},
        {"replace", "Exception Type: 0xC0000005 ACCESS_VIOLATION\r\n"},  // a later handler changed nothing
        {"jump", "Exception Type: 0xC0000005 ACCESS_VIOLATION\r\n"},
    };
    for (const Case& c : cases) {
        // Each case must write its own files; those of the case before would otherwise satisfy the
        // checks.
        fs::remove_all(ErrorDir());
        EXPECT_EQ(RunCrash(c.kind), 255) << c.kind;
        const std::string log = Log();
        EXPECT_NE(log.find(c.typeLine), std::string::npos) << c.kind << "\n" << log;
        EXPECT_NE(log.find("\r\nStack Dump:\r\n"), std::string::npos) << c.kind;
        EXPECT_TRUE(fs::exists(ErrorDir() / "app_test_helper_crash.dmp")) << c.kind;
        if (std::string(c.kind) == "jump") {
            // The log shows question marks in place of code bytes that could not be read.
            EXPECT_NE(log.find("?? ?? ?? ??"), std::string::npos) << log;
        }
    }
}

TEST_F(CrashHandlerTest, UnwritableFolderStillEndsTheProcess) {
    // SetUp makes only the home folder, so the documents folder has to exist before a file can go
    // into it.
    fs::create_directories(Docs());
    // A plain file takes the name of the error folder's parent, so the folder cannot be made. The
    // temporary stream closes at the end of the statement, before the child starts.
    std::ofstream(Docs() / "app_test_helper") << "a file where the folder would go";
    EXPECT_EQ(RunCrash("null"), 255);
    // For a path below a plain file exists() returns false and does not throw.
    EXPECT_FALSE(fs::exists(ErrorDir()));
}
