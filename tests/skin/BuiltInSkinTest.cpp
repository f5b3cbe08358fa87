// The two built-in skin documents and their pictures, as the program loads them.
#include "ZBDialogFrame.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

namespace {

// One test parameter per built-in skin. The string count and the font face differ between the
// languages; the other table sizes are checked against the same numbers for both.
struct BuiltIn {
    unsigned id;
    const char* language;
    size_t strings;
    const char* face;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// BuiltIn. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const BuiltIn& skin, std::ostream* os)
{
    *os << skin.language << " skin " << skin.id;
}

// The Chinese table holds one string more than the English one, str_manaue. The face is written as
// UTF-8 bytes and has to be read with QString::fromUtf8.
const BuiltIn kChinese{ZBSkinLoader::kChineseSkin, "Chinese", 246, "\xe5\xae\x8b\xe4\xbd\x93"};
const BuiltIn kEnglish{ZBSkinLoader::kEnglishSkin, "English", 245, "Arial"};

// Looks for the skin's document, named by its number, in the resource folder. The tests use it to
// skip, rather than fail, when a build leaves a skin out.
bool Present(unsigned id)
{
    return QFile::exists(ZBSkinLoader::BuiltInResources() + '/' + QString::number(id) + ".xml");
}

// Gives each test a freshly loaded skin of its own, so nothing a test does to the loader reaches
// the next one.
class BuiltInSkinTest : public ::testing::TestWithParam<BuiltIn> {
protected:
    // A skip or a failed load here keeps the test body from running, so the bodies can rely on a
    // loaded skin.
    void SetUp() override
    {
        if (!Present(GetParam().id))
            GTEST_SKIP() << "built-in skin " << GetParam().id << " is not part of this build";
        ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), GetParam().id));
    }
    ZBSkinLoader loader;
};

TEST_P(BuiltInSkinTest, TablesHoldWhatTheProgramNames)
{
    // Exact sizes catch an entry the reader drops as well as one added to a document without a
    // matching change here.
    EXPECT_EQ(loader.Colors().size(), 13u);
    EXPECT_EQ(loader.Fonts().size(), 11u);
    EXPECT_EQ(loader.Icons().size(), 1u);
    EXPECT_EQ(loader.Images().size(), 74u);
    EXPECT_EQ(loader.Strings().size(), GetParam().strings);
    // The empty Rects table also matters to the anchor background test: there, a bracketed name
    // outside a colour fill is looked up in Rects and so cannot be found.
    EXPECT_TRUE(loader.Sizes().empty());
    EXPECT_TRUE(loader.Rects().empty());
    EXPECT_TRUE(loader.Menus().empty());

    // Thirteen names for a table of thirteen: with the size check above, this list is the whole
    // colour table.
    const char* const colours[] = {
        "main_frame", "main_back", "child_back", "bottom_isack", "list_back", "bottom_istn_back",
        "bottom_btn_border", "tab_border_nor", "video_edit_btn_back_normal", "video_edit_btn_back_hover",
        "clr_ok_normal", "clr_ok_horver", "title_text_clr",
    };
    for (const char* name : colours)
        EXPECT_TRUE(loader.GetColor(name, nullptr)) << name;
    // Two entries are also compared by value, to show that the written colour arrives with red,
    // green and blue in the right places.
    COLORREF colour = 0;
    ASSERT_TRUE(loader.GetColor("main_frame", &colour));
    EXPECT_EQ(colour, MakeColorRef(34, 34, 34));
    ASSERT_TRUE(loader.GetColor("bottom_btn_border", &colour));
    EXPECT_EQ(colour, MakeColorRef(0, 161, 233));

    struct Font {
        const char* name;
        int size;
        bool bold;
        bool underline;
    };
    // These eleven rows cover the whole font table, so a font added to the skins needs a row here
    // and a new count above.
    const Font fonts[] = {
        {"font_songti24_bold", 24, true, false}, {"common_txt", 12, false, false},
        {"common_title", 12, true, false},       {"font_songti12_normal", 12, false, false},
        {"font_songti12_normal_u", 12, false, true}, {"font_songti14_bold", 14, true, false},
        {"font_songti14_normal", 14, false, false},  {"font_songti18_bold", 18, true, false},
        {"font_songti16_bold", 16, true, false},     {"font_songti16_normal", 16, false, false},
        {"baner_title", 12, true, false},
    };
    // Each font uses the one face of its language; only size, weight and underline vary. Sizes are
    // in pixels, so they do not depend on the screen's resolution.
    for (const Font& f : fonts) {
        SCOPED_TRACE(f.name);
        std::shared_ptr<QFont> font;
        ASSERT_TRUE(loader.GetFont(f.name, &font));
        EXPECT_EQ(font->family(), QString::fromUtf8(GetParam().face));
        EXPECT_EQ(font->pixelSize(), f.size);
        EXPECT_EQ(font->bold(), f.bold);
        EXPECT_EQ(font->underline(), f.underline);
    }
    // The default face is an entry of the string table, not of the font table.
    EXPECT_EQ(loader.GetString("font_default"), QString::fromUtf8(GetParam().face));

    std::shared_ptr<QIcon> icon;
    ASSERT_TRUE(loader.GetIcon("main_icon", &icon));
    // value(0) gives an invalid size when the icon has no picture, so an empty icon fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(icon->availableSizes().value(0), QSize(48, 48));
}

