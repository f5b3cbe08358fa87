// The edit dialogs wear skins of their own at the size of their shared template, with their
// commands as the skin's anchors; labels and lists show their texts whole.
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <memory>

#include "DialogTestSupport.h"
#include "DlgAddVideoHead.h"
#include "DlgAddWaterMark.h"
#include "DlgShengCheng.h"
#include "DlgVideoConvert.h"
#include "DlgVideoMerge.h"
#include "DlgZiMu.h"
#include "ZBButton.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

using namespace dialogtest;

namespace {

struct DialogCase {
    const char* skin;
    std::function<std::unique_ptr<CEditExportDialog>()> make;
    std::vector<const char*> anchors;  // the named anchors from id 7 on
    int pushButtons;                   // colour buttons are the only push buttons
};

}  // namespace

TEST(EditDialogSkinTest, EachDialogWearsItsOwnSkinAtTheTemplateSize)
{
    const QString clip = QString::fromStdString(ColourClip("skin_clip.mp4", "blue", 320, 240, 1.0));
    const DialogCase cases[] = {
        {"child_add_video_head_dlg", [&] { return std::make_unique<Quiet<CDlgAddVideoHead>>(clip); },
         {"headbrowse", "headreset", "tailbrowse", "tailreset"}, 0},
        {"child_add_water_mark_dlg", [&] { return std::make_unique<Quiet<CDlgAddWaterMark>>(clip); },
         {"placeholder1", "placeholder2", "yes", "no", "showwater", "notshowwater", "browse", "B", "I", "U"}, 1},
        {"child_video_convert_dlg", [&] { return std::make_unique<Quiet<CDlgVideoConvert>>(clip); },
         {"selvideo", "selpath"}, 0},
        {"child_video_merge_dlg",
         [&] { return std::make_unique<Quiet<CDlgVideoMerge>>(std::vector<QString>{clip}); },
         {"up", "down", "del", "addvideo", "browse"}, 0},
        {"dlg_shengcheng", [&] { return std::make_unique<Quiet<CDlgShengCheng>>(320, 240); }, {"selvideo"}, 0},
        {"child_add_zimu_dlg", [&] { return std::make_unique<Quiet<CDlgZiMu>>(); }, {"B", "I", "U"}, 1},
    };
    for (const DialogCase& c : cases) {
        const auto dlg = c.make();
        dlg->OnInitDialog();
        EXPECT_EQ(dlg->skinName, QString::fromLatin1(c.skin));
        // The template is the client area; the skin's caption band lies above it.
        EXPECT_EQ(dlg->size(), QSize(750, 488 + 37)) << c.skin;
        EXPECT_EQ(dlg->captionHeight, 37) << c.skin;
        // The title has the caption band up to the close anchor; the commands lower down take none of it.
        EXPECT_FALSE(dlg->windowTitle().isEmpty()) << c.skin;
        EXPECT_GE(dlg->captionRect.right, 750 - 40) << c.skin;
        int plain = 0;
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (!dynamic_cast<ZBButton*>(b)) ++plain;
        EXPECT_EQ(plain, c.pushButtons) << c.skin;
        for (std::size_t i = 0; i < c.anchors.size(); ++i) {
            const _ZB_ANCHOR* a = dlg->Anchor(int(i) + 7);
            ASSERT_TRUE(a) << c.skin << " " << i + 7;
            EXPECT_EQ(a->name, QString::fromLatin1(c.anchors[i])) << c.skin;
            // Visible anchors lie inside the dialog.
            if (a->state & ZB_ANCHOR_STATE_VISIBLE)
                EXPECT_TRUE(dlg->rect().contains(a->rect.ToQRect())) << c.skin << " " << c.anchors[i];
        }
        EXPECT_FALSE(dlg->Anchor(int(c.anchors.size()) + 7)) << c.skin << ": no more anchors";
        // Lists show their longest entry whole.
        for (QComboBox* list : dlg->findChildren<QComboBox*>()) {
            const QFontMetrics fm(list->font());
            for (int i = 0; i < list->count(); ++i)
                EXPECT_LE(fm.horizontalAdvance(list->itemText(i)) + 20, list->width())
                    << c.skin << ": " << list->itemText(i).toStdString();
        }
    }
}

