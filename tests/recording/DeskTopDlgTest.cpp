// The desktop palette: its record buttons, docking, sliding at the screen's edges, the start of a
// custom region, minimising and the keep-on-top thread.
#include <QCoreApplication>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include "DeskTopDlg.h"
#include "KorvanMorlaApp.h"
#include "TeachingAid.h"
#include "WBContainer.h"
#include "DeskColorBar.h"
#include "DeskMenuBar.h"
#include "DeskMenuBar2.h"
#include "SkinString.h"
#include "ZBParseBase.h"
#include "ZBSkinLoader.h"
#include "platform/qt/WindowNotify.h"

namespace {

const QSize kScreen(1024, 768);

TEST(DeskTopDlgRules, RecordStateTable) {
    struct Case {
        int state;
        RecordButtons shown;
    } cases[] = {
        {1, {false, true, false, true}},
        {2, {true, false, false, false}},
        {3, {false, false, true, true}},
        {4, {false, true, false, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(RecordButtonsFor(c.state), c.shown) << c.state;
}

TEST(DeskTopDlgRules, DocksTenPixelsInsideTheWorkAreasTopRight) {
    EXPECT_EQ(PaletteDockRect(QRect(0, 0, 1024, 768)), QRect(834, 10, 180, 479));
    // A panel at the top and one at the right.
    EXPECT_EQ(PaletteDockRect(QRect(0, 30, 980, 738)), QRect(790, 40, 180, 479));
}

TEST(DeskTopDlgRules, SlidesOutLeavingTenPixelsAndBackInTwentyAtATime) {
    // At the top edge: out in 20-pixel steps until 10 pixels stay.
    QRect r(834, 0, 180, 479);
    EXPECT_TRUE(TouchesScreenEdge(r, kScreen));
    int steps = 0;
    while (auto next = SlideOutStep(r, kScreen)) {
        EXPECT_EQ(next->y(), std::max(r.y() - 20, 10 - 479));
        r = *next;
        ++steps;
    }
    EXPECT_EQ(r, QRect(834, 10 - 479, 180, 479));
    EXPECT_EQ(steps, 24);
    EXPECT_FALSE(TouchesScreenEdge(r, kScreen));
    while (auto next = SlideInStep(r, kScreen)) r = *next;
    EXPECT_GE(r.y(), 0);
    EXPECT_LT(r.y(), 20);

    // At the right edge.
    r = QRect(844, 100, 180, 479);
    while (auto next = SlideOutStep(r, kScreen)) r = *next;
    EXPECT_EQ(r.x(), 1024 - 10);
    // Docked inside the work area it stays.
    EXPECT_FALSE(SlideOutStep(QRect(834, 10, 180, 479), kScreen));
    EXPECT_FALSE(SlideInStep(QRect(834, 10, 180, 479), kScreen));
}

TEST(DeskTopDlgRules, InitialCustomRegion) {
    const QRect centred(192, 224, 640, 320);
    struct Case {
        std::vector<QRect> windows;
        QRect expected;
    } cases[] = {
        {{}, centred},
        {{{-4, -4, 1032, 776}}, {0, 0, 1024, 768}},                      // maximised: clipped
        {{{10, 10, 100, 100}, {50, 60, 300, 200}}, {50, 60, 300, 200}},  // too small: the next one
        {{{1020, 10, 400, 400}}, centred},                                 // hardly on the screen
        {{{-300, 100, 305, 200}}, centred},
        {{{200, 200, 150, 150}}, {200, 200, 150, 150}},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseInitialRegion(c.windows, kScreen), c.expected);
}

class DeskTopDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin));
        SetSkinStringLoader(&loader);
    }
    void TearDown() override { SetSkinStringLoader(nullptr); }
    static bool Visible(CDeskTopDlg& dlg, int id) {
        const _ZB_ANCHOR* a = dlg.ToolBar().Anchor(id);
        return a && (a->state & ZB_ANCHOR_STATE_VISIBLE);
    }
    ZBSkinLoader loader;
};

