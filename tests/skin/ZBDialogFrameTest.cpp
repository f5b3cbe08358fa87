/*
 * Runs skinned dialogs with synthetic mouse, keyboard and timer events and checks their results,
 * notifications and placement. Tests that need a return value queue their action on a timer before
 * calling exec, because exec blocks until the dialog ends; the others show the dialog and pump
 * events by hand. A subclass records the notifications that reach the dialog on their way to the
 * base class. One further test paints list items through the owner-draw delegate, without a
 * dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include "SkinWindowFixture.h"
#include "ZBDialogFrame.h"
#include "platform/qt/WindowNotify.h"

using skinwin_test::SkinFixture;

namespace {

const char* kDialog = R"(<WindowSkin><Skin Name="dlg" Class="ZBFrame"><Image Name="[atlas]"/>
  <BackGround Type="Color"><Color Value="[back]"/></BackGround>
  <Caption><Height Value="30"/><Title><Font Name="[f]"/><Color Value="255,255,255"/></Title><Anchors>
    <Anchor Name="Close" Rect="-30,3,24,24" Normal="0,20,8,8"/>
    <Anchor Name="go" ID="9" Rect="20,60,40,20" Normal="0,20,8,8" Tip="Go"/>
    <Anchor Name="label" ID="10" Rect="80,60,40,20" Style="Label"/></Anchors></Caption></Skin>
  <Skin Name="auto" Class="ZBFrame"><BackGround Type="Color"><Color Value="[back]"/></BackGround>
    <AutoClose Seconds="150"/></Skin>
  <Skin Name="plain" Class="ZBFrame"><BackGround Type="Color"><Color Value="[back]"/></BackGround>
    <Caption><Height Value="27"/></Caption></Skin></WindowSkin>)";

class TestDialog : public ZBDialogFrame {
public:
    using ZBDialogFrame::ZBDialogFrame;
    // Copies the fields it needs out of the record, so later checks do not depend on the record's
    // lifetime, then forwards the message so that the dialog still behaves normally.
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override
    {
        if (message == platform::WM_NOTIFY) {
            const auto* h = &platform::NotifyRecordOf(lParam);
            notifications.push_back({h->code, int(h->idFrom), h->hwndFrom});
        }
        return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
    }
    struct Seen {
        int code;
        int idFrom;
        QObject* from;
    };
    std::vector<Seen> notifications;
};

// Presses at one point and releases at another, with a move between, so that different points act
// out a drag off an anchor. Events are processed at the end so that queued work has run before the
// caller checks.
void Click(QWidget* w, QPoint down, QPoint up)
{
    QTest::mousePress(w, Qt::LeftButton, {}, down);
    QTest::mouseMove(w, up);
    QTest::mouseRelease(w, Qt::LeftButton, {}, up);
    QApplication::processEvents();
}

}  // namespace

TEST(ZBDialogFrame, ExecReturnsOneForOkAndTwoForEscape)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kDialog)));
    for (int expected : {1, 2}) {
        TestDialog dlg(&fx.loader, QStringLiteral("plain"));
        // A zero timer fires only when an event loop runs, here the one inside exec. It must be
        // queued first, since nothing after exec runs until the dialog has ended.
        QTimer::singleShot(0, &dlg, [&dlg, expected] {
            if (expected == 1)
                dlg.accept();
            else
                QTest::keyClick(&dlg, Qt::Key_Escape);
        });
        EXPECT_EQ(dlg.exec(), expected);
    }
}

TEST(ZBDialogFrame, UserAnchorNotifiesOnceAndOnlyWhenReleasedOnIt)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kDialog)));
    TestDialog dlg(&fx.loader, QStringLiteral("dlg"));
    dlg.resize(300, 200);
    dlg.show();
    QApplication::processEvents();

    // The anchor covers x 20 to 59 and y 60 to 79, so both points lie on it and the small move
    // between them still counts as a click. The notification carries the anchor's ID, 9, as its
    // code, while idFrom stays 0.
    Click(&dlg, QPoint(30, 70), QPoint(31, 71));
    ASSERT_EQ(dlg.notifications.size(), 1u);
    EXPECT_EQ(dlg.notifications[0].code, 9);
    EXPECT_EQ(dlg.notifications[0].idFrom, 0);
    EXPECT_EQ(dlg.notifications[0].from, &dlg);

    Click(&dlg, QPoint(30, 70), QPoint(150, 150));  // released elsewhere
    Click(&dlg, QPoint(90, 70), QPoint(90, 70));    // a label is no button
    EXPECT_EQ(dlg.notifications.size(), 1u);
    EXPECT_EQ(dlg.hotAnchor, 0);
    EXPECT_EQ(dlg.pressedAnchor, 0);

    // The anchor's tool tip sits on its rectangle.
    ASSERT_FALSE(dlg.Tools().empty());
    EXPECT_EQ(dlg.Tools()[0].tip, QStringLiteral("Go"));
    EXPECT_EQ(dlg.Tools()[0].rect, QRect(20, 60, 40, 20));
}

TEST(ZBDialogFrame, CloseButtonClosesOnlyWhenReleasedOverIt)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kDialog)));
    TestDialog dlg(&fx.loader, QStringLiteral("dlg"));
    dlg.resize(300, 200);
    dlg.show();
    QApplication::processEvents();
    // A negative left counts from the right edge: in a window 300 wide, -30 gives x 270 to 293,
    // with y 3 to 26. The point (282,15) is the middle of that button.
    const QPoint close(dlg.width() - 18, 15);

    Click(&dlg, close, QPoint(100, 100));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.downAnchor, 0);

    QTest::mousePress(&dlg, Qt::LeftButton, {}, close);
    EXPECT_EQ(dlg.pressedAnchor, ZB_ANCHOR_CLOSE);
    QTest::mouseMove(&dlg, QPoint(100, 100));
    EXPECT_EQ(dlg.pressedAnchor, 0) << "the pressed look leaves the button with the mouse";
    QTest::mouseMove(&dlg, close);
    EXPECT_EQ(dlg.pressedAnchor, ZB_ANCHOR_CLOSE) << "and comes back with it";
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, close);
    QApplication::processEvents();
    EXPECT_FALSE(dlg.isVisible());
    // Closing through the caption button gives the same result as Escape.
    EXPECT_EQ(dlg.result(), 2);
}

TEST(ZBDialogFrame, CaptionBandGrowsTheWindowAndMovesControlsDown)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kDialog)));
    TestDialog dlg(&fx.loader, QStringLiteral("plain"));
    auto* child = new QWidget(&dlg);
    child->setGeometry(10, 10, 50, 20);
    dlg.resize(200, 100);
    dlg.show();
    QApplication::processEvents();
    // The caption height of 27 is added to the requested size rather than taken out of it: 100 +
    // 27 = 127. The child moves down by the same amount, 10 + 27 = 37, so the layout below the
    // caption is kept.
    EXPECT_EQ(dlg.height(), 127);
    EXPECT_EQ(child->y(), 37);
}

TEST(ZBDialogFrame, AutoCloseEndsTheDialogAfterItsTime)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kDialog)));
    TestDialog dlg(&fx.loader, QStringLiteral("auto"));
    QCursor::setPos(QPoint(5000, 5000));  // the mouse is elsewhere
    QTimer guard;
    // Keeps the test from hanging: if the dialog does not close itself, this ends it after three
    // seconds with 99, and the comparison with -1 fails.
    QObject::connect(&guard, &QTimer::timeout, &dlg, [&dlg] { dlg.done(99); });
    guard.start(3000);
    EXPECT_EQ(dlg.exec(), -1) << "150 counts milliseconds and ends the dialog without a button";
}

TEST(ZBOwnerDrawDelegate, ItemsWithoutRowOrTextAreSkipped)
{
    QStandardItemModel model(2, 1);
    model.setData(model.index(0, 0), QStringLiteral("first"));
    QImage img(100, 20, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    const QPalette pal;
    const QStyle::State on = QStyle::State_Enabled;
    EXPECT_FALSE(ZBOwnerDrawDelegate::DrawItem(p, img.rect(), on, QModelIndex(), kNoColor, pal));
    // Row 1 exists but was never given text, unlike the invalid index above, which has no row at
    // all. Both must return false and leave the black image untouched; the drawn row then fills
    // its background up to the right edge, which pixel (99,1) shows.
    EXPECT_FALSE(ZBOwnerDrawDelegate::DrawItem(p, img.rect(), on, model.index(1, 0), kNoColor, pal));
    EXPECT_EQ(img.pixelColor(50, 10), QColor(Qt::black));
    EXPECT_TRUE(ZBOwnerDrawDelegate::DrawItem(p, img.rect(), on, model.index(0, 0), kNoColor, pal));
    p.end();
    EXPECT_EQ(img.pixelColor(99, 1), pal.color(QPalette::Base));
}

// A dialog stands over the middle of its owner's window with its caption band counted: owned by a
// pane at the window's left, or made without a parent while a window has the keyboard; with no
// window at all, over the middle of the screen. Closed, it gives the keyboard back to the field
// that had it.
TEST(ZBDialogFrame, StandsOverTheOwnersWindowAndGivesTheKeyboardBack)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kDialog)));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(screen.left() + 60, screen.top() + 50, 700, 500);
    QWidget pane(&window);
    // The pane is 120 wide in a window of 700, so their centres are about 290 pixels apart. A
    // dialog centred on its direct parent instead of the whole window would miss the tolerance of
    // 2 by far.
    pane.setGeometry(0, 0, 120, 500);
    QLineEdit field(&window);
    field.setGeometry(200, 20, 200, 24);
    struct Case {
        const char* what;
        QWidget* parent;
        bool windowShown;
    } cases[] = {{"owned by a pane", &pane, true}, {"no parent", nullptr, true}, {"no window", nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.windowShown) {
            window.show();
            window.activateWindow();
            field.setFocus();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        } else {
            window.hide();
        }
        const QPoint middle = c.windowShown ? window.frameGeometry().center() : screen.center();
        TestDialog dlg(&fx.loader, QStringLiteral("plain"), c.parent);
        dlg.resize(200, 100);
        QRect place;
        // The geometry is read inside exec, while the dialog is on screen and already placed. The
        // captured locals stay alive because exec returns before they go out of scope.
        QTimer::singleShot(0, &dlg, [&] {
            place = dlg.frameGeometry();
            dlg.done(2);
        });
        dlg.exec();
        EXPECT_EQ(place.height(), 127) << "placed with its caption band";
        EXPECT_LE((place.center() - middle).manhattanLength(), 2) << place.x() << "," << place.y();
        if (c.windowShown) {
            // Window activation is asynchronous, so focus is polled for up to three seconds
            // instead of being read once.
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &field; }, 3000));
        }
    }
}
