// The title and tail dialog end to end: pictures before and after a clip, read back with ffprobe
// and decoded colours.
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include "DialogTestSupport.h"
#include "DlgAddVideoHead.h"
#include "platform/qt/WindowNotify.h"

using namespace dialogtest;
using editortest::Q;
namespace fs = std::filesystem;

namespace {

// Runs the title and tail dialog through whole exports: a generated one-second blue clip gets a
// red picture before it and a green one after it, and the written file is judged by its length,
// its first and last pixels and its sound. A subclass answers the question about differing sizes,
// and the texts of message boxes are read back from lists. The dialog tests choose pictures and
// seconds first, then apply, then look at the messages, OutputPath and Sources. The last test
// leaves the dialog out and fills an engine instance straight from the source list.
QString Picture(const char* name, QColor c, int w = 320, int h = 240)
{
    // The folder is shared, so a picture written under a name used before replaces the earlier
    // one.
    const fs::path dir = editortest::Home() / "pictures";
    fs::create_directories(dir);
    const fs::path p = dir / name;
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    img.save(Q(p));
    return Q(p);
}

// Replaces the size question with a preset answer, No unless a test changes it. The count lets a
// test tell "not asked" from "asked and refused".
class TitleTailDialog : public Quiet<CDlgAddVideoHead> {
public:
    using Quiet::Quiet;
    int asked = 0;
    bool answer = false;

protected:
    bool AskSizeDifferent() override { return ++asked, answer; }
};

// Length of the whole file as ffprobe gives it. Text that is no number turns into 0 through atof,
// so an unreadable file fails the length checks instead of throwing.
double Seconds(const QString& path)
{
    return std::atof(enginetest::MediaFixtures::Probe(path.toStdString(), "format=duration", "").c_str());
}

}  // namespace

// The clip lasts 1.0 s, so the totals are 0.6 + 1.0 + 0.4 = 2.0, then 1.0 + 0.4 = 1.4 and 0.6 +
// 1.0 = 1.6. Length alone says nothing about order; the colours of the first and last picture do.
TEST(TitleTailTest, DurationsAddUpAndColoursFollowInOrder) {
    const std::string clip = ColourClip("tt_blue.mp4", "blue", 320, 240, 1.0);
    const QString red = Picture("title.png", Qt::red), green = Picture("tail.png", Qt::green);
    // {title seconds, tail seconds, expected total}: 0 and 0.1 give no item.
    struct Case { const char* title; const char* tail; double total; };
    const Case cases[] = {{"0.6", "0.4", 2.0}, {"0", "0.4", 1.4}, {"0.6", "0.1", 1.6}};
    for (const Case& c : cases) {
        TitleTailDialog dlg(QString::fromStdString(clip));
        dlg.show();
        ASSERT_TRUE(dlg.ChoosePicture(true, red));
        ASSERT_TRUE(dlg.ChoosePicture(false, green));
        // Both pictures are 320 x 240 like the clip, so there is nothing to ask.
        EXPECT_EQ(dlg.asked, 0);
        dlg.SetSeconds(true, QString::fromLatin1(c.title));
        dlg.SetSeconds(false, QString::fromLatin1(c.tail));
        dlg.OnOK();
        EXPECT_TRUE(dlg.messages.empty()) << c.title;
        const QString out = dlg.OutputPath();
        ASSERT_TRUE(QFileInfo::exists(out)) << out.toStdString();
        // The tolerance is wide enough that a wrongly added 0.1 s tail (1.7 instead of 1.6) would
        // still pass here. The colour of the last picture below is what catches it.
        EXPECT_NEAR(Seconds(out), c.total, 0.15)
            << c.title << "+" << c.tail << enginetest::MediaFixtures::Probe(out.toStdString(), "stream=codec_type,duration", "");
        const Frames f = Decode(out.toStdString());
        // Must stop the test when it fails: with no pictures, size() - 1 below would wrap round to
        // a huge index.
        ASSERT_GE(f.pictures.size(), 30u);
        // The expectation hangs on the exact texts "0" and "0.1". A new case with another duration
        // too short to give an item needs these two lines changed as well.
        const bool title = std::string(c.title) != "0";
        const bool tail = std::string(c.tail) != "0.1";
        // The middle of the 320 x 240 picture, well away from its edges.
        const unsigned char* first = f.Pixel(0, 160, 120);
        const unsigned char* last = f.Pixel(f.pictures.size() - 1, 160, 120);
        EXPECT_EQ(IsRed(first), title) << c.title;
        EXPECT_EQ(IsBlue(first), !title) << c.title;
        // Green is strong in byte 1 and weak in bytes 0 and 2. The limits leave room for the
        // colour shift of lossy encoding.
        EXPECT_EQ(last[1] > 180 && last[0] < 70 && last[2] < 70, tail) << c.tail;
        EXPECT_EQ(IsBlue(last), !tail) << c.tail;
        fs::remove(out.toStdString());
    }
}