TEST_F(DeskTopDlgTest, ShowsDockedWithRecordButtonsAndRegionChoices) {
    CDeskTopDlg dlg(&loader);
    dlg.m_workArea = [] { return QRect(0, 0, 800, 600); };
    dlg.m_windowsTopDown = [] { return std::vector<QRect>{{40, 50, 300, 200}}; };
    ASSERT_TRUE(dlg.CreatePalette());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Record Desktop"));
    dlg.ShowPalette(true);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.Shown());
    EXPECT_EQ(dlg.geometry(), QRect(610, 10, 180, 479));
    EXPECT_TRUE(dlg.IsTimerRunning(CDeskTopDlg::TIMER_WATCH));
    // Stopped: start only.
    EXPECT_TRUE(Visible(dlg, DESK_START));
    EXPECT_FALSE(Visible(dlg, DESK_PAUSE) || Visible(dlg, DESK_RESUME) || Visible(dlg, DESK_STOP));
    dlg.SetRecordState(3);
    EXPECT_TRUE(Visible(dlg, DESK_RESUME) && Visible(dlg, DESK_STOP));
    EXPECT_FALSE(Visible(dlg, DESK_START) || Visible(dlg, DESK_PAUSE));

    // The whole screen first; then a custom region from the window in front.
    EXPECT_TRUE(dlg.FullScreenChoice());
    EXPECT_FALSE(dlg.Seeker().IsCustomRegion());
    EXPECT_EQ(dlg.Seeker().GetRegionRect().topLeft(), QPoint(0, 0));
    platform::SendNotify(&dlg, &dlg.ToolBar(), DESK_DEFINE);
    EXPECT_FALSE(dlg.FullScreenChoice());
    EXPECT_EQ(dlg.Seeker().GetRegionRect(), QRect(40, 50, 300, 200));
    EXPECT_EQ(dlg.ToolBar().Anchor(DESK_CUSTOM_SIZE)->text, QStringLiteral("300*200"));
    EXPECT_TRUE(dlg.Seeker().OnHotKey(SEEKER_KEY_SHIFT_RIGHT));
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.ToolBar().Anchor(DESK_CUSTOM_SIZE)->text, QStringLiteral("301*200"));
    // Esc gives the custom region up.
    dlg.Seeker().OnHotKey(SEEKER_KEY_ESC);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.FullScreenChoice());
    EXPECT_FALSE(dlg.Seeker().IsCustomRegion());

    // Tools reach the overlay's settings.
    platform::SendNotify(&dlg, &dlg.ToolBar(), TOOL_ANCHOR_ERASE);
    EXPECT_EQ(dlg.Settings().toolKind, DRAW_ERASER);
    EXPECT_EQ(dlg.Overlay().ToolSettings(), &dlg.Settings());

    QTest::qWait(350);  // past the guard of a second call
    dlg.ShowPalette(false);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.Seeker().GetRegionRect().isEmpty());
}

// Leaving desktop mode at once after entering it takes the palette away with it.
TEST_F(DeskTopDlgTest, HidingRightAfterShowingHides) {
    CDeskTopDlg dlg(&loader);
    dlg.m_workArea = [] { return QRect(0, 0, 800, 600); };
    ASSERT_TRUE(dlg.CreatePalette());
    dlg.ShowPalette(true);
    dlg.ShowPalette(true);
    EXPECT_TRUE(dlg.isVisible());
    dlg.ShowPalette(false);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.Shown());
    EXPECT_FALSE(dlg.Overlay().isVisible());
    dlg.ShowPalette(true);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.Shown());
}

TEST_F(DeskTopDlgTest, MinimisingSlidesOutInsteadOfHiding) {
    CDeskTopDlg dlg(&loader);
    dlg.m_workArea = [] { return QRect(0, 0, 1024, 768); };
    dlg.m_cursorPos = [] { return QPoint(5, 700); };
    ASSERT_TRUE(dlg.CreatePalette());
    dlg.ShowPalette(true);
    platform::SendWindowMessage(&dlg, platform::WM_SYSCOMMAND, platform::SC_MINIMIZE);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.isMinimized());
    EXPECT_TRUE(dlg.Shown());
    EXPECT_EQ(dlg.y(), 0);
    EXPECT_TRUE(dlg.IsTimerRunning(CDeskTopDlg::TIMER_SLIDE_OUT));
    // Out of sight but for a 10-pixel strip at the top.
    for (int i = 0; i < 100 && dlg.IsTimerRunning(CDeskTopDlg::TIMER_SLIDE_OUT); ++i) QTest::qWait(10);
    EXPECT_EQ(dlg.geometry().bottom() + 1, 10);
    // The cursor on the strip brings it back.
    dlg.m_cursorPos = [&dlg] { return dlg.geometry().center(); };
    for (int i = 0; i < 300 && dlg.y() < 0; ++i) QTest::qWait(10);
    EXPECT_GE(dlg.y(), 0);
}

