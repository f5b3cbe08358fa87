/*
 * Runs a helper program that crashes on purpose and checks what the crash handler leaves behind: a
 * UTF-16LE text log and a minidump, both in an error folder named after the program. The fixture
 * starts the child, waits for its exit status and decodes the log into a plain string, which the
 * tests then search for sections, symbols and columns. The status has to be collected before the
 * log is read, because the child writes the log while it is dying. One test also loads the dump in
 * lldb, and the table of names and codes is checked without any child.
 */
#include <cstring>
#include <sstream>

#include "AppTestUtil.h"
#include "CrashHandler.h"

namespace fs = std::filesystem;

namespace {

class CrashHandlerTest : public apptest::TempHomeTest {
protected:
    fs::path ErrorDir(const std::string& program = "app_test_helper") const { return Docs() / program / "error"; }

    // Runs the helper's crash and returns its exit status; the sanitizers keep out of the way.
    int RunCrash(const std::string& kind, const std::string& program = apptest::HelperPath()) {
        // A child takes its environment at the start, so both variables are set before it is made
        // and last until it has been waited for. With the handle_ options at 0 a sanitizer build
        // leaves these signals to the program's own handler, which would otherwise not get to
        // write its log.
        apptest::ScopedEnv asan("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0:detect_leaks=0");
        apptest::ScopedEnv ubsan("UBSAN_OPTIONS", "halt_on_error=0");
        apptest::Child child({"crash", kind}, program);
        return child.Wait(30000);
    }

    // The log as UTF-8, after checking its encoding: UTF-16LE, no byte-order mark, CR LF lines.
    std::string Log(const std::string& program = "app_test_helper") {
        const std::string raw = apptest::ReadFile(ErrorDir(program) / (program + "_crash.log"));
        EXPECT_EQ(raw.size() % 2, 0u);
        EXPECT_FALSE(raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE);
        std::string text;
        // The bound i + 1 keeps the pair inside the data even for an odd size, since the check
        // above reports a failure but does not return.
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
            // The low byte comes first: 0x41 0x00 gives 0x0041, 'A'. A unit outside ASCII becomes
            // one '?', so positions and lengths in the result still count UTF-16 units, which the
            // line limit test relies on.
            const unsigned u = static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8;
            text += u < 0x80 ? static_cast<char>(u) : '?';
        }
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') {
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
    // A code missing from the table gives the text "UNKNOWN" and not a null pointer; the log
    // prints that same word for a thrown exception.
    EXPECT_STREQ(GetExceptionName(0xE06D7363), "UNKNOWN");
    EXPECT_STREQ(GetExceptionName(0), "UNKNOWN");
    EXPECT_EQ(ExceptionCodeForSignal(SIGSEGV, SEGV_MAPERR, 0, 0x7ffd0000), 0xC0000005u);
    // The address 0x7ffcfff8 lies 8 bytes below 0x7ffd0000 and gives the stack overflow code,
    // while the address 0 in the case above is far from it and gives a plain access violation.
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
    // Searching from the stack title on keeps a match in an earlier section of the log from
    // counting.
    const auto crashFn = log.find("KmCrashNullDeref+", stack);
    const auto caller = log.find("KmCrashCaller+", stack);
    EXPECT_NE(crashFn, std::string::npos) << log.substr(stack);
    EXPECT_NE(caller, std::string::npos);
    EXPECT_LT(crashFn, caller);
    // Columns: address, frame, four parameters, then the symbol. The crashing function's
    // frame is the frame pointer of the context.
    const std::string header =
        "  Address           Frame             Parm1              Param2             Param3             Param4\r\n";
    EXPECT_EQ(log.find(header), stack + std::strlen("Stack Dump:\r\n")) << log.substr(stack);
    // Cuts out the row of the crashing function: back to the CR LF before the symbol, 2 further to
    // skip it, then up to the next CR LF.
    const auto lineStart = log.rfind("\r\n", crashFn) + 2;
    const std::string line = log.substr(lineStart, log.find("\r\n", crashFn) - lineStart);
    std::istringstream fields(line);
    std::string address, frame, p1, p2, p3, p4, symbol;
    fields >> address >> frame >> p1 >> p2 >> p3 >> p4 >> symbol;
    // Address and frame are 16 hexadecimal digits without a prefix, a full 64-bit value padded
    // with zeros. A parameter has "0x" in front, hence 18.
    EXPECT_EQ(address.size(), 16u) << line;
    EXPECT_EQ(frame.size(), 16u) << line;
    EXPECT_NE(frame, std::string(16, '0')) << line;
    for (const std::string* p : {&p1, &p2, &p3, &p4}) EXPECT_EQ(p->substr(0, 2), "0x") << line;
    EXPECT_EQ(p4.size(), 18u) << line;
    EXPECT_EQ(symbol.substr(0, 17), "KmCrashNullDeref+") << line;
    EXPECT_NE(log.find(" app_test_helper\r\n"), std::string::npos);  // in the module list
    // The list stops at a frame of 0: no line after the crash address has one.
    const auto stackEnd = log.find("\r\n\r\n", stack + std::strlen("Stack Dump:\r\n") + header.size());
    std::istringstream lines(log.substr(stack, stackEnd == std::string::npos ? std::string::npos : stackEnd - stack));
    int listed = 0;
    for (std::string row; std::getline(lines, row);) {
        std::istringstream cols(row);
        std::string addr, fp;
        // Title and header fall out here, as "Stack" and "Address" are not 16 characters long. The
        // CR that getline leaves at the end of a row is white space to the extraction.
        if (!(cols >> addr >> fp) || addr.size() != 16 || fp.size() != 16) continue;
        // The first row is the crash address itself and may have any frame; the counter goes up
        // for it all the same.
        if (listed++ > 0) EXPECT_NE(fp, std::string(16, '0')) << row;
    }
    // Without this a list that could not be read would pass, as the loop would have checked
    // nothing.
    EXPECT_GE(listed, 2);