// One dialog is taken through the refusals in turn, so each step builds on the state left by the
// one before. Every refused OK adds one message, which is why back() is the latest answer.
TEST(TitleTailTest, RefusalsAndQuestions) {
    const std::string clip = ColourClip("tt_blue.mp4", "blue", 320, 240, 1.0);
    TitleTailDialog dlg(QString::fromStdString(clip));
    dlg.show();
    dlg.OnOK();
    EXPECT_EQ(dlg.messages.back(), GetSkinStringForTest("str_msg_add_beg_end"));
    // A picture of another size asks; No keeps the previous choice (none).
    EXPECT_FALSE(dlg.ChoosePicture(true, Picture("small.png", Qt::red, 64, 48)));
    // 64 x 48 differs from the clip's 320 x 240, so the question comes once and the preset No
    // rejects the picture.
    EXPECT_EQ(dlg.asked, 1);
    dlg.OnOK();
    EXPECT_EQ(dlg.messages.back(), GetSkinStringForTest("str_msg_add_beg_end"));
    ASSERT_TRUE(dlg.ChoosePicture(true, Picture("title.png", Qt::red)));
    ASSERT_TRUE(dlg.ChoosePicture(false, Picture("tail.png", Qt::green)));
    // One second above the longest title; exactly 120 is accepted in a later test.
    dlg.SetSeconds(true, QStringLiteral("121"));
    dlg.OnOK();
    EXPECT_EQ(dlg.messages.back(), GetSkinStringForTest("str_msg_add_beg_error"));
    // The title goes back to a valid length so that the tail is the only thing left to refuse.
    dlg.SetSeconds(true, QStringLiteral("1"));
    dlg.SetSeconds(false, QStringLiteral("121"));
    dlg.OnOK();
    EXPECT_EQ(dlg.messages.back(), GetSkinStringForTest("str_msg_add_end_error"));
    // Two for the missing pictures, one for the title and one for the tail. Answering No to the
    // size question added none.
    EXPECT_EQ(dlg.messages.size(), 4u);
    EXPECT_TRUE(dlg.errorBoxes.empty()) << "input checks use the plain box";
    EXPECT_TRUE(dlg.OutputPath().isEmpty()) << "nothing exported";
    // A picture that cannot be loaded: the error box, and the choice stays.
    const fs::path broken = editortest::TestDir() / "broken.png";
    { std::ofstream(broken) << "not a picture"; }
    // The stream was closed at the end of its block, so the text is on disk before the dialog
    // tries to load it as a picture.
    EXPECT_FALSE(dlg.ChoosePicture(true, Q(broken)));
    EXPECT_EQ(dlg.errorBoxes, std::vector<QString>{GetSkinStringForTest("str_msg_ldimg_fail")});
}