TEST_F(DeskTopDlgTest, KeepOnTopThreadPostsWhileShownAndEndsPromptly) {
    auto dlg = std::make_unique<CDeskTopDlg>(&loader);
    dlg->SetKeepTopmostIntervals(std::chrono::milliseconds(20), std::chrono::milliseconds(20));
    ASSERT_TRUE(dlg->CreatePalette());
    QTest::qWait(100);
    EXPECT_EQ(dlg->KeepTopmostCount(), 0);
    dlg->ShowPalette(true);
    for (int i = 0; i < 100 && dlg->KeepTopmostCount() < 2; ++i) QTest::qWait(10);
    EXPECT_GE(dlg->KeepTopmostCount(), 2);
    // The thread waits on its condition, not a sleep: the long wait below ends at the stop.
    dlg->SetKeepTopmostIntervals(std::chrono::hours(1), std::chrono::hours(1));
    QTest::qWait(50);
    dlg.reset();
}

TEST_F(DeskTopDlgTest, TipsOnlyOnTheDrawingToolsAndTheShrinkButton) {
    CDeskTopDlg dlg(&loader);
    ASSERT_TRUE(dlg.CreatePalette());
    for (int id = TOOL_ANCHOR_MOUSE; id <= DESK_CUSTOM_SIZE; ++id) {
        const _ZB_ANCHOR* a = dlg.ToolBar().Anchor(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->tip.isEmpty(), id >= DESK_FULL && id != DESK_UP) << id << " " << a->tip.toStdString();
    }
}

TEST_F(DeskTopDlgTest, AHotCaptionButtonLiesOnItsOwnFill) {
    CDeskTopDlg dlg(&loader);
    ASSERT_TRUE(dlg.CreatePalette());
    dlg.ShowPalette(true);
    ASSERT_GT(dlg.captionHeight, 0);
    _ZB_ANCHOR* close = dlg.Anchor(ZB_ANCHOR_CLOSE);
    ASSERT_TRUE(close && (close->state & ZB_ANCHOR_STATE_VISIBLE));
    const RECT whole{0, 0, dlg.width(), dlg.height()};
    RECT button = close->rect;
    OffsetAnchorRect(&whole, &button);
    dlg.hotAnchor = ZB_ANCHOR_CLOSE;
    const QImage shot = dlg.grab().toImage();
    // The hot button's corner shows the fill under its picture, not the skin's hot background.
    EXPECT_EQ(shot.pixelColor(button.left + 1, button.top + 1), QColor(0x50, 0xA5, 0xFF));
    // The other buttons keep their plain look.
    _ZB_ANCHOR* minimise = dlg.Anchor(ZB_ANCHOR_MINIMIZE);
    ASSERT_NE(minimise, nullptr);
    RECT other = minimise->rect;
    OffsetAnchorRect(&whole, &other);
    EXPECT_NE(shot.pixelColor(other.left + 1, other.top + 1), QColor(0x50, 0xA5, 0xFF));
}

