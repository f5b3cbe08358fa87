// The generate dialog (checks, sizes, names, a real timeline export read back with ffprobe) and
// the subtitle dialog (text checks, sizes, style, dragging the preview text).
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "../support/ClipboardStates.h"
#include "DialogTestSupport.h"
#include "DlgShengCheng.h"
#include "DlgZiMu.h"
#include "PasteGuard.h"
#include "TimelineModel.h"
#include "TimelineRender.h"
#include "platform/qt/WindowNotify.h"

using namespace dialogtest;
using editortest::Q;

namespace {

TEST(GenerateTest, OutputSizeOfEachEntry)
{
    // Entries 0 to 4 are fixed sizes and are not rounded, so 1080 stays 1080. Entry 5 takes the
    // source size and rounds each side to 16: 1918 gives 1920, and 1078 / 16 is 67.4 and gives 67
    // * 16 = 1072. Entries outside the list give 0 x 0.
    const struct {
        int entry, w, h;
    } cases[] = {{0, 480, 360}, {1, 720, 540}, {2, 800, 600}, {3, 1280, 720}, {4, 1920, 1080},
                 {5, 1920, 1072}, {6, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        // The start value of -1 makes sure that an expected 0 was really written by the call.
        int w = -1, h = -1;
        GenerateOutputSize(c.entry, 1918, 1078, &w, &h);
        EXPECT_EQ(w, c.w) << c.entry;
        EXPECT_EQ(h, c.h) << c.entry;
    }
}

TEST(GenerateTest, ChecksMoveTheFocusAndNothingIsWritten)
{
    Quiet<CDlgShengCheng> dlg(320, 240);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.windowTitle(), GetSkinStringForTest("str_title_sc"));
    EXPECT_EQ(dlg.FormatList()->currentIndex(), 0);
    EXPECT_EQ(dlg.ResolutionList()->currentIndex(), CDlgShengCheng::RESOLUTION_FIRST);
    EXPECT_EQ(dlg.RateList()->currentIndex(), CDlgShengCheng::RATE_TIMELINE);
    EXPECT_TRUE(QFileInfo(dlg.FolderEdit()->text()).isDir());

    // Each step repairs the field broken before and breaks another one, so each OK adds exactly
    // one message and the list below shows which field it was about.
    dlg.FolderEdit()->setText(Q(editortest::TestDir() / "missing"));
    dlg.OnOK();
    dlg.FolderEdit()->setText(Q(editortest::TestDir()));
    dlg.FormatList()->setCurrentIndex(-1);
    dlg.OnOK();
    dlg.FormatList()->setCurrentIndex(1);
    dlg.RateList()->setCurrentIndex(-1);
    dlg.OnOK();
    dlg.RateList()->setCurrentIndex(0);
    dlg.ResolutionList()->setCurrentIndex(-1);
    dlg.OnOK();
    const std::vector<QString> want = {GetSkinStringForTest("str_msg_output_dir"), GetSkinStringForTest("str_msg_sel_fmt"),
                                       GetSkinStringForTest("str_msg_sel_zhenlv"),
                                       GetSkinStringForTest("str_msg_sel_resolution")};
    EXPECT_EQ(dlg.messages, want);
    // The last is a plain message, the others error boxes.
    EXPECT_EQ(dlg.errorBoxes, std::vector<QString>(want.begin(), want.end() - 1));
    EXPECT_TRUE(std::filesystem::is_empty(editortest::TestDir()));
}

// A timeline of one red 2-s clip: the first generation is Generate.avi at the clip's rate and
// size, the second Generate_001.avi at 30 frames per second and 480 x 360; a timeline that the
// engine cannot open fails with "str_msg_sc_fail" and the dialog stays open.
TEST(GenerateTest, WritesTheTimelineUnderNumberedNames)
{
    const std::string clip = ColourClip("gen_red.mp4", "red", 320, 240, 2);
    // The drop time is where the next material starts on its track, so the clip begins at 0; its
    // length of 2000 ms matches the 2 s of the file.
    CTimelineModel tl;
    tl.SetDropTime(0);
    ASSERT_TRUE(tl.Track(LAYER_VIDEO)->AddVideo(QString::fromStdString(clip), 2000, 320, 240));
    const auto folder = editortest::TestDir();

    Quiet<CDlgShengCheng> first(320, 240);
    first.OnInitDialog();
    first.FolderEdit()->setText(Q(folder));
    first.SetSourceAdder(MakeTimelineSourceAdder(tl));
    first.OnOK();
    EXPECT_TRUE(first.messages.empty());
    EXPECT_EQ(first.result(), 1);
    const std::string out1 = (folder / "Generate.avi").string();
    // An ASSERT, because the checks that follow read the file at this path.
    ASSERT_EQ(first.OutputPath(), Q(folder / "Generate.avi"));
    EXPECT_EQ(enginetest::MediaFixtures::Probe(out1, "stream=width", "v:0"), "320");
    // The rate list was left at its timeline entry, so the clip's own rate must arrive in the
    // file.
    EXPECT_EQ(enginetest::MediaFixtures::Probe(out1, "stream=r_frame_rate", "v:0"), "25/1");
    // Picks the picture with index 10, counted from 0, which lies 0.4 s into the file at 25 per
    // second. Exactly one must come back, and its middle pixel must have the clip's colour.
    const Frames frames = Decode(out1, "eq(n,10)");
    ASSERT_EQ(frames.pictures.size(), 1u);
    EXPECT_TRUE(IsRed(frames.Pixel(0, 160, 120)));

    Quiet<CDlgShengCheng> second(320, 240);
    second.OnInitDialog();
    second.FolderEdit()->setText(Q(folder));
    second.RateList()->setCurrentIndex(CDlgShengCheng::RATE_30);
    second.ResolutionList()->setCurrentIndex(0);
    // The same timeline feeds both dialogs, so the two files differ only through the rate and
    // resolution lists.
    second.SetSourceAdder(MakeTimelineSourceAdder(tl));
    second.OnOK();
    const std::string out2 = (folder / "Generate_001.avi").string();
    // Generate.avi is already in the folder, so the name moves on to a number instead of
    // overwriting it.
    EXPECT_EQ(second.OutputPath(), Q(folder / "Generate_001.avi"));
    EXPECT_EQ(enginetest::MediaFixtures::Probe(out2, "stream=width", "v:0"), "480");
    // The entry is 480 x 360, but the file's sides are multiples of 16: 360 / 16 is 22.5 and gives
    // 23 * 16 = 368, while 480 is 30 * 16 and stays.
    EXPECT_EQ(enginetest::MediaFixtures::Probe(out2, "stream=height", "v:0"), "368");
    EXPECT_EQ(enginetest::MediaFixtures::Probe(out2, "stream=r_frame_rate", "v:0"), "30/1");

    CTimelineModel broken;
    broken.SetDropTime(0);
    // The model takes a path without a file behind it, so the failure comes only when the export
    // opens the source.
    ASSERT_TRUE(broken.Track(LAYER_VIDEO)->AddVideo(Q(folder / "none.mp4"), 2000, 320, 240));
    Quiet<CDlgShengCheng> failing(320, 240);
    failing.OnInitDialog();
    failing.FolderEdit()->setText(Q(folder));
    failing.SetSourceAdder(MakeTimelineSourceAdder(broken));
    failing.OnOK();
    EXPECT_EQ(failing.messages, std::vector<QString>{GetSkinStringForTest("str_msg_sc_fail")});
    EXPECT_EQ(failing.errorBoxes, failing.messages);
    EXPECT_NE(failing.result(), 1);
}

// The message is the key of a skin string, not its text; it is looked up when the result is
// compared.
struct SubtitleCase {
    const char* what;
    QString text;
    const char* message;  // null: accepted
};

TEST(SubtitleTest, TextChecks)
{
    // Fifty characters in a line and ten lines are the largest values still accepted, so the cases
    // stand exactly on the limits and one past them. The long line is tried first and last, so
    // that each line has to be looked at. Text made only of line breaks is accepted, while an
    // empty text is not.
    const QString line50(50, QLatin1Char('x'));
    QStringList ten;
    for (int i = 0; i < 10; ++i) ten << line50;
    const SubtitleCase cases[] = {
        {"ten lines of fifty", ten.join('\n'), nullptr},
        {"eleventh line", ten.join('\n') + "\nx", "str_msg_zimu_line_long"},
        {"51 in the last line", ten.mid(0, 9).join('\n') + "\n" + line50 + "y", "str_msg_zimu_line_tolong"},
        {"51 in the first line", line50 + "y\nshort", "str_msg_zimu_line_tolong"},
        {"empty", QString(), "str_msg_zimu_null"},
        {"only breaks", QStringLiteral("\n\n\n"), nullptr},
    };
    // A new dialog for each case keeps the recorded messages of one text out of the next.
    for (const auto& c : cases) {
        Quiet<CDlgZiMu> dlg;
        dlg.OnInitDialog();
        dlg.TextEdit()->setPlainText(c.text);
        dlg.OnOK();
        if (c.message) {
            EXPECT_EQ(dlg.messages, std::vector<QString>{GetSkinStringForTest(c.message)}) << c.what;
            EXPECT_EQ(dlg.errorBoxes, dlg.messages) << c.what << ": the error box";
            EXPECT_FALSE(dlg.Accepted()) << c.what;
            EXPECT_NE(dlg.result(), 1) << c.what;
        } else {
            EXPECT_TRUE(dlg.messages.empty()) << c.what;
            EXPECT_TRUE(dlg.Accepted()) << c.what;
            EXPECT_EQ(dlg.result(), 1) << c.what;
        }
    }
}

// The subtitle box takes what fits of any paste (OK judges the lines), and nothing from an empty
// clipboard.
TEST(SubtitleTest, CtrlVInTheTextBox)
{
    using namespace testsupport;
    Quiet<CDlgZiMu> dlg;
    dlg.OnInitDialog();
    QPlainTextEdit* edit = dlg.TextEdit();
    // The expected text is the existing word followed by the clipboard's text, cut to the limit as
    // a whole, so the word already in the box uses up part of the limit. A clipboard without text
    // leaves just the word.
    for (const Clip c : kAllClips)
        EXPECT_EQ(CtrlVInto(edit, QStringLiteral("kept"), c), (QStringLiteral("kept") + ClipText(c)).left(kPasteTextLimit))
            << ClipName(c);
}

TEST(SubtitleTest, DefaultsSizeListAndBoldToggle)
{
    Quiet<CDlgZiMu> fresh;
    fresh.OnInitDialog();
    SUBTITLE_VALUES v;
    fresh.GetValues(&v);
    EXPECT_EQ(v.font.height, 26);
    EXPECT_EQ(v.font.weight, 400);
    // A COLORREF holds red in its lowest byte, so 255 is pure red.
    EXPECT_EQ(v.color, COLORREF(255));
    // Half the width and the full height: centred at the bottom edge, as the drag test below sees
    // on the screen.
    EXPECT_FLOAT_EQ(v.relX, 0.5f);
    EXPECT_FLOAT_EQ(v.relY, 1.0f);
    EXPECT_EQ(fresh.SizeList()->count(), 16);
    // A height the list lacks shows "24" but stays until a size is picked.
    SUBTITLE_VALUES odd = v;
    odd.font.height = 30;
    // Heavier than normal but not 700: the bold button must show as not pushed for it.
    odd.font.weight = 600;
    odd.text = QStringLiteral("one\r\ntwo");
    Quiet<CDlgZiMu> dlg;
    dlg.SetValues(odd);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.SizeList()->currentText(), QStringLiteral("24"));
    // The edit box works with plain line feeds, while the stored text has a carriage return before
    // each. GetValues has to put it back, or an unchanged text would come out altered.
    EXPECT_EQ(dlg.TextEdit()->toPlainText(), QStringLiteral("one\ntwo"));
    EXPECT_FALSE(dlg.IsAnchorPushed(CDlgZiMu::ANCHOR_BOLD));
    SUBTITLE_VALUES out;
    dlg.GetValues(&out);
    EXPECT_EQ(out.font.height, 30);
    EXPECT_EQ(out.text, QStringLiteral("one\r\ntwo"));
    // Weight 600 becomes 400 at the first click, then 700, then 400.
    for (int want : {400, 700, 400}) {
        platform::SendNotify(&dlg, &dlg, CDlgZiMu::ANCHOR_BOLD);
        dlg.GetValues(&out);
        EXPECT_EQ(out.font.weight, want);
        // The button shows as pushed only at weight 700, so it follows the weight and not the
        // number of clicks.
        EXPECT_EQ(dlg.IsAnchorPushed(CDlgZiMu::ANCHOR_BOLD), want == 700);
    }
    // Picking from the list finally replaces the height of 30, which had been kept because the
    // list could not show it.
    dlg.SizeList()->setCurrentText(QStringLiteral("48"));
    dlg.GetValues(&out);
    EXPECT_EQ(out.font.height, 48);
}

