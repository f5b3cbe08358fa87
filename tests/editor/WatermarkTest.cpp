// The watermark: drawing into engine frames, and the dialog end to end against the real engine,
// with the written file decoded back by the ffmpeg CLI.
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>

#include <fstream>

#include "../support/ClipboardStates.h"
#include "DialogTestSupport.h"
#include "DlgAddWaterMark.h"
#include "ExportWatermark.h"
#include "ZBProgressBar.h"
#include "platform/qt/WindowNotify.h"

using namespace dialogtest;
using editortest::Q;
namespace fs = std::filesystem;

namespace {

QImage Solid(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// Byte i (B, G, R) of picture pixel (x, y) in a bottom-up RGB24 frame.
int At(const std::vector<unsigned char>& f, int w, int h, int x, int y, int i)
{
    return f[(std::size_t(h - 1 - y) * w + x) * 3 + i];
}

void Drag(QWidget* w, QPoint from, QPoint by)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, from + by);
    QTest::mouseRelease(w, Qt::LeftButton, {}, from + by);
}

}  // namespace

TEST(WatermarkTest, PictureDrawnIntoBottomUpFrame) {
    constexpr int W = 64, H = 48;
    // {transparency, expected red byte of a watermark pixel over black}
    const int cases[][2] = {{0, 255}, {30, 178}, {100, 0}};
    for (const auto& c : cases) {
        std::vector<unsigned char> frame(W * H * 3, 0);
        CExportWatermark wm;
        wm.SetImage(Solid(8, 4, Qt::red), 10, 5, 1.0, c[0]);
        wm.Draw(frame.data(), W, H);
        EXPECT_NEAR(At(frame, W, H, 10, 5, 2), c[1], 2) << c[0];
        EXPECT_EQ(At(frame, W, H, 10, 5, 0), 0) << "red came out blue";
        EXPECT_EQ(frame[(std::size_t(42) * W + 10) * 3 + 2], At(frame, W, H, 10, 5, 2)) << "row 5 is memory row 42";
        EXPECT_EQ(At(frame, W, H, 9, 5, 2), 0);
        EXPECT_EQ(At(frame, W, H, 18, 8, 2), 0);
    }
    // Past the edge: clipped, the rest of the frame intact; scale 2 doubles the sides.
    std::vector<unsigned char> frame(W * H * 3, 0);
    CExportWatermark wm;
    wm.SetImage(Solid(20, 20, Qt::red), 50, 40, 2.0, 0);
    EXPECT_EQ(wm.imageRect, QRect(50, 40, 40, 40));
    wm.Draw(frame.data(), W, H);
    EXPECT_EQ(At(frame, W, H, 63, 47, 2), 255);
    EXPECT_EQ(At(frame, W, H, 49, 47, 2), 0);
    // An empty watermark leaves the frame alone.
    std::vector<unsigned char> grey(W * H * 3, 77);
    CExportWatermark().Draw(grey.data(), W, H);
    EXPECT_EQ(grey, std::vector<unsigned char>(W * H * 3, 77));
}

TEST(WatermarkTest, DialogRefusals) {
    const std::string clip = ColourClip("wm_blue.mp4", "blue", 320, 240, 1.0);
    Quiet<CDlgAddWaterMark> dlg(QString::fromStdString(clip));
    dlg.show();
    dlg.OnOK();  // picture kind on, no picture
    dlg.SetShown(false);
    dlg.OnOK();
    dlg.SetKind(false);
    dlg.OnOK();  // text kind, empty text
    // Back to the picture kind: it is on again although it was switched off.
    dlg.SetKind(true);
    EXPECT_FALSE(dlg.LoadWatermarkPicture(Q(editortest::TestDir() / "none.png")));
    const std::vector<QString> expected = {
        GetSkinStringForTest("str_tpsy_fail"), GetSkinStringForTest("str_sel_shuiyin"),
        GetSkinStringForTest("str_wzsy_fail"), GetSkinStringForTest("str_msg_ldimg_fail")};
    EXPECT_EQ(dlg.messages, expected);
    EXPECT_EQ(dlg.errorBoxes, std::vector<QString>{expected.back()}) << "only the load failure in the error box";

    // A video the engine cannot read: the failed export in the error box.
    const fs::path dir = editortest::TestDir();
    const fs::path broken = dir / "broken.mp4", pic = dir / "mark.png";
    { std::ofstream(broken) << "garbage"; }
    ASSERT_TRUE(Solid(40, 30, Qt::red).save(Q(pic)));
    Quiet<CDlgAddWaterMark> failing(Q(broken));
    failing.show();
    ASSERT_TRUE(failing.LoadWatermarkPicture(Q(pic)));
    failing.OnOK();
    EXPECT_EQ(failing.errorBoxes, std::vector<QString>{GetSkinStringForTest("str_msg_shuiyin_fail")});
}

