// The whiteboard: its panes, its two boards and its settings bar, offscreen.
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include "BaiBanParaTip.h"
#include "BaiBanWnd.h"
#include "CenterWnd.h"
#include "DrawObj.h"
#include "DrawStyle.h"
#include "KorvanMorlaApp.h"
#include "MainFrame.h"
#include "RecordingTestUtil.h"
#include "ZBSkinLoader.h"

namespace {

// Drives the whiteboard widgets with synthetic clicks, drags and keys, then reads the outcome back
// from getters, widget geometry and grabbed pixels. Board wraps a single container for tests of
// layout, bars and drawing; Host joins the window holding two boards to its settings bar, so that
// clicks on the bar can be followed into the boards. The later tests go up to the centre window
// and the main frame, where camera, tools and the Delete key enter. The skin is loaded once, on
// the first call here, and shared from then on, so a test that lends it to an application has to
// take it back before that application ends.
ZBSkinLoader& Skin() {
    static ZBSkinLoader loader;
    static const bool loaded = loader.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin);
    EXPECT_TRUE(loaded);
    return loader;
}

// Members are destroyed in reverse order: the container goes before the style it points to and
// before its parent window. Declared the other way round, the window would delete a child that is
// also a member here.
struct Board {
    QWidget top;
    DrawStyle style;
    CWBContainer board;
    Board() {
        top.resize(800, 600);
        // The settings hold the address of the style, not a copy, so a test can read the pen
        // colour in use straight from the fixture.
        board.ToolSettings().style = &style;
        EXPECT_TRUE(board.Create(&top, 1));
        board.resize(800, 600);
        top.show();
        // Runs the pending show and layout events, so that the geometry read by the tests is
        // final.
        QApplication::processEvents();
    }
    // Active and VisiblePanes check the result for null before using it. Click does not, so a test
    // may click only a pane that the current layout has.
    CQuendaWnd* Pane(int r, int c) { return board.Splitter().GetPane(r, c); }
    // A click in a pane, as a user makes it active.
    void Click(int r, int c) {
        QTest::mouseClick(Pane(r, c), Qt::LeftButton, {}, QPoint(30, 30));
        QApplication::processEvents();
    }
    // The point carries a row and a column, not pixels: x is the row and y the column. (-1, -1)
    // says that no existing pane owns the overlay named as active in the settings.
    QPoint Active() {
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                if (Pane(r, c) && Pane(r, c)->DrawWnd() == board.ToolSettings().activeDrawWnd) return {r, c};
        return {-1, -1};
    }
    // Each test yields 0 or 1, which is added up. isVisible also needs visible ancestors, so the
    // window must have been shown before this counts anything.
    int VisiblePanes() {
        int n = 0;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) n += Pane(r, c) && Pane(r, c)->isVisible();
        return n;
    }
};

TEST(WBContainer, LayoutTransitionsKeepTheActivePaneInsideTheLayout) {
    // Layout 0 is one pane, 1 two side by side, 2 two stacked and 3 the grid of four. An active
    // pane that exists in the new layout stays active: (1, 0) survives 3 -> 2. One that does not
    // falls back to (0, 0), not to its nearest neighbour: (1, 1) under 3 -> 1 gives (0, 0)
    // although (0, 1) is there.
    const struct { int from, row, column, to, activeRow, activeColumn, panes; } cases[] = {
        {3, 1, 1, 1, 0, 0, 2}, {3, 0, 1, 1, 0, 1, 2}, {3, 0, 1, 2, 0, 0, 2}, {3, 1, 0, 2, 1, 0, 2},
        {3, 1, 1, 0, 0, 0, 1}, {1, 0, 1, 0, 0, 0, 1}, {2, 1, 0, 3, 1, 0, 4}, {3, 0, 1, 3, 0, 1, 4},
    };
    for (const auto& t : cases) {
        // A new board for each case, so the active pane of one transition cannot leak into the
        // next.
        Board b;
        b.board.SetLayout(t.from);
        b.Click(t.row, t.column);
        // Checks the starting point: without it a click that missed would make the fallback to (0,
        // 0) pass for the wrong reason.
        ASSERT_EQ(b.Active(), QPoint(t.row, t.column)) << t.from;
        b.board.SetLayout(t.to);
        EXPECT_EQ(b.Active(), QPoint(t.activeRow, t.activeColumn)) << t.from << " -> " << t.to;
        EXPECT_EQ(b.VisiblePanes(), t.panes) << t.from << " -> " << t.to;
        // The container's own answer and the overlay named in the settings must agree, since
        // Active reads just the latter.
        EXPECT_EQ(b.board.GetActivePane(), b.Pane(t.activeRow, t.activeColumn));
    }
}