TEST(SubtitleTest, DraggingThePreviewTextSetsTheRelativePlace)
{
    Quiet<CDlgZiMu> dlg;
    dlg.OnInitDialog();
    dlg.TextEdit()->setPlainText(QStringLiteral("Lesson"));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QImage shot = dlg.grab().toImage();
    // Both rectangles are in dialog coordinates, the same as the grabbed picture and the mouse
    // events, and are read only after the window has been shown.
    const QRect area = dlg.PreviewArea(), box = dlg.TextBox();
    ASSERT_FALSE(box.isEmpty());
    // Centred on the bottom edge of the area, red text on white.
    EXPECT_NEAR(box.center().x(), area.center().x(), 2);
    EXPECT_EQ(box.bottom(), area.bottom() - 1);
    bool red = false;
    // Stops at the first pixel that is clearly red. The limits leave room for the smoothed edges
    // of the letters.
    for (int x = box.left(); x <= box.right() && !red; ++x)
        for (int y = box.top(); y <= box.bottom() && !red; ++y) {
            const QColor c = shot.pixelColor(x, y);
            red = c.red() > 150 && c.green() < 100 && c.blue() < 100;
        }
    EXPECT_TRUE(red);
    EXPECT_EQ(shot.pixelColor(area.left() + 5, area.top() + 5), QColor(Qt::white));
    SUBTITLE_VALUES v;
    dlg.GetValues(&v);
    // The stored width counts in units half the size of a preview pixel, so it is twice the width
    // of the box.
    EXPECT_EQ(v.textWidth, 2 * box.width());
    EXPECT_GT(v.textHeight, 0);

    // Far past the lower right corner: the box stops at the area's edges.
    const QPoint from = box.center();
    QTest::mousePress(&dlg, Qt::LeftButton, {}, from);
    QTest::mouseMove(&dlg, from + QPoint(2000, 2000));
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, from + QPoint(2000, 2000));
    dlg.GetValues(&v);
    // The horizontal place is that of the box's centre, so it stays below 1 by half the box's
    // share of the width even when the right edge touches. The vertical place is that of the
    // bottom edge and does reach 1.
    EXPECT_LT(v.relX, 1.0f);
    EXPECT_GT(v.relX, 0.8f);
    EXPECT_FLOAT_EQ(v.relY, 1.0f);
    EXPECT_EQ(dlg.TextBox().right(), area.right());

    // To the upper left: the box's centre and bottom give the place.
    const QPoint now = dlg.TextBox().center();
    // The box has moved, so the press must aim at its new centre; a press at the old one would
    // miss it.
    QTest::mousePress(&dlg, Qt::LeftButton, {}, now);
    QTest::mouseMove(&dlg, now - QPoint(3000, 3000));
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, now - QPoint(3000, 3000));
    dlg.GetValues(&v);
    EXPECT_EQ(dlg.TextBox().topLeft(), area.topLeft());
    // At the top edge the bottom of the box lies one box height down, so a box of 20 in an area of
    // 200 would give 0.1.
    EXPECT_NEAR(v.relY, float(dlg.TextBox().height()) / area.height(), 0.01f);
    // The left edge touches the area, but the place is that of the centre, so it stays above 0.
    EXPECT_GT(v.relX, 0.0f);
}

}  // namespace
