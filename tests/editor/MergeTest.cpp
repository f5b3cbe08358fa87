// The merge list and the merge dialog end to end: clips of different sizes in a chosen order,
// checked by decoded colours; moves, exclusions and a failing input.
#include <QComboBox>
#include <QImage>
#include <QLineEdit>

#include <map>

#include "DialogTestSupport.h"
#include "DlgVideoMerge.h"
#include "OutputNaming.h"

using namespace dialogtest;
using editortest::Q;
using enginetest::MediaFixtures;
namespace fs = std::filesystem;

namespace {

// Makes small solid-colour clips, drives a CDlgVideoMerge through its list, its combo boxes and
// OnOK, then judges the result from the messages the dialog recorded and from the written file. A
// run meant to succeed must leave messages empty before its output path is probed or decoded.
// ThreeClips supplies inputs of different sizes and colours, RowPaths turns the list's order into
// something comparable, and the pixel helpers sort decoded or grabbed colours.
struct Clips {
    QString red, green, blue;
};

// No two clips share a size, so the probed size of a merge shows which clip set it. Each lasts one
// second, which places the joint of two merged clips at 1.0 s.
Clips ThreeClips()
{
    return {QString::fromStdString(ColourClip("mg_red.mp4", "red", 320, 240, 1.0)),
            QString::fromStdString(ColourClip("mg_green.mp4", "lime", 160, 120, 1.0)),
            QString::fromStdString(ColourClip("mg_blue.mp4", "blue", 640, 480, 1.0))};
}

std::vector<QString> RowPaths(CDlgVideoMerge& dlg)
{
    std::vector<QString> paths;
    for (int row = 0; row < dlg.List()->GetItemCount(); ++row)
        paths.push_back(dlg.List()->Item(row)->path);
    return paths;
}

// The green clip is made from "lime", full green; the colour ffmpeg calls "green" is only half as
// bright and would miss the 180 limit.
bool IsGreen(const unsigned char* p) { return p[1] > 180 && p[0] < 70 && p[2] < 70; }

// The integer weights add up to 1000, so the result stays within 0 to 255 and white gives exactly
// 255.
int Luminance(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

}  // namespace

TEST(MergeTest, ListRowsAndMoves) {
    const Clips c = ThreeClips();
    const QString d = QString::fromStdString(ColourClip("mg_d.mp4", "white", 64, 48, 0.5));
    Quiet<CDlgVideoMerge> dlg(std::vector<QString>{c.red, c.green, c.blue});
    dlg.show();
    dlg.AddVideos({d});
    CListCtrlCombineVideo* list = dlg.List();
    ASSERT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(list->CheckedCount(), 3) << "added rows start unchecked";
    EXPECT_EQ(list->Item(2)->resolutionText, QStringLiteral("640*480"));
    // Durations are in milliseconds: the 0.5 s clip reads as about 500.
    EXPECT_NEAR(list->Item(3)->duration, 500, 40);
    // Rows 0, 1 and 3 checked: up moves only row 3.
    list->SetChecked(2, false);
    list->SetChecked(3, true);
    // Rows 0 and 1 are already packed against the top and hold their places, while the checked row
    // 3 changes places with the unchecked blue above it.
    dlg.MoveUp();
    EXPECT_EQ(RowPaths(dlg), (std::vector<QString>{c.red, c.green, d, c.blue}));
    // The last two checked: down moves nothing.
    list->SetAllChecked(false);
    list->SetChecked(2, true);
    list->SetChecked(3, true);
    // Row 3 is at the bottom and row 2 is held by the checked row beneath it; the two must not
    // swap with each other.
    dlg.MoveDown();
    EXPECT_EQ(RowPaths(dlg), (std::vector<QString>{c.red, c.green, d, c.blue}));
    list->SetChecked(2, false);
    dlg.MoveUp();
    EXPECT_EQ(RowPaths(dlg), (std::vector<QString>{c.red, c.green, c.blue, d}));
    std::vector<int> checked;
    list->GetCheckedItems(checked);
    // The check mark travels with its row: blue was checked at row 3 and is still checked at row
    // 2.
    EXPECT_EQ(checked, std::vector<int>{2});
    dlg.DeleteChecked();
    EXPECT_EQ(RowPaths(dlg), (std::vector<QString>{c.red, c.green, d}));
    EXPECT_EQ(list->CheckedCount(), 0);
    // One checked video is not a merge.
    list->SetChecked(0, true);
    dlg.OnOK();
    ASSERT_EQ(dlg.messages.size(), 1u);
    EXPECT_EQ(dlg.messages[0], GetSkinStringForTest("str_msg_chk_two_video"));
    EXPECT_TRUE(dlg.errorBoxes.empty()) << "a plain message";
}

// The header band is dark like the dialog around it, and each caption is light text on it.
TEST(MergeTest, HeaderCaptionsAreLightOnTheDarkBand) {
    const Clips c = ThreeClips();
    Quiet<CDlgVideoMerge> dlg(std::vector<QString>{c.red});
    dlg.show();
    CListCtrlCombineVideo* list = dlg.List();
    // The viewport's picture has the header at its top, so y values below the header height fall
    // in the band.
    const QImage shot = list->viewport()->grab().toImage();
    const int header = list->GetHeaderHeight();
    // Past the last column the band is still the header's.
    EXPECT_LT(Luminance(shot.pixel(shot.width() - 4, header / 2)), 80);
    int left = 1;
    for (int column = 0; column < list->GetColumnCount(); ++column) {
        const PJLISTCTRL_DATA_COL* col = list->GetColumn(column);
        ASSERT_TRUE(col);
        // Keeps the scan inside the picture as well as the column, since a column reaching past
        // the view would have pixels read outside the image.
        const int right = std::min(col->right - 2, shot.width() - 2);
        const int back = Luminance(shot.pixel(left + 1, 2));
        int brightest = 0;
        for (int y = 2; y < header - 1; ++y)
            for (int x = left + 1; x < right; ++x)
                brightest = std::max(brightest, Luminance(shot.pixel(x, y)));
        const std::string name = col->text.toStdString();
        EXPECT_LT(back, 80) << "column " << column << " " << name;
        // Column 0 only has to be dark; a caption is not demanded of it.
        if (column > 0)
            EXPECT_GE(brightest - back, 150) << "column " << column << " " << name;
        left = col->right + 1;
    }
}

// "mp4", "flv" and "wmv" all write MP4; "flv" at the engine's smaller bit rate and "wmv" at its
// larger one, read back from the files of two busy clips.
TEST(MergeTest, FlvAndWmvAreTheSmallerAndLargerMp4) {
    std::vector<QString> clips;
    // A detailed moving picture needs many bits, so the bit rate setting shows in the file. A flat
    // colour would shrink to very little at any setting.
    for (const char* name : {"mg_busy_a.mp4", "mg_busy_b.mp4"})
        clips.push_back(QString::fromStdString(MediaFixtures::Get().Make(
            name, "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p")));
    std::map<int, long> bitRate;
    for (const int format : {OUTFMT_MP4, OUTFMT_FLV, OUTFMT_WMV}) {
        SCOPED_TRACE(format);
        Quiet<CDlgVideoMerge> dlg(clips);
        dlg.show();
        dlg.FolderEdit()->setText(Q(editortest::TestDir()));
        dlg.FormatList()->setCurrentIndex(format);
        dlg.OnOK();
        // The streamed text is evaluated only when the assertion fails, so messages[0] is not
        // touched while the list is empty.
        ASSERT_TRUE(dlg.messages.empty()) << dlg.messages[0].toStdString();
        const std::string out = dlg.OutputPath().toStdString();
        EXPECT_EQ(fs::path(out).extension().string(), OutputFormatExtension(format).toStdString());
        EXPECT_EQ(MediaFixtures::Probe(out, "format=format_name", "").rfind("mov,mp4", 0), 0u) << out;
        // The leading "0" makes an empty probe result parse as 0 instead of throwing, and leaves a
        // decimal number unchanged.
        bitRate[format] = std::stol("0" + MediaFixtures::Probe(out, "stream=bit_rate", "v:0"));
    }
    EXPECT_LT(bitRate[OUTFMT_FLV], bitRate[OUTFMT_MP4]);
    EXPECT_LT(bitRate[OUTFMT_MP4], bitRate[OUTFMT_WMV]);
    EXPECT_EQ(MergeOutputTypeOfFormat(OUTFMT_AVI), 0) << "an .avi name holds AVI";
    EXPECT_EQ(MergeOutputTypeOfFormat(7), 0);
}

TEST(MergeTest, ChosenOrderSizeAndContainer) {
    const Clips c = ThreeClips();
    // {resolution entry, width, height, colours}: entry 5 takes the first merged clip, not row 0;
    // sides are rounded to 16.
    struct Case { int resolution; const char* width; const char* height; char first, second; };
    // For entry 5 the green clip's 160x120 gives 160 (10 * 16) and 128, as 120 is 7.5 * 16 and
    // goes up to 8 * 16. The 368 of entry 0 is 23 * 16.
    const Case cases[] = {{0, "480", "368", 'b', 'r'}, {5, "160", "128", 'g', 'r'}};
    for (const Case& k : cases) {
        Quiet<CDlgVideoMerge> dlg(std::vector<QString>{c.green, c.red, c.blue});
        dlg.show();
        dlg.FolderEdit()->setText(Q(editortest::TestDir()));
        CListCtrlCombineVideo* list = dlg.List();
        // Order blue, red, green: blue up twice, with only blue checked.
        list->SetAllChecked(false);
        list->SetChecked(2, true);
        // Each call lifts blue by one row: green, red, blue becomes green, blue, red, then blue,
        // green, red.
        dlg.MoveUp();
        dlg.MoveUp();
        list->SetAllChecked(true);
        EXPECT_EQ(RowPaths(dlg), (std::vector<QString>{c.blue, c.green, c.red}));
        // Entry 0: green unchecked, blue then red. Entry 5: blue (row 0) unchecked, green then red.
        list->SetChecked(k.resolution == 5 ? 0 : 1, false);
        dlg.ResolutionList()->setCurrentIndex(k.resolution);
        dlg.FormatList()->setCurrentIndex(OUTFMT_AVI);
        dlg.OnOK();
        ASSERT_TRUE(dlg.messages.empty()) << dlg.messages[0].toStdString();
        const std::string out = dlg.OutputPath().toStdString();
        EXPECT_EQ(fs::path(out).extension(), ".avi");
        EXPECT_EQ(MediaFixtures::Probe(out, "format=format_name", ""), "avi") << "an .avi name holds AVI";
        EXPECT_EQ(MediaFixtures::Probe(out, "stream=width", "v:0"), k.width);
        EXPECT_EQ(MediaFixtures::Probe(out, "stream=height", "v:0"), k.height);
        const Frames f = Decode(out);
        // Guards the pixel reads below, the furthest of which is picture 37; the exact count is
        // checked separately.
        ASSERT_GE(f.pictures.size(), 40u);
        // Samples the centre of the picture at 25 pictures a second: 0.5 s is picture 12 and 1.5 s
        // is picture 37, both well away from the joint at picture 25. A colour that fits none of
        // the three gives '?'.
        const auto colourAt = [&](double seconds) {
            const unsigned char* p = f.Pixel(std::size_t(seconds * 25), f.width / 2, f.height / 2);
            return IsRed(p) ? 'r' : IsGreen(p) ? 'g' : IsBlue(p) ? 'b' : '?';
        };
        EXPECT_EQ(f.pictures.size(), 50u);
        EXPECT_EQ(colourAt(0.5), k.first);
        EXPECT_EQ(colourAt(1.5), k.second);
    }
}

TEST(MergeTest, FailingInputFailsTheWholeJob) {
    const Clips c = ThreeClips();
    const fs::path dir = editortest::TestDir();
    const fs::path gone = dir / "gone.mp4";
    // A private copy, so that removing it leaves the shared green clip in place. It sits between
    // two good clips, so the job fails although its first input can be read.
    fs::copy_file(c.green.toStdString(), gone);
    Quiet<CDlgVideoMerge> dlg(std::vector<QString>{c.red, Q(gone), c.blue});
    dlg.show();
    dlg.FolderEdit()->setText(Q(dir));
    dlg.FormatList()->setCurrentIndex(OUTFMT_MP4);
    fs::remove(gone);  // read when listed, missing when merged
    dlg.OnOK();
    ASSERT_EQ(dlg.messages.size(), 1u);
    EXPECT_EQ(dlg.messages[0], GetSkinStringForTest("str_msg_cvt_fail"));
    EXPECT_EQ(dlg.errorBoxes, dlg.messages) << "the failure in the error box";
    // The output path stays set after the failure, which lets the next checks look for a leftover
    // file by that name.
    EXPECT_FALSE(dlg.OutputPath().isEmpty());
    EXPECT_FALSE(fs::exists(dlg.OutputPath().toStdString()));
    EXPECT_FALSE(fs::exists(dir / fs::path(dlg.OutputPath().toStdString()).filename()));
}

// The format and resolution refusals send the focus to the format list; the folder refusal to the
// folder edit. Nothing is written.
TEST(MergeTest, RefusalsMoveTheFocus) {
    const Clips c = ThreeClips();
    struct Case { bool folder; int format, resolution; const char* message; bool onFormat; };
    // Each case spoils one choice and keeps the other two valid, so the message can have only one
    // cause; index -1 leaves a combo box with nothing selected.
    const Case cases[] = {{true, -1, 5, "str_msg_sel_fmt", true},
                          {true, 1, -1, "str_msg_sel_resolution", true},
                          {false, 1, 5, "str_msg_output_dir", false}};
    for (const Case& k : cases) {
        const fs::path dir = editortest::TestDir();
        Quiet<CDlgVideoMerge> dlg(std::vector<QString>{c.red, c.green});
        dlg.show();
        dlg.FolderEdit()->setText(k.folder ? Q(dir) : Q(dir / "gone"));
        dlg.FormatList()->setCurrentIndex(k.format);
        dlg.ResolutionList()->setCurrentIndex(k.resolution);
        // Focus starts on the list, so finding it elsewhere afterwards shows that OnOK moved it.
        dlg.List()->setFocus();
        dlg.OnOK();
        EXPECT_EQ(dlg.messages, std::vector<QString>{GetSkinStringForTest(k.message)});
        EXPECT_TRUE(dlg.errorBoxes.empty()) << k.message << ": a plain message";
        EXPECT_EQ(dlg.focusWidget(), k.onFormat ? static_cast<QWidget*>(dlg.FormatList()) : dlg.FolderEdit())
            << k.message;
        // In the folder case this also shows that the missing "gone" folder was not created.
        EXPECT_TRUE(fs::is_empty(dir)) << k.message;
    }
}
