// The editor's two upper panels as drawn: the list panel's tabs show which list is up, and the
// preview's play bar is the skin's play bar with the five commands the panel sends.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "AdvanceEditWnd.h"
#include "EditorTestEnv.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowNotify.h"

namespace {

ZBToolBar* BarOf(QWidget& panel, unsigned id)
{
    for (ZBToolBar* bar : panel.findChildren<ZBToolBar*>())
        if (platform::ControlId(bar) == id) return bar;
    return nullptr;
}

QColor SkinColour(const char* name)
{
    COLORREF c = kNoColor;
    if (!editortest::Skin()->GetColor(QString::fromLatin1(name), &c)) return QColor();
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The largest difference of one channel.
int Distance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

}  // namespace

void PrintTo(const QColor& c, std::ostream* os) { *os << c.name().toStdString(); }

// The tab of the list shown stands on the selected plate, the other two on the bar; the three
// are one group, so a second tab takes the plate from the first, by a click or by ShowTab.
TEST(EditorPanelsTest, ShownTabIsDrawnSelected)
{
    CAdvanceEditWnd editor(editortest::Skin());
    ASSERT_TRUE(editor.Create(QRect(0, 0, 1200, 800), nullptr, 11003));
    CListPanel& panel = editor.ListPanel();
    ZBToolBar* tabs = BarOf(panel, CListPanel::IDC_TABBAR);
    ASSERT_NE(tabs, nullptr);
    const QColor selected = SkinColour("video_edit_btn_back_hover"), plain = SkinColour("bottom_isack");
    ASSERT_TRUE(selected.isValid() && plain.isValid());

    // The plate of each tab at both ends, clear of its caption; the caption centred on it.
    auto expectShown = [&](int shown, const char* how) {
        const QImage img = tabs->grab().toImage();
        for (int tab = 0; tab < 3; ++tab) {
            RECT rc{};
            tabs->GetAnchorRect(7 + tab, &rc);
            const QRect r = rc.ToQRect();
            const QColor plate = tab == shown ? selected : plain;
            // Backgrounds are filled a shade short of opaque: one step off is the plate.
            for (int x : {r.left() + 2, r.right() - 2}) {
                const QColor c = img.pixelColor(x, r.center().y());
                EXPECT_LE(Distance(c, plate), 1)
                    << how << ": tab " << tab << " at " << x << " is " << c.name().toStdString();
            }
            int first = -1, last = -1;
            for (int x = r.left(); x <= r.right(); ++x)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    if (Distance(img.pixelColor(x, y), plate) > 32) {
                        if (first < 0) first = x;
                        last = x;
                        break;
                    }
            ASSERT_GE(first, 0) << how << ": tab " << tab << " has a caption";
            EXPECT_LE(std::abs((first - r.left()) - (r.right() - last)), 2)
                << how << ": tab " << tab << " caption from " << first << " to " << last << " in " << r.left()
                << ".." << r.right();
        }
    };
    expectShown(0, "after creation");
    EXPECT_FALSE(panel.MaterialList().isHidden());

    panel.ShowTab(2);
    expectShown(2, "ShowTab(2)");

    // A click on the template tab: the bar's notification shows the template list.
    RECT r{};
    tabs->GetAnchorRect(8, &r);
    const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, tabs->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, tabs->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(tabs, &press);
    QApplication::sendEvent(tabs, &release);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tabs, &leave);
    EXPECT_FALSE(panel.TemplateList().isHidden());
    EXPECT_TRUE(panel.MaterialList().isHidden());
    EXPECT_TRUE(panel.EffectList().isHidden());
    expectShown(1, "click on the template tab");
}

// The preview's bar is the skin's "edit_play_toolbar" and holds, by id, the commands the panel
// handles; Pause starts hidden under Play and the two trade places.
TEST(EditorPanelsTest, PlayBarIsTheSkinsPlayToolbar)
{
    for (unsigned language : {ZBSkinLoader::kEnglishSkin, ZBSkinLoader::kChineseSkin}) {
        ZBSkinLoader skin;
        ASSERT_TRUE(skin.Load(ZBSkinLoader::BuiltInResources(), language));
        CPlayPanel panel(&skin);
        ASSERT_TRUE(panel.Create(nullptr));
        panel.resize(900, 500);
        ZBToolBar* bar = BarOf(panel, CPlayPanel::IDC_TOOLBAR);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->skinName.toStdString(), "edit_play_toolbar");
        EXPECT_EQ(bar->Anchor(CPlayPanel::CMD_STOP + 1), nullptr) << "no anchor beyond Stop";
        const char* names[] = {"back", "play", "Pause", "fore", "stop"};
        const char* tips[] = {"Fast Backward", "Play", "Pause", "Fast Forward", "Stop"};
        QRect previous;
        for (int id = CPlayPanel::CMD_BACK; id <= CPlayPanel::CMD_STOP; ++id) {
            const _ZB_ANCHOR* a = bar->Anchor(id);
            ASSERT_NE(a, nullptr) << id;
            const int i = id - CPlayPanel::CMD_BACK;
            EXPECT_EQ(a->name.toStdString(), names[i]);
            if (language == ZBSkinLoader::kEnglishSkin) {
                EXPECT_EQ(a->tip.toStdString(), tips[i]);
            }
            EXPECT_FALSE(a->tip.isEmpty());
            EXPECT_FALSE(a->normal.IsEmpty()) << names[i] << " has a picture";
            RECT rc{};
            bar->GetAnchorRect(id, &rc);
            const QRect placed = rc.ToQRect();
            // Inside the bar, left of the progress bar, in a row; Pause on Play's place.
            EXPECT_TRUE(QRect(0, 0, bar->width(), bar->height()).contains(placed)) << names[i];
            EXPECT_LE(placed.right(), panel.Progress().geometry().left()) << names[i];
            if (id == CPlayPanel::CMD_PAUSE) {
                EXPECT_EQ(placed, previous);
            } else if (previous.isValid()) {
                EXPECT_GT(placed.left(), previous.right()) << names[i];
            }
            previous = placed;
        }
        auto visible = [&](int id) { return (bar->Anchor(id)->state & ZB_ANCHOR_STATE_VISIBLE) != 0; };
        EXPECT_TRUE(visible(CPlayPanel::CMD_PLAY));
        EXPECT_FALSE(visible(CPlayPanel::CMD_PAUSE));
        panel.SetPlayButtons(false);
        EXPECT_FALSE(visible(CPlayPanel::CMD_PLAY));
        EXPECT_TRUE(visible(CPlayPanel::CMD_PAUSE));
    }
}