TEST_P(BuiltInSkinTest, EveryImageLiesInsideItsPicture)
{
    // Collects the distinct picture objects behind the images. Comparing addresses shows whether
    // images share a loaded picture or each hold a copy.
    std::set<const ZBImage*> pictures;
    for (const auto& [name, image] : loader.Images()) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(image->picture);
        // Right and bottom lie one past the last pixel, so they may equal the picture's width and
        // height, while left and top start at 0.
        const RECT& rc = image->source;
        EXPECT_FALSE(rc.IsEmpty());
        EXPECT_GE(rc.left, 0);
        EXPECT_GE(rc.top, 0);
        EXPECT_LE(rc.right, int(image->picture->GetWidth()));
        EXPECT_LE(rc.bottom, int(image->picture->GetHeight()));
        pictures.insert(image->picture.get());
    }
    EXPECT_EQ(pictures.size(), 2u);  // the two atlases, each loaded once

    std::shared_ptr<_ZB_IMAGEEX> base, skin;
    ASSERT_TRUE(loader.GetImage("skin_base", &base));
    ASSERT_TRUE(loader.GetImage("skin", &skin));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(base->source, (RECT{0, 0, 808, 273}));
    EXPECT_EQ(skin->source, (RECT{0, 0, 2118, 4350}));
    EXPECT_TRUE(base->picture->Image().hasAlphaChannel());
    EXPECT_TRUE(skin->picture->Image().hasAlphaChannel());

    const char* const named[] = {
        "img_list_msk", "img_list_drdc", "img_list_video", "img_list_pic", "img_edit_srh", "img_close",
        "img_korvan", "jiaoju_size", "jiaoju_close", "yuangui_rotate", "yuangui_close", "yuangui_size",
        "yuangui_legm", "yuangui_leg1", "yuangui_leg2", "img_uncheck", "img_check", "layer_tuxiang",
        "layer_xiaoying", "layer_zhuanchang", "layer_zhimu", "layer_yinping", "layer_tbn_add",
        "layer_tbn_add_hot", "layer_tbn_del", "layer_tbn_del_hot", "cursor_left", "cursor_mid",
        "cursor_right", "material_video", "material_audio", "material_pic", "material_text",
        "material_zhuanchang",
    };
    for (const char* name : named)
        EXPECT_TRUE(loader.GetImage(name, nullptr)) << name;
    const char* const frameParts[] = {"TopLeft", "Top", "TopRight", "Right", "BottomRight",
                                      "Bottom", "BottomLeft", "Left", "All"};
    // Four frame sets of nine parts give 36 names, from Rahmen1_TopLeft to Rahmen4_All.
    for (int set = 1; set <= 4; ++set) {
        for (const char* part : frameParts) {
            const QString name = QString("Rahmen%1_%2").arg(set).arg(part);
            EXPECT_TRUE(loader.GetImage(name, nullptr)) << name.toStdString();
        }
    }
}

// Reads the program's sources while the test runs and demands a skin string for each key found, in
// both languages. A new lookup without an entry in the documents fails here. Only a literal that
// is exactly the key counts: "str_msg_ok" is found, while a key inside a longer literal or put
// together at run time is not.
TEST_P(BuiltInSkinTest, StringsTheCodeLooksUpExist)
{
    // Every skin key written as a literal in the program's sources.
    static const QRegularExpression key(R"re("((?:str_[A-Za-z0-9_]+)|font_default)")re");
    std::set<QString> keys;
    const QString root = QStringLiteral(KM_SOURCE_DIR);
    // Only these folders are searched, with their subfolders. A new source folder has to be added
    // by hand, and a name that does not exist is passed over without an error.
    for (const char* folder : {"core", "app", "overlay", "recording", "lists", "panels", "editor", "skin", "platform"}) {
        QDirIterator it(root + '/' + folder, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains("/skin/res/"))
                continue;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = key.globalMatch(text); m.hasNext();)
                keys.insert(m.next().captured(1));
        }
    }
    // The user-guide text exists only in the Chinese document; its callers pass a default.
    keys.erase("str_manaue");
    for (const QString& name : keys)
        EXPECT_TRUE(loader.Strings().count(name)) << name.toStdString();
}

