// The convert dialog end to end: each format and frame rate of its lists, read back with ffprobe.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>

#include "DialogTestSupport.h"
#include "DlgExportEnd.h"
#include "DlgShengCheng.h"
#include "DlgVideoConvert.h"
#include "DlgVideoMerge.h"
#include "platform/qt/WindowNotify.h"

using namespace dialogtest;
using editortest::Q;
using enginetest::MediaFixtures;
namespace fs = std::filesystem;

namespace {

std::string MovClip()
{
    return MediaFixtures::Get().Make(
        "cv_src.mov", "-f lavfi -i testsrc2=size=160x120:rate=15:duration=1 -f lavfi -i "
                      "sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:a aac -c:v libx264 -preset "
                      "ultrafast -pix_fmt yuv420p -shortest");
}

QPushButton* Button(const QWidget* dlg, unsigned id)
{
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (platform::ControlId(b) == id)
            return b;
    return nullptr;
}

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* name;
};
const Key kKeys[] = {{Qt::Key_Return, Qt::NoModifier, "Return"},
                     {Qt::Key_Enter, Qt::KeypadModifier, "keypad Enter"},
                     {Qt::Key_Escape, Qt::NoModifier, "Escape"}};

}  // namespace

TEST(ConvertTest, EachFormatAndRate) {
    const QString source = QString::fromStdString(MovClip());
    const QString folder = Q(editortest::TestDir());
    // {format entry, rate entry, ffprobe format name, extension, AVI frame rate}: only AVI records
    // the chosen rate as such; MP4 streams keep the source's frame times.
    struct Case { int format, rate; const char* container; const char* ext; const char* fps; };
    const char* mp4 = "mov,mp4,m4a,3gp,3g2,mj2";
    const Case cases[] = {
        {0, 0, "avi", ".avi", "25/1"}, {0, 1, "avi", ".avi", "30/1"}, {0, 2, "avi", ".avi", "15/1"},
        {1, 1, mp4, ".mp4", nullptr},  {2, 2, mp4, ".flv", nullptr},  {3, 0, mp4, ".wmv", nullptr},
    };
    for (const Case& c : cases) {
        Quiet<CDlgVideoConvert> dlg(source);
        dlg.show();
        dlg.FolderEdit()->setText(folder);
        dlg.FormatList()->setCurrentIndex(c.format);
        dlg.RateList()->setCurrentIndex(c.rate);
        dlg.OnOK();
        EXPECT_TRUE(dlg.messages.empty()) << c.ext;
        const std::string out = dlg.OutputPath().toStdString();
        EXPECT_EQ(fs::path(out).parent_path(), fs::path(folder.toStdString()));
        EXPECT_EQ(fs::path(out).extension().string(), c.ext);
        EXPECT_EQ(MediaFixtures::Probe(out, "format=format_name", ""), c.container) << c.ext;
        if (c.fps)
            EXPECT_EQ(MediaFixtures::Probe(out, "stream=r_frame_rate", "v:0"), c.fps) << c.rate;
        EXPECT_EQ(MediaFixtures::Probe(out, "stream=width", "v:0"), "160");
    }
    // A second run into the same folder takes the next name.
    Quiet<CDlgVideoConvert> again(source);
    again.show();
    again.FolderEdit()->setText(folder);
    again.OnOK();
    EXPECT_TRUE(again.OutputPath().endsWith(QStringLiteral("_003.avi"))) << again.OutputPath().toStdString();
}

TEST(ConvertTest, Checks) {
    const fs::path dir = editortest::TestDir();
    const fs::path lower = dir / "a.mp4", upper = dir / "b.MP4";
    fs::copy_file(MovClip(), lower);
    fs::copy_file(MovClip(), upper);
    struct Case { QString source, folder; int format; const char* message; };
    const Case cases[] = {
        {QString(), Q(dir), 1, "str_msg_one_file_or_more"},
        {Q(dir / "missing.mp4"), Q(dir), 1, "str_msg_one_file_or_more"},
        {Q(lower), Q(dir / "gone"), 1, "str_msg_output_dir"},
        {Q(lower), Q(dir), 1, "str_msg_fmt_same"},
        {Q(upper), Q(dir), 1, nullptr},
    };
    for (const Case& c : cases) {
        Quiet<CDlgVideoConvert> dlg(c.source);
        dlg.show();
        dlg.FolderEdit()->setText(c.folder);
        dlg.FormatList()->setCurrentIndex(c.format);
        dlg.OnOK();
        if (c.message) {
            ASSERT_EQ(dlg.messages.size(), 1u) << c.message;
            EXPECT_EQ(dlg.messages[0], GetSkinStringForTest(c.message));
            EXPECT_EQ(dlg.errorBoxes, dlg.messages) << c.message << ": the error box";
        } else {
            EXPECT_TRUE(dlg.messages.empty());
            EXPECT_EQ(MediaFixtures::Probe(dlg.OutputPath().toStdString(), "stream=codec_type", "v:0"), "video");
        }
    }
}

