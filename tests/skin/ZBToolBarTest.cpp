/*
 * Drives a skinned tool bar with simulated mouse events and checks what its owner window is told
 * and which anchors end up pushed. The owner records notifications and hot-anchor messages and can
 * run a callback inside the notification, which lets tests look at the bar, reskin it or delete it
 * at that very moment. A fixture loads the skin, creates the bar with id 77 and shows the owner
 * before any event is sent. Click positions depend on the anchor rectangles in the skin text, so
 * the two must be changed together.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTest>

#include "SkinWindowFixture.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowNotify.h"

using skinwin_test::SkinFixture;

namespace {

// Anchors: 7 plain, 8 push-down, 9 tab, 10 label, 11 disabled, 12 overlaps 7's right half,
// 13..15 a radio group of push-downs.
const char* kBar = R"(<WindowSkin><Skin Name="bar" Class="ZBToolBar"><Image Name="[atlas]"/>
  <BackGround Type="Color"><Color Value="[back]"/></BackGround><Anchors>
  <Anchor Name="a" Rect="0,0,20,20" Normal="0,20,8,8" Hover="10,20,8,8" Down="20,20,8,8"/>
  <Anchor Name="b" Rect="30,0,20,20" Style="Pushdown" Normal="0,20,8,8"/>
  <Anchor Name="c" Rect="60,0,20,20" Style="TabButton" Normal="0,20,8,8"/>
  <Anchor Name="d" Rect="90,0,20,20" Style="Label" Normal="0,20,8,8"/>
  <Anchor Name="e" Rect="120,0,20,20" State="Disable" Normal="0,20,8,8"/>
  <Anchor Name="f" Rect="10,0,20,20" Normal="0,20,8,8"/>
  <Anchor Name="g" Rect="150,0,20,20" Style="Pushdown"/><Anchor Name="h" Rect="180,0,20,20" Style="Pushdown"/>
  <Anchor Name="i" Rect="210,0,20,20" Style="Pushdown"/></Anchors></Skin></WindowSkin>)";

class Owner : public platform::WindowMessageTarget<QWidget> {
public:
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override
    {
        if (message == platform::WM_NOTIFY) {
            const auto* h = &platform::NotifyRecordOf(lParam);
            // The notification code is the id of the clicked anchor. It is stored before the
            // callback runs, so it stays recorded even if the callback deletes the bar.
            codes.push_back(h->code);
            EXPECT_EQ(wParam, 77u);
            EXPECT_EQ(h->idFrom, 77u);
            if (onNotify)
                onNotify(h->code);
        } else if (message == WM_TOOLBAR_HOT_ANCHOR) {
            hot.push_back(int(wParam));
        }
        return 0;
    }
    std::vector<int> codes;
    std::vector<int> hot;
    std::function<void(int)> onNotify;
};

struct BarFixture {
    explicit BarFixture(bool forTip = false)
    {
        // The order matters: the loader must hold the document before the bar reads its skin from
        // it, and the bar has its skin before it is created in the owner.
        EXPECT_TRUE(fx.Load(QString::fromLatin1(kBar)));
        bar = forTip ? new ZBToolBar4Tip() : new ZBToolBar();
        EXPECT_TRUE(bar->LoadSkin(&fx.loader, QStringLiteral("bar")));
        bar->Create(&owner, 77, QRect(0, 0, 240, 20));
        owner.resize(240, 20);
        owner.show();
        // Lets the events caused by showing the window run first, so they cannot mix with the
        // simulated mouse input.
        QApplication::processEvents();
    }
    // Takes separate points so that a click can end on another anchor. The final event run
    // delivers whatever the bar has posted to its owner.
    void Click(QPoint down, QPoint up)
    {
        QTest::mousePress(bar, Qt::LeftButton, {}, down);
        QTest::mouseMove(bar, up);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, up);
        QApplication::processEvents();
    }
    // Members are destroyed in reverse order, so the owner goes before the fixture whose loader
    // supplied the skin.
    SkinFixture fx;
    Owner owner;
    ZBToolBar* bar;
};

// Looks the anchor up anew each time, because loading a skin again frees the old records.
bool Pushed(const ZBToolBar* bar, int id) { return AnchorHasState(bar->Anchor(id), ZB_ANCHOR_STATE_PUSHED); }

}  // namespace

TEST(ZBToolBar, ClickCompletesOnlyOverThePressedAnchor)
{
    BarFixture f;
    // x = 5 hits anchor 7 alone; anchor 12 starts at x = 10 and would win from there on.
    QTest::mouseMove(f.bar, QPoint(5, 5));
    EXPECT_EQ(f.bar->hotAnchor, 7);
    QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(f.bar->pressedAnchor, 7);
    QTest::mouseMove(f.bar, QPoint(65, 5));
    EXPECT_EQ(f.bar->hotAnchor, 7) << "the hot anchor stays while one is pressed";
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(65, 5));
    EXPECT_TRUE(f.owner.codes.empty()) << "pressed on 7, released on 9";
    EXPECT_EQ(f.bar->pressedAnchor, 0);
    EXPECT_FALSE(Pushed(f.bar, 9));

    f.Click(QPoint(5, 5), QPoint(6, 6));
    EXPECT_EQ(f.owner.codes, std::vector<int>{7});

    // Labels and disabled anchors are never hot and never notify; of overlapping anchors the
    // higher id (12 over 7) is hit.
    f.owner.codes.clear();
    // x = 95 is on the label, x = 125 on the disabled anchor, and x = 15 further down lies in both
    // 7 and 12.
    f.Click(QPoint(95, 5), QPoint(95, 5));
    f.Click(QPoint(125, 5), QPoint(125, 5));
    QTest::mouseMove(f.bar, QPoint(95, 5));
    EXPECT_EQ(f.bar->hotAnchor, 0);
    f.Click(QPoint(15, 5), QPoint(15, 5));
    EXPECT_EQ(f.owner.codes, std::vector<int>{12});
}

TEST(ZBToolBar, DoubleClickNotifiesOnce)
{
    BarFixture f;
    // What the window system delivers: press, release, press, double click, release.
    QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), f.bar->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.bar, &dbl);
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(5, 5));
    QApplication::processEvents();
    // Two releases happen over the anchor, but only one notification may come out of the sequence.
    EXPECT_EQ(f.owner.codes, std::vector<int>{7});
}

TEST(ZBToolBar, PushStatesChangeAfterTheOwnerSawTheClick)
{
    BarFixture f;
    std::vector<bool> seen;
    // Records the anchor's state as the owner sees it during the notification: up on the first
    // click, still down on the second. The change therefore follows the handler.
    f.owner.onNotify = [&](int code) { seen.push_back(Pushed(f.bar, code)); };
    f.Click(QPoint(35, 5), QPoint(35, 5));
    f.Click(QPoint(35, 5), QPoint(35, 5));
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_FALSE(Pushed(f.bar, 8)) << "a second click pops the push-down anchor up";

    f.Click(QPoint(65, 5), QPoint(65, 5));
    f.Click(QPoint(65, 5), QPoint(65, 5));
    EXPECT_TRUE(Pushed(f.bar, 9)) << "a tab button stays pushed";
    // The second click on the tab button changes nothing on the bar but is still reported.
    EXPECT_EQ(f.owner.codes, (std::vector<int>{8, 8, 9, 9}));
}

TEST(ZBToolBar, OwnerMayDestroyOrReskinTheBarInItsHandler)
{
    {
        BarFixture f;
        f.owner.onNotify = [&](int) {
            f.bar->LoadSkin(&f.fx.loader, QStringLiteral("bar"));  // frees every anchor record
        };
        f.Click(QPoint(35, 5), QPoint(35, 5));
        // The record that was pressed no longer exists after the handler, so the bar has to find
        // anchor 8 again by its id.
        EXPECT_TRUE(Pushed(f.bar, 8)) << "the fresh anchor with that id takes the click";
    }
    {
        BarFixture f;
        // From here on f.bar dangles. Click does not touch it after the release, and the test
        // looks only at the owner.
        f.owner.onNotify = [&](int) { delete f.bar; };
        f.Click(QPoint(35, 5), QPoint(35, 5));
        EXPECT_EQ(f.owner.codes, std::vector<int>{8});
    }
}

TEST(ZBToolBar, SelectInGroupLeavesExactlyOnePushed)
{
    BarFixture f;
    // Both ends belong to the group: the ids are 13, 14 and 15.
    f.bar->AddRadioGroup(13, 15);
    f.bar->SelectInGroup(13);
    f.bar->SelectInGroup(14);
    EXPECT_FALSE(Pushed(f.bar, 13));
    EXPECT_TRUE(Pushed(f.bar, 14));
    EXPECT_FALSE(Pushed(f.bar, 15));
    f.bar->SelectInGroup(8);  // in no group: nothing, not even a push
    EXPECT_FALSE(Pushed(f.bar, 8));
    // A click on a member of the group pushes it and pops the previous one.
    f.Click(QPoint(215, 5), QPoint(215, 5));
    // x = 215 falls on anchor 15, which spans 210 to 230.
    EXPECT_TRUE(Pushed(f.bar, 15));
    EXPECT_FALSE(Pushed(f.bar, 14));
}

TEST(ZBToolBar, ResizeToZeroIsIgnored)
{
    BarFixture f;
    f.bar->resize(0, 20);
    QApplication::processEvents();
    // One zero dimension is enough for the resize to be disregarded, so the rectangle from
    // creation stays.
    EXPECT_EQ(f.bar->ownerRect, (RECT{0, 0, 240, 20}));
}

TEST(ZBToolBar4Tip, PostsHotAnchorChangesButNotOnAReleaseOutside)
{
    BarFixture f(true);
    QTest::mouseMove(f.bar, QPoint(5, 5));
    // Hot-anchor changes are posted, not sent, and reach the owner only when events are processed.
    QApplication::processEvents();
    ASSERT_EQ(f.owner.hot, std::vector<int>{7});
    QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(5, 5));
    // x = 235 is still on the bar, which is 240 wide, but beyond the last anchor, which ends at
    // 230.
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(235, 5));
    QApplication::processEvents();
    EXPECT_EQ(f.owner.hot, (std::vector<int>{7, 7})) << "the press posts again, the release outside does not";
    QEvent leave(QEvent::Leave);
    // Leave and move are sent straight to the bar, so the outcome does not depend on where the
    // real pointer is.
    QApplication::sendEvent(f.bar, &leave);
    QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), f.bar->mapToGlobal(QPointF(6, 6)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.bar, &move);
    QApplication::processEvents();
    ASSERT_EQ(f.owner.hot.back(), 7);
    QApplication::sendEvent(f.bar, &leave);
    QApplication::processEvents();
    // Zero tells the owner that no anchor is hot any more.
    EXPECT_EQ(f.owner.hot.back(), 0);
}

// A list box on a bar with a colour background stands on the skin's list brush (248, 255, 255);
// other controls keep their own colours.
TEST(ZBToolBar, ListBoxesTakeTheListBrush)
{
    BarFixture f;
    auto* list = new QListWidget(f.bar);
    list->addItem(QStringLiteral("one"));
    auto* edit = new QLineEdit(f.bar);
    // Read before anything is shown, so a later change by the bar would be noticed.
    const QColor editBase = edit->palette().color(QPalette::Base);
    list->show();
    edit->show();
    QApplication::processEvents();
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(248, 255, 255));
    // The viewport is the widget that paints the rows, so it has to carry the colour as well as
    // the list itself.
    EXPECT_EQ(list->viewport()->palette().color(QPalette::Base), QColor(248, 255, 255));
    EXPECT_EQ(edit->palette().color(QPalette::Base), editBase);
}
