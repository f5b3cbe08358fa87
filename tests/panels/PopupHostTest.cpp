// The popup host: where it opens above its button and when it hides by itself.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "PjWndTip.h"
#include "VirtualTip.h"

namespace {

struct TestTip : CVirtualTip {
    TestTip() : CVirtualTip(QStringLiteral("TestTip")) {}
    bool canHide = true;
    bool CanHide() const override { return canHide; }
};

// The cursor the hide check sees, for the length of a test.
struct FakeCursor {
    QPoint pos{5000, 5000};
    FakeCursor() { CAutoHidePopup::SetCursorSource([this] { return pos; }); }
    ~FakeCursor() { CAutoHidePopup::SetCursorSource(nullptr); }
};

// A bar with two popups, 890 and 470 wide, and a window that takes the focus away.
struct HostFixture : ::testing::Test {
    QWidget bar;
    CPjWndTip host;
    TestTip wide, narrow;
    QLineEdit elsewhere;
    FakeCursor cursor;

    void SetUp() override {
        bar.setGeometry(0, 900, 1600, 66);
        bar.show();
        ASSERT_TRUE(host.Create(&bar));
        ASSERT_TRUE(wide.CreateTip(QRect(0, 0, 890, 40), &host, 10218));
        ASSERT_TRUE(narrow.CreateTip(QRect(0, 0, 470, 40), &host, 10219));
        host.AddTip(&wide);
        host.AddTip(&narrow);
        elsewhere.setGeometry(0, 0, 100, 30);
    }
    void FocusElsewhere() {
        elsewhere.show();
        elsewhere.activateWindow();
        elsewhere.setFocus();
        QApplication::processEvents();
    }
};

TEST(PopupHost, PlacementTable) {
    const QRect area(100, 50, 1000, 44);
    const struct {
        const char* what;
        int centreX, tipWidth;
        QRect want;
    } cases[] = {
        {"centred", 600, 890, QRect(600 - 447, 50, 894, 44)},
        {"odd width truncates", 600, 471, QRect(600 - 237, 50, 475, 44)},
        {"far left starts at the area", 120, 470, QRect(100, 50, 474, 44)},
        {"far right runs past the area", 1090, 470, QRect(1090 - 237, 50, 474, 44)},
        {"wider than the area", 600, 996, area},
        {"exactly as wide with the frame", 600, 996 - 1, QRect(600 - 499, 50, 999, 44)},
        {"no popup", 600, -1, area},
    };
    for (const auto& c : cases) EXPECT_EQ(TipHostRect(area, c.centreX, c.tipWidth), c.want) << c.what;
    // The band above a button: the bar less 2 pixels a side, 50..6 pixels above the button.
    EXPECT_EQ(TipBandAbove(QRect(0, 900, 1600, 66), QRect(200, 910, 60, 40)), QRect(2, 860, 1596, 44));
}

TEST_F(HostFixture, ShowsOnePopupFramedAboveTheButton) {
    EXPECT_FALSE(CPjWndTip().ShowTip(10, 10218, QRect(0, 0, 100, 44)));  // no window yet

    ASSERT_TRUE(host.ShowTipAbove(10219, QRect(200, 910, 60, 40), bar.geometry()));
    EXPECT_TRUE(host.isVisible());
    // Centred on x 230 it would start left of the band; it starts at the band's edge.
    EXPECT_EQ(host.geometry(), QRect(2, 860, 474, 44));
    EXPECT_TRUE(narrow.isVisible());
    EXPECT_FALSE(wide.isVisible());
    EXPECT_EQ(narrow.geometry(), QRect(2, 2, 470, 40));
    EXPECT_TRUE(host.HideTimerRunning());

    // Another popup: the first one goes.
    ASSERT_TRUE(host.ShowTip(800, 10218, QRect(2, 860, 1596, 44)));
    EXPECT_EQ(host.geometry(), QRect(800 - 447, 860, 894, 44));
    EXPECT_TRUE(wide.isVisible());
    EXPECT_FALSE(narrow.isVisible());
    EXPECT_EQ(wide.geometry(), QRect(2, 2, 890, 40));

    // An id no popup has: the empty host over the whole band.
    ASSERT_TRUE(host.ShowTip(800, 4242, QRect(2, 860, 1596, 44)));
    EXPECT_EQ(host.geometry(), QRect(2, 860, 1596, 44));
    EXPECT_FALSE(wide.isVisible());
    EXPECT_FALSE(narrow.isVisible());
    EXPECT_EQ(host.CurrentTipId(), 4242);
}

TEST_F(HostFixture, HidesOnlyWhenCursorFocusAndPopupAllLetIt) {
    ASSERT_TRUE(host.ShowTip(800, 10218, QRect(2, 860, 1596, 44)));
    FocusElsewhere();
    ASSERT_NE(QApplication::focusWidget(), &host);

    // Cursor over the host: stays, checked again.
    cursor.pos = host.geometry().center();
    host.OnTimer(AUTO_HIDE_TIMER);
    EXPECT_TRUE(host.isVisible());
    EXPECT_TRUE(host.HideTimerRunning());

    // Other timer ids change nothing.
    cursor.pos = QPoint(5000, 5000);
    host.OnTimer(AUTO_HIDE_TIMER + 1);
    EXPECT_TRUE(host.isVisible());

    // Cursor away, but the popup has a little popup of its own open.
    wide.canHide = false;
    host.OnTimer(AUTO_HIDE_TIMER);
    EXPECT_TRUE(host.isVisible());
    EXPECT_TRUE(host.HideTimerRunning());

    // The focus inside the host keeps it too.
    wide.canHide = true;
    auto* edit = new QLineEdit(&wide);
    edit->show();
    host.activateWindow();
    edit->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    host.OnTimer(AUTO_HIDE_TIMER);
    EXPECT_TRUE(host.isVisible());
    FocusElsewhere();

    host.OnTimer(AUTO_HIDE_TIMER);
    EXPECT_FALSE(host.isVisible());
    EXPECT_FALSE(wide.isVisible());
    EXPECT_FALSE(host.HideTimerRunning());

    // The same popup asked again does not hide first and shows at once.
    ASSERT_TRUE(host.ShowTip(800, 10218, QRect(2, 860, 1596, 44)));
    EXPECT_TRUE(wide.isVisible());
}

TEST_F(HostFixture, HiddenOwnerHidesTheHostAtTheNextTick) {
    ASSERT_TRUE(host.ShowTip(800, 10219, QRect(2, 860, 1596, 44)));
    cursor.pos = host.geometry().center();
    bar.hide();
    host.OnTimer(AUTO_HIDE_TIMER);
    EXPECT_FALSE(host.isVisible());
    EXPECT_FALSE(narrow.isVisible());
}

TEST_F(HostFixture, RealTimerHidesWithinAFewTicks) {
    ASSERT_TRUE(host.ShowTip(800, 10219, QRect(2, 860, 1596, 44)));
    FocusElsewhere();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.isVisible(); }, 2000));
}

}  // namespace
