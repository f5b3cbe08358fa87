/*
 * Checks a skin loader end to end: small XML documents and PNG pictures are written into a
 * temporary folder, loaded by number, and the resulting tables are read back through the loader's
 * getters. The base fixture owns the folder and the writing helpers, and the anchor fixture adds a
 * loaded loader plus output variables that live on from one parse to the next inside a test.
 * Because of that carry-over, tests clear the anchor table between parses unless a clash is what
 * they want to see. Failing input is covered as closely as good input: what is rejected, what is
 * skipped, and what a loader still holds afterwards.
 */
#include "ZBSkinLoader.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <climits>

namespace {

// A resource folder of its own per test: <id>.xml documents and <id>.png pictures.
class SkinLoaderTest : public ::testing::Test {
protected:
    // googletest skips the test body once SetUp has recorded a fatal failure, including one raised
    // inside WritePicture, so tests can rely on both pictures being there.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The 40 by 30 size is what an image without a Rect has to report as its source, so
        // changing it breaks LoadsThePublicTables. The Rect 4,5,10,6 used there lies inside it.
        QImage atlas(40, 30, QImage::Format_ARGB32);
        atlas.fill(QColor(0, 161, 233));
        WritePicture(300, atlas);
        // Deliberately not 48 by 48: the main_icon entry asks for Size 48,48, and a picture of
        // that size could not show that the request was followed.
        QImage icon(64, 64, QImage::Format_ARGB32);
        icon.fill(Qt::white);
        WritePicture(128, icon);
    }

    void WritePicture(unsigned id, const QImage& picture)
    {
        ASSERT_TRUE(picture.save(dir.filePath(QString::number(id) + ".png"), "PNG"));
    }

    // Writes a document (UTF-8 with mark) around `publicBody` and loads it.
    bool LoadPublic(const QString& publicBody, ZBSkinLoader& into, unsigned id = 129)
    {
        // The writing sits in a void helper because ASSERT macros return without a value and would
        // not compile in this bool function. Calling again with the same id replaces the document.
        WriteDocument(id, "<ZBSkin><Public>" + publicBody + "</Public></ZBSkin>");
        return into.Load(dir.path(), id);
    }