// Runs every TEST_P of the fixture once per skin, including those defined further down. The
// generator ends the test names in Chinese or English instead of 0 or 1; GoogleTest needs these
// names to be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Languages, BuiltInSkinTest, ::testing::Values(kChinese, kEnglish),
                         [](const auto& info) { return std::string(info.param.language); });

// Loads both skins side by side, as the parameterised tests see only one at a time. Each English
// key must exist in Chinese; the reverse does not hold, since str_manaue is Chinese only.
TEST(BuiltInSkins, LanguagesShareTheirKeys)
{
    if (!Present(kChinese.id) || !Present(kEnglish.id))
        GTEST_SKIP() << "the built-in skins are not part of this build";
    ZBSkinLoader chinese, english;
    ASSERT_TRUE(chinese.Load(ZBSkinLoader::BuiltInResources(), kChinese.id));
    ASSERT_TRUE(english.Load(ZBSkinLoader::BuiltInResources(), kEnglish.id));
    for (const auto& [name, text] : english.Strings()) {
        EXPECT_TRUE(chinese.Strings().count(name)) << name.toStdString();
        EXPECT_FALSE(text.isEmpty()) << name.toStdString();
    }
    EXPECT_TRUE(chinese.Strings().count("str_manaue"));
    // A missing key returns the caller's default, which is what callers of this string depend on
    // in English.
    EXPECT_EQ(english.GetString("str_manaue", "default"), "default");
    for (const auto& [name, text] : chinese.Strings())
        EXPECT_FALSE(text.isEmpty()) << name.toStdString();
    // Equal counts, together with each English name being found in the Chinese skin, mean that
    // both have the same set of images.
    EXPECT_EQ(chinese.Images().size(), english.Images().size());
    for (const auto& [name, image] : english.Images()) {
        std::shared_ptr<_ZB_IMAGEEX> other;
        ASSERT_TRUE(chinese.GetImage(name, &other)) << name.toStdString();
        // The same source rectangles in both languages mean that a picture change has to keep one
        // layout for the two skins.
        EXPECT_EQ(other->source, image->source) << name.toStdString();
    }
}

TEST(BuiltInSkins, EnglishTextsAsTheProgramQuotesThem)
{
    if (!Present(kEnglish.id))
        GTEST_SKIP() << "the English skin is not part of this build";
    ZBSkinLoader english;
    ASSERT_TRUE(english.Load(ZBSkinLoader::BuiltInResources(), kEnglish.id));
    struct Text {
        const char* key;
        const char* text;
    };
    // As the reader delivers them: runs of blanks collapse to one, a leading one is dropped.
    const Text texts[] = {
        {"str_msg_starting", "Starting... (%d)"},
        {"str_msg_file_exist", "(%s) alredy exists, cover or Cancel ?"},
        {"str_fmt_rec_stop", "\xe3\x80\x90Time: %02d:%02d:%02d %s \xe3\x80\x91"},
        {"str_fmt_cmb", "%s_merge"},
        {"str_fmt_convert", "%s_convert"},
        {"str_fmt_shuiyin", "%s_watermark"},
        {"str_fmt_piantou", "%s_titletail"},
        {"str_fmt_edit_vid", "Video: %s"},
        {"str_fmt_resolution", "Resolution: %d*%d"},
        {"str_msg_record_short", "Video is too short!"},
        {"str_msg_record_fail", "Record failed, Please check you microphone."},
        {"str_msg_ok", "OK"},
        {"str_msg_cancel", "Cancel"},
        {"str_msg_retry", "Retry"},
        {"str_msg_yes", "YES"},
        {"str_msg_no", "NO"},
        {"str_msg_abort", "Abort"},
        {"str_msg_ignore", "Ignore"},
        {"str_msg_continue", "Continue"},
        {"str_exit_confirm", "Exit or Cancel\xef\xbc\x9f"},
        {"str_msg_output_dir", "Please select output path!"},
        {"str_msg_sel_fmt", "Please select output format!"},
        {"font_default", "Arial"},
    };
    // Compares whole texts, placeholders included. The program fills in marks such as %d and %s,
    // so a rewording that loses or reorders them shows up here.
    for (const Text& t : texts)
        EXPECT_EQ(english.GetString(t.key), QString::fromUtf8(t.text)) << t.key;
    // Replaces bracketed keys in place. A name without an entry keeps its brackets, so ordinary
    // bracketed text survives.
    QString text = "[str_msg_ok] [nothing]";
    english.ResolveStrings(text);
    EXPECT_EQ(text, "OK [nothing]");
    // Two references with nothing between them must be read as two keys, not as one that runs from
    // the first bracket to the last.
    text = "[str_msg_ok][str_msg_ok]";
    english.ResolveStrings(text);
    EXPECT_EQ(text, "OKOK");
}

}  // namespace