TEST_F(DeskTopDlgTest, ToolPopupsSetTheDesktopsOwnToolsAndStyle) {
    CDeskTopDlg dlg(&loader);
    ASSERT_TRUE(dlg.CreatePalette());
    dlg.ShowPalette(true);
    auto click = [&dlg](int anchor) { platform::SendNotify(&dlg, &dlg.ToolBar(), anchor); };

    // Flash keeps a line tool and turns any other into the freehand pen; the pen popup comes from
    // the Pen button and a choice in it closes it.
    struct PenCase {
        int before, anchor, tool, mode;
    } penCases[] = {
        {DRAW_RECTANGLE, 8, DRAW_FREEHAND, PEN_MODE_FADING},
        {DRAW_ARROW, 8, DRAW_ARROW, PEN_MODE_FADING},
        {DRAW_NONE, 7, DRAW_FREEHAND, PEN_MODE_NORMAL},
    };
    for (const PenCase& c : penCases) {
        dlg.Settings().toolKind = c.before;
        QTest::qWait(120);  // past the reopen guard of the last choice
        click(TOOL_ANCHOR_PEN);
        ASSERT_NE(dlg.OpenPopup(), nullptr);
        platform::SendNotify(&dlg, dlg.OpenPopup(), c.anchor);
        EXPECT_EQ(dlg.Settings().toolKind, c.tool) << c.before;
        EXPECT_EQ(dlg.Settings().penMode, c.mode) << c.before;
        EXPECT_EQ(dlg.OpenPopup(), nullptr);
    }
    // The last choice turned no tool into the pen: the Pen button shows it, not the Mouse.
    auto pushed = [&dlg](int anchor) { return (dlg.ToolBar().Anchor(anchor)->state & ZB_ANCHOR_STATE_PUSHED) != 0; };
    EXPECT_TRUE(pushed(TOOL_ANCHOR_PEN));
    EXPECT_FALSE(pushed(TOOL_ANCHOR_MOUSE));
    // The click that closed the popup does not open it again.
    click(TOOL_ANCHOR_PEN);
    EXPECT_EQ(dlg.OpenPopup(), nullptr);

    // Curve from the line popup: the Line button shows it and brings it back at once.
    QTest::qWait(120);
    click(TOOL_ANCHOR_LINE);
    ASSERT_NE(dynamic_cast<CDeskMenuBar*>(dlg.OpenPopup()), nullptr);
    platform::SendNotify(&dlg, dlg.OpenPopup(), 9);
    EXPECT_EQ(dlg.Settings().toolKind, DRAW_WAVY_LINE);
    EXPECT_EQ(dlg.ToolBar().Anchor(TOOL_ANCHOR_LINE)->normal, (RECT{134, 1383, 204, 1453}));
    click(TOOL_ANCHOR_MOUSE);
    EXPECT_EQ(dlg.Settings().toolKind, DRAW_NONE);
    QTest::qWait(120);
    click(TOOL_ANCHOR_LINE);
    EXPECT_EQ(dlg.Settings().toolKind, DRAW_WAVY_LINE);
    EXPECT_NE(dlg.OpenPopup(), nullptr);

    // A polygon asks for its sides first.
    dlg.m_askPolygonSides = [](int) { return 7; };
    dlg.OnToolPopupChoice(TOOL_POPUP_SHAPE, 12, false);
    EXPECT_EQ(dlg.Settings().toolKind, DRAW_POLYGON);
    EXPECT_EQ(dlg.Style().polygonSides, 7);
    EXPECT_EQ(dlg.RememberedTool(TOOL_ANCHOR_SHAPE), DRAW_POLYGON);
    // The next polygon is offered 3 sides again, not the last number.
    int offered = 0;
    dlg.m_askPolygonSides = [&offered](int current) { return offered = current; };
    dlg.OnToolPopupChoice(TOOL_POPUP_SHAPE, 12, false);
    EXPECT_EQ(offered, 3);
    EXPECT_EQ(dlg.Style().polygonSides, 3);

    // Width, colour, transparency and font style reach the style the overlay draws with.
    dlg.OnToolPopupChoice(TOOL_POPUP_WIDTH, 11, false);
    EXPECT_EQ(dlg.Style().width, 20);
    dlg.OnToolPopupColor(WB_PEN_COLORS[4]);
    EXPECT_EQ(dlg.Style().penColor, WB_PEN_COLORS[4]);
    EXPECT_EQ(dlg.ToolBar().Anchor(TOOL_ANCHOR_COLOR)->markColor, WB_PEN_COLORS[4]);
    dlg.OnToolPopupAlpha(PercentToAlpha(50));
    EXPECT_EQ(dlg.Style().alpha, 127);
    QTest::qWait(120);
    click(TOOL_ANCHOR_ALPHA);
    auto* slider = dynamic_cast<CDeskMenuBar2*>(dlg.OpenPopup());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->Percent(), 50);
    QTest::qWait(120);
    click(TOOL_ANCHOR_COLOR);
    EXPECT_NE(dynamic_cast<CDeskColorBar*>(dlg.OpenPopup()), nullptr);

    // The text popup: its font, size and style labels narrowed to 36 pixels, each list 120 pixels
    // wide and 30 pixels under its label.
    QTest::qWait(120);
    click(TOOL_ANCHOR_TEXT);
    auto* text = dynamic_cast<CDeskMenuBar*>(dlg.OpenPopup());
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->FaceList(), nullptr);
    const struct {
        int label;
        QWidget* list;
    } lists[] = {{CDeskMenuBar::ANCHOR_FONT_LABEL, text->FaceList()}, {CDeskMenuBar::ANCHOR_SIZE_LABEL, text->SizeList()}};
    for (const auto& l : lists) {
        RECT label{};
        text->GetAnchorRect(l.label, &label);
        EXPECT_EQ(label.Width(), 36) << l.label;
        EXPECT_EQ(l.list->x(), label.left) << l.label;
        EXPECT_EQ(l.list->y(), label.top + 30) << l.label;
        EXPECT_EQ(l.list->width(), 120) << l.label;
    }
    RECT styleLabel{};
    text->GetAnchorRect(CDeskMenuBar::ANCHOR_STYLE_LABEL, &styleLabel);
    EXPECT_EQ(styleLabel.Width(), 36);
    dlg.OnToolPopupChoice(TOOL_POPUP_TEXT, CDeskMenuBar::ANCHOR_BOLD, true);
    EXPECT_EQ(dlg.Style().font.weight, 700);
    dlg.OnToolPopupFontSize(QStringLiteral("abc"));
    EXPECT_EQ(dlg.Style().fontPointSize, 26);
    EXPECT_EQ(dlg.Overlay().ToolSettings()->style, &dlg.Style());

    // Teaching aids toggle on the desktop's overlay.
    dlg.OnToolPopupChoice(TOOL_POPUP_AIDS, 10, false);
    EXPECT_NE(dlg.Overlay().Aid(AID_PROTRACTOR), nullptr);
    EXPECT_EQ(dlg.RememberedTool(TOOL_ANCHOR_AIDS), AID_PROTRACTOR);
}