TEST(WBContainer, FourPanesLieOnAGridWithTwoPixelBarsAndNumberedPanes) {
    Board b;
    b.board.SetLayout(3);
    // The 800 x 600 board gives its first column 400 pixels and the bar 2, so the second column
    // starts at 402 and has 800 - 402 = 398 left. Likewise in height: 300, the bar, then 298 from
    // 302.
    EXPECT_EQ(b.Pane(0, 0)->geometry(), QRect(0, 0, 400, 300));
    EXPECT_EQ(b.Pane(0, 1)->geometry(), QRect(402, 0, 398, 300));
    EXPECT_EQ(b.Pane(1, 0)->geometry(), QRect(0, 302, 400, 298));
    EXPECT_EQ(b.Pane(1, 1)->geometry(), QRect(402, 302, 398, 298));
    for (int i = 0; i < 4; ++i) {
        // Index i runs row by row: row i / 2, column i % 2. The id keeps the row in the higher hex
        // digit, so i = 3 gives 0xE900 + 16 + 1 = 0xE911, while the overlay's own index is plain
        // 3.
        EXPECT_EQ(b.Pane(i / 2, i % 2)->property("id").toInt(), 0xE900 + 16 * (i / 2) + i % 2);
        EXPECT_EQ(b.Pane(i / 2, i % 2)->DrawWnd()->PaneIndex(), i);
        // Compares addresses: the overlays share the container's settings object, so a change made
        // there needs no copying to each pane.
        EXPECT_EQ(b.Pane(i / 2, i % 2)->DrawWnd()->ToolSettings(), &b.board.ToolSettings());
    }
    // The bar between the panes is black on screen.
    const QImage shot = b.board.grab().toImage();
    // The vertical bar covers x 400 and 401, the horizontal one y 300 and 301. The points are
    // picked to lie on one bar each, away from the crossing.
    EXPECT_EQ(shot.pixelColor(400, 100), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(100, 301), QColor(Qt::black));
}

TEST(WBContainer, APaneDrawingSurvivesFourToOneToFourPanes) {
    Board b;
    b.board.SetLayout(3);
    b.board.ToolSettings().toolKind = DRAW_FREEHAND;
    b.board.ApplyToolSettings(true);
    CQuendaWnd* pane = b.Pane(1, 1);
    CDrawWnd* overlay = pane->DrawWnd();
    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(40, 40));
    // The press is at y 40 and the moves are at y 60, so the stroke first drops and then runs
    // level from x 40 to 200. The pixel count further down looks at the level part.
    for (int x = 40; x <= 200; x += 10) QTest::mouseMove(overlay, QPoint(x, 60));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(200, 60));
    // The press, seventeen moves and the release must make one object, not one per move.
    ASSERT_EQ(overlay->Objects().size(), 1u);

    b.board.SetLayout(0);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(b.Active(), QPoint(0, 0));

    b.board.SetLayout(3);
    // The same pointer shows that the pane was hidden and brought back, not destroyed and built
    // anew; its drawing could not have survived otherwise.
    EXPECT_EQ(b.Pane(1, 1), pane);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(overlay->isVisible());
    ASSERT_EQ(overlay->Objects().size(), 1u);
    // The stroke is on screen again, in the style's pen colour.
    const QImage shot = pane->grab().toImage();
    // The style packs its colour with red in the lowest byte, then green, then blue, the reverse
    // of Qt's order: 0x0000FF is pure red. Handing the number to QColor as it is would swap red
    // and blue.
    const QColor pen = QColor::fromRgb(b.style.penColor & 0xFF, (b.style.penColor >> 8) & 0xFF,
                                       (b.style.penColor >> 16) & 0xFF);
    // Searches 120 columns by 11 rows around the level part at y 60. A line one pixel thick would
    // already give 120 exact matches; the limit of 100 leaves room for a few blended ones.
    int strokePixels = 0;
    for (int x = 60; x < 180; ++x)
        for (int y = 55; y < 66; ++y) strokePixels += shot.pixelColor(x, y) == pen;
    EXPECT_GT(strokePixels, 100);
}

