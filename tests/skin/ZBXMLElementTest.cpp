/*
 * Checks the skin XML parser through its three entrances: decoded text, raw bytes of a given
 * length, and an open file. Most tests walk a table of small documents and compare one value, or
 * only whether a tree came back, since a null result is how the parser refuses a document. The
 * encoding test needs whole trees to match, so it flattens them to strings with Dump and compares
 * those. The file test covers the size limits that apply before any question of content.
 */
#include "ZBXMLElement.h"

#include <QBuffer>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::unique_ptr<ZBXMLElement> Parse(const char* utf8)
{
    // The bytes are decoded here, so tests using Parse never exercise the detection of encodings;
    // that is left to the tests that call ZBXMLParse.
    return ZBXMLParseText(QString::fromUtf8(utf8));
}

// A canonical dump of a tree: names, attributes sorted by key, text, children.
QString Dump(const ZBXMLElement& e)
{
    // For example, <a>x<b/></a> becomes a{text=x,b{text=}}. The braces keep nesting visible, so a
    // child and a sibling of the same name give different strings.
    QString out = e.GetName() + u'{';
    for (const auto& [key, attribute] : e.Attributes())
        out += key + u'=' + attribute->Value() + u';';
    out += QStringLiteral("text=") + e.Text();
    // Children keep their stored order, so two trees with swapped siblings do not compare equal.
    for (const auto& child : e.Children())
        out += u',' + Dump(*child);
    return out + u'}';
}

