// The dot of an "i" on the X server: a press and release in one place with a pen, on a whiteboard
// pane and over the desktop through the palette's overlay, shows on the screen, stays when the
// next stroke starts and lands in a recording of the screen.
#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>


#include "ScreenTest.h"
#include "BaiBanParaTip.h"
#include "BaiBanWnd.h"
#include "CenterWnd.h"
#include "DeskTopDlg.h"
#include "DrawObj.h"
#include "ScreenRecorder.h"
#include "SkinString.h"
#include "ZBSkinLoader.h"

namespace {

using screentest::Settle;

// Presses and releases in one place with no move between, so the program sees a click and not a
// stroke. Settling after each step lets it handle the pointer's arrival, the press and the release
// one after another.
void Tap(testsupport::XScreen& x, QPoint at) {
    x.MovePointer(at.x(), at.y());
    Settle(x);
    x.Button(1, true);
    Settle(x);
    x.Button(1, false);
    Settle(x);
}

// Draws a level stroke to the right in steps of 20 px. A length of 200 gives ten moves, the last
// at from.x() + 200; a length that is no multiple of 20 would stop short. One settling round per
// move lets the program take in the points along the way.
void Stroke(testsupport::XScreen& x, QPoint from, int length) {
    x.MovePointer(from.x(), from.y());
    x.Button(1, true);
    for (int d = 20; d <= length; d += 20) {
        x.MovePointer(from.x() + d, from.y());
        Settle(x, 1);
    }
    x.Button(1, false);
    Settle(x);
}

// The last frame of a short recording of `region`, as rows of RGB bytes.
QByteArray RecordedFrame(const QRect& region) {
    QTemporaryDir dir;
    ScreenRecorder recorder;
    screentest::QuietRecorder(recorder, dir.path());
    // A recorder that fails to start yields an empty array, which the caller's size check turns
    // into a failure.
    if (recorder.Start(region, 0, nullptr) != 0) return {};
    // The decoder seeks to half a second before the end, so the recording has to be clearly longer
    // than that.
    QTest::qWait(2000);
    recorder.Stop();
    const QString file = recorder.OutputPath();
    if (!QFileInfo::exists(file)) return {};
    QProcess decode;
    // Seeks to 0.5 s before the end and writes one frame to standard output as bare RGB: no
    // header, no row padding, three bytes per pixel.
    decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-sseof", "-0.5", "-i", file, "-frames:v", "1", "-pix_fmt",
                                            "rgb24", "-f", "rawvideo", "-"});
    decode.waitForFinished(30000);
    return decode.readAllStandardOutput();
}

TEST(PenDotScreen, ATapOnAWhiteboardPaneStaysAfterTheNextStrokeAndIsRecorded) {
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    QWidget top;
    top.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    top.setGeometry(40, 40, 640, 460);
    top.show();
    CCenterWnd centre;
    ASSERT_TRUE(centre.Create(QRect(0, 0, 640, 400), &top, 11002));
    centre.MoveParaTips(QRect(0, 410, 640, 44));
    centre.SetMode(2);
    centre.WhiteboardTip()->OnLayoutButton(14);  // one pane
    centre.Style().penColor = 0xFF0000;  // blue
    centre.Style().width = 12;
    Settle(x);
    CQuendaWnd* pane = centre.Whiteboard()->CurrentContainer()->GetActivePane();
    ASSERT_NE(pane, nullptr);
    const QPoint origin = pane->mapToGlobal(QPoint(0, 0));
    // The pane must be plain white before any ink, as the column counts below compare against
    // 0xFFFFFF.
    ASSERT_EQ(x.Pixel(origin.x() + 100, origin.y() + 100) & 0xFFFFFF, 0xFFFFFFu);

    const struct {
        const char* name;
        int tool;
        int alpha;
        int width;  // a mouse gives the pressure pen no pressure: its 3 px
    } pens[] = {{"pen", DRAW_FREEHAND, 255, 12}, {"pressure pen", DRAW_PRESSURE_PEN, 255, 3},
                {"highlighter", DRAW_FREEHAND, 128, 12}};
    // Spreads the marks so that none touches another: dots at x 100, 200 and 300 on y 100, strokes
    // on y 200, 240 and 280.
    int n = 0;
    for (const auto& pen : pens) {
        SCOPED_TRACE(pen.name);
        centre.Style().alpha = pen.alpha;
        centre.SetToolKind(pen.tool);
        Settle(x);
        const QPoint dot = origin + QPoint(100 + 100 * n, 100);
        Tap(x, dot);
        EXPECT_NEAR(testsupport::InkedColumns(x, dot.x(), dot.y(), 0xFFFFFF), pen.width, 2) << "after the tap";
        Stroke(x, origin + QPoint(100, 200 + 40 * n), 200);
        ++n;
        // n has already moved on, and each pen leaves two objects, its dot and its stroke: 2, 4,
        // then 6.
        EXPECT_EQ(pane->DrawWnd()->Objects().size(), size_t(2 * n));
        EXPECT_NEAR(testsupport::InkedColumns(x, dot.x(), dot.y(), 0xFFFFFF), pen.width, 2) << "after the next stroke";
    }

    // The recording takes the screen, the annotations with it: the pen's dot is in it.
    const QRect region(origin, QSize(480, 320));
    // The region starts at the pane's origin, so pane coordinates are also frame coordinates.
    const QByteArray raw = RecordedFrame(region);
    // Has to hold before the lookup below, which indexes the bytes unchecked: 480 * 320 * 3 =
    // 460800.
    ASSERT_EQ(raw.size(), 480 * 320 * 3);
    // Rows follow each other from the top: (100, 100) starts at byte (100 * 480 + 100) * 3 =
    // 144300.
    const auto at = [&raw](QPoint p) {
        const int i = (p.y() * 480 + p.x()) * 3;
        return QColor(uint8_t(raw[i]), uint8_t(raw[i + 1]), uint8_t(raw[i + 2]));
    };
    // The limits are wide because video encoding shifts colours; they only tell blue ink from
    // white board.
    const QColor dot = at(QPoint(100, 100));
    EXPECT_GT(dot.blue(), 150) << dot.name().toStdString();
    EXPECT_LT(dot.red(), 100) << dot.name().toStdString();
    // Forty pixels above the 12 px dot, so no ink reaches it.
    const QColor board = at(QPoint(100, 60));
    EXPECT_GT(board.red(), 200) << board.name().toStdString();
}

