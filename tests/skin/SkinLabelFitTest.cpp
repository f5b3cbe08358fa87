// Every text of the built-in skins fits the box it is drawn in, measured with the font it is drawn
// in: anchor texts against their anchors, window titles against their caption, and the texts the
// program places in boxes of its own against those boxes. A text wider than its box is cut or
// elided on screen.
#include "ZBButton.h"
#include "ZBFrameSkin.h"
#include "ZBPanel.h"
#include "ZBProgressBar.h"
#include "ZBScrollBar.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"
#include "ZBXMLElement.h"
#include "skinres/SkinFontAliases.h"

#include <QFile>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One run of the suite: `id` picks the skin document, read from `<id>.xml` in the built-in
// resources, and `name` becomes the suffix of the test name.
struct Language {
    unsigned id;
    const char* name;
};

// GoogleTest finds this overload by argument lookup and prints the language name with a failure.
// Without it the report would show the raw bytes of the struct, pointer included.
void PrintTo(const Language& l, std::ostream* os)
{
    *os << l.name;
}

// Loads one skin document per test, so a test starts from a loader of its own and reads fonts,
// strings and parts from it.
class SkinLabelFit : public ::testing::TestWithParam<Language> {
protected:
    // Runs once, before the first `SetUp`, so the aliases are in place before a font is measured.
    static void SetUpTestSuite() { InstallSkinFontAliases(); }
    void SetUp() override
    {
        // An absent document skips the test, and the body does not run. A document that exists but
        // does not load is a failure, through the ASSERT below.
        if (!QFile::exists(ZBSkinLoader::BuiltInResources() + '/' + QString::number(GetParam().id) + ".xml"))
            GTEST_SKIP() << "built-in skin " << GetParam().id << " is not part of this build";
        ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), GetParam().id));
    }
    // Uses EXPECT because ASSERT cannot return from a function with a result. A missing font marks
    // the test failed, and the default font handed back lets the caller go on measuring.
    QFont Font(const char* name)
    {
        std::shared_ptr<QFont> f;
        EXPECT_TRUE(loader.GetFont(QString::fromLatin1(name), &f)) << name;
        return f ? *f : QFont();
    }
    ZBSkinLoader loader;
};

// Makes an empty part object for a class name of the skin XML, ignoring case. Null means a class
// this test does not measure, and the caller passes over such an entry.
std::unique_ptr<ZBSkinBase> PartOfClass(const QString& cls)
{
    if (cls.compare("ZBToolBar", Qt::CaseInsensitive) == 0)
        return std::make_unique<ZBToolBarSkin>();
    if (cls.compare("ZBFrame", Qt::CaseInsensitive) == 0)
        return std::make_unique<ZBFrameSkin>();
    if (cls.compare("ZBButton", Qt::CaseInsensitive) == 0)
        return std::make_unique<ZBButtonSkin>();
    if (cls.compare("ZBPanel", Qt::CaseInsensitive) == 0)
        return std::make_unique<ZBPanelSkin>();
    if (cls.compare("ZBProgressBar", Qt::CaseInsensitive) == 0)
        return std::make_unique<ZBProgressBarSkin>();
    if (cls.compare("ZBScrollBar", Qt::CaseInsensitive) == 0)
        return std::make_unique<ZBScrollBarSkin>();
    return nullptr;
}