TEST(ZBXMLParser, AttributeValues)
{
    struct Case {
        const char* doc;
        const char* ask;
        const char* expected;
    };
    // The name asked for often differs in case from the one written, because lookup must ignore
    // case. Numbers worked out: 65601 is 65536 + 65, which leaves 65, 'A'; in "&#66 abc;d" the
    // digits give 'B', the rest up to the ';' goes, and 'd' stays.
    const Case cases[] = {
        {R"(<s normalbg="<[bottom_istn_back]>"/>)", "NormalBG", "<[bottom_istn_back]>"},
        {R"(<Color Value='1,2,3'/>)", "VALUE", "1,2,3"},
        {R"(< color value = "1,2,3" / >)", "VALUE", "1,2,3"},
        {R"(<a X="1" x="2"/>)", "x", "2"},                 // the later of two names wins
        {R"(<a p="1"q="2"/>)", "q", "2"},                  // no blank needed between attributes
        {R"(<a v="&AMP;&#65;&foo;"/>)", "v", "&A&foo;"},
        {R"(<a v="&#66 abc;d"/>)", "v", "Bd"},             // skipped up to the ';'
        {R"(<a v="x&#66"/>)", "v", "xB"},
        {R"(<a v="&LT;&gt;&Quot;&apos;"/>)", "v", "<>\"'"},
        {R"(<a v="  x   y  "/>)", "v", "x y "},            // leading run dropped, trailing kept
        {R"(<a v="&nbsp;&nbsp;x"/>)", "v", "  x"},          // nbsp is a plain blank, not collapsed
        {R"(<a v="a & b&"/>)", "v", "a & b"},              // a lone '&' at the end is dropped
        {R"(<a v='say "hi"'/>)", "v", "say \"hi\""},
        {R"(<a v="&#65601;"/>)", "v", "A"},                // low 16 bits
        {R"(<a/>)", "missing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        auto root = Parse(c.doc);
        // Has to be an ASSERT, as the next line dereferences root; a refused document therefore
        // ends the whole table.
        ASSERT_TRUE(root);
        EXPECT_EQ(root->GetAttribute(QString::fromUtf8(c.ask)), QString::fromUtf8(c.expected));
    }
}

TEST(ZBXMLParser, NamesKeepTheirCaseAndMatchWithout)
{
    // The two window skins differ only in case and in n, so n tells which of them a lookup
    // returned.
    auto root = Parse(R"(<ZBSkin><Public/><windowskin n="1"/><WindowSkin n="2"/></ZBSkin>)");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetName(), "ZBSkin");
    EXPECT_TRUE(ZBXMLIsNamed(root.get(), "zbskin"));
    EXPECT_FALSE(ZBXMLIsNamed(nullptr, "zbskin"));
    ZBXMLElement* ws = root->FindChild("WINDOWSKIN");
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->GetName(), "windowskin");  // the first in document order
    EXPECT_EQ(ws->GetAttribute("N"), "1");
    EXPECT_EQ(ws->Parent(), root.get());
    EXPECT_EQ(root->Children().size(), 3u);
    EXPECT_EQ(root->FindChild("nothing"), nullptr);
}

TEST(ZBXMLParser, ElementText)
{
    // Text on both sides of a child belongs to the parent: "x", " " and "y" join to "x y". In the
    // second document the line break and the blanks around the comment each shrink to one blank.
    auto root = Parse("<a>x<b/> <c/>y</a>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Text(), "x y");
    root = Parse("<a> one\n two <!-- note --> three</a>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Text(), "one two three");
}

TEST(ZBXMLParser, Documents)
{
    struct Case {
        const char* doc;
        bool ok;
    };
    // An end tag must repeat the start name exactly, although lookups ignore case, and allows no
    // blank before its '>'. Hexadecimal references fail in text as well as in attributes.
    const Case cases[] = {
        {R"(<?xml version="1.0" encoding="utf-8"?><a/>)", true},
        {R"(<?xml version='1.0'?><a/>)", false},  // the prolog opener wants a double quote
        {R"(<?xml  version="1.0"?><a/>)", false},
        {R"(<?xml version="1.0"<a/>)", false},
        {"<!-- c --><!DOCTYPE skin><!-- d --><a><!-- e --></a>", true},
        {"<!-- open <a/>", false},
        {"<a/><b/> trailing text", true},  // whatever follows the root is ignored
        {"<a></A>", false},
        {"<a></a >", false},
        {"<a><b></a>", false},
        {"<a></a", false},
        {"<a>", false},
        {"<a>text", false},
        {"<a><![CDATA[x]]></a>", false},
        {"<a><?pi?></a>", false},
        {R"(<a v="&#x41;"/>)", false},
        {"<a>&#x41;</a>", false},
        {R"(<a v="1/>)", false},
        {R"(<a v=1/>)", false},
        {"<a =\"1\"/>", false},
        {"", false},
        {"   ", false},
        {"<a/", false},
        {"<a.b-c_d:e/>", true},
        {"<\xe4\xb8\xad\xe6\x96\x87 \xe5\x80\xbc=\"1\"/>", true},  // letters of any script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        EXPECT_EQ(bool(Parse(c.doc)), c.ok);
    }
}

TEST(ZBXMLParser, NestingDepthIsBounded)
{
    // nested(2) gives <e><e></e></e>. The two depths only bracket the limit: 200 must still parse,
    // and 100000 must return null instead of exhausting the stack.
    auto nested = [](int depth) {
        QString s;
        for (int i = 0; i < depth; ++i)
            s += u"<e>";
        for (int i = 0; i < depth; ++i)
            s += u"</e>";
        return s;
    };
    EXPECT_TRUE(ZBXMLParseText(nested(200)));
    EXPECT_FALSE(ZBXMLParseText(nested(100000)));
}

TEST(ZBXMLParser, EncodingsGiveOneTree)
{
    // The prolog says gb2312 whatever bytes are made from this text below, so a parser that
    // believed it would misread the UTF-8 and UTF-16 forms.
    const QString text = QString::fromUtf8(
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
        "<ZBSkin><Public><Strings><String Name=\"str_title\" Value=\"\xe5\xbd\x95\xe5\x88\xb6 &amp; OK\"/>"
        "</Strings></Public>text</ZBSkin>");
    auto reference = ZBXMLParseText(text);
    ASSERT_TRUE(reference);
    const QString expected = Dump(*reference);
    // Checks the reference itself first; otherwise every encoding could agree with a tree that is
    // wrong in the same way.
    ASSERT_EQ(reference->FindChild("public")->FindChild("strings")->FindChild("string")->GetAttribute("value"),
              QString::fromUtf8("\xe5\xbd\x95\xe5\x88\xb6 & OK"));

    // Splits each 16-bit unit by hand: '<' is 0x003C, so it becomes 00 3C in big-endian order and
    // 3C 00 in little-endian order.
    auto utf16 = [&](bool bigEndian, bool mark) {
        QByteArray out;
        if (mark)
            out += bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
        for (QChar c : text) {
            char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
        }
        return out;
    };
    QStringEncoder gb("GB18030");
    // GB18030 is not among the encodings every Qt build supports; without it the test stops here,
    // before encoding anything.
    ASSERT_TRUE(gb.isValid());
    const struct {
        const char* name;
        QByteArray bytes;
    } encodings[] = {
        {"UTF-16 big-endian with mark", utf16(true, true)},
        {"UTF-16 little-endian with mark", utf16(false, true)},
        {"UTF-16 little-endian without mark", utf16(false, false)},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-8 without mark", text.toUtf8()},
        {"GB18030 without mark", QByteArray(gb.encode(text))},
    };
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.name);
        // The length is passed explicitly because UTF-16 puts a zero byte beside every ASCII
        // character.
        auto root = ZBXMLParse(reinterpret_cast<const std::uint8_t*>(e.bytes.constData()), e.bytes.size());
        ASSERT_TRUE(root);
        EXPECT_EQ(Dump(*root), expected);
        EXPECT_EQ(root->FindChild("public")->FindChild("strings")->FindChild("string")->GetAttribute("value"),
                  QString::fromUtf8("\xe5\xbd\x95\xe5\x88\xb6 & OK"));
    }
}

TEST(ZBXMLParser, Utf16EndsAtItsFirstNul)
{
    // Little-endian mark, then each ASCII character followed by a zero byte; the two zero bytes
    // after "<a/>" form the single NUL unit that ends the text.
    QByteArray bytes("\xFF\xFE", 2);
    for (char c : QByteArray("<a/>"))
        bytes += QByteArray{&c, 1} + QByteArray(1, '\0');
    bytes += QByteArray(2, '\0');
    for (char c : QByteArray("garbage"))
        bytes += QByteArray{&c, 1} + QByteArray(1, '\0');
    EXPECT_TRUE(ZBXMLParse(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()));
}

TEST(ZBXMLParser, FileSizeLimits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Builds a well-formed document of exactly the given size: "<a>" and "</a>" take 7 bytes and
    // blanks fill the rest. Below 7 it cuts "<a/> " instead, so 5 keeps the blank and 4 is just
    // "<a/>".
    auto parseFileOfSize = [&](qint64 size) {
        QByteArray bytes = "<a>";
        bytes += QByteArray(size - 7, ' ');
        bytes += "</a>";
        if (size < 7)
            bytes = QByteArray("<a/> ").left(size);
        QString path = dir.filePath(QString::number(size));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Closing flushes the buffered bytes, so the second QFile sees the full size.
        out.close();
        QFile in(path);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return bool(ZBXMLParseFile(in));
    };
    // The four bytes "<a/>" are a complete element, so only the lower size limit can refuse them.
    EXPECT_FALSE(parseFileOfSize(4));
    EXPECT_TRUE(parseFileOfSize(5));
    EXPECT_TRUE(parseFileOfSize(kSkinFileMaxSize));
    EXPECT_FALSE(parseFileOfSize(kSkinFileMaxSize + 1));
}

}  // namespace