TEST(WBContainer, BarsStopFiftyPixelsFromTheEdges) {
    Board b;
    b.board.SetLayout(3);
    CSplitterWndExEx& grid = b.board.Splitter();
    // (401, 301) lies where the two bars cross, so a single drag moves both of them.
    QTest::mousePress(&grid, Qt::LeftButton, {}, QPoint(401, 301));
    QTest::mouseMove(&grid, QPoint(5, 590));
    // Both directions are limited on their own: x 5 is raised to 50, and y 590 is lowered to 548,
    // which leaves the 2 pixel bar and 50 pixels of pane below it.
    EXPECT_EQ(grid.BarPosition(), QPoint(50, 600 - 50 - 2));
    // Still the same drag, since the button was not released: the limits have to hold again from a
    // position that was itself limited.
    QTest::mouseMove(&grid, QPoint(795, 3));
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, QPoint(795, 3));
    EXPECT_EQ(grid.BarPosition(), QPoint(800 - 50 - 2, 50));
    // The bar at x 748 ends at 750, which leaves 800 - 750 = 50 for the right column.
    EXPECT_EQ(b.Pane(0, 1)->width(), 50);
    EXPECT_EQ(b.Pane(0, 0)->height(), 50);
    // Away from a bar nothing is dragged.
    QTest::mousePress(&grid, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&grid, QPoint(300, 400));
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, QPoint(300, 400));
    // The bars are still where the first drag left them, at (748, 50), although the mouse went
    // from (100, 100) to (300, 400) with the button down.
    EXPECT_EQ(grid.BarPosition(), QPoint(748, 50));
}

TEST(WBContainer, AfterAShrinkTheBarsAreDraggedWhereTheyAreDrawn) {
    Board b;
    b.board.SetLayout(3);
    b.board.resize(300, 200);
    CSplitterWndExEx& grid = b.board.Splitter();
    // The old bar position (400, 300) lies outside a board of 300 x 200. The bars are drawn at the
    // far edges instead, at x 298 and y 198, and the first pane gets what lies before them.
    ASSERT_EQ(b.Pane(0, 0)->geometry(), QRect(0, 0, 298, 198));
    QTest::mousePress(&grid, Qt::LeftButton, {}, QPoint(299, 199));
    QTest::mouseMove(&grid, QPoint(150, 100));
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, QPoint(150, 100));
    // The press was one pixel inside each bar, 299 against 298 and 199 against 198. That offset is
    // kept through the drag, so releasing at (150, 100) puts the bars at (149, 99).
    EXPECT_EQ(grid.BarPosition(), QPoint(149, 99));
    EXPECT_EQ(b.Pane(0, 0)->geometry(), QRect(0, 0, 149, 99));
    // Two pixels after the bars, at 149 + 2 = 151 and 99 + 2 = 101, the last pane takes the rest:
    // 300 - 151 = 149 and 200 - 101 = 99.
    EXPECT_EQ(b.Pane(1, 1)->geometry(), QRect(151, 101, 149, 99));
}

TEST(WBContainer, TheBlueFrameFollowsTheClickedPaneOnSplitBoardsOnly) {
    Board b;
    const QColor blue(0, 0, 255);
    EXPECT_NE(b.Pane(0, 0)->grab().toImage().pixelColor(0, 50), blue) << "one pane: no frame";
    b.board.SetLayout(1);
    // The split alone brings the frame, without a click: (0, 0) was the active pane of the single
    // layout and stays so.
    EXPECT_EQ(b.Pane(0, 0)->grab().toImage().pixelColor(0, 50), blue);
    b.Click(0, 1);
    EXPECT_EQ(b.Pane(0, 1)->grab().toImage().pixelColor(1, 50), blue);
    // The pane that lost its place has to drop its frame as well, or two panes would look active.
    EXPECT_NE(b.Pane(0, 0)->grab().toImage().pixelColor(0, 50), blue);
}

TEST(WBContainer, SettingTheLayoutInForceChangesNothing) {
    Board b;
    b.board.SetLayout(1);
    b.Click(0, 1);
    b.board.SetLayout(1);
    // Setting layout 1 a second time must not run the fallback to (0, 0); the pane the user
    // clicked stays active.
    EXPECT_EQ(b.Active(), QPoint(0, 1));
    b.board.SetLayout(0);
    b.board.SetLayout(0);
    EXPECT_EQ(b.VisiblePanes(), 1);
}

// Two boards and their settings bar in one window: the boards take the top 600 pixels, the bar 44
// pixels from y 610. The bar keeps a pointer to the board host and is declared after it, so it is
// destroyed first.
struct Host {
    QWidget top;
    DrawStyle style;
    CBaiBanWnd host;
    CBaiBanParaTip tip{&Skin()};
    Host() {
        // The last anchor is static and outlives each Host. Without the reset, the first board
        // click of a test could be taken for a repeat of one made in an earlier test.
        CBaiBanParaTip::ResetLastBoardAnchor();
        top.resize(800, 660);
        host.SetDrawStyle(&style);
        EXPECT_TRUE(host.Create(QRect(0, 0, 800, 600), &top, 1002));
        tip.SetBoardHost(&host, nullptr);
        EXPECT_TRUE(tip.Create(QRect(0, 610, 800, 44), &top, 1005));
        top.show();
        QApplication::processEvents();
    }
    // Picks one bit out of the anchor's state, so other flags set on the same anchor do not
    // disturb the answer.
    bool Pushed(int anchor) { return tip.ToolBar()->anchors.at(anchor)->state & ZB_ANCHOR_STATE_PUSHED; }
    bool Shown(int anchor) { return tip.ToolBar()->anchors.at(anchor)->state & ZB_ANCHOR_STATE_VISIBLE; }
    // Looks up the current board on each call. After a board change it returns another overlay, so
    // a test that wants to follow one pane keeps the pointer.
    CDrawWnd* ActiveOverlay() { return host.CurrentContainer()->ToolSettings().activeDrawWnd; }
};