// Where the drawn text of an anchor goes, for one look; an empty string when it fits.
std::string AnchorTextProblem(const _ZB_ANCHOR& a, const RECT& p, const RECT& source, const QFont& font, int align,
                              int textAlign)
{
    // Width of the whole text on one line. The same number goes into `PlaceAnchor` and into the
    // comparisons below, so both work from one measurement.
    const int tw = QFontMetrics(font).horizontalAdvance(a.text);
    const ZBAnchorPlacement place = PlaceAnchor(p, source, tw, true, a.style, align, textAlign);
    const RECT& x = place.text;
    if (tw > x.Width())
        return "is elided: " + std::to_string(tw) + " px of text in " + std::to_string(x.Width());
    // Works out where the glyphs start inside the text box. With a box of 10..110 and 40 pixels of
    // text, centring gives 10 + 30 = 40 and right alignment gives 70. Other values of `textAlign`
    // start at the left edge, 10.
    int inkLeft = x.left;
    if (textAlign == ZB_ALIGN_CENTER)
        inkLeft = x.left + (x.Width() - tw) / 2;
    else if (textAlign == ZB_ALIGN_RIGHT)
        inkLeft = x.right - tw;
    const int inkRight = inkLeft + tw;
    // The text box may itself reach beyond the anchor, so fitting the box is not enough. The
    // positions in the message count from the anchor's left edge.
    if (inkLeft < p.left || inkRight > p.right)
        return "runs out of its anchor: text " + std::to_string(inkLeft - p.left) + ".." +
               std::to_string(inkRight - p.left) + " in 0.." + std::to_string(p.Width());
    // Full-style anchors and looks with an empty picture rectangle skip the overlap test. The
    // ranges are half open: beside a picture at 0..16, text starting at 16 passes and text
    // starting at 15 is reported.
    if (!source.IsEmpty() && a.style != ZB_ANCHOR_STYLE_FULL) {
        const int iconLeft = place.ix, iconRight = place.ix + source.Width();
        if (inkLeft < iconRight && iconLeft < inkRight)
            return "runs into its picture: text " + std::to_string(inkLeft - p.left) + ".." +
                   std::to_string(inkRight - p.left) + ", picture " + std::to_string(iconLeft - p.left) + ".." +
                   std::to_string(iconRight - p.left);
    }
    return {};
}

// Walks the loaded XML for the window parts, loads each part of a known class through the real
// skin code, and measures its anchor texts in up to four looks.
TEST_P(SkinLabelFit, EveryAnchorTextFitsItsAnchor)
{
    ASSERT_TRUE(loader.Document());
    int checked = 0;
    for (const auto& section : loader.Document()->Children()) {
        if (section->GetName().compare("WindowSkin", Qt::CaseInsensitive) != 0)
            continue;
        for (const auto& entry : section->Children()) {
            const QString name = entry->GetAttribute("Name");
            std::unique_ptr<ZBSkinBase> part = PartOfClass(entry->GetAttribute("Class"));
            if (!part)
                continue;
            SCOPED_TRACE(name.toStdString());
            // The part is loaded by its name, as the program would do it. A part that fails to
            // load ends the test here, since its anchors could not be measured.
            ASSERT_TRUE(part->LoadSkin(&loader, name));
            const bool frame = dynamic_cast<ZBFrameSkin*>(part.get()) != nullptr;
            // Frames draw their anchors in the title's font and alignment when they name none.
            const int textAlign = part->anchorTextAlign == 0 && frame ? part->titleAlign : part->anchorTextAlign;
            // Anchor rectangles are resolved against this fixed owner size. The comparisons use
            // distances from the resolved anchor, so the place where it lands does not show in the
            // messages.
            const RECT owner{0, 0, 1200, 900};
            for (const auto& [id, anchor] : part->anchors) {
                if (anchor->text.isEmpty())
                    continue;
                // A copy, because `OffsetAnchorRect` changes the rectangle it is given. The part's
                // own anchor stays as loaded.
                RECT p = anchor->rect;
                OffsetAnchorRect(&owner, &p);
                struct Look {
                    const char* name;
                    unsigned state;
                    const RECT* source;
                };
                // The picture rectangle differs by look, and the font is asked for by state, so a
                // text that fits in the normal look can still fail when hovered, pressed or
                // disabled.
                const Look looks[] = {{"normal", 0, &anchor->normal},
                                      {"hover", ZB_DRAW_HOT, &anchor->hover},
                                      {"down", ZB_DRAW_PUSHED, &anchor->down},
                                      {"disabled", ZB_DRAW_DISABLED, &anchor->disable}};
                std::string problem;
                for (const Look& look : looks) {
                    // Reset for each look, so a font found for one state cannot carry over to the
                    // next.
                    const QFont* font = nullptr;
                    COLORREF colour = kNoColor;
                    part->AnchorLook(look.state, &font, &colour);
                    if (!font && frame)
                        font = part->titleFont.get();
                    // Neither the look nor the frame's title supplied a font, so there is nothing
                    // to measure with and the look is not counted.
                    if (!font)
                        continue;
                    // Counts looks, not anchors: one anchor with text adds up to four.
                    ++checked;
                    problem = AnchorTextProblem(*anchor, p, *look.source, *font, part->anchorAlign, textAlign);
                    // Stops at the first look that fails, so an anchor gives at most one failure
                    // and its message names that look.
                    if (!problem.empty()) {
                        problem += std::string(" (") + look.name + ")";
                        break;
                    }
                }
                EXPECT_EQ(problem, "") << "anchor \"" << anchor->name.toStdString() << "\" \""
                                       << anchor->text.toStdString() << "\"";
            }
        }
    }
    // Guards against an empty pass. If the sections, classes or texts were no longer found, the
    // loops would finish without measuring and report no problem.
    EXPECT_GT(checked, 100);
}