// The aids over the desktop are the whiteboard's: knobs, close buttons and the compass from the
// skin's pictures, not plain grey buttons.
TEST_F(DeskTopDlgTest, TeachingAidsLookAsOnTheWhiteboard) {
    CKorvanMorlaApp app(QString(), QStringLiteral("KMDESKAIDS%1").arg(::getpid()));
    app.SetSkinLoader(std::unique_ptr<ZBSkinLoader>(&loader));
    const QSize screen = PrimaryScreenSize();
    QWidget top;
    top.resize(screen);
    DrawStyle style;
    CWBContainer board;
    board.ToolSettings().style = &style;
    ASSERT_TRUE(board.Create(&top, 1));
    top.show();
    CDrawWnd* pane = board.ToolSettings().activeDrawWnd;
    ASSERT_NE(pane, nullptr);
    CDeskTopDlg dlg(&loader);
    ASSERT_TRUE(dlg.CreatePalette());
    ASSERT_EQ(pane->size(), dlg.Overlay().size());

    const auto render = [](CDrawWnd& w) {
        QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    };
    for (int kind : {AID_RULER, AID_SET_SQUARE_45, AID_SET_SQUARE_30_60, AID_PROTRACTOR, AID_COMPASS}) {
        pane->ToggleTeachingAid(kind);
        dlg.Overlay().ToggleTeachingAid(kind);
        const QImage onBoard = render(*pane), onDesk = render(dlg.Overlay());
        const TeachingAid* boardAid = pane->Aid(kind);
        const TeachingAid* deskAid = dlg.Overlay().Aid(kind);
        ASSERT_EQ(boardAid->Frame(), deskAid->Frame()) << kind;
        const QRect around = deskAid->Frame().toAlignedRect().adjusted(-25, -25, 25, 25) & onDesk.rect();
        EXPECT_TRUE(onDesk.copy(around) == onBoard.copy(around)) << kind;
        if (kind == AID_RULER) {
            // What both show is the skin's close picture itself.
            std::shared_ptr<_ZB_IMAGEEX> close;
            ASSERT_TRUE(loader.GetImage(QStringLiteral("jiaoju_close"), &close) && close && close->picture);
            QImage expected(16, 16, QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::white);
            QPainter p(&expected);
            p.drawImage(QPoint(0, 0), close->picture->Image(), close->source.ToQRect());
            p.end();
            EXPECT_TRUE(onDesk.copy(deskAid->CloseRect()) == expected);
        }
        pane->ToggleTeachingAid(kind);
        dlg.Overlay().ToggleTeachingAid(kind);
    }
    (void)app.TakeSkinLoader().release();
}

}  // namespace