TEST(BaiBanWnd, BoardsKeepTheirOwnLayoutsAndTheFirstBoardClickRunsOnce) {
    Host h;
    ASSERT_NE(h.tip.ToolBar(), nullptr);
    EXPECT_EQ(CBaiBanParaTip::LastBoardAnchor(), -1);
    // The first click on board 1 still selects it; a second one does nothing.
    h.host.SelectBoard(2);
    h.tip.OnSelectBoard(7);
    EXPECT_EQ(h.host.CurrentContainer(), &h.host.Board(1));
    // This switch goes past the bar, which still remembers anchor 7. The next click on 7 therefore
    // counts as a repeat and board 2 stays, as the check below expects.
    h.host.SelectBoard(2);
    h.tip.OnSelectBoard(7);
    EXPECT_EQ(h.host.CurrentContainer(), &h.host.Board(2));
    // Brings the host back in line with the anchor the bar remembers, so that the clicks that
    // follow start from a consistent state.
    h.host.SelectBoard(1);

    // The layout buttons are numbered from 14: anchor 17 gives layout 17 - 14 = 3, and 16 further
    // down gives 2.
    h.tip.OnLayoutButton(17);
    EXPECT_EQ(h.host.Board(1).Layout(), 3);
    h.tip.OnSelectBoard(8);
    EXPECT_TRUE(h.host.Board(2).isVisible());
    EXPECT_FALSE(h.host.Board(1).isVisible());
    // The pushed button has to follow the board that came into view: board 2 still has its single
    // pane, anchor 14, although 17 was pressed last.
    EXPECT_TRUE(h.Pushed(14));
    EXPECT_FALSE(h.Pushed(17));
    h.tip.OnLayoutButton(16);
    h.tip.OnSelectBoard(7);
    EXPECT_TRUE(h.Pushed(17));
    EXPECT_TRUE(h.Pushed(7));
    EXPECT_FALSE(h.Pushed(8));
    // The layout chosen while board 2 was shown went to board 2 alone; board 1 still has its four
    // panes.
    EXPECT_EQ(h.host.Board(1).Layout(), 3);
    EXPECT_EQ(h.host.Board(2).Layout(), 2);
}

TEST(BaiBanWnd, TheColourButtonShowsWhiteOnEveryBoardChoiceWhileThePaneKeepsItsColour) {
    Host h;
    h.tip.OnSelectBoard(7);
    h.tip.ColorButton()->ChooseColor(0x00FF00);
    // Kept as a pointer because board 1 is about to leave the view; the later checks must look at
    // this pane and not at whichever is active by then.
    CDrawWnd* pane = h.ActiveOverlay();
    EXPECT_EQ(pane->BackColor(), 0x00FF00u);
    h.tip.OnSelectBoard(8);
    EXPECT_EQ(h.tip.ColorButton()->GetColor(), 0xFFFFFFu);
    h.tip.OnSelectBoard(7);
    // Coming back to board 1 does not load the pane's green into the button: it shows white again
    // while the pane, checked next, is still green.
    EXPECT_EQ(h.tip.ColorButton()->GetColor(), 0xFFFFFFu);
    EXPECT_EQ(pane->BackColor(), 0x00FF00u);
    EXPECT_EQ(h.host.Board(2).ToolSettings().activeDrawWnd->BackColor(), 0xFFFFFFu);
    // The button writes in the skin's common text font.
    std::shared_ptr<QFont> common;
    // The second half of the condition matters: the font is dereferenced in the next check, so a
    // successful call that left the pointer empty has to stop the test here.
    ASSERT_TRUE(Skin().GetFont(QStringLiteral("common_txt"), &common) && common);
    EXPECT_EQ(h.tip.ColorButton()->font(), *common);
}