TEST(WatermarkTest, PictureLandsWherePreviewPutItInEveryFrame) {
    const std::string clip = ColourClip("wm_blue.mp4", "blue", 320, 240, 1.0);
    const fs::path pic = editortest::TestDir() / "mark.png";
    ASSERT_TRUE(Solid(80, 60, Qt::red).save(Q(pic)));
    // Drags from the top-left start to each corner (clamped at the preview's edges).
    struct Corner { QPoint by; int frameX, frameY; };
    const Corner corners[] = {{{0, 0}, 0, 0}, {{2000, 0}, 280, 0}, {{0, 2000}, 0, 210}, {{2000, 2000}, 280, 210},
                              {{100, 50}, 78, 39}};
    for (const Corner& c : corners) {
        Quiet<CDlgAddWaterMark> dlg(QString::fromStdString(clip));
        dlg.show();
        ASSERT_TRUE(dlg.LoadWatermarkPicture(Q(pic)));
        ASSERT_FALSE(dlg.PictureRect().isEmpty());
        Drag(&dlg, dlg.ImageRect().center(), c.by);
        const QRect img = dlg.ImageRect();
        EXPECT_TRUE(dlg.PictureRect().contains(img)) << c.by.x();
        dlg.OnOK();
        EXPECT_TRUE(dlg.messages.empty());
        const QRect r = dlg.Watermark().imageRect;
        EXPECT_NEAR(r.left(), c.frameX, 1);
        EXPECT_NEAR(r.top(), c.frameY, 1);
        EXPECT_EQ(r.size(), QSize(40, 30));
        const Frames f = Decode(dlg.OutputPath().toStdString(), "eq(n\\,0)+eq(n\\,12)+eq(n\\,24)");
        ASSERT_EQ(f.pictures.size(), 3u) << dlg.OutputPath().toStdString();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(IsRed(f.Pixel(i, r.center().x(), r.center().y()))) << i;
            EXPECT_TRUE(IsRed(f.Pixel(i, r.left() + 3, r.top() + 3))) << i;
            EXPECT_TRUE(IsRed(f.Pixel(i, r.right() - 3, r.bottom() - 3))) << i;
            const int outsideX = r.left() > 100 ? r.left() - 6 : r.right() + 6;
            EXPECT_TRUE(IsBlue(f.Pixel(i, outsideX, r.center().y()))) << i;
        }
        fs::remove(dlg.OutputPath().toStdString());
    }
}

TEST(WatermarkTest, TextLandsInThePreviewBox) {
    const std::string clip = ColourClip("wm_blue.mp4", "blue", 320, 240, 1.0);
    Quiet<CDlgAddWaterMark> dlg(QString::fromStdString(clip));
    dlg.show();
    dlg.SetKind(false);
    dlg.SetText(QStringLiteral("HHHH"));
    dlg.SetTextHeight(48);
    const QRect box = dlg.TextRect();
    ASSERT_FALSE(box.isEmpty());
    Drag(&dlg, box.center(), {-60, -150});
    dlg.OnOK();
    ASSERT_TRUE(dlg.messages.empty());
    const float s = dlg.PreviewScale();
    const QRect moved = dlg.TextRect().translated(-dlg.PictureRect().topLeft());
    const QRect frameBox(int(moved.left() / s), int(moved.top() / s), int(moved.width() / s) + 1,
                         int(moved.height() / s) + 1);
    const Frames f = Decode(dlg.OutputPath().toStdString(), "eq(n\\,0)+eq(n\\,24)");
    ASSERT_EQ(f.pictures.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        int inside = 0, outside = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const unsigned char* p = f.Pixel(i, x, y);
                if (!IsRed(p))
                    continue;  // not the text's red
                (frameBox.adjusted(-2, -2, 2, 2).contains(x, y) ? inside : outside)++;
            }
        EXPECT_GT(inside, 100) << i;
        EXPECT_EQ(outside, 0) << i;
    }
}