TEST(TitleTailTest, OwnSkinAndTemplateSize) {
    const std::string clip = ColourClip("tt_blue.mp4", "blue", 320, 240, 1.0);
    TitleTailDialog dlg(QString::fromStdString(clip));
    // Initialises the dialog without showing it; the checks below need only its skin and geometry.
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.skinName, QStringLiteral("child_add_video_head_dlg"));
    EXPECT_EQ(dlg.size(), QSize(750, 488 + dlg.captionHeight));
    // Browse and remove are the skin's anchors 7 to 10, no push buttons besides OK and Cancel.
    EXPECT_EQ(dlg.findChildren<QPushButton*>().size(), 2);
    const char* const names[] = {"headbrowse", "headreset", "tailbrowse", "tailreset"};
    for (int id = 7; id <= 10; ++id) {
        const _ZB_ANCHOR* a = dlg.Anchor(id);
        ASSERT_TRUE(a) << id;
        // The table starts at anchor 7, so id 7 is index 0 (headbrowse) and id 10 is index 3
        // (tailreset).
        EXPECT_EQ(a->name, QString::fromLatin1(names[id - 7]));
    }
    // Each duration label lies clear of the anchors above it and of its edit.
    for (bool title : {true, false}) {
        const QRect label = CDlgAddVideoHead::SecondsLabelRect(title);
        // Each label is held against all four anchors, not just the two of its own half.
        for (int id = 7; id <= 10; ++id)
            EXPECT_FALSE(label.intersects(dlg.Anchor(id)->rect.ToQRect())) << id;
        EXPECT_FALSE(label.intersects(CDlgAddVideoHead::SecondsEditRect(title)));
        // Measured in the dialog's own font, so a longer text or a larger font that no longer fits
        // the label fails here.
        EXPECT_LE(QFontMetrics(dlg.font()).horizontalAdvance(GetSkinStringForTest("str_showtime")), label.width());
    }
}

TEST(TitleTailTest, DurationEditsTakeDigitsAndEnterIsSwallowed) {
    const std::string clip = ColourClip("tt_blue.mp4", "blue", 320, 240, 1.0);
    TitleTailDialog dlg(QString::fromStdString(clip));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    for (unsigned id : {1001u, 1002u}) {
        QLineEdit* edit = nullptr;
        // If no edit has the id, the pointer stays null and the assertion below ends the test
        // before it is used.
        for (QLineEdit* e : dlg.findChildren<QLineEdit*>())
            if (platform::ControlId(e) == id) edit = e;
        ASSERT_TRUE(edit) << id;
        edit->clear();
        // The point, the "s" and the minus are dropped one by one and the digits 1, 5 and 2
        // remain. Fractions such as "0.6" in the other tests come in through SetSeconds, not
        // through typing.
        QTest::keyClicks(edit, QStringLiteral("1.5s-2"));
        EXPECT_EQ(edit->text(), QStringLiteral("152")) << id;
        // Qt reports the main Return key and the keypad's Enter as different keys, so both have to
        // be tried.
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClick(edit, Qt::Key_Enter);
    }
    // Nor on OK when a click left it with the focus.
    for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Return);
        QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier);
    }
    // QDialog by default turns Enter into a click on a button. Cancel would have hidden the
    // dialog, and OK without a picture would have left a message, so these two checks rule out
    // both.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.messages.empty()) << "Enter ran no apply";
    // Escape closes like Cancel.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 2);
}

