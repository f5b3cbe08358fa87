/*
 * Pins down how CCmdInfo turns one command line into a mode number, a file and the values of
 * prefixed switches. A table covers single switches and their combinations, and the tests after it
 * cover quoting, the URL prefix and the limit of the token list. Each line is parsed into a fresh
 * object, so no result depends on an earlier one.
 */
#include <gtest/gtest.h>

#include "CmdInfo.h"

namespace {

// One command line with its expected results; an empty string means that the field must stay
// empty.
struct Case {
    const char* line;
    int mode;
    const char* file;
    const char* n;
    const char* d;
};

}  // namespace

TEST(CmdInfo, SwitchTableAndPriorities) {
    // The order of switches does not decide the mode: "-a -x" and "-x -a" both give 5. In the
    // pairs below x beats test, test beats a, and a beats n. Switch names are case-sensitive, so
    // "-A" gives 0. In "-d:some text -a" the value is "some", the loose word "text" becomes the
    // file, and "-a" sets mode 3.
    const Case cases[] = {
        {"", 0, "", "", ""},
        {"-a", 3, "", "", ""},
        {"/a", 3, "", "", ""},
        {"-A", 0, "", "", ""},
        {"-a -x", 5, "", "", ""},
        {"-x -a", 5, "", "", ""},
        {"-o -n", 1, "", "", ""},
        {"-n -o", 1, "", "", ""},
        {"-active -o", 2, "", "", ""},
        {"-o -active", 2, "", "", ""},
        {"-active", 6, "", "", ""},
        {"-test -a", 4, "", "", ""},
        {"-x -test", 5, "", "", ""},
        {"-n -a", 3, "", "", ""},
        {"-a -n", 3, "", "", ""},
        // "/" starts a switch only before a switch name: absolute paths are paths.
        {"/home/t/a.mp4 /home/t/b.mp4", 2, "/home/t/a.mp4", "", ""},
        {"/home/t/lesson.mp4 -x", 5, "/home/t/lesson.mp4", "", ""},
        {"/x", 5, "", "", ""},
        {"/word", 2, "/word", "", ""},
        {"/active /o", 2, "", "", ""},
        {"/n:/home/t/new /d:note", 1, "", "/home/t/new", "note"},
        {"/xa:", 2, "/xa:", "", ""},  // "/" needs the name itself or a key in front
        {"home/a.mp4 b.mp4", 2, "home/a.mp4", "", ""},
        {"\"/home/t/my lesson.mp4\" -a", 3, "/home/t/my lesson.mp4", "", ""},
        {"-n:\"/home/t/new folder\"", 1, "", "/home/t/new folder", ""},
        {"-d:some text -a", 3, "text", "", "some"},  // the blank ends the value
        {"-d:text", 0, "", "", "text"},
        {"-n: -o:x", 1, "", "", ""},
        {"-o: -n:", 1, "", "", ""},
        {"-xa:", 3, "", "", ""},  // not exactly "x": the contained "a:" decides
        {"-e", 0, "", "", ""},
        {"x  -a", 3, "x", "", ""},  // two blanks: an empty token in between
    };
    for (const Case& c : cases) {
        CCmdInfo info;
        info.ParseCommandLine(QString::fromUtf8(c.line));
        EXPECT_EQ(info.mode(), c.mode) << c.line;
        EXPECT_EQ(info.file(), QString::fromUtf8(c.file)) << c.line;
        EXPECT_EQ(info.valueN(), QString::fromUtf8(c.n)) << c.line;
        EXPECT_EQ(info.valueD(), QString::fromUtf8(c.d)) << c.line;
    }
}

TEST(CmdInfo, PrefixedValues) {
    CCmdInfo info;
    info.ParseCommandLine(QStringLiteral("-o:\"/v/x y\" -a:\"cam\" -t:title -s:\"5\" -d:d1"));
    // The "-a:" switch decides the mode although "-o:" comes first.
    EXPECT_EQ(info.mode(), 3);
    EXPECT_EQ(info.valueO(), QStringLiteral("/v/x y"));
    EXPECT_EQ(info.valueA(), QStringLiteral("cam"));
    EXPECT_EQ(info.valueT(), QStringLiteral("title"));
    EXPECT_EQ(info.valueS(), QStringLiteral("\"5\""));  // only n:, o:, a: lose their quotes
    EXPECT_EQ(info.valueD(), QStringLiteral("d1"));
}

TEST(CmdInfo, UrlPrefixIsRemovedInAnyCase) {
    const QString prefix = GetUrlProtocolPrefix();
    ASSERT_EQ(prefix, QStringLiteral("core_tests://"));
    // Upper case, quotes around the whole line and a slash switch must each leave just the a
    // switch, hence mode 3.
    for (const QString& line : {prefix.toUpper() + QStringLiteral("-a"), QStringLiteral("\"") + prefix + QStringLiteral("-a\""),
                                prefix + QStringLiteral("/a")}) {
        CCmdInfo info;
        info.ParseCommandLine(line);
        EXPECT_EQ(info.mode(), 3) << line.toStdString();
    }
}

TEST(CmdInfo, ThirtyTokensFillNineteenEntriesAndAllAreParsed) {
    QString line;
    for (int i = 0; i < 29; ++i) line += QStringLiteral("-o ");
    line += QStringLiteral("-x");
    CCmdInfo info;
    info.ParseCommandLine(line);
    // Entry 0 is the module path, which leaves 18 entries for the line's 30 tokens, so the list
    // ends with an "-o" and the "-x" is not in it.
    EXPECT_EQ(info.tokenCount(), 19);
    EXPECT_EQ(info.token(0), info.modulePath());
    EXPECT_EQ(info.token(18), QStringLiteral("-o"));
    EXPECT_EQ(info.mode(), 5);  // the 30th token still counts
}

TEST(CmdInfo, UnclosedQuoteRunsToTheEnd) {
    CCmdInfo info;
    info.ParseCommandLine(QStringLiteral("\"/a b -x"));
    // The module path and one single token: the blank after "b" no longer separates, so "-x" is
    // part of the file and the mode is 2, not 5. The opening quote stays in the file name.
    EXPECT_EQ(info.tokenCount(), 2);
    EXPECT_EQ(info.mode(), 2);
    EXPECT_EQ(info.file(), QStringLiteral("\"/a b -x"));
}