    void WriteDocument(unsigned id, const QString& text)
    {
        QFile file(dir.filePath(QString::number(id) + ".xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The three leading bytes are the UTF-8 byte order mark, so the loader has to accept it in
        // each document written here. The file is closed when it goes out of scope, before Load
        // opens it.
        file.write("\xEF\xBB\xBF" + text.toUtf8());
    }

    // googletest builds a new fixture object for each test, so the folder and its files are not
    // shared and vanish with the object.
    QTemporaryDir dir;
};

// The repeated names are intended. A repeated Size or Color leaves the first entry in force, even
// when the second is malformed or empty, whereas a repeated String replaces the earlier one.
const char* const kTables = R"(
  <Sizes><Size Name="layout" Value="400,40"/><Size Name="layout" Value="bad"/></Sizes>
  <Rects><Rect Name="btn" Value="1,2,30,20"/></Rects>
  <Colors>
    <Color Name="main_frame" Value="34,34,34"/>
    <Color Name="bottom_btn_border" Value="0,161,233"/>
    <Color Name="bottom_istn_back" Value="0x10,010,8"/>
    <Color Name="main_frame" Value=""/>
  </Colors>
  <Fonts><Font Name="common_title" Face="Liberation Sans" Size="14" Weight="bold" Underline="TRUE"/>
         <Font Name="common_txt" Face="Liberation Sans"/></Fonts>
  <Strings>
    <String Name="str_msg_ok" Value="OK"/>
    <String Name="str_msg_output_dir" Value="first"/>
    <String Name="str_msg_output_dir" Value="Please select output path!"/>
    <String Value="nameless"/>
  </Strings>
  <Icons><Icon Name="main_icon" ResId="128" Size="48,48"/></Icons>
  <Images>
    <Image Name="skin_base" ResId="300"/>
    <Image Name="img_part" ResId="300" Rect="4,5,10,6" MinMask="255,0,255" MaxMask="255,0,255"/>
  </Images>
  <Menus>
    <Menu Name="main_menu">
      <Item ID="100" Pos="0" Text="[str_msg_ok]" State="Enable"/>
      <Item ID="101" Pos="1" Text="Two"/>
      <Item ID="102" Pos="2" Type="Separator"/>
      <Item ID="111" Pos="1" Text="Second" State="Checked &amp; Default"/>
      <Item ID="111" Text="Second again" State="Disable"/>
      <Item Pos="3" Text="More"><Item ID="200" Pos="0" Text="Inner"/></Item>
    </Menu>
  </Menus>)";

TEST_F(SkinLoaderTest, LoadsThePublicTables)
{
    ZBSkinLoader loader;
    // IsLoaded and FileMode are opposites here: a loader without a document is in file mode, and a
    // successful load flips both.
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_TRUE(loader.FileMode());
    ASSERT_TRUE(LoadPublic(kTables, loader));
    EXPECT_TRUE(loader.IsLoaded());
    EXPECT_FALSE(loader.FileMode());
    EXPECT_EQ(loader.ResourceId(), 129u);

    SIZE size;
    ASSERT_TRUE(loader.GetSize("layout", &size));
    EXPECT_EQ(size, (SIZE{400, 40}));  // the malformed repeat is skipped unread
    RECT rc;
    ASSERT_TRUE(loader.GetRect("btn", &rc));
    // Value holds x, y, width and height, while RECT holds edges: 1,2,30,20 gives right 1 + 30 =
    // 31 and bottom 2 + 20 = 22.
    EXPECT_EQ(rc, (RECT{1, 2, 31, 22}));

    COLORREF color = 0;
    // Names are case-sensitive in the tables, unlike element names. A failed lookup leaves the
    // caller's variable as it was.
    EXPECT_FALSE(loader.GetColor("Main_Frame", &color));
    EXPECT_EQ(color, 0u);
    ASSERT_TRUE(loader.GetColor("main_frame", &color));
    EXPECT_EQ(color, MakeColorRef(34, 34, 34));
    ASSERT_TRUE(loader.GetColor("bottom_istn_back", &color));
    // Numbers follow the C prefixes: 0x10 is 16, 010 is octal and gives 8, and plain 8 stays 8.
    EXPECT_EQ(color, MakeColorRef(16, 8, 8));

    std::shared_ptr<QFont> font;
    ASSERT_TRUE(loader.GetFont("common_title", &font));
    EXPECT_EQ(font->family(), "Liberation Sans");
    // Size becomes the pixel size, not a point size. The lower-case bold and upper-case TRUE in
    // the document show that these attribute values are matched without regard to case.
    EXPECT_EQ(font->pixelSize(), 14);
    EXPECT_EQ(font->weight(), QFont::Bold);
    EXPECT_TRUE(font->underline());
    EXPECT_TRUE(loader.OwnsFont(font.get()));
    ASSERT_TRUE(loader.GetFont("common_txt", &font));
    // This font gives only a Face, so 12 pixels and normal weight are the defaults.
    EXPECT_EQ(font->pixelSize(), 12);
    EXPECT_EQ(font->weight(), QFont::Normal);
    EXPECT_FALSE(loader.OwnsFont(nullptr));

    EXPECT_EQ(loader.GetString("str_msg_output_dir"), "Please select output path!");
    // A String without a Name is stored under the empty name, whereas a Color without one makes
    // the load fail.
    EXPECT_EQ(loader.GetString(""), "nameless");
    // The second argument is returned for an unknown name. Without it the result is an empty
    // string, so a caller cannot tell a missing string from an empty one.
    EXPECT_EQ(loader.GetString("str_manaue", "User guide"), "User guide");
    EXPECT_EQ(loader.GetString("str_manaue"), "");

    std::shared_ptr<QIcon> icon;
    ASSERT_TRUE(loader.GetIcon("main_icon", &icon));
    EXPECT_EQ(icon->availableSizes().value(0), QSize(48, 48));

    std::shared_ptr<_ZB_IMAGEEX> whole, part;
    ASSERT_TRUE(loader.GetImage("skin_base", &whole));
    ASSERT_TRUE(loader.GetImage("img_part", &part));
    // Without a Rect the source spans the whole 40 by 30 picture. The part's 4,5,10,6 turns into
    // right 4 + 10 = 14 and bottom 5 + 6 = 11.
    EXPECT_EQ(whole->source, (RECT{0, 0, 40, 30}));
    EXPECT_EQ(whole->minMask, kNoColor);
    EXPECT_EQ(part->source, (RECT{4, 5, 14, 11}));
    EXPECT_EQ(part->minMask, MakeColorRef(255, 0, 255));
    EXPECT_EQ(part->picture, whole->picture);  // one picture per ResId
    EXPECT_TRUE(loader.OwnsImage(part.get()));
    // Ownership goes by address: an image built elsewhere is refused even though it has the same
    // type.
    EXPECT_FALSE(loader.OwnsImage(std::make_shared<_ZB_IMAGEEX>().get()));

    std::shared_ptr<ZBMenu> menu;
    ASSERT_TRUE(loader.GetMenu("main_menu", &menu));
    EXPECT_TRUE(loader.OwnsMenu(menu.get()));
    // Six Item elements at the top level give four items, because both elements with ID 111 change
    // the item at position 1 instead of adding one.
    ASSERT_EQ(menu->ItemCount(), 4);
    EXPECT_EQ(menu->items[0].text, "OK");  // texts are resolved
    EXPECT_EQ(menu->items[0].state, 0u);   // State given: starts from 0
    // The later Pos 1 item changed the second item, and the one without Pos found it by id.
    EXPECT_EQ(menu->items[1].id, 111u);
    EXPECT_EQ(menu->items[1].text, "Second again");
    // The previous element had set Checked and Default on this item. Only the disabled bit is
    // left, so a given State replaces the old bits and does not add to them.
    EXPECT_EQ(menu->items[1].state, unsigned(ZB_MENU_STATE_DISABLED));
    EXPECT_TRUE(menu->items[2].separator);
    EXPECT_EQ(menu->items[2].state, unsigned(ZB_MENU_STATE_INACTIVE));  // no State
    ASSERT_TRUE(menu->items[3].submenu);
    EXPECT_EQ(menu->items[3].submenu->items.at(0).text, "Inner");
    // An item that opens a submenu reports -1 in place of a command id.
    EXPECT_EQ(menu->GetMenuItemID(3), -1);
}

TEST_F(SkinLoaderTest, MenuStates)
{
    ZBSkinLoader loader;
    // In kTables the same State is overwritten by a later element, so the combination is checked
    // here alone. The XML reader turns the escaped ampersand into a plain one, and both words
    // around it set their bit.
    ASSERT_TRUE(LoadPublic(R"(<Menus><Menu Name="m">
        <Item ID="1" Pos="0" Text="a" State="Checked &amp; Default"/></Menu></Menus>)", loader));
    std::shared_ptr<ZBMenu> menu;
    ASSERT_TRUE(loader.GetMenu("m", &menu));
    EXPECT_EQ(menu->items[0].state, unsigned(ZB_MENU_STATE_CHECKED | ZB_MENU_STATE_DEFAULT));
}

TEST_F(SkinLoaderTest, SectionErrorsFailTheLoad)
{
    // Each body holds one error: a missing attribute, an empty rectangle, a picture that cannot be
    // had, or a menu that is empty or badly built. A strange element inside a Menu is an error,
    // although one inside a section such as Colors is merely skipped. An Item without Pos is
    // accepted only if its ID is already in the menu, and this holds in nested menus too.
    const char* const cases[] = {
        R"(<Colors><Color Name="c"/></Colors>)",
        R"(<Colors><Color Value="1,2,3"/></Colors>)",
        R"(<Sizes><Size Name="s"/></Sizes>)",
        R"(<Rects><Rect Name="r" Value=""/></Rects>)",
        R"(<Fonts><Font Name="f" Size="12"/></Fonts>)",
        R"(<Icons><Icon Name="i" ResId="999"/></Icons>)",
        R"(<Icons><Icon Name="i"/></Icons>)",
        R"(<Images><Image Name="i" ResId="999"/></Images>)",
        R"(<Images><Image Name="i"/></Images>)",
        R"(<Images><Image Name="i" File="../300.png"/></Images>)",
        R"(<Menus><Menu Name="m"/></Menus>)",
        R"(<Menus><Menu Name="m"><Item ID="5" Text="no position, unknown id"/></Menu></Menus>)",
        R"(<Menus><Menu Name="m"><Thing/></Menu></Menus>)",
        R"(<Menus><Menu Name="m"><Item Pos="0"><Item ID="9"/></Item></Menu></Menus>)",
    };
    for (const char* body : cases) {
        SCOPED_TRACE(body);
        // A new loader per case, since strings outlive a failed load and would otherwise leak from
        // one case into the next.
        ZBSkinLoader loader;
        // These sections are valid and come first, so the failure strikes when colours and strings
        // have already been read. The checks below show that the colours are dropped again.
        const QString before = R"(<Strings><String Name="str_msg_ok" Value="OK"/></Strings>
                                  <Colors><Color Name="main_frame" Value="34,34,34"/></Colors>)";
        EXPECT_FALSE(LoadPublic(before + QString::fromUtf8(body), loader));
        EXPECT_FALSE(loader.IsLoaded());
        EXPECT_TRUE(loader.FileMode());
        EXPECT_EQ(loader.Document(), nullptr);
        COLORREF color;
        EXPECT_FALSE(loader.GetColor("main_frame", &color));
        // Strings read before the failure stay for the error message.
        EXPECT_EQ(loader.GetString("str_msg_ok"), "OK");
    }
}

TEST_F(SkinLoaderTest, DocumentErrors)
{
    // One loader goes through all the failures and then loads document 132, so a failed load must
    // not spoil the next one.
    ZBSkinLoader loader;
    EXPECT_FALSE(loader.Load(dir.path(), 4711));  // no such resource
    // Public is not closed, so this text is not well-formed XML. Document 131 is well-formed but
    // has the wrong root element, which is refused as well.
    WriteDocument(130, "<ZBSkin><Public></ZBSkin>");
    EXPECT_FALSE(loader.Load(dir.path(), 130));
    WriteDocument(131, "<Skin><Public/></Skin>");
    EXPECT_FALSE(loader.Load(dir.path(), 131));
    EXPECT_FALSE(loader.IsLoaded());
    // Unknown sections and items of another name are skipped; Public elements add up.
    WriteDocument(132, R"(<zbskin><Public><Colors><Colour Name="x"/></Colors><Extra/></Public>
        <WindowSkin/><public><colors><color name="a" value="1,2,3"/></colors></public></zbskin>)");
    ASSERT_TRUE(loader.Load(dir.path(), 132));
    // The root, Public, Colors and Color are written in lower case and still recognised. The
    // Colour element has no Value, yet it does no harm because it is passed over by name, leaving
    // "a" as the single entry.
    EXPECT_EQ(loader.Colors().size(), 1u);
}

TEST_F(SkinLoaderTest, FreeKeepsOnlyTheStrings)
{
    ZBSkinLoader loader;
    // Set to a non-empty folder so that the check for an empty one after Free proves something.
    loader.SetSkinDir(dir.path());
    ASSERT_TRUE(LoadPublic(kTables, loader));
    loader.Free();
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_TRUE(loader.FileMode());
    // The strings survive Free just as they survive a failed load, so messages can still be looked
    // up.
    EXPECT_EQ(loader.GetString("str_msg_ok"), "OK");
    COLORREF color;
    EXPECT_FALSE(loader.GetColor("main_frame", &color));
    EXPECT_TRUE(loader.Images().empty());
    EXPECT_TRUE(loader.Fonts().empty());
    EXPECT_EQ(loader.GetSkinDir(), "");
    EXPECT_EQ(loader.ResourceId(), 0u);
}

TEST_F(SkinLoaderTest, ResolveStrings)
{
    ZBSkinLoader loader;
    ASSERT_TRUE(LoadPublic(R"(<Strings>
        <String Name="str_msg_ok" Value="OK"/>
        <String Name="loop" Value="x[loop]"/>
        <String Name="a" Value="[b]"/>
        <String Name="b" Value="B"/>
        <String Name="empty" Value=""/></Strings>)", loader));
    struct Case {
        const char* in;
        const char* out;
    };
    // A reference is a name in square brackets. Unknown names and unpaired brackets stay in the
    // text, and a name whose string is empty is treated like an unknown one. In "[[str_msg_ok]"
    // the extra bracket is kept and the inner pair is replaced, giving "[OK".
    const Case cases[] = {
        {"[str_msg_ok] [nothing]", "OK [nothing]"},
        {"[str_msg_ok][str_msg_ok]", "OKOK"},
        {"[x", "[x"},
        {"x]", "x]"},
        {"[[str_msg_ok]", "[OK"},
        {"[empty]", "[empty]"},
        {"", ""},
        {"[loop]", "x[loop]"},  // a string naming itself is replaced once
        {"[a]", "[b]"},         // replacements are not scanned again
        {"[str_msg_ok]-[loop]-[str_msg_ok]", "OK-x[loop]-OK"},
    };
    for (const Case& c : cases) {
        // ResolveStrings changes its argument in place, so every case starts from its own copy.
        QString text = QString::fromUtf8(c.in);
        loader.ResolveStrings(text);
        EXPECT_EQ(text, QString::fromUtf8(c.out)) << c.in;
    }
}

// A loaded loader with a few entries to refer to, and a parsed Anchors element.
class AnchorsTest : public SkinLoaderTest {
protected:
    void SetUp() override
    {
        // The base SetUp has to run first, as it checks the folder that LoadPublic writes into.
        SkinLoaderTest::SetUp();
        ASSERT_TRUE(LoadPublic(R"(
          <Colors><Color Name="bottom_istn_back" Value="1,1,1"/><Color Name="bottom_btn_border" Value="0,161,233"/>
                  <Color Name="white" Value="255,255,255"/></Colors>
          <Fonts><Font Name="common_txt" Face="Liberation Sans"/><Font Name="common_title" Face="Liberation Sans" Weight="Bold"/></Fonts>
          <Rects><Rect Name="btn_normal" Value="0,0,24,24"/><Rect Name="btn_hover" Value="24,0,24,24"/></Rects>
          <Strings><String Name="str_msg_ok" Value="OK"/></Strings>)", loader));
    }

    bool Parse(const QString& xml)
    {
        // The results go into the fixture's members, which are not reset here. A second call
        // therefore meets the anchors, fonts and colours left by the first, and some tests depend
        // on it.
        auto element = ZBXMLParseText(xml);
        EXPECT_TRUE(element);
        return loader.ParseAnchors(element.get(), &align, &textAlign, &textNormal, &textHover, &textDisable,
                                   &fontDefault, &fontHover, &table);
    }
    // at() throws for an id that is not in the table, so a missing anchor fails the test instead
    // of adding an empty entry. Do not use the returned reference after table.clear().
    const _ZB_ANCHOR& At(int id) { return *table.at(id); }

    ZBSkinLoader loader;
    int align = 0, textAlign = 0;
    // Starts at 7, a colour that no test expects, so an output the parser leaves alone cannot pass
    // for a result.
    COLORREF textNormal = 7, textHover = 7, textDisable = 7;
    std::shared_ptr<QFont> fontDefault, fontHover;
    ZBAnchorTable table;
};

TEST_F(AnchorsTest, Ids)
{
    ASSERT_TRUE(Parse(R"(<Anchors>
        <Anchor Name="Close" ID="12" Rect="-40,10,24,24"/>
        <Anchor Name="first" Rect="0,0,1,1"/>
        <Anchor Name="maximize" Rect="0,0,1,1"/>
        <Anchor Name="second" Rect="0,0,1,1"/>
        <Anchor Name="given" ID="30" Rect="0,0,1,1"/>
        <Anchor Name="third" Rect="0,0,1,1"/>
        <Other Name="skipped"/>
      </Anchors>)"));
    // Close and maximize land under fixed ids and use up no automatic number: first, second and
    // third get 7, 8 and 9 although other anchors stand between them.
    EXPECT_EQ(At(ZB_ANCHOR_CLOSE).name, "Close");
    // A negative x is stored unchanged and the width added to it: -40 + 24 = -16, and 10 + 24 =
    // 34.
    EXPECT_EQ(At(ZB_ANCHOR_CLOSE).rect, (RECT{-40, 10, -16, 34}));
    EXPECT_EQ(At(ZB_ANCHOR_MAXIMIZE).name, "maximize");
    EXPECT_EQ(At(7).name, "first");
    EXPECT_EQ(At(8).name, "second");
    EXPECT_EQ(At(9).name, "third");
    EXPECT_EQ(At(30).name, "given");
    EXPECT_EQ(table.size(), 6u);
    // The element names no Align or TextAlign, so these are the defaults, 1 and 4, written over
    // the initial zeros.
    EXPECT_EQ(align, 1);
    EXPECT_EQ(textAlign, 4);

    // Automatic ids start again at 7 in every Anchors element, so a second one clashes.
    EXPECT_FALSE(Parse(R"(<Anchors><Anchor Name="again" Rect="0,0,1,1"/></Anchors>)"));
    // Without clearing, the old anchor 7 would make the next parse fail for the wrong reason. In
    // that parse "a" claims 8, "b" draws 7 from the counter, and "c" then draws 8 and collides.
    table.clear();
    // An ID taking a number the counter hands out later fails as a duplicate.
    EXPECT_FALSE(Parse(R"(<Anchors><Anchor Name="a" ID="8" Rect="0,0,1,1"/>
        <Anchor Name="b" Rect="0,0,1,1"/><Anchor Name="c" Rect="0,0,1,1"/></Anchors>)"));
    table.clear();
    // A missing Name, a missing Rect and a Rect naming an unknown entry are each enough to fail.
    // The table is emptied in between so that a duplicate id cannot be the cause.
    EXPECT_FALSE(Parse(R"(<Anchors><Anchor Rect="0,0,1,1"/></Anchors>)"));
    table.clear();
    EXPECT_FALSE(Parse(R"(<Anchors><Anchor Name="norect"/></Anchors>)"));
    table.clear();
    EXPECT_FALSE(Parse(R"(<Anchors><Anchor Name="badref" Rect="[nothing]"/></Anchors>)"));
    table.clear();
    // Not an Anchors element: nothing changes.
    auto other = ZBXMLParseText("<Parts/>");
    // An element of another name counts as nothing to read and returns success, so callers cannot
    // take true to mean that anchors were found.
    EXPECT_TRUE(loader.ParseAnchors(other.get(), &align, &textAlign, &textNormal, &textHover, &textDisable,
                                    &fontDefault, &fontHover, &table));
    EXPECT_TRUE(table.empty());
}

TEST_F(AnchorsTest, SourceRectangleFallbacks)
{
    ASSERT_TRUE(Parse(R"(<Anchors>
        <Anchor Name="none" Rect="0,0,24,24" Normal="[btn_normal]"/>
        <Anchor Name="hover" Rect="0,0,24,24" Normal="0,0,24,24" Hover="[btn_hover]"/>
        <Anchor Name="unresolved" Rect="0,0,24,24" Normal="0,0,24,24" Hover="[missing]" Down="48,0,24,24"/>
        <Anchor Name="hot" Rect="[btn_hover]" Hotspot="[missing]"/>
        <Anchor Name="hot2" Rect="5,5,10,10" Hotspot="0,0,20,20"/>
      </Anchors>)"));
    // In edge form: the Down value 48,0,24,24 becomes 48,0,72,24. The anchors below take ids 7 to
    // 11 in document order.
    const RECT normal{0, 0, 24, 24}, hover{24, 0, 48, 24}, down{48, 0, 72, 24};
    EXPECT_EQ(At(7).hover, normal);
    EXPECT_EQ(At(7).down, normal);
    EXPECT_EQ(At(7).disable, normal);
    EXPECT_EQ(At(8).hover, hover);
    // A missing Down follows Hover, while a missing Disable goes back to Normal. With neither
    // Hover nor Down given, as in anchor 7, all three end up as Normal.
    EXPECT_EQ(At(8).down, hover);
    EXPECT_EQ(At(8).disable, normal);
    // A Hover that names an unknown rectangle is treated as missing and falls back to Normal.
    EXPECT_EQ(At(9).hover, normal);
    EXPECT_EQ(At(9).down, down);
    EXPECT_EQ(At(10).hotspot, hover);  // copy of Rect
    // Leaving Normal out is allowed and gives an empty rectangle.
    EXPECT_EQ(At(10).normal, RECT{});
    EXPECT_EQ(At(11).hotspot, (RECT{0, 0, 20, 20}));
    table.clear();
    // Normal has nothing to fall back on, so an unknown name here fails the parse, unlike in Hover
    // or Hotspot.
    EXPECT_FALSE(Parse(R"(<Anchors><Anchor Name="n" Rect="0,0,1,1" Normal="[missing]"/></Anchors>)"));
}

TEST_F(AnchorsTest, StyleStateAndKeywords)
{
    struct Case {
        const char* style;
        const char* state;
        unsigned styleBits;
        unsigned stateBits;
    };
    // State starts at 3: "invisible" takes away 1, "disable" takes away 2 and "pushdown" adds 4,
    // hence 0, 3, 7, 1, 3 and 2 down the table. Style yields a single bit even when two words are
    // given, as with "pushdown radio", and an unknown word yields none. The spelling "seperator"
    // is the keyword the loader accepts.
    const Case cases[] = {
        {"pushdown radio", "invisible disable", ZB_ANCHOR_STYLE_PUSHDOWN, 0},
        {"Radio", "", ZB_ANCHOR_STYLE_RADIO, 3},
        {"seperator", "PushDown", ZB_ANCHOR_STYLE_SEPARATOR, 7},
        {"FULL label", "Disable", ZB_ANCHOR_STYLE_LABEL, 1},
        {"TabButtonFull", "visible", ZB_ANCHOR_STYLE_TABBUTTON, 3},
        {"round", "InVisible", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.style << " / " << c.state);
        // Every case uses automatic id 7, which would be a duplicate if the previous anchor were
        // still in the table.
        table.clear();
        ASSERT_TRUE(Parse(QString(R"(<Anchors><Anchor Name="a" Rect="0,0,1,1" Style="%1" State="%2"/></Anchors>)")
                              .arg(c.style, c.state)));
        EXPECT_EQ(At(7).style, c.styleBits);
        EXPECT_EQ(At(7).state, c.stateBits);
    }

    table.clear();
    // Longer than the limit on purpose. The tip must come out cut to kAnchorTextMax, which works
    // as a check only while that limit is at most 100.
    QString longText(100, u'x');
    ASSERT_TRUE(Parse(QString(R"(<Anchors Align="center" TextAlign="Left">
        <Anchor Name="a" Rect="0,0,1,1" Text="[str_msg_ok] go" Tip="%1" Cursor="hand" LayoutMode="SthechX" LayoutValue="50">
          <Parts><Part Name="Left" Rect="0,0,3,24" Mode="tile"/><Part Name="Middle" Rect="[btn_normal]"/></Parts>
        </Anchor>
        <Anchor Name="b" Rect="0,0,1,1" Cursor="Wait" LayoutMode="offsety"/>
      </Anchors>)").arg(longText)));
    EXPECT_EQ(align, 2);
    EXPECT_EQ(textAlign, 1);
    const _ZB_ANCHOR& a = At(7);
    EXPECT_EQ(a.text, "OK go");
    EXPECT_EQ(a.tip.size(), kAnchorTextMax);
    EXPECT_TRUE(a.hasCursor);
    EXPECT_EQ(a.cursor, Qt::PointingHandCursor);
    // "SthechX" is the spelling the loader accepts for this mode, so correcting it in the document
    // would change what is tested.
    EXPECT_EQ(a.layoutMode, ZB_LAYOUT_STRETCHX);
    EXPECT_EQ(a.layoutValue, 50);
    ASSERT_EQ(a.parts.size(), 2u);
    // Parts stretch unless Mode says otherwise: "tile" switches it off for Left, and Middle has no
    // Mode.
    EXPECT_FALSE(a.parts.at("Left")->stretch);
    EXPECT_TRUE(a.parts.at("Middle")->stretch);
    EXPECT_EQ(a.parts.at("Middle")->source, (RECT{0, 0, 24, 24}));
    // "Wait" is not taken as a cursor name. The anchor still loads and simply has no cursor of its
    // own.
    EXPECT_FALSE(At(8).hasCursor);
    EXPECT_EQ(At(8).layoutMode, ZB_LAYOUT_OFFSETY);

    table.clear();
    // A Part without a Name fails the whole Anchors parse, not just that part.
    EXPECT_FALSE(Parse(R"(<Anchors><Anchor Name="a" Rect="0,0,1,1"><Parts><Part Rect="0,0,1,1"/></Parts></Anchor></Anchors>)"));
}

TEST_F(AnchorsTest, TextColoursAndFonts)
{
    ASSERT_TRUE(Parse(R"(<Anchors TextNormal="[white]" FontDefault="[common_title]"/>)"));
    EXPECT_EQ(textNormal, MakeColorRef(255, 255, 255));
    // Hover and disabled colours that are not given copy the normal one, and the hover font copies
    // the default font in the same way.
    EXPECT_EQ(textHover, textNormal);
    EXPECT_EQ(textDisable, textNormal);
    std::shared_ptr<QFont> title;
    ASSERT_TRUE(loader.GetFont("common_title", &title));
    // Compares pointers: the anchors share the loader's font object and do not get an equal copy.
    EXPECT_EQ(fontDefault, title);
    EXPECT_EQ(fontHover, title);

    // The members still hold the first parse's results. That is how the check on fontDefault can
    // show that "Arial" left the title font in place.
    ASSERT_TRUE(Parse(R"(<Anchors TextNormal="1,2,3" TextHover="4,5,6" FontDefault="Arial" FontHover="[common_txt]"/>)"));
    EXPECT_EQ(textNormal, MakeColorRef(1, 2, 3));
    EXPECT_EQ(textHover, MakeColorRef(4, 5, 6));
    EXPECT_EQ(textDisable, MakeColorRef(1, 2, 3));
    EXPECT_EQ(fontDefault, title);  // not a reference: ignored
    std::shared_ptr<QFont> txt;
    loader.GetFont("common_txt", &txt);
    EXPECT_EQ(fontHover, txt);

    // A bracketed name that is not found is an error for colours and fonts alike, whereas the
    // unbracketed font name above was passed over.
    EXPECT_FALSE(Parse(R"(<Anchors TextNormal="[missing]"/>)"));
    EXPECT_FALSE(Parse(R"(<Anchors TextDisable="[missing]"/>)"));
    EXPECT_FALSE(Parse(R"(<Anchors FontDefault="[missing]"/>)"));
}

TEST_F(AnchorsTest, Backgrounds)
{
    struct Case {
        const char* value;
        ZB_ANCHOR_BG expected;
    };
    const COLORREF back = MakeColorRef(1, 1, 1), border = MakeColorRef(0, 161, 233);
    // Angle brackets hold fill, border colour and border widths, separated by bars; anything else
    // is read as a source rectangle. One width serves all four sides, so 2 gives 2,2,2,2, while
    // 1,2,3,4 sets left, top, right and bottom. Without angle brackets, 2,3,4,5 becomes the edges
    // 2,3,6,8.
    const Case cases[] = {
        {"", {}},
        {"<[bottom_istn_back]>", {{}, back, kNoColor, 0, 0, 0, 0}},
        {"<[bottom_istn_back]|[bottom_btn_border]|2>", {{}, back, border, 2, 2, 2, 2}},
        {"<[missing_colour]|1,2,3|1,2,3,4>", {{}, kNoColor, MakeColorRef(1, 2, 3), 1, 2, 3, 4}},
        {"<9,9,9|[missing]>", {{}, MakeColorRef(9, 9, 9), kNoColor, 0, 0, 0, 0}},
        {"[btn_hover]", {{24, 0, 48, 24}, kNoColor, kNoColor, 0, 0, 0, 0}},
        {"[missing]", {}},
        {"2,3,4,5", {{2, 3, 6, 8}, kNoColor, kNoColor, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ZB_ANCHOR_BG bg;
        // Succeeds for every value in the table: an unknown colour becomes kNoColor and an unknown
        // rectangle stays empty, so a bad background does not fail the anchor.
        EXPECT_TRUE(loader.ParseAnchorBackground(QString::fromUtf8(c.value), &bg));
        EXPECT_EQ(bg.source, c.expected.source);
        EXPECT_EQ(bg.fill, c.expected.fill);
        EXPECT_EQ(bg.border, c.expected.border);
        EXPECT_EQ(bg.left, c.expected.left);
        EXPECT_EQ(bg.top, c.expected.top);
        EXPECT_EQ(bg.right, c.expected.right);
        EXPECT_EQ(bg.bottom, c.expected.bottom);
    }
    // Anchors take them from their attributes; the brackets survive the XML reader.
    ASSERT_TRUE(Parse(R"(<Anchors><Anchor Name="a" Rect="0,0,1,1" NormalBG="<[bottom_istn_back]>"
        HoverBG="<[bottom_istn_back]|[bottom_btn_border]|2>"/></Anchors>)"));
    EXPECT_EQ(At(7).normalBG.fill, back);
    EXPECT_EQ(At(7).hoverBG.border, border);
    // Backgrounds do not inherit: DownBG is missing and stays without a fill although HoverBG is
    // set, unlike the source rectangles.
    EXPECT_EQ(At(7).downBG.fill, kNoColor);
}

TEST_F(AnchorsTest, OtherReaders)
{
    auto border = ZBXMLParseText(R"(<border Style="resizing" Color="[bottom_btn_border]" Left="1" Top="010" Right="3"/>)");
    // Starting at -1 shows that Bottom, which the element lacks, is actively set to 0.
    int resizing = -1, left = -1, top = -1, right = -1, bottom = -1;
    COLORREF colour = 0;
    ASSERT_TRUE(loader.ParseBorder(border.get(), &resizing, &colour, &left, &top, &right, &bottom));
    EXPECT_EQ(resizing, 1);
    EXPECT_EQ(colour, MakeColorRef(0, 161, 233));
    EXPECT_EQ(left, 1);
    EXPECT_EQ(top, 8);
    EXPECT_EQ(right, 3);
    EXPECT_EQ(bottom, 0);
    auto badBorder = ZBXMLParseText(R"(<Border Color="[missing]"/>)");
    EXPECT_FALSE(loader.ParseBorder(badBorder.get(), &resizing, &colour, &left, &top, &right, &bottom));
    // A null element is fine for a border, which is optional, but ParseLayout below reports
    // failure for null.
    EXPECT_TRUE(loader.ParseBorder(nullptr, &resizing, &colour, &left, &top, &right, &bottom));

    auto title = ZBXMLParseText(R"(<Title><Align Value="Right"/><Font Name="[common_txt]"/><Color Value="9,8,7"/></Title>)");
    int titleAlign = 0;
    std::shared_ptr<QFont> font;
    ASSERT_TRUE(loader.ParseTitle(title.get(), &titleAlign, &font, &colour));
    EXPECT_EQ(titleAlign, 4);
    EXPECT_TRUE(loader.OwnsFont(font.get()));
    EXPECT_EQ(colour, MakeColorRef(9, 8, 7));
    auto inlineTitle = ZBXMLParseText(R"(<Title><Font Face="Liberation Serif" Size="20"/></Title>)");
    ASSERT_TRUE(loader.ParseTitle(inlineTitle.get(), &titleAlign, &font, &colour));
    // titleAlign still held 4 and the colour 9,8,7 from the title before, so missing Align and
    // Color elements reset them to 1 and black.
    EXPECT_EQ(titleAlign, 1);
    EXPECT_EQ(colour, 0u);
    EXPECT_EQ(font->family(), "Liberation Serif");
    EXPECT_FALSE(loader.OwnsFont(font.get()));  // an inline font belongs to the caller
    // The size's magnitude is the height; the most negative int has none in an int.
    auto lowest = ZBXMLParseText(R"(<Title><Font Face="Liberation Serif" Size="-2147483648"/></Title>)");
    ASSERT_TRUE(loader.ParseTitle(lowest.get(), &titleAlign, &font, &colour));
    // The magnitude 2147483648 is one more than INT_MAX, so the size is capped there. Negating the
    // value as an int would overflow.
    EXPECT_EQ(font->pixelSize(), INT_MAX);
    auto badTitle = ZBXMLParseText(R"(<Title><Font Name="[missing]"/></Title>)");
    EXPECT_FALSE(loader.ParseTitle(badTitle.get(), &titleAlign, &font, &colour));

    SIZE size;
    auto layoutRef = ZBXMLParseText(R"(<Layout Size=" [missing] "/>)");
    // Layout sizes do not look names up: a bracketed name fails, with or without blanks around it.
    EXPECT_FALSE(loader.ParseLayout(layoutRef.get(), &size));
    auto layout = ZBXMLParseText(R"(<Layout Size="500,0x28"/>)");
    ASSERT_TRUE(loader.ParseLayout(layout.get(), &size));
    EXPECT_EQ(size, (SIZE{500, 40}));
    EXPECT_FALSE(loader.ParseLayout(nullptr, &size));

    ZBPartTable parts;
    auto badParts = ZBXMLParseText(R"(<Parts><Part Name="Top"/></Parts>)");
    EXPECT_FALSE(loader.ParseParts(badParts.get(), &parts));
}

TEST_F(SkinLoaderTest, FileAttributesStayInsideTheSkinFolder)
{
    QDir(dir.path()).mkpath("look/pics");
    QImage picture(5, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath("look/pics/frame.png")));
    // This picture really exists, so the empty results below come from the path leaving the folder
    // and not from a missing file.
    ASSERT_TRUE(picture.save(dir.filePath("outside.png")));

    ZBSkinLoader loader;
    // Load reads its documents from the parent folder while File attributes resolve against
    // "look", so loading must not replace the skin folder set here.
    loader.SetSkinDir(dir.filePath("look"));
    EXPECT_EQ(loader.ResolveSkinFile("pics\\frame.png"), dir.filePath("look/pics/frame.png"));
    // A leading separator does not make the path absolute; it still starts at the skin folder.
    // Backslashes and slashes mean the same.
    EXPECT_EQ(loader.ResolveSkinFile("\\pics\\frame.png"), dir.filePath("look/pics/frame.png"));
    EXPECT_EQ(loader.ResolveSkinFile("..\\outside.png"), "");
    EXPECT_EQ(loader.ResolveSkinFile("pics/../../outside.png"), "");
    ASSERT_TRUE(LoadPublic(R"(<Images><Image Name="a" File="\pics\frame.png"/>
        <Image Name="b" File="pics/frame.png" Rect="1,1,2,2"/></Images>)", loader));
    std::shared_ptr<_ZB_IMAGEEX> a, b;
    ASSERT_TRUE(loader.GetImage("a", &a));
    ASSERT_TRUE(loader.GetImage("b", &b));
    EXPECT_EQ(a->source, (RECT{0, 0, 5, 4}));
    // The two entries spell the path differently but resolve to the same file, which is what the
    // sharing goes by.
    EXPECT_EQ(a->picture, b->picture);  // one picture per path

    // With no skin folder set, the image folder is the base for File attributes.
    ZBSkinLoader withImageDir;
    withImageDir.SetImageDir(dir.filePath("look/pics"));
    EXPECT_EQ(withImageDir.ResolveSkinFile("frame.png"), dir.filePath("look/pics/frame.png"));
}

TEST_F(SkinLoaderTest, ApplyWindowRes)
{
    ZBSkinLoader loader;
    // The two kinds of repeat are settled in opposite ways: of two Wnd entries whose names differ
    // only in case the first is used, while of two Res entries with the same ID the later one is.
    ASSERT_TRUE(LoadPublic(R"(<Strings><String Name="str_msg_ok" Value="OK"/></Strings>
        <WindowRes>
          <Wnd Name="dlg_about" Text="About [str_msg_ok]">
            <Res ID="1" Text="[str_msg_ok]"/>
            <Res ID="1002" Text="first"/>
            <Res ID="1002" Text="Version"/>
          </Wnd>
          <Wnd Name="DLG_ABOUT" Text="shadowed"/>
        </WindowRes>)", loader));

    // Controls are found by the id in a dynamic property. Two labels sit inside a panel so that
    // the search has to go below the window's direct children. Qt deletes them all along with the
    // window they belong to.
    auto build = [](QWidget& window) {
        auto* ok = new QPushButton("ok", &window);
        ok->setProperty(ZBSkinLoader::kControlIdProperty, 1);
        auto* panel = new QWidget(&window);
        auto* label = new QLabel("label", panel);
        label->setProperty(ZBSkinLoader::kControlIdProperty, 1002);
        auto* other = new QLabel("other", panel);
        other->setProperty(ZBSkinLoader::kControlIdProperty, 77);
        return std::tuple{ok, label, other};
    };
    QWidget window;
    window.setWindowTitle("before");
    auto [ok, label, other] = build(window);
    // Window names match without regard to case, unlike names in the public tables.
    loader.ApplyWindowRes("Dlg_About", &window);
    EXPECT_EQ(window.windowTitle(), "About OK");
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(label->text(), "Version");  // nested, and the later text of an id wins
    // Id 77 has no Res entry, so the control keeps its own text.
    EXPECT_EQ(other->text(), "other");

    QWidget unknown;
    unknown.setWindowTitle("before");
    auto [ok2, label2, other2] = build(unknown);
    // An unknown window name and a null window are both ignored without any change.
    loader.ApplyWindowRes("no_such_window", &unknown);
    loader.ApplyWindowRes("dlg_about", nullptr);
    EXPECT_EQ(unknown.windowTitle(), "before");
    EXPECT_EQ(ok2->text(), "ok");
    EXPECT_EQ(label2->text(), "label");

    loader.Free();
    // This name matched before Free; the window entries are released with the tables, so now
    // nothing is applied.
    loader.ApplyWindowRes("dlg_about", &unknown);
    EXPECT_EQ(unknown.windowTitle(), "before");
}

}  // namespace

// An entry without a Text still sets the window's own text: the title is cleared.
TEST_F(SkinLoaderTest, WindowResWithoutTextClearsTheTitle)
{
    ZBSkinLoader loader;
    ASSERT_TRUE(LoadPublic(R"(<WindowRes><Wnd Name="dlg_plain"><Res ID="1" Text="Go"/></Wnd></WindowRes>)", loader));
    QWidget window;
    // Needs a title to begin with, so that clearing can be told from the unknown window above,
    // whose title stays as it was.
    window.setWindowTitle("before");
    auto* go = new QPushButton("go", &window);
    go->setProperty(ZBSkinLoader::kControlIdProperty, 1);
    loader.ApplyWindowRes("dlg_plain", &window);
    EXPECT_EQ(window.windowTitle(), "");
    EXPECT_EQ(go->text(), "Go");
}