TEST(TitleTailTest, ExactlyTheLongestTitleIsAcceptedAndNotificationsApplyAndClose) {
    const std::string clip = ColourClip("tt_blue.mp4", "blue", 320, 240, 1.0);
    TitleTailDialog dlg(QString::fromStdString(clip));
    dlg.show();
    ASSERT_TRUE(dlg.ChoosePicture(true, Picture("title.png", Qt::red)));
    dlg.SetSeconds(true, QStringLiteral("120"));
    // Notification 11 applies like OK.
    platform::SendNotify(&dlg, &dlg, CDlgAddVideoHead::NOTIFY_APPLY);
    EXPECT_TRUE(dlg.messages.empty());
    ASSERT_TRUE(dlg.Sources().title);
    // Typed in seconds, kept in milliseconds: 120 * 1000 = 120000.
    EXPECT_EQ(dlg.Sources().title->duration, 120000);
    const QString out = dlg.OutputPath();
    // 120 s of title plus the 1 s clip; no tail picture was chosen, so its duration adds nothing.
    EXPECT_NEAR(Seconds(out), 121.0, 0.2);
    fs::remove(out.toStdString());
    // Anchor 8 removes the title picture: OK then asks for one.
    platform::SendNotify(&dlg, &dlg, CDlgAddVideoHead::ANCHOR_HEAD_RESET);
    // The title was the only picture, so after its removal OK gives the same refusal as in an
    // untouched dialog.
    dlg.OnOK();
    EXPECT_EQ(dlg.messages.back(), GetSkinStringForTest("str_msg_add_beg_end"));
    // Notification 12 closes.
    platform::SendNotify(&dlg, &dlg, CDlgAddVideoHead::NOTIFY_CLOSE);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(TitleTailTest, FailingVideoFailsTheJobAndLeavesNoFile) {
    const fs::path broken = editortest::TestDir() / "broken.mp4";
    { std::ofstream(broken) << "not a video"; }
    TitleTailDialog dlg(Q(broken));
    // Should a size question come up for this video, the Yes lets the picture through, so that the
    // test reaches the export.
    dlg.answer = true;
    dlg.show();
    ASSERT_TRUE(dlg.ChoosePicture(true, Picture("title.png", Qt::red)));
    dlg.OnOK();
    ASSERT_FALSE(dlg.messages.empty());
    EXPECT_EQ(dlg.messages.back(), GetSkinStringForTest("str_msg_add_fail"));
    // The same text is in both lists: messages also takes what the error box shows, while
    // errorBoxes leaves out the plain boxes.
    EXPECT_EQ(dlg.errorBoxes.back(), GetSkinStringForTest("str_msg_add_fail"));
    // Keeps the next check meaningful, since an empty path would count as "no file" too.
    EXPECT_FALSE(dlg.OutputPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dlg.OutputPath()));
}

namespace {

// The audio stream's start and end (seconds) and the pictures' end, from ffprobe.
struct SoundSpan {
    double start = -1, end = -1, fileEnd = -1;
};

// A stream's end is its start plus its duration. If ffprobe finds no sound, atof makes start and
// end 0, so a missing track passes a check of the start and is caught only by comparing the ends.
SoundSpan ProbeSound(const QString& path)
{
    const std::string p = path.toStdString();
    SoundSpan s;
    s.start = std::atof(enginetest::MediaFixtures::Probe(p, "stream=start_time", "a:0").c_str());
    const double duration = std::atof(enginetest::MediaFixtures::Probe(p, "stream=duration", "a:0").c_str());
    s.end = s.start + duration;
    // The pictures' end: the file's end must not come from sound running on past them.
    const double videoStart = std::atof(enginetest::MediaFixtures::Probe(p, "stream=start_time", "v:0").c_str());
    s.fileEnd = videoStart + std::atof(enginetest::MediaFixtures::Probe(p, "stream=duration", "v:0").c_str());
    return s;
}

}  // namespace

TEST(TitleTailTest, SilentTrackLiesBesideTheProgramAndCoversTheLongestTitle) {
    const QString mute = SilentTrackPath();
    ASSERT_TRUE(QFileInfo::exists(mute)) << mute.toStdString();
    EXPECT_EQ(enginetest::MediaFixtures::Probe(mute.toStdString(), "stream=codec_name", "a:0"), "aac");
    // The silence runs for the whole length of a title, so a shorter track would run out under the
    // longest one allowed.
    EXPECT_GE(Seconds(mute), CDlgAddVideoHead::kMaxSeconds);
}