TEST(ConvertTest, BrokenSourceFailsAndLeavesNoFile) {
    const fs::path dir = editortest::TestDir();
    const fs::path broken = dir / "broken.mov";
    { std::ofstream(broken) << "garbage"; }
    Quiet<CDlgVideoConvert> dlg(Q(broken));
    dlg.show();
    dlg.FolderEdit()->setText(Q(dir));
    dlg.FormatList()->setCurrentIndex(1);
    dlg.OnOK();
    ASSERT_FALSE(dlg.messages.empty());
    EXPECT_EQ(dlg.messages.back(), GetSkinStringForTest("str_msg_cvt_fail"));
    EXPECT_EQ(dlg.errorBoxes, dlg.messages);
    EXPECT_FALSE(fs::exists(dlg.OutputPath().toStdString()));
}

// The source and folder edits of the convert dialog and the folder edits of the merge and generate
// dialogs have no border of their own.
TEST(ConvertTest, EditsHaveNoBorder) {
    const QString clip = QString::fromStdString(MovClip());
    Quiet<CDlgVideoConvert> convert(clip);
    convert.show();
    Quiet<CDlgVideoMerge> merge(std::vector<QString>{clip});
    merge.show();
    Quiet<CDlgShengCheng> generate(320, 240);
    generate.OnInitDialog();
    const std::pair<const char*, QLineEdit*> edits[] = {{"convert source", convert.SourceEdit()},
                                                        {"convert folder", convert.FolderEdit()},
                                                        {"merge folder", merge.FolderEdit()},
                                                        {"generate folder", generate.FolderEdit()}};
    for (const auto& [what, edit] : edits) {
        ASSERT_NE(edit, nullptr) << what;
        EXPECT_FALSE(edit->hasFrame()) << what;
    }
}

// Enter and Escape neither start nor close the convert, merge and generate dialogs, the progress
// window or the result box: not on the dialog, not on a list and not on a button that a click left
// with the focus. After a conversion and its result box, Enter on OK wrote the same file again.
TEST(ConvertTest, EnterAndEscapeStartAndCloseNothing) {
    const QString clip = QString::fromStdString(MovClip());
    const fs::path dir = editortest::TestDir() / "keys";
    fs::create_directories(dir);

    Quiet<CDlgVideoConvert> convert(clip);
    convert.show();
    convert.FolderEdit()->setText(Q(dir));
    convert.FormatList()->setCurrentIndex(1);
    ASSERT_TRUE(Button(&convert, 1));
    Button(&convert, 1)->setFocus();
    Button(&convert, 1)->click();
    ASSERT_TRUE(convert.messages.empty());
    const QString written = convert.OutputPath();
    ASSERT_TRUE(fs::exists(written.toStdString()));

    // The other two refuse at once when OK runs: any message shows that it did.
    Quiet<CDlgVideoMerge> merge(std::vector<QString>{clip, clip});
    merge.show();
    merge.FolderEdit()->setText(Q(dir / "gone"));
    Quiet<CDlgShengCheng> generate(320, 240);
    generate.show();
    generate.FolderEdit()->setText(Q(dir / "gone"));

    struct Dialog {
        const char* name;
        QDialog* dialog;
        const std::vector<QString>* messages;
        QWidget* list;
    };
    const Dialog dialogs[] = {{"convert", &convert, &convert.messages, convert.FormatList()},
                              {"merge", &merge, &merge.messages, merge.FormatList()},
                              {"generate", &generate, &generate.messages, generate.FormatList()}};
    for (const Dialog& d : dialogs) {
        QPushButton* ok = Button(d.dialog, 1);
        ASSERT_TRUE(ok) << d.name;
        ok->setFocus();
        for (QWidget* target : {static_cast<QWidget*>(ok), d.list, static_cast<QWidget*>(d.dialog)})
            for (const Key& k : kKeys) {
                QTest::keyClick(target, k.key, k.modifiers);
                EXPECT_TRUE(d.dialog->isVisible()) << d.name << ": " << k.name << " closed it";
                EXPECT_TRUE(d.messages->empty()) << d.name << ": " << k.name << " ran OK";
            }
    }
    EXPECT_EQ(convert.OutputPath(), written);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a second file";

    // The result box closes only through its buttons; the first one has the focus when it opens.
    CDlgExportEnd end(editortest::Skin(), Q(dir / "none.mp4"), nullptr);
    end.show();
    for (QWidget* target : {static_cast<QWidget*>(Button(&end, 1)), static_cast<QWidget*>(Button(&end, 2)),
                            static_cast<QWidget*>(&end)})
        for (const Key& k : kKeys) {
            ASSERT_TRUE(target);
            QTest::keyClick(target, k.key, k.modifiers);
            EXPECT_TRUE(end.isVisible()) << k.name << " closed the result box";
        }

    // Keys given to the progress window while it exports leave the run to its end.
    QuietRunner runner(nullptr);
    runner.SetFileSources({clip}, Q(dir / "progress.mp4"), 1, 0, 0, 0, false);
    QTimer::singleShot(0, &runner, [&] {
        for (QWidget* target : {static_cast<QWidget*>(runner.ProgressBar()), static_cast<QWidget*>(&runner)})
            for (const Key& k : kKeys)
                QTest::keyClick(target, k.key, k.modifiers);
    });
    EXPECT_EQ(runner.DoModal(), 1);
}
