// Ink read back from the screen while the button is still down: a stroke shows whole at every
// moment, at a teacher's pace and at a quick one, over a lesson view and over the desktop, for
// every pen; quick handwriting keeps every position while the painting falls behind; and a pen's
// tap leaves a dot that stays.
#include <QApplication>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../support/XSettle.h"
#include "DrawObj.h"
#include "DrawStyle.h"
#include "DrawWnd.h"

namespace {

void Settle(testsupport::XScreen& x)
{
    for (int i = 0; i < 3; ++i) testsupport::XSettle::Round(x);
}

// The lesson view beneath: a pale board, as the whiteboard is.
class Board : public QWidget {
public:
    Board()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(0, 0, 1280, 800);
    }
    void paintEvent(QPaintEvent* e) override { QPainter(this).fillRect(e->rect(), QColor(0xF0, 0xF0, 0xE0)); }
};

constexpr std::uint32_t kBoard = 0xF0F0E0;

// A red pen's overlay over the board, or over the desktop filled with the board's colour.
struct Surface {
    Surface(testsupport::XScreen& x, bool desktop, int width)
    {
        if (desktop) x.Fill(0, 0, 1280, 800, kBoard);
        else board = std::make_unique<Board>();
        style.penColor = 0x0000FF;  // red
        style.width = width;
        settings.style = &style;
        settings.toolKind = DRAW_SELECT;
        ok = desktop ? overlay.CreateOverlay(nullptr, false, false, true, QRect(0, 0, 1280, 800))
                     : overlay.CreateOverlay(board.get(), false, false, false);
        if (board) board->show();
        overlay.SetToolSettings(&settings, true);
        overlay.show();
        Settle(x);
    }
    // Clears the overlay and takes up the pen.
    void Use(int tool, int alpha)
    {
        overlay.ClearAll();
        style.alpha = alpha;
        settings.toolKind = tool;
        overlay.SetToolSettings(&settings, true);
    }

    std::unique_ptr<Board> board;
    DrawStyle style;
    DrawToolSettings settings;
    CDrawWnd overlay;
    bool ok = false;
};


struct Pen {
    const char* name;
    int tool;
    int alpha;
};

// Columns from 630 up to `end` of the stroke from (600, 400) to (1100, 400) that show no ink on
// the rows 397..403 (the pen is 5 px wide): what differs from `background` there is ink.
int EmptyColumns(testsupport::XScreen& x, std::uint32_t background, int end = 1070)
{
    const int w = end - 630;
    std::vector<bool> inked(size_t(w), false);
    for (int y = 397; y <= 403; ++y) {
        const std::vector<std::uint32_t> row = x.Row(630, y, w);
        if (int(row.size()) != w) return -1;
        for (int i = 0; i < w; ++i)
            if (testsupport::Inked(row[size_t(i)], background)) inked[size_t(i)] = true;
    }
    return int(std::count(inked.begin(), inked.end(), false));
}

// Draws the stroke (600, 400) -> (1100, 400) with the button held, 20 px a move. Slow moves come
// 100 ms apart, each painted before the next, and the screen is read after each of them up to
// the move before; fast ones come 5 ms apart. Returns the most columns found empty with the
// button still down (from 630 to 1069 at the end) and, in `emptyAfter`, those after the release.
int EmptyWhileDown(testsupport::XScreen& x, bool slow, std::uint32_t background, int* emptyAfter)
{
    x.MovePointer(600, 400);
    Settle(x);
    x.Button(1, true);
    Settle(x);
    int worst = 0;
    for (int px = 620; px <= 1100; px += 20) {
        x.MovePointer(px, 400);
        // Strokes begin at the first move, which the server may merge with the next ones.
        if (slow || px == 620) {
            Settle(x);
            if (slow && px >= 680) worst = std::max(worst, EmptyColumns(x, background, px - 20));
            QTest::qWait(100);
        } else {
            QTest::qWait(5);
        }
    }
    Settle(x);
    worst = std::max(worst, EmptyColumns(x, background));
    x.Button(1, false);
    Settle(x);
    *emptyAfter = EmptyColumns(x, background);
    return worst;
}

class InkWhileDrawn : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(InkWhileDrawn, StaysWholeForEveryPen)
{
    const auto [desktop, slow] = GetParam();
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    ASSERT_GE(x.width(), 1200);
    Surface surface(x, desktop, 5);
    ASSERT_TRUE(surface.ok);
    const Pen pens[] = {{"pen", DRAW_FREEHAND, 255},
                        {"pressure pen", DRAW_PRESSURE_PEN, 255},
                        {"highlighter", DRAW_FREEHAND, 128},
                        {"dashed line", DRAW_DASHED_LINE, 255},
                        {"line", DRAW_LINE, 255}};
    for (const Pen& pen : pens) {
        SCOPED_TRACE(pen.name);
        surface.Use(pen.tool, pen.alpha);
        Settle(x);
        int after = -1;
        const int down = EmptyWhileDown(x, slow, kBoard, &after);
        // Dashes leave their gaps, a quarter of the line; nothing more may be missing.
        const int allowed = pen.tool == DRAW_DASHED_LINE ? 440 / 4 + 20 : 0;
        if (pen.tool == DRAW_DASHED_LINE) {
            EXPECT_GT(down, 440 / 8);
        }
        EXPECT_LE(down, allowed) << "while the button is down";
        EXPECT_LE(after, allowed) << "after the release";
        EXPECT_EQ(down, after);
    }
}