// The export dialogs' edits and lists write in the skin's text font ("common_txt"), as the
// captions beside them do, in both skins: the face and the pixel size the font resolves to.
TEST(EditDialogSkinTest, ExportDialogControlsTakeTheSkinsTextFont)
{
    const QString clip = QString::fromStdString(ColourClip("font_clip.mp4", "blue", 320, 240, 1.0));
    for (const unsigned language : {ZBSkinLoader::kEnglishSkin, ZBSkinLoader::kChineseSkin}) {
        SCOPED_TRACE(language);
        ZBSkinLoader skin;
        ASSERT_TRUE(skin.Load(ZBSkinLoader::BuiltInResources(), language));
        SetSkinStringLoader(&skin);
        std::shared_ptr<QFont> common;
        ASSERT_TRUE(skin.GetFont(QStringLiteral("common_txt"), &common) && common);
        const QFontInfo want(*common);
        struct Case {
            const char* what;
            std::function<std::unique_ptr<CEditExportDialog>()> make;
            int controls;  // edits and lists of the dialog itself
        } cases[] = {
            {"convert", [&] { return std::make_unique<CDlgVideoConvert>(&skin, nullptr, clip); }, 4},
            {"merge", [&] { return std::make_unique<CDlgVideoMerge>(&skin, nullptr, std::vector<QString>{clip}); }, 3},
            {"generate", [&] { return std::make_unique<CDlgShengCheng>(&skin, nullptr, 320, 240); }, 4},
            {"watermark", [&] { return std::make_unique<CDlgAddWaterMark>(&skin, nullptr, clip); }, 4},
        };
        for (const Case& c : cases) {
            const auto dlg = c.make();
            dlg->OnInitDialog();
            std::vector<QWidget*> controls;
            for (QWidget* w : dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w))
                    controls.push_back(w);
            EXPECT_EQ(int(controls.size()), c.controls) << c.what;
            for (QWidget* w : controls) {
                const QFontInfo got(w->font());
                EXPECT_EQ(got.family().toStdString(), want.family().toStdString())
                    << c.what << " " << w->metaObject()->className();
                EXPECT_EQ(got.pixelSize(), want.pixelSize()) << c.what << " " << w->metaObject()->className();
                EXPECT_EQ(got.bold(), want.bold()) << c.what;
            }
        }
    }
    SetSkinStringLoader(editortest::Skin());
}

TEST(EditDialogSkinTest, WatermarkKindBarAndShowBoxAreSkinned)
{
    const QString clip = QString::fromStdString(ColourClip("skin_clip.mp4", "blue", 320, 240, 1.0));
    Quiet<CDlgAddWaterMark> dlg(clip);
    dlg.OnInitDialog();
    ZBToolBar* bar = dlg.KindBar();
    EXPECT_EQ(bar->skinName, QStringLiteral("toolbar_watermark"));
    EXPECT_EQ(platform::ControlId(bar), CDlgAddWaterMark::IDC_KIND_BAR);
    EXPECT_EQ(bar->geometry(), QRect(20, 60, 280, 32));
    ASSERT_TRUE(bar->Anchor(7) && bar->Anchor(8));
    EXPECT_EQ(bar->Anchor(7)->name, QStringLiteral("Image"));
    EXPECT_EQ(bar->Anchor(8)->name, QStringLiteral("Text"));
    // The show box is on and readable: light text on the dark dialog.
    EXPECT_TRUE(dlg.IsShownBoxOn());
    const QColor text = platform::ColorRefToQColor(dlg.anchorTextNormal);
    EXPECT_GT(text.lightness(), 180);
    EXPECT_EQ(dlg.Anchor(CDlgAddWaterMark::ANCHOR_SHOWN_ON)->text, GetSkinStringForTest("str_xssy"));
    // The text kind from the bar: the style anchors show, browse hides; the box follows the kind.
    platform::SendNotify(&dlg, bar, CDlgAddWaterMark::KIND_TEXT);
    EXPECT_TRUE(dlg.Anchor(CDlgAddWaterMark::ANCHOR_BOLD)->state & ZB_ANCHOR_STATE_VISIBLE);
    EXPECT_FALSE(dlg.Anchor(CDlgAddWaterMark::ANCHOR_BROWSE)->state & ZB_ANCHOR_STATE_VISIBLE);
    EXPECT_TRUE(dlg.IsShownBoxOn());
    platform::SendNotify(&dlg, &dlg, CDlgAddWaterMark::ANCHOR_SHOWN_ON);
    EXPECT_FALSE(dlg.IsShownBoxOn());
    platform::SendNotify(&dlg, &dlg, CDlgAddWaterMark::ANCHOR_BOLD);
    EXPECT_EQ(dlg.TextFont().weight, 700);
    EXPECT_TRUE(dlg.IsAnchorPushed(CDlgAddWaterMark::ANCHOR_BOLD));
}
