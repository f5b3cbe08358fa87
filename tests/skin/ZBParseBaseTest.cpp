/*
 * Pins down how skin text becomes numbers, colours, rectangles, sizes, references and file paths.
 * The integer scan comes first, because the colour and rectangle rows expect the same octal, hex
 * and partial reads from it. Several outputs are preloaded with marker values, so that a field
 * left alone can be told from one set to zero. The last tests go from a folder and a language id
 * to the path of skin.xml, and then load such a file from disk.
 */
#include "ZBParseBase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

#include "platform/Paths.h"

namespace {

TEST(SkinValues, IntegersScanLikePercentI)
{
    struct Case {
        const char* text;
        int count;      // numbers read of "%i,%i,%i"
        int values[3];  // untouched slots stay -7
    };
    const Case cases[] = {
        {"010", 1, {8, -7, -7}},
        {"08", 1, {0, -7, -7}},  // octal stops at the 8
        {"08,5", 1, {0, -7, -7}},  // ... so the comma is never reached
        {"0x10,010,8", 3, {16, 8, 8}},
        {"0X1f", 1, {31, -7, -7}},
        {" -12, +3,  4", 3, {-12, 3, 4}},  // blanks before numbers are fine
        {"1 ,2", 1, {1, -7, -7}},  // but not before a comma
        {"", 0, {-7, -7, -7}},
        {"abc", 0, {-7, -7, -7}},
        {"7,x,9", 1, {7, -7, -7}},
        {"0x", 1, {0, -7, -7}},
        {"4294967297", 1, {1, -7, -7}},  // wraps to 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int v[3] = {-7, -7, -7};
        // The count stops at the first mismatch: "7,x,9" gives 1 and the 9 is never looked at. A
        // bare "0x" still counts as one number, with the value 0.
        EXPECT_EQ(ScanIntegers(QString::fromUtf8(c.text), v, 3), c.count);
        EXPECT_EQ(v[0], c.values[0]);
        EXPECT_EQ(v[1], c.values[1]);
        EXPECT_EQ(v[2], c.values[2]);
    }
    EXPECT_EQ(DecimalValue(u" 0129x"), 129);  // decimal values never read octal
    // The x ends the number after -0, where ScanIntegers would go on to read hex.
    EXPECT_EQ(DecimalValue(u"-0x10"), 0);
    EXPECT_EQ(DecimalValue(u"none"), 0);
    EXPECT_TRUE(BooleanValue(u"TRUE"));
    EXPECT_FALSE(BooleanValue(u"yes"));
    EXPECT_FALSE(BooleanValue(u" true"));
}

TEST(SkinValues, Colors)
{
    struct Case {
        const char* text;
        bool ok;
        int r, g, b;
    };
    const Case cases[] = {
        {"34,34,34", true, 34, 34, 34},
        {"300,0,0", true, 44, 0, 0},
        {"0x10,010,8", true, 16, 8, 8},
        {"-1,256,511", true, 255, 0, 255},
        {"0,161,233", true, 0, 161, 233},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A marker: text without a colour must return false and leave the caller's value alone.
        COLORREF color = 0x12345678;
        // Components keep their low 8 bits and are not clamped: 300 - 256 = 44, -1 becomes 255 and
        // 256 becomes 0.
        ASSERT_EQ(ParseColorText(QString::fromUtf8(c.text), &color), c.ok);
        if (c.ok)
            EXPECT_EQ(color, COLORREF(c.r | c.g << 8 | c.b << 16));
        else
            EXPECT_EQ(color, 0x12345678u);
    }
    EXPECT_EQ(MakeColorRef(0, 161, 233), 0x00E9A100u);  // 0x00BBGGRR
}

TEST(SkinValues, RectsAndSizes)
{
    RECT rc{1, 2, 3, 4};
    EXPECT_FALSE(ParseRectText("", &rc));
    EXPECT_EQ(rc, (RECT{1, 2, 3, 4}));
    ASSERT_TRUE(ParseRectText("-40,10,24,24", &rc));
    // The text holds left, top, width and height, but RECT stores edges: -40 + 24 = -16 and 10 +
    // 24 = 34.
    EXPECT_EQ(rc, (RECT{-40, 10, -16, 34}));
    // Numbers that do not scan keep the field's earlier value before the widths are added.
    rc = RECT{1, 2, 3, 4};
    ASSERT_TRUE(ParseRectText("10,20", &rc));
    // The old right 3 and bottom 4 now serve as width and height: 10 + 3 = 13 and 20 + 4 = 24.
    EXPECT_EQ(rc, (RECT{10, 20, 13, 24}));

    auto root = ZBXMLParseText(R"(<e Rect="5,6,7" Size="3"/>)");
    ASSERT_TRUE(root);
    rc = RECT{9, 9, 9, 9};
    ASSERT_TRUE(ReadRectAttribute(root.get(), &rc));  // cleared first
    EXPECT_EQ(rc, (RECT{5, 6, 12, 6}));
    SIZE size{9, 9};
    ASSERT_TRUE(ReadSizeAttribute(root.get(), &size));
    EXPECT_EQ(size, (SIZE{3, 0}));
    auto bare = ZBXMLParseText("<e/>");
    // A missing attribute returns false and still zeroes the output, whereas ParseRectText leaves
    // it untouched on empty text.
    EXPECT_FALSE(ReadSizeAttribute(bare.get(), &size));
    EXPECT_EQ(size, (SIZE{0, 0}));
    EXPECT_FALSE(ReadRectAttribute(bare.get(), &rc));
    EXPECT_EQ(rc, RECT{});
    // Values far past any screen are cut, so that edges and sums stay within int.
    ASSERT_TRUE(ParseRectText("0x7fffffff,0x7fffffff,0x7fffffff,0x7fffffff", &rc));
    EXPECT_EQ(rc, (RECT{1 << 24, 1 << 24, 1 << 25, 1 << 25}));
    ASSERT_TRUE(ParseRectText("-2147483648,0,0x7fffffff,-2147483648", &rc));
    // Each number is cut to 1 << 24 in size before the sum, so left -(1 << 24) plus the cut width
    // gives a right edge of 0.
    EXPECT_EQ(rc, (RECT{-(1 << 24), 0, 0, -(1 << 24)}));
    EXPECT_EQ(rc.Width(), 1 << 24);
    const RECT far{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    EXPECT_EQ(far.Width(), INT_MAX);
    RECT moved = far;
    moved.Offset(INT_MAX, INT_MIN);
    // Edges saturate one by one: top stays at INT_MIN and right at INT_MAX, while left and bottom
    // come to -1 without overflow.
    EXPECT_EQ(moved, (RECT{-1, INT_MIN, INT_MAX, -1}));
    EXPECT_EQ(RECT::FromXYWH(INT_MAX, 0, INT_MAX, 1), (RECT{INT_MAX, 0, INT_MAX, 1}));
    ASSERT_TRUE(ParseSizeText("0x7fffffff,-2147483648", &size));
    EXPECT_EQ(size, (SIZE{1 << 24, -(1 << 24)}));
    // A value that does not scan still counts as given.
    auto junk = ZBXMLParseText(R"(<e Size="big"/>)");
    EXPECT_TRUE(ReadSizeAttribute(junk.get(), &size));
    EXPECT_EQ(size, (SIZE{0, 0}));
}

TEST(SkinValues, References)
{
    struct Case {
        const char* in;
        bool reference;
        const char* out;
    };
    const Case cases[] = {
        {"  [main_frame]  ", true, "main_frame"},
        {"[]", true, ""},
        {" [open", false, "[open"},
        {"close]", false, "close]"},
        {"[", false, "["},
        {"a[b]", false, "a[b]"},
        {"1,2,3", false, "1,2,3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        QString value = QString::fromUtf8(c.in);
        // The call also rewrites its argument: blanks are trimmed either way, brackets go only
        // when both are present. A lone "[" must not count as both.
        EXPECT_EQ(IsSkinReference(value), c.reference);
        EXPECT_EQ(value, QString::fromUtf8(c.out));
    }
}

TEST(SkinValues, AnchorRectsCountFromTheFarEdgeWhenNegative)
{
    const RECT owner{0, 0, 500, 45};
    struct Case {
        RECT in;
        RECT out;
    };
    const Case cases[] = {
        {{-40, 10, -16, 34}, {460, 10, 484, 34}},
        {{10, -20, 30, -5}, {10, 25, 30, 40}},
        {{10, 10, 20, 20}, {10, 10, 20, 20}},
    };
    for (const Case& c : cases) {
        RECT rc = c.in;
        // The sign decides for each axis separately: in an owner 500 wide, -40 and -16 become 460
        // and 484, while top 10 stays.
        OffsetAnchorRect(&owner, &rc);
        EXPECT_EQ(rc, c.out);
    }
    const RECT moved{100, 50, 600, 95};
    RECT rc{-40, 10, -16, 34};
    OffsetAnchorRect(&moved, &rc);
    // The owner's origin is added as well: 100 + 500 - 40 = 560 and 50 + 10 = 60.
    EXPECT_EQ(rc, (RECT{560, 60, 584, 84}));
    const RECT empty{};
    rc = RECT{-40, 10, -16, 34};
    OffsetAnchorRect(&empty, &rc);
    EXPECT_EQ(rc, (RECT{-40, 10, -16, 34}));
}

TEST(SkinValues, SkinFilePath)
{
    const QString program = QString::fromStdString(platform::ProgramDir());
    // An empty folder means the program's own, a relative one is placed below it and an absolute
    // one is used as given.
    EXPECT_EQ(GetSkinXmlPath("", 0x0804), program + "/0804/skin.xml");
    EXPECT_EQ(GetSkinXmlPath("skins", 0x0809), program + "/skins/0409/skin.xml");  // any English
    EXPECT_EQ(GetSkinXmlPath("/opt/look", 0x0C09), "/opt/look/0409/skin.xml");
    EXPECT_EQ(GetSkinXmlPath("/opt/look", 0x0404), "/opt/look/0404/skin.xml");
    // Language 0 is the system's language.
    const unsigned system = LangIdFromLocale(QLocale::system());
    // A low byte of 9 marks English, whose variants share the folder 0409; 0x0404 and 0x0804 keep
    // separate folders.
    const unsigned expected = (system & 0xFF) == 9 ? 0x0409 : system;
    EXPECT_EQ(GetSkinXmlPath("/x", 0), QString("/x/%1/skin.xml").arg(expected, 4, 16, QLatin1Char('0')));

    struct Case {
        const char* locale;
        unsigned id;
    };
    const Case cases[] = {
        {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"en_US", 0x0409},
        {"en_GB", 0x0809}, {"de_DE", 0x0407}, {"ja_JP", 0x0411},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LangIdFromLocale(QLocale(c.locale)), c.id) << c.locale;
}

TEST(SkinValues, SkinFileLoads)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("skin.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first three bytes are the UTF-8 byte order mark, which must not keep the root element
    // from being found.
    file.write("\xEF\xBB\xBF<ZBSkin><Public/></ZBSkin>");
    // Closing writes out the buffered text before the loader opens the file by its path.
    file.close();
    auto root = LoadSkinXmlFile(dir.filePath("skin.xml"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetName(), "ZBSkin");
    EXPECT_FALSE(LoadSkinXmlFile(dir.filePath("missing.xml")));
}

}  // namespace