TEST(TitleTailTest, SoundRunsFromTheStartUnderTheTitleToTheEnd) {
    const std::string clip = ColourClip("tt_blue.mp4", "blue", 320, 240, 1.0);
    // With a title the silence lies under it; without one the sound still starts at 0.
    struct Case { const char* title; const char* tail; };
    for (const Case& c : {Case{"2", "1"}, Case{"0", "1"}}) {
        TitleTailDialog dlg(QString::fromStdString(clip));
        dlg.show();
        ASSERT_TRUE(dlg.ChoosePicture(true, Picture("title.png", Qt::red)));
        ASSERT_TRUE(dlg.ChoosePicture(false, Picture("tail.png", Qt::green)));
        dlg.SetSeconds(true, QString::fromLatin1(c.title));
        dlg.SetSeconds(false, QString::fromLatin1(c.tail));
        dlg.OnOK();
        ASSERT_TRUE(dlg.messages.empty()) << c.title;
        ASSERT_TRUE(dlg.Sources().audio);
        EXPECT_EQ(dlg.Sources().audio->path, SilentTrackPath());
        // "2" gives 2000 ms and "0" gives 0: without a title the silent item is still in the list,
        // with no length. The cases must be whole seconds, because atoi cuts off fractions.
        EXPECT_EQ(dlg.Sources().audio->duration, std::atoi(c.title) * 1000);
        const QString out = dlg.OutputPath();
        const SoundSpan s = ProbeSound(out);
        EXPECT_NEAR(s.start, 0.0, 0.03) << c.title;
        // Within one block of sound (1024 samples) and one picture of the pictures' end.
        EXPECT_NEAR(s.end, s.fileEnd, 0.07) << c.title << " "
                                            << enginetest::MediaFixtures::Probe(out.toStdString(),
                                                                                "stream=codec_type,start_time,duration", "");
        fs::remove(out.toStdString());
    }
}

// Adds sources without a dialog, first with no engine instance and then into a real one.
TEST(TitleTailTest, SourceListAddsWithItsUserValue) {
    CHeadTailSource sources;
    // Nothing is being filled yet.
    EXPECT_EQ(sources.AddSource(SilentTrackPath(), true, 1000, 0, nullptr), CHeadTailSource::kNoInstance);

    TarquoInstance inst = nullptr;
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &inst), 0);
    const std::string clip = ColourClip("tt_blue.mp4", "blue", 320, 240, 1.0);
    sources.video = std::make_unique<HEAD_TAIL_ITEM>(HEAD_TAIL_ITEM{HEAD_TAIL_ITEM::VIDEO,
                                                                   QString::fromStdString(clip), 1000, 320, 240});
    sources.audio = std::make_unique<HEAD_TAIL_ITEM>(
        HEAD_TAIL_ITEM{HEAD_TAIL_ITEM::AUDIO, SilentTrackPath(), 0, 320, 240, HEAD_TAIL_ITEM::FLAG_AUDIO});
    ASSERT_EQ(sources.AddAll(inst, nullptr), 0);
    TarquoFile file = nullptr;
    // 500 ms lies in the middle of the 1000 ms clip.
    ASSERT_EQ(Tarquo_GetVideoFileByTime(inst, 500, &file), 0);
    void* value = nullptr;
    ASSERT_EQ(Tarquo_GetVideoFileUsrParam(inst, file, &value), 0);
    // The engine hands back the address of the item itself, not a copy. The item therefore has to
    // outlive the instance's use of it; here sources lives until after the instance is freed.
    EXPECT_EQ(value, sources.video.get());
    // A range past the clip's end is refused and the clip is not left behind.
    EXPECT_NE(sources.AddSource(QString::fromStdString(clip), false, 5000, 1000, nullptr), 0);
    // Had the refused clip stayed, it would follow the first one, which ends at 1000 ms, and be
    // found at 1500.
    EXPECT_NE(Tarquo_GetVideoFileByTime(inst, 1500, &file), 0);
    Tarquo_FreeInstance(inst);
}