TEST(BaiBanWnd, CameraAnchorsFollowEachBoardsFlag) {
    Host h;
    // Anchors 12 and 13 share the job of a switch: 12 is shown while the board's camera flag is
    // off, 13 while it is on.
    EXPECT_TRUE(h.Shown(12));
    EXPECT_FALSE(h.Shown(13));
    h.tip.OnBoardCameraOn();  // no camera picture: only the flag and the anchors change
    EXPECT_EQ(h.tip.CurrentBoard()->cameraOn, 1);
    EXPECT_FALSE(h.Shown(12));
    EXPECT_TRUE(h.Shown(13));
    // Board 2 has a flag of its own, still off, so the anchors swap back although nobody turned
    // the camera off.
    h.tip.OnSelectBoard(8);
    EXPECT_TRUE(h.Shown(12));
    EXPECT_FALSE(h.Shown(13));
    h.tip.OnSelectBoard(7);
    EXPECT_TRUE(h.Shown(13));
    h.tip.OnBoardCameraOff();
    EXPECT_EQ(h.tip.CurrentBoard()->cameraOn, 0);
    EXPECT_TRUE(h.Shown(12));
}

TEST(BaiBanWnd, BackgroundMenuOpensOnceAboveItsButtonAndSetsThePattern) {
    Host h;
    h.tip.ShowBackgroundMenu(true);
    CBKMenuBar* menu = h.tip.BackgroundMenu();
    ASSERT_NE(menu, nullptr);
    h.tip.ShowBackgroundMenu(true);
    // Asking for the menu while it is open must leave the same object in place, not stack a second
    // one on it.
    EXPECT_EQ(h.tip.BackgroundMenu(), menu);
    RECT anchor{};
    // The rectangle is relative to the bar while the menu is a window placed in screen
    // coordinates, hence the mapping before the two are compared.
    h.tip.ToolBar()->GetAnchorRect(9, &anchor);
    const QPoint topLeft = h.tip.ToolBar()->mapToGlobal(QPoint(anchor.left, anchor.top));
    // The menu is 80 by 185 and starts 185 above the button, so its lower edge meets the button's
    // top.
    EXPECT_EQ(menu->geometry(), QRect(topLeft.x(), topLeft.y() - 185, 80, 185));
    // A click on "Phonetic" (anchor 9) gives the active pane pattern 2.
    RECT phonetic{};
    menu->GetAnchorRect(9, &phonetic);
    QTest::mouseClick(menu, Qt::LeftButton, {}, phonetic.ToQRect().center());
    // In the menu the pattern is the anchor minus 7: 9 gives 2 here, and the tests below click 12
    // for 5 and 13 for 6. Anchor 9 of the bar, used above to place the menu, is a different one.
    EXPECT_EQ(h.ActiveOverlay()->BackPattern(), 2);
}

// The pattern menu is a window of its own. Left open while its bar goes (another view, desktop
// mode), a choice made on it would change a board that is not shown: it goes with the bar, and
// the menu opened again on the board sets the shown pane.
TEST(BaiBanWnd, PatternMenuGoesWithItsBar) {
    // Two ways to lose the bar: hidden itself, or hidden along with its window. In the second case
    // no one calls hide on the bar, so the menu has to notice that its bar went out of view.
    for (bool wholeWindow : {false, true}) {
        Host h;
        h.tip.ShowBackgroundMenu(true);
        // A guarded pointer, because the menu may be deleted as it closes; the check below accepts
        // either a deleted menu or a hidden one.
        QPointer<CBKMenuBar> menu = h.tip.BackgroundMenu();
        ASSERT_TRUE(menu && QTest::qWaitForWindowExposed(menu));
        // The cursor resting on it keeps it open through its checks.
        QCursor::setPos(menu->geometry().center());
        if (wholeWindow) h.top.hide();
        else h.tip.hide();
        EXPECT_TRUE(!menu || !menu->isVisible()) << wholeWindow;
        EXPECT_EQ(h.tip.BackgroundMenu(), nullptr) << wholeWindow;

        // Both calls are needed across the two rounds: a child hidden by name stays hidden when
        // its window is shown again.
        h.top.show();
        h.tip.show();
        h.tip.ShowBackgroundMenu(true);
        menu = h.tip.BackgroundMenu();
        ASSERT_TRUE(menu);
        RECT composition{};
        menu->GetAnchorRect(12, &composition);
        QTest::mouseClick(menu, Qt::LeftButton, {}, composition.ToQRect().center());
        EXPECT_EQ(h.ActiveOverlay()->BackPattern(), 5) << wholeWindow;
    }
}

