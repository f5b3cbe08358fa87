// The title and tail dialog end to end: pictures before and after a clip, read back with ffprobe
// and decoded colours.
#include <QFileInfo>
#include <QImage>

#include <fstream>

#include "DialogTestSupport.h"
#include "DlgAddVideoHead.h"

using namespace dialogtest;
using editortest::Q;
namespace fs = std::filesystem;

namespace {

QString Picture(const char* name, QColor c, int w = 320, int h = 240)
{
    const fs::path dir = editortest::Home() / "pictures";
    fs::create_directories(dir);
    const fs::path p = dir / name;
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    img.save(Q(p));
    return Q(p);
}

class TitleTailDialog : public Quiet<CDlgAddVideoHead> {
public:
    using Quiet::Quiet;
    int asked = 0;
    bool answer = false;

protected:
    bool AskSizeDifferent() override { return ++asked, answer; }
};

double Seconds(const QString& path)
{
    return std::atof(enginetest::MediaFixtures::Probe(path.toStdString(), "format=duration", "").c_str());
}

}  // namespace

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
        EXPECT_EQ(dlg.asked, 0);
        dlg.SetSeconds(true, QString::fromLatin1(c.title));
        dlg.SetSeconds(false, QString::fromLatin1(c.tail));
        dlg.OnOK();
        EXPECT_TRUE(dlg.messages.empty()) << c.title;
        const QString out = dlg.OutputPath();
        ASSERT_TRUE(QFileInfo::exists(out)) << out.toStdString();
        EXPECT_NEAR(Seconds(out), c.total, 0.15)
            << c.title << "+" << c.tail << enginetest::MediaFixtures::Probe(out.toStdString(), "stream=codec_type,duration", "");
        const Frames f = Decode(out.toStdString());
        ASSERT_GE(f.pictures.size(), 30u);
        const bool title = std::string(c.title) != "0";
        const bool tail = std::string(c.tail) != "0.1";
        const unsigned char* first = f.Pixel(0, 160, 120);
        const unsigned char* last = f.Pixel(f.pictures.size() - 1, 160, 120);
        EXPECT_EQ(IsRed(first), title) << c.title;
        EXPECT_EQ(IsBlue(first), !title) << c.title;
        EXPECT_EQ(last[1] > 180 && last[0] < 70 && last[2] < 70, tail) << c.tail;
        EXPECT_EQ(IsBlue(last), !tail) << c.tail;
        fs::remove(out.toStdString());
    }
}

TEST(TitleTailTest, RefusalsAndQuestions) {
    const std::string clip = ColourClip("tt_blue.mp4", "blue", 320, 240, 1.0);
    TitleTailDialog dlg(QString::fromStdString(clip));
    dlg.show();
    dlg.OnOK();
    EXPECT_EQ(dlg.messages.back(), GetSkinStringForTest("str_msg_add_beg_end"));
    // A picture of another size asks; No keeps the previous choice (none).
    EXPECT_FALSE(dlg.ChoosePicture(true, Picture("small.png", Qt::red, 64, 48)));
    EXPECT_EQ(dlg.asked, 1);
    dlg.OnOK();
    EXPECT_EQ(dlg.messages.back(), GetSkinStringForTest("str_msg_add_beg_end"));
    ASSERT_TRUE(dlg.ChoosePicture(true, Picture("title.png", Qt::red)));
    ASSERT_TRUE(dlg.ChoosePicture(false, Picture("tail.png", Qt::green)));
    dlg.SetSeconds(true, QStringLiteral("121"));
    dlg.OnOK();
    EXPECT_EQ(dlg.messages.back(), GetSkinStringForTest("str_msg_add_beg_error"));
    dlg.SetSeconds(true, QStringLiteral("1"));
    dlg.SetSeconds(false, QStringLiteral("120.5"));
    dlg.OnOK();
    EXPECT_EQ(dlg.messages.back(), GetSkinStringForTest("str_msg_add_end_error"));
    EXPECT_EQ(dlg.messages.size(), 4u);
    EXPECT_TRUE(dlg.OutputPath().isEmpty()) << "nothing exported";
}

TEST(TitleTailTest, FailingVideoFailsTheJobAndLeavesNoFile) {
    const fs::path broken = editortest::TestDir() / "broken.mp4";
    { std::ofstream(broken) << "not a video"; }
    TitleTailDialog dlg(Q(broken));
    dlg.answer = true;
    dlg.show();
    ASSERT_TRUE(dlg.ChoosePicture(true, Picture("title.png", Qt::red)));
    dlg.OnOK();
    ASSERT_FALSE(dlg.messages.empty());
    EXPECT_EQ(dlg.messages.back(), GetSkinStringForTest("str_msg_add_fail"));
    EXPECT_FALSE(dlg.OutputPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dlg.OutputPath()));
}