TEST(PenDotScreen, ATapOverTheDesktopStaysAfterTheNextStroke) {
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    ZBSkinLoader loader;
    ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin));
    SetSkinStringLoader(&loader);
    {
        // The inner block ends the dialog's life while the loader it was given still exists and is
        // still set for string lookups.
        CDeskTopDlg dlg(&loader);
        ASSERT_TRUE(dlg.CreatePalette());
        dlg.ShowPalette(true);
        Settle(x);
        // The green area spans x 100 to 579 and y 150 to 469, which holds both dots and both
        // strokes, so 0x00A000 is the background for every count.
        x.Fill(100, 150, 480, 320, 0x00A000);  // some other program's window
        // The hand tool, clicked on the palette: the pressure pen.
        RECT anchor{};
        dlg.ToolBar().GetAnchorRect(TOOL_ANCHOR_HAND, &anchor);
        Tap(x, dlg.ToolBar().mapToGlobal(QPoint((anchor.left + anchor.right) / 2, (anchor.top + anchor.bottom) / 2)));
        ASSERT_EQ(dlg.Settings().toolKind, DRAW_PRESSURE_PEN);
        // Pen colours keep red in the low byte, the reverse of the pixel values read from the
        // screen.
        dlg.Style().penColor = 0x0000FF;  // red
        dlg.Style().width = 12;

        const struct {
            const char* name;
            int tool;
            int width;
        } pens[] = {{"pressure pen", DRAW_PRESSURE_PEN, 3}, {"pen", DRAW_FREEHAND, 12}};
        int n = 0;
        for (const auto& pen : pens) {
            SCOPED_TRACE(pen.name);
            dlg.Settings().toolKind = pen.tool;
            dlg.Overlay().SetToolSettings(&dlg.Settings(), true);
            Settle(x);
            const QPoint dot(200 + 100 * n, 250);
            // Proves the spot is bare, so the columns counted after the tap come from the tap
            // alone.
            ASSERT_EQ(testsupport::InkedColumns(x, dot.x(), dot.y(), 0x00A000), 0);
            Tap(x, dot);
            EXPECT_NEAR(testsupport::InkedColumns(x, dot.x(), dot.y(), 0x00A000), pen.width, 2) << "after the tap";
            Stroke(x, QPoint(150, 350 + 40 * n), 200);
            ++n;
            // Objects pile up across the tool change: 2, then 4. The click on the palette must
            // have added none.
            EXPECT_EQ(dlg.Overlay().Objects().size(), size_t(2 * n));
            EXPECT_NEAR(testsupport::InkedColumns(x, dot.x(), dot.y(), 0x00A000), pen.width, 2) << "after the next stroke";
        }
        dlg.ShowPalette(false);
    }
    SetSkinStringLoader(nullptr);
}

}  // namespace