    const fs::path dump = ErrorDir() / "app_test_helper_crash.dmp";
    ASSERT_TRUE(fs::exists(dump));
    EXPECT_EQ(apptest::ReadFile(dump).substr(0, 4), "MDMP");
    // Input comes from /dev/null so that the debugger cannot sit waiting for a command, and its
    // errors join the output so that a failure shows them.
    const std::string bt = apptest::RunCommand("timeout 120 lldb --batch -o 'thread backtrace' --core '" + dump.string() + "' </dev/null 2>&1");
    EXPECT_NE(bt.find("SIGSEGV"), std::string::npos) << bt;
    EXPECT_EQ(bt.find("Unable to retrieve process ID"), std::string::npos) << bt;
    const auto frame0 = bt.find("frame #0");
    ASSERT_NE(frame0, std::string::npos) << bt;
    EXPECT_NE(bt.find("KmCrashNullDeref", frame0), std::string::npos) << bt;
    // The function has to stand between "frame #0" and "frame #1", so it is the innermost frame
    // and not just somewhere in the trace.
    EXPECT_LT(bt.find("KmCrashNullDeref", frame0), bt.find("frame #1")) << bt;
    EXPECT_NE(bt.find("KmCrashCaller"), std::string::npos) << bt;
}

// Every line holds at most 259 characters: a module path of 300 is cut.
TEST_F(CrashHandlerTest, LongModulePathIsCutToTheLineLimit) {
    fs::path dir = root_;
    while (dir.string().size() < 280) dir /= std::string(40, 'd');
    fs::create_directories(dir);
    // The copy keeps the file name, so its log lands in the usual error folder and Log() finds it
    // without an argument.
    const fs::path program = dir / "app_test_helper";
    fs::copy_file(apptest::HelperPath(), program);
    ASSERT_GE(program.string().size(), 300u);
    // The copy finds the build's libraries by the search path, not beside itself.
    apptest::ScopedEnv libs("LD_LIBRARY_PATH", fs::path(apptest::HelperPath()).parent_path().string());
    EXPECT_EQ(RunCrash("null", program.string()), 255);
    const std::string log = Log();
    const std::string prefix = "Module:         ";
    const auto at = log.find(prefix);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find("\r\n", at) - at);
    // The prefix takes 16 characters, which leaves 243 of the path: the cut drops the end of the
    // path and keeps its start.
    EXPECT_EQ(line.size(), 259u);
    EXPECT_EQ(line, prefix + program.string().substr(0, 259 - prefix.size()));
    // Walks from one CR LF to the next, stepping 2 over each; the limit counts the text without
    // the line end.
    for (std::size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 259u) << log.substr(start, end - start);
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
        // Clears the round before, so that an old log or dump cannot satisfy the checks of this
        // one.
        fs::remove_all(ErrorDir());
        EXPECT_EQ(RunCrash(c.kind), 255) << c.kind;
        const std::string log = Log();
        EXPECT_NE(log.find(c.typeLine), std::string::npos) << c.kind << "\n" << log;
        EXPECT_NE(log.find("\r\nStack Dump:\r\n"), std::string::npos) << c.kind;
        EXPECT_TRUE(fs::exists(ErrorDir() / "app_test_helper_crash.dmp")) << c.kind;
        if (std::string(c.kind) == "jump") {
            // The jump leaves the instruction pointer at memory that cannot be read, so the code
            // bytes are printed as question marks and the handler still goes on to the stack.
            EXPECT_NE(log.find("?? ?? ?? ??"), std::string::npos) << log;
            // The jump made no frame: the list goes on from the caller that made it.
            const auto stack = log.find("\r\nStack Dump:\r\n");
            // The space in front ties the match to the start of the symbol: a longer name that
            // merely ends in "main" does not count.
            EXPECT_NE(log.find(" KmCrashCaller+", stack), std::string::npos) << log;
            EXPECT_NE(log.find(" main+", stack), std::string::npos) << log;
        }
    }
}