TEST(BuiltInSkins, WhiteboardBackgroundMenuTextsAsWorded)
{
    if (!Present(kEnglish.id))
        GTEST_SKIP() << "the English skin is not part of this build";
    ZBSkinLoader english;
    ASSERT_TRUE(english.Load(ZBSkinLoader::BuiltInResources(), kEnglish.id));
    ZBToolBar bar;
    ASSERT_TRUE(bar.LoadSkin(&english, QStringLiteral("bk_menubar")));
    // Trailing blanks included.
    const char* const texts[] = {"Blank", "Notebook", "Phonetic ", "Matts", "Intersected ", "Composition", "Stave"};
    // The anchors are numbered 7 to 13 and the texts 0 to 6, hence id - 7: anchor 9 is compared
    // with the third text.
    for (int id = 7; id <= 13; ++id) {
        const _ZB_ANCHOR* a = bar.Anchor(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->text.toStdString(), texts[id - 7]) << id;
    }
}

namespace {

// Every Anchor element below a node, in document order.
void CollectAnchors(const ZBXMLElement* e, std::vector<const ZBXMLElement*>* out)
{
    // Adds the element before going down to its children, which gives document order. Anchors
    // nested in other anchors are found too, as the descent does not stop at a match. The pointers
    // belong to the loader's document and last no longer than it does.
    if (e->GetName().compare("Anchor", Qt::CaseInsensitive) == 0)
        out->push_back(e);
    for (const auto& child : e->Children())
        CollectAnchors(child.get(), out);
}

}  // namespace

// A background that names a table entry finds it, and every written background fills or frames
// its anchor: "[name]" alone is a source rectangle from the Rects table, not a fill colour.
TEST_P(BuiltInSkinTest, EveryAnchorBackgroundNamesEntriesThatExist)
{
    static const QRegularExpression reference(R"(\[([^\]]*)\])");
    std::vector<const ZBXMLElement*> anchors;
    ASSERT_TRUE(loader.Document());
    CollectAnchors(loader.Document(), &anchors);
    int written = 0;
    for (const ZBXMLElement* a : anchors) {
        // An anchor can have a background for each of four states. One that is absent or blank is
        // skipped and not counted.
        for (const char* attribute : {"NormalBG", "HoverBG", "DownBG", "DisableBG"}) {
            const QString value = a->GetAttribute(attribute).trimmed();
            if (value.isEmpty())
                continue;
            ++written;
            SCOPED_TRACE(QString("%1 %2=\"%3\"").arg(a->GetAttribute("Name"), attribute, value).toStdString());
            // Angle brackets around the whole value mark a fill, and decide the table for the
            // names inside: "<[main_frame]>" is looked up among the colours, "[main_frame]" among
            // the rectangles.
            const bool fill = value.startsWith('<') && value.endsWith('>');
            for (auto m = reference.globalMatch(value); m.hasNext();) {
                const QString name = m.next().captured(1);
                if (fill)
                    EXPECT_TRUE(loader.Colors().count(name)) << "no colour " << name.toStdString();
                else
                    EXPECT_TRUE(loader.Rects().count(name)) << "no rectangle " << name.toStdString();
            }
            ZB_ANCHOR_BG bg;
            ASSERT_TRUE(loader.ParseAnchorBackground(value, &bg));
            // Parsing alone is not enough: a background that ends with no fill, no border and an
            // empty source would draw nothing.
            EXPECT_TRUE(bg.fill != kNoColor || bg.border != kNoColor || !bg.source.IsEmpty());
        }
    }
    // The checks above sit inside loops and would pass on a document without backgrounds, so a
    // minimum number is required.
    EXPECT_GT(written, 50);
}