// A board that names none of its shown panes as active: colour and pattern go to pane (0, 0),
// which becomes the active one.
TEST(BaiBanWnd, BackgroundChoicesLandOnAShownPane) {
    Host h;
    CWBContainer& board = h.host.Board(1);
    CDrawWnd* first = board.Splitter().GetPane(0, 0)->DrawWnd();
    // Two kinds of wrong name: none, and a pane that exists but belongs to the other board. The
    // cast gives both list entries one type; a bare nullptr would keep the list from compiling.
    for (CDrawWnd* named : {static_cast<CDrawWnd*>(nullptr), h.host.Board(2).Splitter().GetPane(0, 0)->DrawWnd()}) {
        // Pattern and colour are put back first, so the second round cannot pass on what the first
        // one left.
        first->SetBackPattern(0);
        first->SetBackColor(0xFFFFFF);
        board.ToolSettings().activeDrawWnd = named;
        h.tip.ShowBackgroundMenu(true);
        CBKMenuBar* menu = h.tip.BackgroundMenu();
        ASSERT_NE(menu, nullptr);
        RECT stave{};
        menu->GetAnchorRect(13, &stave);
        QTest::mouseClick(menu, Qt::LeftButton, {}, stave.ToQRect().center());
        EXPECT_EQ(first->BackPattern(), 6);
        EXPECT_EQ(board.ToolSettings().activeDrawWnd, first);
        // The pattern choice has just made the first pane active, so the wrong name is set again
        // to put the colour button to the same test.
        board.ToolSettings().activeDrawWnd = named;
        h.tip.ColorButton()->ChooseColor(0x00FF00);
        EXPECT_EQ(first->BackColor(), 0x00FF00u);
    }
    // Board 2's pane was named as active in the second round, yet the choice must not have reached
    // it.
    EXPECT_EQ(h.host.Board(2).Splitter().GetPane(0, 0)->DrawWnd()->BackPattern(), 0);
}

// The menu closes on a choice, when its check finds the cursor away, and when it loses the focus
// with the cursor away; the cursor over it keeps it open.
TEST(BaiBanWnd, BackgroundMenuClosesOnAChoiceItsTimerAndFocusLoss) {
    Host h;
    // Waits until the menu is really on screen, since clicks and focus need that. It uses EXPECT
    // because ASSERT would need a function without a return value.
    const auto open = [&h] {
        h.tip.ShowBackgroundMenu(true);
        CBKMenuBar* menu = h.tip.BackgroundMenu();
        EXPECT_NE(menu, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
        return QPointer<CBKMenuBar>(menu);
    };
    // A guarded pointer turns null when the object is destroyed, so this waits for deletion, not
    // merely for hiding. Deletion may come later from the event loop, hence up to five seconds.
    const auto closed = [](const QPointer<CBKMenuBar>& menu) {
        return QTest::qWaitFor([&menu] { return menu.isNull(); }, 5000);
    };
    const QPoint away = h.tip.mapToGlobal(QPoint(700, 20));

    // A choice with the cursor on it.
    QPointer<CBKMenuBar> menu = open();
    RECT stave{};
    menu->GetAnchorRect(13, &stave);
    // With the cursor on the menu neither the timer nor the loss of focus may close it, so its
    // closing must come from the choice.
    QCursor::setPos(menu->mapToGlobal(stave.ToQRect().center()));
    QTest::mouseClick(menu, Qt::LeftButton, {}, stave.ToQRect().center());
    EXPECT_EQ(h.ActiveOverlay()->BackPattern(), 6);
    // The bar forgets the menu at once, while the object itself may live on until the event loop
    // deletes it, which the next check waits for.
    EXPECT_EQ(h.tip.BackgroundMenu(), nullptr);
    EXPECT_TRUE(closed(menu));

    // The timer: the cursor over the menu keeps it; away, the next check closes it.
    menu = open();
    QCursor::setPos(menu->geometry().center());
    // Runs the check directly instead of waiting for it: with the cursor inside, the menu has to
    // stay.
    menu->OnTimer(CBKMenuBar::TIMER_AUTO_CLOSE);
    EXPECT_EQ(h.tip.BackgroundMenu(), menu.data());
    QCursor::setPos(away);
    menu->SetCloseCheckInterval(30);
    EXPECT_TRUE(closed(menu));

    // The focus going elsewhere while the cursor is away.
    menu = open();
    // Focus can be lost only after it was held; without this wait the steps below might move
    // nothing.
    ASSERT_TRUE(QTest::qWaitFor([&menu] { return menu && menu->hasFocus(); }, 5000));
    h.top.activateWindow();
    h.tip.setFocus();
    EXPECT_TRUE(closed(menu));
}

// Delete over the whiteboard reaches its active pane from the main frame, whichever widget has
// the focus; elsewhere it is not the whiteboard's.
TEST(BaiBanWnd, DeleteOverTheBoardDeletesTheActivePanesSelection) {
    // The process id makes the name differ between test programs that run at the same time.
    CKorvanMorlaApp app(QString(), QStringLiteral("KMBOARDDEL%1").arg(::getpid()));
    // A loan: the loader is a static object that must not be deleted, yet the application takes a
    // unique_ptr. The last statement of the test therefore takes it back and releases it before
    // the application is destroyed.
    app.SetSkinLoader(std::unique_ptr<ZBSkinLoader>(&Skin()));
    app.SetMainFrame(std::make_unique<CMainFrame>(&app));
    CMainFrame* frame = app.MainFrame();
    ASSERT_TRUE(frame->LoadFrame(QRect(0, 0, 1200, 800)));
    frame->show();
    ASSERT_TRUE(InstallCenterWnd(app));
    CCenterWnd* centre = InstalledCenterWnd(&app);
    // Mode 2 is the whiteboard; the overlay fetched below belongs to the board shown in it.
    centre->SetMode(2);
    ASSERT_EQ(app.ViewMode(), 2);
    centre->SetToolKind(DRAW_LINE);
    CDrawWnd* overlay = centre->Whiteboard()->CurrentContainer()->ToolSettings().activeDrawWnd;
    ASSERT_NE(overlay, nullptr);
    const auto line = [overlay] {
        QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(40, 40));
        QTest::mouseMove(overlay, QPoint(140, 90));
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(140, 90));
    };
    line();
    // A line just drawn is left selected, and that selection is what Delete removes.
    ASSERT_EQ(overlay->Selection().size(), 1u);
    // The key goes to the frame and not to the overlay, so it can reach the board only if the
    // frame passes it on, going by where the cursor is.
    frame->setFocus();
    QCursor::setPos(overlay->mapToGlobal(overlay->rect().center()));
    QTest::keyClick(frame, Qt::Key_Delete);
    EXPECT_TRUE(overlay->Objects().empty());

    line();
    // Near the frame's corner the cursor is off the board. The same key with the same focus must
    // now leave the new line alone.
    QCursor::setPos(frame->mapToGlobal(QPoint(5, 5)));
    QTest::keyClick(frame, Qt::Key_Delete);
    EXPECT_EQ(overlay->Objects().size(), 1u);
    // The frame goes while the application still holds the skin; the loader is taken back only
    // after that.
    app.SetMainFrame(nullptr);
    (void)app.TakeSkinLoader().release();
}