// The release build keeps no chain of frame pointers: the stack list still goes from the C
// library's poll through the program's own functions down to main.
TEST_F(CrashHandlerTest, ReleaseBuildStackListReachesMain) {
    apptest::ScopedEnv asan("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0:detect_leaks=0");
    apptest::Child child({"wait"}, std::string(KM_BINARY_DIR) + "/bin/release_crash_helper");
    // The line tells that the helper has started up; only then does it make sense to watch for its
    // sleep.
    ASSERT_EQ(child.ReadLine(), "ready");
    // Asleep: in its poll, as an idle program's event loop is.
    const auto asleep = [&] {
        const std::string stat = apptest::ReadFile("/proc/" + std::to_string(child.pid()) + "/stat");
        // The second field of the stat file is the program name in parentheses, which may itself
        // hold spaces or a ')'. The last ')' ends it, and the state letter stands two places on,
        // as the S in "12 (name) S 1".
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
    };
    // Up to 1000 looks 10 ms apart, so about ten seconds at most.
    for (int i = 0; i < 1000 && !asleep(); ++i) usleep(10000);
    ASSERT_TRUE(asleep());
    // The signal comes from outside, so the context is that of a sleeping system call and not of a
    // faulting instruction.
    child.Kill(SIGSEGV);
    ASSERT_EQ(child.Wait(30000), 255);
    const std::string log = Log("release_crash_helper");
    const auto stack = log.find("\r\nStack Dump:\r\n");
    ASSERT_NE(stack, std::string::npos) << log;
    const std::string list = log.substr(stack);
    const auto waitAt = list.find(" KmReleaseWait+");
    const auto loopAt = list.find(" KmReleaseLoop+");
    const auto mainAt = list.find(" main+");
    EXPECT_NE(waitAt, std::string::npos) << list;
    EXPECT_NE(loopAt, std::string::npos) << list;
    ASSERT_NE(mainAt, std::string::npos) << list;
    EXPECT_LT(waitAt, loopAt) << list;
    EXPECT_LT(loopAt, mainAt) << list;
    // Each caller's frame lies above its callee's on the stack.
    std::istringstream lines(list);
    std::uint64_t previous = 0;
    int listed = 0;
    for (std::string row; std::getline(lines, row);) {
        std::istringstream cols(row);
        std::string addr, frame;
        if (!(cols >> addr >> frame) || addr.size() != 16 || frame.size() != 16) continue;
        const std::uint64_t f = std::stoull(frame, nullptr, 16);
        // The stack grows downwards, so going outwards each frame value must be strictly larger; a
        // repeated one fails too. Starting from 0 also rules out a first frame of 0.
        EXPECT_GT(f, previous) << row;
        previous = f;
        ++listed;
    }
    // Four rows are the least for the poll, the two functions of the helper and main.
    EXPECT_GE(listed, 4);
}

TEST_F(CrashHandlerTest, UnwritableFolderStillEndsTheProcess) {
    fs::create_directories(Docs());
    // A plain file under the folder's name makes creating the folder fail even for root, whom
    // missing permissions would not stop. The stream is a temporary and closes here, before the
    // child starts.
    std::ofstream(Docs() / "app_test_helper") << "a file where the folder would go";
    EXPECT_EQ(RunCrash("null"), 255);
    EXPECT_FALSE(fs::exists(ErrorDir()));
}
