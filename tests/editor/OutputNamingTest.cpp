// Output names and containers of the editor's files.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <fstream>

#include "../support/SettingsBusyHolder.h"
#include "../support/SettingsLockHolder.h"
#include "DialogTestSupport.h"
#include "DlgAddVideoHead.h"
#include "DlgAddWaterMark.h"
#include "EditorTestEnv.h"
#include "OutputNaming.h"
#include "Settings.h"

using editortest::Q;
namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

}  // namespace

TEST(OutputNamingTest, FormatsExtensionsAndEngineTypes) {
    struct Case {
        int format;
        const char* ext;
        int engineType;
    } cases[] = {{0, ".avi", 0}, {1, ".mp4", 1}, {2, ".flv", 1}, {3, ".wmv", 1}, {7, ".avi", 0}, {-1, ".avi", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(OutputFormatExtension(c.format), QString::fromLatin1(c.ext));
        EXPECT_EQ(OutputTypeOfFormat(c.format), c.engineType);
    }
    struct Source {
        const char* path;
        int format;
    } sources[] = {{"/v/a.MP4", 1}, {"/v/a.flv", 2}, {"/v/a.Wmv", 3}, {"/v/a.avi", 0}, {"/v/a.mov", 0},
                   {"/v/mp4", 0},   {"/v.mp4/a", 0}};
    for (const Source& s : sources)
        EXPECT_EQ(SourceFormatOfPath(QString::fromLatin1(s.path)), s.format) << s.path;
}

TEST(OutputNamingTest, BaseNameStripsOnlyTheSourceExtension) {
    struct Case {
        const char* format;
        const char* source;
        const char* base;
    } cases[] = {
        {"%s_convert", "/v/lesson.v2.mp4", "/v/lesson.v2_convert"},
        {"%s_merge", "/v/a.b c.mp4", "/v/a.b c_merge"},
        {"%s_merge", "/v/a.b c", "/v/a.b c_merge"},  // a dot followed by a space starts no extension
        {"%s_watermark", "/v.d/noext", "/v.d/noext_watermark"},
        {"%s_titletail", "/v/100%.mp4", "/v/100%_titletail"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeBaseName(QString::fromLatin1(c.format), QString::fromUtf8(c.source)), QString::fromUtf8(c.base))
            << c.source;
}

TEST(OutputNamingTest, CountersGapsAndTheDefaultFolder) {
    const fs::path save = editortest::TestDir() / "saved ü";
    ASSERT_TRUE(GetSettings().Write(setting::SavePath, Q(save)));
    const fs::path out = save / "Output";
    QString path;
    // An empty base gives the default folder, made with its parents.
    EXPECT_EQ(*MakeOutputPath(&path, QString(), 1), Q(out));
    EXPECT_TRUE(fs::is_directory(out));

    const QString base = QStringLiteral("/rec/QX_0001_watermark");
    struct Step {
        const char* existing;  // made before the call
        const char* expected;
    } steps[] = {
        {nullptr, "QX_0001_watermark.mp4"},
        {"QX_0001_watermark.mp4", "QX_0001_watermark_001.mp4"},
        {"QX_0001_watermark_001.mp4", "QX_0001_watermark_002.mp4"},
        {"QX_0001_watermark_003.mp4", "QX_0001_watermark_002.mp4"},  // a gap is filled
    };
    for (const Step& s : steps) {
        if (s.existing)
            Touch(out / s.existing);
        EXPECT_EQ(*MakeOutputPath(&path, base, 1), Q(out / s.expected));
    }
    for (int n = 2; n <= 999; ++n)
        if (n != 3)
            Touch(out / QStringLiteral("QX_0001_watermark_%1.mp4").arg(n, 3, 10, QLatin1Char('0')).toStdString());
    EXPECT_EQ(*MakeOutputPath(&path, base, 1), Q(out / "QX_0001_watermark_1000.mp4"));
    // A folder of the name counts as taken too; format 7 writes ".avi".
    fs::create_directories(out / "Generate.avi");
    EXPECT_EQ(*MakeOutputPath(&path, QStringLiteral("Generate"), 7), Q(out / "Generate_001.avi"));
    // The formatted base keeps its dots: only the source's extension was removed.
    EXPECT_EQ(*MakeOutputPath(&path, QStringLiteral("/v/lesson.v2_convert"), 0), Q(out / "lesson.v2_convert.avi"));
}

TEST(OutputNamingTest, GivenFolderIsUsedAsItStands) {
    const fs::path missing = editortest::TestDir() / "not here";
    QString path;
    EXPECT_EQ(*MakeOutputPath(&path, QStringLiteral("a_merge"), 1, Q(missing)), Q(missing / "a_merge.mp4"));
    EXPECT_FALSE(fs::exists(missing));
}

// While another process keeps the settings the save folder cannot be read: read as unset, every
// export would go to "/Output". No default folder is named or made then, and the exports that
// take it (title and tail, watermark) are refused with the skin's words; a given folder needs
// no setting.
TEST(OutputNamingTest, AnUnreadSaveFolderNamesNoOutputAndRefusesTheExport) {
    const std::string clip = dialogtest::ColourClip("on_blue.mp4", "blue", 320, 240, 1.0);
    const fs::path dir = editortest::TestDir();
    const QString title = Q(dir / "title.png");
    QImage red(320, 240, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(title));
    const bool rootOutputBefore = fs::exists("/Output");
    dialogtest::Quiet<CDlgAddVideoHead> titleTail(QString::fromStdString(clip));
    dialogtest::Quiet<CDlgAddWaterMark> watermark(QString::fromStdString(clip));
    titleTail.show();
    watermark.show();
    ASSERT_TRUE(titleTail.ChoosePicture(true, title));
    titleTail.SetSeconds(true, QStringLiteral("0.6"));
    watermark.SetKind(false);
    watermark.SetText(QStringLiteral("HH"));
    const fs::path given = dir / "given";
    {
        testsupport::ShortSettingsWait wait(300);
        testsupport::SettingsLockHolder holder;
        ASSERT_TRUE(holder.Held());
        QString path = QStringLiteral("stale");
        EXPECT_EQ(MakeOutputPath(&path, QStringLiteral("/v/a_watermark"), 1), nullptr);
        EXPECT_TRUE(path.isEmpty());
        EXPECT_EQ(MakeOutputPath(&path, QString(), 1), nullptr);
        EXPECT_TRUE(path.isEmpty()) << "no folder for the export dialogs' folder field";
        EXPECT_EQ(*MakeOutputPath(&path, QStringLiteral("a_merge"), 1, Q(given)), Q(given / "a_merge.mp4"));

        titleTail.OnOK();
        watermark.OnOK();
        const std::vector<QString> refused{testsupport::SettingsLockedText(300)};
        EXPECT_EQ(titleTail.errorBoxes, refused);
        EXPECT_EQ(watermark.errorBoxes, refused);
        EXPECT_TRUE(titleTail.OutputPath().isEmpty());
        EXPECT_TRUE(watermark.OutputPath().isEmpty());
    }
    {
        // Another connection's transaction: the same refusal, with its own cause.
        testsupport::SettingsBusyHolder holder(GetConfigDbPath().toStdString());
        ASSERT_TRUE(holder.Held());
        QString path = QStringLiteral("stale");
        EXPECT_EQ(MakeOutputPath(&path, QStringLiteral("/v/a_watermark"), 1), nullptr);
        EXPECT_TRUE(path.isEmpty());
        titleTail.errorBoxes.clear();
        watermark.errorBoxes.clear();
        titleTail.OnOK();
        watermark.OnOK();
        const std::vector<QString> refused{testsupport::SettingsBusyText()};
        EXPECT_EQ(titleTail.errorBoxes, refused);
        EXPECT_EQ(watermark.errorBoxes, refused);
        EXPECT_TRUE(titleTail.OutputPath().isEmpty());
        EXPECT_TRUE(watermark.OutputPath().isEmpty());
    }
    const bool made = !rootOutputBefore && fs::exists("/Output");
    if (made)
        fs::remove_all("/Output");
    EXPECT_FALSE(made) << "a folder /Output was made";
    // With the settings back the same export goes to the save folder.
    titleTail.OnOK();
    EXPECT_EQ(titleTail.messages.size(), 2u) << "only the two refusals";
    EXPECT_EQ(QFileInfo(titleTail.OutputPath()).path(), Q(editortest::Home() / "saved" / "Output"));
    EXPECT_TRUE(QFileInfo::exists(titleTail.OutputPath()));
}