// Window titles against the caption of the window size the program gives each dialog: the title
// starts after the indent (and icon) and ends at the first caption button.
TEST_P(SkinLabelFit, EveryWindowTitleFitsItsCaption)
{
    // One dialog title: the frame skin, the window width in pixels, and the string key of its
    // title.
    struct Title {
        const char* skin;
        int width;
        const char* key;
        int indent;  // where the window draws its title from the caption's left edge; -1: the frame's own
    };
    const Title titles[] = {
        {"desktop", 180, "str_title_desktop", 10},  // the desktop palette draws its own caption
        {"child_domodal", 347, "str_title_capture_set", -1},
        {"child_domodal", 317, "str_name_format", -1},
        {"child_domodal", 316, "str_title_url", -1},
        {"child_picedit", 1007, "str_title_picedit", -1},
        {"dlg_about", 450, "str_aboutus", -1},
        {"child_login_dlg", 450, "str_title_login", -1},
        {"child_login_dlg", 420, "str_attribute", -1},
        {"child_export_prog_dlg", 474, "str_processing", -1},
        {"child_add_video_head_dlg", 750, "str_title_add_video_head", -1},
        {"child_add_water_mark_dlg", 750, "str_title_add_water_mark", -1},
        {"child_video_convert_dlg", 750, "str_title_video_convert", -1},
        {"child_video_merge_dlg", 750, "str_title_video_merge", -1},
        {"dlg_shengcheng", 750, "str_title_sc", -1},
        {"child_add_zimu_dlg", 750, "layer_zhimu", -1},
    };
    for (const Title& t : titles) {
        SCOPED_TRACE(std::string(t.skin) + " " + t.key);
        ZBFrameSkin frame;
        ASSERT_TRUE(frame.LoadSkin(&loader, QString::fromLatin1(t.skin)));
        ASSERT_TRUE(frame.titleFont);
        SIZE size{};
        // `captionRect` depends on the window width and is read below, so the layout has to come
        // first. The height of 400 plays no part in the horizontal check.
        frame.CalcFrameLayout(&size, t.width, 400);
        int left = frame.captionRect.left;
        if (t.indent >= 0) {
            left += t.indent;
        } else {
            // With the frame's own indent the title starts after 16 pixels of icon, if there is
            // one, plus `textIndent`. A row with its own indent, such as 10 for the desktop
            // palette, ignores both.
            if (frame.icon && !frame.icon->isNull())
                left += 16;
            left += frame.textIndent;
        }
        const QString title = loader.GetString(QString::fromLatin1(t.key));
        // An empty title would measure 0 and fit any caption, hiding a missing string.
        ASSERT_FALSE(title.isEmpty());
        const int tw = QFontMetrics(*frame.titleFont).horizontalAdvance(title);
        EXPECT_LE(tw, frame.captionRect.right - left) << "\"" << title.toStdString() << "\"";
    }
}