// The bottom bar's text buttons as drawn: a plate in the normal look, the accent plate under the
// mouse, the plate framed in the accent colour while held.
TEST_P(BuiltInSkinTest, BottomBarButtonsStandOnTheirPlates)
{
    // Draws the bar's skin into an image without a widget, which allows single pixels to be
    // compared.
    ZBToolBarSkin bar;
    ASSERT_TRUE(bar.LoadSkin(&loader, QStringLiteral("toolbar_bottom_left")));
    // Anchors are found by name because the drawing calls need the number. Zero stands for none,
    // here and in the hot and pressed fields.
    int video = 0;
    for (const auto& [id, anchor] : bar.anchors)
        if (anchor->name == "video")
            video = id;
    ASSERT_NE(video, 0);
    const RECT rc{0, 0, 1000, 66};
    // The anchor stands at -318,17 (96 x 32): from x 682 on, from y 17 on; its icon starts lower.
    auto draw = [&](int hot, int pressed) {
        bar.hotAnchor = hot;
        bar.pressedAnchor = pressed;
        QImage image(1000, 66, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        EXPECT_TRUE(bar.Draw(p, &rc, 0));
        p.end();
        return image;
    };
    // A vector lets a failed comparison print all three channels.
    auto rgb = [](const QImage& image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::vector<int>{c.red(), c.green(), c.blue()};
    };
    const std::vector<int> bar28{28, 28, 28}, plate{58, 58, 58}, accent{0, 161, 233};
    const QImage normal = draw(0, 0);
    // The first point lies one pixel left of the button, the second is its top left corner, and
    // the third is two pixels further in. Corner and inside match, so the normal look has no
    // frame.
    EXPECT_EQ(rgb(normal, 681, 18), bar28);
    EXPECT_EQ(rgb(normal, 682, 17), plate);
    EXPECT_EQ(rgb(normal, 684, 19), plate);
    const QImage hot = draw(video, 0);
    EXPECT_EQ(rgb(hot, 682, 17), accent);
    EXPECT_EQ(rgb(hot, 684, 19), accent);
    EXPECT_EQ(rgb(hot, 681, 18), bar28);
    // A held button is hot and pressed at once. Accent at 682 and 683 and the plate at 684 put the
    // frame at two pixels wide.
    const QImage down = draw(video, video);
    EXPECT_EQ(rgb(down, 682, 17), accent);
    EXPECT_EQ(rgb(down, 683, 18), accent);
    EXPECT_EQ(rgb(down, 684, 19), plate);
}

// The system menu of a skinned frame speaks the skin's language.
TEST_P(BuiltInSkinTest, SystemMenuInTheSkinsLanguage)
{
    // The using lines take over the frame's constructors and make ShowSystemMenu callable from the
    // test.
    class Dialog : public ZBDialogFrame {
    public:
        using ZBDialogFrame::ZBDialogFrame;
        using ZBDialogFrame::ShowSystemMenu;
    };
    Dialog dialog(&loader, QStringLiteral("dlg_about"));
    ASSERT_TRUE(dialog.IsLoaded());
    QStringList texts;
    // The menu runs its own loop: it is read and closed from inside it.
    QTimer poll;
    // Tries every 10 ms until the open popup is a menu, then notes its texts in order, leaving out
    // the separators.
    QObject::connect(&poll, &QTimer::timeout, [&texts, &poll] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        // Stopping before the close keeps a later tick from adding the same texts a second time.
        poll.stop();
        menu->close();
    });
    poll.start(10);
    // If the menu is not read and closed in time, this closes the open popup after ten seconds, so
    // the test ends in a failed comparison instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    guard.start(10000);
    // Returns only once the menu has closed, so the texts are complete when they are compared.
    // Both timers must be running before this call.
    dialog.ShowSystemMenu(QPoint(20, 20));
    const QStringList english{"Restore", "Minimize", "Maximize", "Close"};
    const QStringList chinese{QString::fromUtf8("\xe8\xbf\x98\xe5\x8e\x9f"),
                              QString::fromUtf8("\xe6\x9c\x80\xe5\xb0\x8f\xe5\x8c\x96"),
                              QString::fromUtf8("\xe6\x9c\x80\xe5\xa4\xa7\xe5\x8c\x96"),
                              QString::fromUtf8("\xe5\x85\xb3\xe9\x97\xad")};
    EXPECT_EQ(texts, GetParam().id == ZBSkinLoader::kEnglishSkin ? english : chinese);
}