TEST(BaiBanWnd, PenModeAndClearReachTheBoards) {
    Host h;
    // Choosing a pen mode also switches the tool in some cases: kinds 0, 1 and 7 become 3, while 2
    // and 6 stay as they are.
    const struct { int before, after; } kinds[] = {{0, 3}, {1, 3}, {7, 3}, {2, 2}, {6, 6}};
    for (const auto& k : kinds) {
        // Both boards are prepared and both are checked, since the host's call has to reach the
        // one that is not shown too.
        for (int n : {1, 2}) h.host.Board(n).ToolSettings().toolKind = k.before;
        h.host.SetPenMode(PEN_MODE_FADING);
        for (int n : {1, 2}) {
            EXPECT_EQ(h.host.Board(n).ToolSettings().toolKind, k.after) << k.before;
            EXPECT_EQ(h.host.Board(n).ToolSettings().penMode, PEN_MODE_FADING);
        }
    }
    h.host.CurrentContainer()->SetLayout(1);
    // No pane was clicked after the split, so (0, 0) is still active and (0, 1) is the one whose
    // drawing must survive.
    CDrawWnd* kept = h.host.CurrentContainer()->Splitter().GetPane(0, 1)->DrawWnd();
    for (CDrawWnd* overlay : {kept, h.ActiveOverlay()})
        overlay->AddObject(std::make_unique<CDrawObj>(DRAW_RECTANGLE, PEN_MODE_NORMAL, RECT{10, 10, 50, 50}, overlay));
    h.host.ClearActivePane();
    EXPECT_TRUE(h.ActiveOverlay()->Objects().empty());
    EXPECT_EQ(kept->Objects().size(), 1u);
}

TEST(PlaceTipControl, CentresTheControlAndCutsItOutOfTheRegion) {
    QWidget parent;
    QWidget ctrl(&parent);
    ctrl.resize(10, 21);
    QRegion region(0, 0, 300, 50);
    // The control lands at x 10 + 104 = 114 with the given width 46 and its own height 21. The cut
    // is narrower by the four margins and counts from 104, not from 114: x from 104 + 2 = 106 up
    // to 104 + 46 - 3 = 147, y from 15 + 1 = 16 up to 15 + 21 - 4 = 32, the upper ends excluded.
    PlaceTipControl(&ctrl, 104, 46, &region, 2, 1, 3, 4, 10, 5, 999, 45);
    // top = 5 + 40 / 2 - 21 / 2 = 15
    EXPECT_EQ(ctrl.geometry(), QRect(114, 15, 46, 21));
    // The first and last pixel of the cut, followed by their neighbours to the left, to the right
    // and below, which must still belong to the region.
    EXPECT_FALSE(region.contains(QPoint(106, 16)));
    EXPECT_FALSE(region.contains(QPoint(146, 31)));
    EXPECT_TRUE(region.contains(QPoint(105, 16)));
    EXPECT_TRUE(region.contains(QPoint(147, 16)));
    EXPECT_TRUE(region.contains(QPoint(106, 32)));
    // A bar may lack a control; the call then has to return without touching one.
    PlaceTipControl(nullptr, 0, 0, &region, 0, 0, 0, 0, 0, 0, 0, 0);
}