// Texts the program draws into boxes it places itself, with the font it draws them in: a skin
// font, or the skin's face at a pixel size.
TEST_P(SkinLabelFit, TextsInTheProgramsOwnBoxesFit)
{
    // One text and the pixels it has. `pixels` counts only when `skinFont` is null, so the rows
    // with a skin font leave it at 0.
    struct Box {
        const char* where;
        const char* key;
        const char* tail;      // what the program appends to the text
        const char* skinFont;  // null: the face "font_default" at `pixels`
        int pixels;
        int width;
    };
    const Box boxes[] = {
        {"opacity popup label", "str_notransparent", "", "common_txt", 0, 90},
        {"polygon dialog label", "str_polygon_sides", "", "font_songti12_normal", 0, 36},
        {"polygon dialog range", "str_polygon_range", "", "font_songti12_normal", 0, 72},
        {"capture dialog button", "str_msg_ok", "", "common_txt", 0, 98 - 8},
        {"capture dialog button", "str_msg_cancel", "", "common_txt", 0, 98 - 8},
        {"edit dialog button", "str_msg_opendir", "", "common_txt", 0, 86 - 8},
        {"edit dialog button", "str_msg_cancel", "", "common_txt", 0, 86 - 8},
        {"merge dialog label", "str_title_output_dir", "", nullptr, 14, 80},
        {"merge dialog label", "str_title_output_fmt", "", nullptr, 14, 80},
        {"merge dialog label", "str_title_resolution", "", nullptr, 14, 80},
        {"convert dialog label", "str_xzysp", "", nullptr, 12, 80},
        {"convert dialog label", "str_xzwjj", "", nullptr, 12, 80},
        {"convert dialog label", "str_zhge", "", nullptr, 12, 80},
        {"convert dialog label", "str_zhenlv", "", nullptr, 12, 80},
        {"generate dialog label", "str_resolution", "", nullptr, 12, 80},
        {"subtitle dialog label", "str_zimu_wenzi", "", nullptr, 12, 310},
        {"subtitle dialog label", "str_ziti", "", nullptr, 12, 48},
        {"subtitle dialog label", "str_zihao", "", nullptr, 12, 48},
        {"subtitle dialog label", "str_yangshi", "", nullptr, 12, 48},
        {"subtitle dialog label", "str_yanse", "", nullptr, 12, 48},
        {"watermark dialog label", "str_import_img", "", nullptr, 12, 290},
        {"watermark dialog label", "str_transparent", " 100%", nullptr, 12, 290},
        {"watermark dialog label", "str_zoom", " 100%", nullptr, 12, 290},
        {"watermark dialog label", "str_shuiyin_wenzi", "", nullptr, 12, 290},
        {"title and tail dialog label", "str_piantou", "", nullptr, 12, 140},
        {"title and tail dialog label", "str_pianwei", "", nullptr, 12, 140},
        {"title and tail dialog label", "str_second", "", nullptr, 12, 80},
        {"title and tail dialog note", "str_note_addf", "", nullptr, 12, 750 - 40},
        {"upload dialog heading", "str_upto", "", "font_songti14_normal", 0, 150},
        {"export result caption", "str_save_to", "", "font_songti12_normal", 0, 345 - 20},
    };
    // The string `font_default` holds a face name, not a font entry, so it is read with
    // `GetString` and given its size per row.
    const QString face = loader.GetString("font_default");
    for (const Box& b : boxes) {
        SCOPED_TRACE(std::string(b.where) + " " + b.key);
        QFont font;
        if (b.skinFont) {
            font = Font(b.skinFont);
        } else {
            font = QFont(face);
            // A size in pixels keeps the measurement independent of the screen's resolution, to
            // match box widths that are in pixels too.
            font.setPixelSize(b.pixels);
        }
        // The tail is measured together with the text: a label ending in " 100%" has to fit with
        // its value, not just with its words.
        const QString text = loader.GetString(QString::fromLatin1(b.key)) + QString::fromLatin1(b.tail);
        ASSERT_FALSE(text.trimmed().isEmpty());
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(text), b.width) << "\"" << text.toStdString() << "\"";
    }
}

}  // namespace

// Runs the three tests once per language. The lambda makes the language name the last part of the
// test name, as in `EveryAnchorTextFitsItsAnchor/English`, where the default would be an index.
INSTANTIATE_TEST_SUITE_P(Languages, SkinLabelFit,
                         ::testing::Values(Language{ZBSkinLoader::kChineseSkin, "Chinese"},
                                           Language{ZBSkinLoader::kEnglishSkin, "English"}),
                         [](const auto& info) { return std::string(info.param.name); });