// The text box takes a paste up to its 20 characters, and nothing from an empty clipboard.
TEST(WatermarkTest, CtrlVInTheTextBox) {
    using namespace testsupport;
    const std::string clip = ColourClip("wm_blue.mp4", "blue", 320, 240, 1.0);
    Quiet<CDlgAddWaterMark> dlg(QString::fromStdString(clip));
    dlg.show();
    dlg.SetKind(false);
    auto* edit = dlg.findChild<QPlainTextEdit*>();
    ASSERT_NE(edit, nullptr);
    for (const Clip c : kAllClips)
        EXPECT_EQ(CtrlVInto(edit, QStringLiteral("kept"), c),
                  (QStringLiteral("kept") + ClipText(c)).left(CDlgAddWaterMark::kMaxTextLength))
            << ClipName(c);
}

// The two sliders are the skin's "slider1" controls where the dialog places them; a click on the
// zoom track sets the zoom there and sizes the picture by it. A drag starts over the text box also
// while the picture kind is shown.
TEST(WatermarkTest, SkinnedSlidersAndDragsOverEitherBox) {
    const std::string clip = ColourClip("wm_blue.mp4", "blue", 320, 240, 1.0);
    const fs::path pic = editortest::TestDir() / "mark.png";
    ASSERT_TRUE(Solid(80, 60, Qt::red).save(Q(pic)));
    Quiet<CDlgAddWaterMark> dlg(QString::fromStdString(clip));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    struct Slider { ZBProgressBar* bar; unsigned id; QRect rect; int value; };
    const Slider sliders[] = {{dlg.TransparencySlider(), 1003, QRect(QPoint(10, 260), QPoint(299, 271)), 0},
                              {dlg.ZoomSlider(), 1004, QRect(QPoint(10, 330), QPoint(299, 341)), 50}};
    for (const Slider& s : sliders) {
        ASSERT_NE(s.bar, nullptr);
        EXPECT_EQ(s.bar->skinName, QStringLiteral("slider1"));
        EXPECT_EQ(platform::ControlId(s.bar), s.id);
        EXPECT_EQ(s.bar->geometry(), s.rect);
        EXPECT_TRUE(s.bar->isVisible());
        const _ZB_PROGRESS* track = s.bar->Track(QStringLiteral("slider1_1"));
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->position, s.value);
        ASSERT_NE(track->Thumb(QStringLiteral("thumb_1")), nullptr);
        EXPECT_EQ(track->Thumb(QStringLiteral("thumb_1"))->position, s.value);
    }
    ASSERT_TRUE(dlg.LoadWatermarkPicture(Q(pic)));
    const int halfWidth = dlg.ImageRect().width();
    ZBProgressBar* zoom = dlg.ZoomSlider();
    const RECT& r = zoom->Track(QStringLiteral("slider1_1"))->rect;
    QTest::mouseClick(zoom, Qt::LeftButton, {}, QPoint(r.left + r.Width() * 3 / 4, zoom->height() / 2));
    const int value = zoom->Track(QStringLiteral("slider1_1"))->position;
    EXPECT_NEAR(value, 75, 2);
    EXPECT_NEAR(dlg.ImageRect().width(), halfWidth * value / 50, 2);

    // The text box placed under the text kind, then the picture kind shown: a press on the text
    // box drags it.
    dlg.SetKind(false);
    dlg.SetText(QStringLiteral("HH"));
    dlg.SetKind(true);
    const QRect box = dlg.TextRect();
    ASSERT_FALSE(box.isEmpty());
    ASSERT_FALSE(dlg.ImageRect().contains(box.center()));
    Drag(&dlg, box.center(), {-20, -20});
    EXPECT_EQ(dlg.TextRect().topLeft(), box.topLeft() - QPoint(20, 20));
}