TEST(CenterWnd, TheBoardCameraMovesIntoTheActivePaneAndBack) {
    CentreWithCamera c;
    ASSERT_TRUE(c.Playing());
    CCenterWnd& centre = c.centre;
    CCameraPicture* pic = centre.MainPicture();
    centre.SetMode(2);
    CWBContainer* board = centre.Whiteboard()->CurrentContainer();
    board->SetLayout(1);
    // The camera goes to the pane that is active when it is switched on, so the click comes first.
    QTest::mouseClick(board->Splitter().GetPane(0, 1), Qt::LeftButton, {}, QPoint(20, 20));
    centre.WhiteboardTip()->OnBoardCameraOn();
    EXPECT_EQ(board->CameraPane(), board->Splitter().GetPane(0, 1));
    EXPECT_TRUE(pic->IsPlayingIn(board->CameraPane()));
    // Playing in the pane also means that the render window became its child; the picture would
    // otherwise be drawn elsewhere.
    EXPECT_EQ(pic->RenderWnd()->parentWidget(), board->CameraPane());
    // Away from the whiteboard and back: the camera comes back into its pane, running.
    centre.SetMode(1);
    EXPECT_TRUE(pic->IsPlayingIn(centre.DeviceView()));
    centre.SetMode(2);
    EXPECT_TRUE(pic->IsPlayingIn(board->CameraPane()));
    EXPECT_FALSE(pic->Paused());
    // A picture dropped on the pane takes its place: the camera goes back to the device view.
    QTemporaryDir dir;
    // Makes one red frame of 64 x 48 with ffmpeg's own colour source, so the test needs no picture
    // file.
    const QString png = Ffmpeg(dir.path(), "still.png", {"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1"});
    // The camera pane is asked for here for the last time: once the camera has left, CameraPane
    // returns null and the checks have to find the pane through the splitter.
    board->CameraPane()->OpenDroppedFiles({png});
    EXPECT_EQ(centre.WhiteboardTip()->CurrentBoard()->cameraOn, 0);
    EXPECT_TRUE(board->Splitter().GetPane(0, 1)->Picture().IsShowing());
    EXPECT_EQ(board->CameraPane(), nullptr);
    EXPECT_EQ(pic->Host(), centre.DeviceView());
    EXPECT_EQ(pic->RenderWnd()->parentWidget(), centre.DeviceView());
}

TEST(CenterWnd, ToolsStyleAndAidsReachTheVisibleWhiteboard) {
    QWidget top;
    CCenterWnd centre;
    ASSERT_TRUE(centre.Create(QRect(0, 0, 400, 300), &top, 11002));
    top.show();
    centre.SetMode(2);
    centre.SetToolKind(DRAW_ERASER);
    for (int n : {1, 2}) EXPECT_EQ(centre.Whiteboard()->Board(n).ToolSettings().toolKind, DRAW_ERASER);
    // Compares addresses again: the boards draw with the centre window's own style, so a change of
    // colour there needs no passing on.
    EXPECT_EQ(centre.Whiteboard()->Board(1).ToolSettings().style, &centre.Style());
    centre.ToggleTeachingAid(1);
    // The aid goes to the active pane of the board in view; the device view's overlay, hidden in
    // this mode, must stay without it.
    EXPECT_NE(centre.Whiteboard()->CurrentContainer()->ToolSettings().activeDrawWnd->Aid(1), nullptr);
    EXPECT_EQ(centre.DeviceView()->DrawWnd()->Aid(1), nullptr);
}

// The program closed while a board shows the camera: the board hands it back to the device view
// as the centre window goes, after the device view's zoom tip is gone.
TEST(CenterWnd, ClosesWhileABoardShowsTheCamera) {
    // Held by pointer so that the test decides the moment of destruction and can set up the camera
    // first.
    auto c = std::make_unique<CentreWithCamera>();
    ASSERT_TRUE(c->Playing());
    c->centre.SetMode(2);
    c->centre.WhiteboardTip()->OnBoardCameraOn();
    CWBContainer* board = c->centre.Whiteboard()->CurrentContainer();
    // If the camera were not in a pane, closing would hand nothing back and the test would pass
    // without trying anything.
    ASSERT_NE(board->CameraPane(), nullptr);
    ASSERT_TRUE(c->centre.MainPicture()->IsPlayingIn(board->CameraPane()));
    c.reset();  // under the address sanitizer a use of the freed tip ends the run here
}

}  // namespace