INSTANTIATE_TEST_SUITE_P(ViewAndDesktop, InkWhileDrawn, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Desktop" : "View") +
                                    (std::get<1>(info.param) ? "Slow" : "Fast");
                         });

// Holds the program for a while in every paint of `target`, as a busy machine does.
class SlowPaint : public QObject {
public:
    SlowPaint(QWidget* target, std::chrono::milliseconds hold) : target_(target), hold_(hold) { target->installEventFilter(this); }
    ~SlowPaint() override { target_->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == target_ && e->type() == QEvent::Paint) {
            ++paints;
            std::this_thread::sleep_for(hold_);
        }
        return false;
    }
    int paints = 0;

private:
    QWidget* target_;
    std::chrono::milliseconds hold_;
};

class QuickCurve : public ::testing::TestWithParam<bool> {};

// Quick handwriting: a wave drawn with a move every 10 ms while each paint holds the program for
// 40 ms, so several moves wait each time. Every position the server reported reaches the stroke,
// and the ink on the screen follows the whole wave, not chords between a few of its points.
TEST_P(QuickCurve, EveryMoveReachesTheStrokeWhilePaintingLags)
{
    const bool desktop = GetParam();
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    ASSERT_GE(x.width(), 1200);
    Surface surface(x, desktop, 5);
    ASSERT_TRUE(surface.ok);
    surface.Use(DRAW_FREEHAND, 255);
    Settle(x);

    std::vector<QPoint> path;
    for (int i = 0; i <= 80; ++i) path.emplace_back(300 + 7 * i, 400 + int(std::lround(90 * std::sin(i * 0.4))));
    x.MovePointer(path[0].x(), path[0].y());
    Settle(x);
    x.Button(1, true);
    Settle(x);
    int paints = 0;
    {
        SlowPaint slow(&surface.overlay, std::chrono::milliseconds(40));
        std::atomic<bool> done{false};
        // The hand moves on its own, whatever the program is doing.
        std::thread hand([&path, &done] {
            testsupport::XScreen pointer;
            auto next = std::chrono::steady_clock::now();
            for (size_t i = 1; i < path.size() && pointer.ok(); ++i) {
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
                pointer.MovePointer(path[i].x(), path[i].y());
            }
            done = true;
        });
        while (!done) QTest::qWait(5);
        hand.join();
        Settle(x);
        paints = slow.paints;
    }
    x.Button(1, false);
    Settle(x);
    ASSERT_GT(paints, 0) << "the painting was not slowed";
    ASSERT_EQ(surface.overlay.Objects().size(), 1u);

    const std::vector<QPoint> kept = surface.overlay.Objects().front()->PixelPoints();
    int lost = 0, bare = 0;
    for (const QPoint& p : path) {
        const bool reached = std::any_of(kept.begin(), kept.end(), [p](QPoint k) {
            return std::abs(k.x() - p.x()) <= 1 && std::abs(k.y() - p.y()) <= 1;
        });
        lost += !reached;
        bare += !testsupport::Inked(x.Pixel(p.x(), p.y()), kBoard);
    }
    EXPECT_EQ(lost, 0) << "of " << path.size() << " positions, " << kept.size() << " points kept";
    EXPECT_EQ(bare, 0) << "positions of the wave without ink";
}

INSTANTIATE_TEST_SUITE_P(ViewAndDesktop, QuickCurve, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Desktop" : "View"); });

class PenDot : public ::testing::TestWithParam<bool> {};

// A press and release in one place with each pen, then a stroke elsewhere: the dot of an "i" is
// on the screen, as wide as the pen, and the next stroke leaves it there.
TEST_P(PenDot, ATapLeavesADotThatTheNextStrokeKeeps)
{
    const bool desktop = GetParam();
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    Surface surface(x, desktop, 8);
    ASSERT_TRUE(surface.ok);
    const struct {
        const char* name;
        int tool;
        int alpha;
        int width;  // a mouse gives the pressure pen no pressure: its 3 px
    } pens[] = {{"pen", DRAW_FREEHAND, 255, 8}, {"pressure pen", DRAW_PRESSURE_PEN, 255, 3}, {"highlighter", DRAW_FREEHAND, 128, 8}};
    for (const auto& pen : pens) {
        SCOPED_TRACE(pen.name);
        surface.Use(pen.tool, pen.alpha);
        Settle(x);
        const QPoint dot(300, 300);
        ASSERT_EQ(testsupport::InkedColumns(x, dot.x(), dot.y(), kBoard), 0);
        x.MovePointer(dot.x(), dot.y());
        Settle(x);
        x.Button(1, true);
        Settle(x);
        x.Button(1, false);
        Settle(x);
        EXPECT_NEAR(testsupport::InkedColumns(x, dot.x(), dot.y(), kBoard), pen.width, 2) << "after the tap";
        x.MovePointer(600, 500);
        Settle(x);
        x.Button(1, true);
        for (int px = 620; px <= 800; px += 20) {
            x.MovePointer(px, 500);
            Settle(x);
        }
        x.Button(1, false);
        Settle(x);
        EXPECT_EQ(surface.overlay.Objects().size(), 2u);
        EXPECT_NEAR(testsupport::InkedColumns(x, dot.x(), dot.y(), kBoard), pen.width, 2) << "after the next stroke";
    }
}

INSTANTIATE_TEST_SUITE_P(ViewAndDesktop, PenDot, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Desktop" : "View"); });

}  // namespace
