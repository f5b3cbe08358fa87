// The small dialogs: what they store, answer and lay out, and the shared frame drawing.
#include <QDesktopServices>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ColorAdjustTip.h"
#include "DialogBackground.h"
#include "DlgAbout.h"
#include "DlgAttri.h"
#include "DlgCapture.h"
#include "DlgPicEdit.h"
#include "PanelsTestUtil.h"
#include "Settings.h"
#include "VideoAttriWnd.h"
#include "../support/ConfigDbFile.h"
#include "../support/SettingsLockHolder.h"
#include "ZBParseBase.h"
#include "platform/qt/WindowNotify.h"

// Stands in for the desktop's handler of web addresses.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    // The desktop services call this by its name through the meta-object, so it must stay a slot
    // that takes one QUrl.
    void open(const QUrl& u) { urls.push_back(u); }
};

namespace {

// Message boxes of the dialogs, recorded instead of shown.
struct Boxes {
    std::vector<std::pair<QString, bool>> shown;
    // The hook holds a pointer to this object, so the object must stay in place until its
    // destructor removes the hook. The destructor sets no hook rather than the previous one, so
    // two of these must not overlap.
    Boxes() {
        SetSkinMessageHook([this](const QString& key, bool error) { shown.emplace_back(key, error); });
    }
    ~Boxes() { SetSkinMessageHook(nullptr); }
};

// Delivers a control's notification straight to a dialog, so no mouse input is needed. The code is
// the number of the anchor, and the sender tells a toolbar's anchor from one of the dialog itself.
void Notify(QObject* to, QObject* from, int code) { platform::SendNotify(to, from, code); }

// Reads the rule through the test support's database access instead of GetSettings(), so the
// checks look at what was stored.
QString NameRule() { return testsupport::ConfigDbFile().Value("NAME_FMT"); }

// The two long names straddle the limit: 241 characters give the too-long key, 240 do not. A dot
// matters by its place: ".x" gives the bad-character key, "lesson.v2" does not.
TEST(Dialogs, FileNameCheckTable) {
    const struct {
        QString name;
        const char* key;
    } cases[] = {
        {QString(), "str_msg_nameempty"},
        {QString(241, QLatin1Char('a')), "str_msg_namelong"},
        {QString(240, QLatin1Char('a')), ""},
        {QStringLiteral("lesson(1)"), "str_msg_namechar"},
        {QStringLiteral("a\"b"), "str_msg_namechar"},
        {QStringLiteral("50%"), "str_msg_namechar"},
        {QStringLiteral("a;b"), "str_msg_namechar"},
        {QStringLiteral("课堂-2 b"), ""},
        // A leading dot would hide the file from the library.
        {QStringLiteral(".."), "str_msg_namechar"},
        {QStringLiteral(".x"), "str_msg_namechar"},
        {QStringLiteral("lesson.v2"), ""},
    };
    // The name is cut to 20 characters so that the long rows don't flood a failure message.
    for (const auto& c : cases) EXPECT_EQ(CheckFileNameKey(c.name), QString::fromLatin1(c.key)) << c.name.left(20).toStdString();
}

TEST(Dialogs, NamingRuleStartsAtQXAndStoresTrimmedRulesWithHistory) {
    Boxes boxes;
    // The tests share one settings database, so the rule is blanked first to make the dialog fall
    // back to its own default.
    ASSERT_TRUE(testsupport::ConfigDbFile().SetValue("NAME_FMT", QString()));
    {
        CDlgAttri dlg(g_panelsSkin);
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.m_edit.text(), QStringLiteral("QX"));
        EXPECT_EQ(dlg.m_edit.selectedText(), QStringLiteral("QX"));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Naming Rule"));
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), 1);
        EXPECT_EQ(NameRule(), QStringLiteral("QX"));
        const std::vector<QString> history = testsupport::ConfigDbFile().History("NAME_FMT");
        EXPECT_NE(std::find(history.begin(), history.end(), QStringLiteral("QX")), history.end());
    }
    {
        CDlgAttri dlg(g_panelsSkin);
        dlg.OnInitDialog();
        dlg.m_edit.setText(QStringLiteral("  Lesson "));
        dlg.OnOK();
        EXPECT_EQ(NameRule(), QStringLiteral("Lesson"));
    }
    // Three spaces trim to nothing and count as an empty name; the other two hold characters a
    // file name may not have. Each must leave the rule stored by the block above.
    for (const char* bad : {"   ", "a/b", "x*"}) {
        CDlgAttri dlg(g_panelsSkin);
        dlg.OnInitDialog();
        dlg.m_edit.setText(QString::fromUtf8(bad));
        // With the result set to 0 beforehand, a 1 afterwards could only come from OnOK().
        dlg.setResult(0);
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), 0) << bad;  // stays open
        EXPECT_EQ(NameRule(), QStringLiteral("Lesson")) << bad;
    }
    // One box for each refused rule; the two accepted ones before them showed none.
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[0], std::make_pair(QStringLiteral("str_msg_nameempty"), true));
    EXPECT_EQ(boxes.shown[1], std::make_pair(QStringLiteral("str_msg_namechar"), true));
}

// A rule that could not be stored is no rule: the dialog stays and says why.
TEST(Dialogs, NamingRuleNotStoredWhileTheSettingsAreHeldKeepsTheDialogOpen) {
    Boxes boxes;
    // A known rule is stored before the lock is taken, so the check at the end can tell that it
    // was not replaced.
    ASSERT_TRUE(GetSettings().Write(setting::NameRule, QStringLiteral("QX")));
    CDlgAttri dlg(g_panelsSkin);
    dlg.OnInitDialog();
    dlg.m_edit.setText(QStringLiteral("Lesson"));
    dlg.setResult(0);
    {
        // The expected message is built from the same 300, so the two must change together. The
        // block ends the hold before the stored rule is read back.
        testsupport::ShortSettingsWait wait(300);
        testsupport::SettingsLockHolder holder;
        ASSERT_TRUE(holder.Held());
        dlg.OnOK();
    }
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_EQ(NameRule(), QStringLiteral("QX"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], std::make_pair(testsupport::SettingsLockedText(300), true));
}

// Two results are kept apart: m_nResult is the chosen camera, 1 for the main one and 0 for the
// head camera, while result() tells how the dialog was closed. Anchors 8 and 7 change the choice,
// and command 1 then accepts the dialog.
TEST(Dialogs, CaptureChoiceAnswersMainCameraUnlessTheHeadCameraIsPicked) {
    CDlgCapture dlg(g_panelsSkin);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.m_nResult, 1);
    Notify(&dlg, &dlg.m_toolBar, 8);
    EXPECT_EQ(dlg.m_nResult, 0);
    Notify(&dlg, &dlg.m_toolBar, 7);
    EXPECT_EQ(dlg.m_nResult, 1);
    platform::SendWindowMessage(&dlg, platform::WM_COMMAND, 1, 0);
    EXPECT_EQ(dlg.result(), 1);
}

TEST(Dialogs, AboutShowsItsTextsAndOpensTheWebSite) {
    CDlgAbout dlg(g_panelsSkin);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.m_strWelcome, QStringLiteral("Welcome to KorvanMorla!"));
    EXPECT_FALSE(dlg.m_strTel.isEmpty());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About"));
    // The desktop's handler for web addresses is watched.
    UrlCatcher catcher;
    // The handler is registered for the whole process and for https alone. It is taken out again
    // right after the click, before the catcher goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    Notify(&dlg, &dlg, 7);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(catcher.urls[0], QUrl(QString::fromLatin1(kProductWebAddress)));
}

TEST(Dialogs, PictureEditorLayoutToolsAndSaves) {
    Boxes boxes;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.png"));
    QuarterPicture(120, 80).save(path);
    CDlgPicEdit dlg(g_panelsSkin, nullptr, path);
    dlg.OnInitDialog();
    dlg.resize(1000, 700);
    dlg.Layout();  // what the resize event does once the dialog is shown
    const int h = dlg.captionHeight;
    // The picture has 4 px free at each side, 1000 - 8 = 992, and ends at y 654, 6 px above the
    // toolbar. The toolbar is 360 wide and centred, (1000 - 360) / 2 = 320, and its 40 px reach
    // the bottom at 700.
    EXPECT_EQ(dlg.m_picture.geometry(), QRect(4, h + 6, 992, 700 - (h + 6) - 46));
    EXPECT_EQ(dlg.m_toolBar.geometry(), QRect(320, 660, 360, 40));
    ASSERT_TRUE(dlg.m_picture.HasPicture());

    // The rows build on each other, so their order matters. Anchor 7 turns left from 0 to 270 and
    // 8 turns right back to 0; 11 multiplies the zoom by 1.2 and 9 by 0.8, giving 0.96; 10 resets
    // both turn and zoom.
    const struct {
        int anchor;
        int angle;
        float zoom;
    } tools[] = {{7, 270, 1.0f}, {8, 0, 1.0f}, {11, 0, 1.2f}, {9, 0, 1.2f * 0.8f}, {8, 90, 1.2f * 0.8f}, {10, 0, 1.0f}};
    for (const auto& t : tools) {
        Notify(&dlg, &dlg.m_toolBar, t.anchor);
        EXPECT_EQ(dlg.m_picture.Picture()->angle, t.angle) << t.anchor;
        EXPECT_FLOAT_EQ(dlg.m_picture.Picture()->zoom, t.zoom) << t.anchor;
    }
    Notify(&dlg, &dlg.m_toolBar, 13);
    EXPECT_EQ(dlg.m_picture.MouseMode(), PICCTRL_MODE_CROP);
    // The same message the colour popup sends to its owner, passed in directly. Its value is the
    // distance from the neutral 100, so it may be negative.
    dlg.OnWindowMessage(WM_COLOR_ADJUST, COLOR_ADJUST_SATURATION, -100);
    dlg.OnWindowMessage(WM_COLOR_ADJUST, COLOR_ADJUST_BRIGHTNESS, 30);
    EXPECT_EQ(dlg.m_picture.Picture()->saturation, -100);
    EXPECT_EQ(dlg.m_picture.Picture()->brightness, 30);

    // Saved twice: written twice, the flag stays. The colours are in the file.
    Notify(&dlg, &dlg.m_toolBar, 14);
    const QImage first(path);
    EXPECT_EQ(first.size(), QSize(120, 80));
    // The expected colour comes from running one pure yellow pixel through the same matrix. The
    // pixel read from the file, (90, 60), lies in the yellow bottom-right quarter of the 120 x 80
    // picture; the tolerance of 3 is the sum over the three channels.
    QImage yellow(1, 1, QImage::Format_ARGB32);
    yellow.setPixel(0, 0, qRgb(255, 255, 0));
    ApplyColorMatrix(yellow, MakeColorMatrix(0, 30, 0, -100));
    const QColor px = first.pixelColor(90, 60), want = yellow.pixelColor(0, 0);
    EXPECT_LE(std::abs(px.red() - want.red()) + std::abs(px.green() - want.green()) + std::abs(px.blue() - want.blue()), 3);
    // Pure yellow has 255 between red and blue. This check keeps the comparison above from passing
    // with a matrix that changes nothing.
    EXPECT_LT(want.red() - want.blue(), 200);  // less colour than the original yellow
    // With the file gone, its return proves that the second save writes again although nothing was
    // changed in between.
    QFile::remove(path);
    Notify(&dlg, &dlg.m_toolBar, 14);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(dlg.m_bSaved, 1);
    dlg.reject();
    // Cancelling the dialog does not take back that the picture was saved.
    EXPECT_EQ(dlg.m_bSaved, 1);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1], std::make_pair(QStringLiteral("str_msg_saveok"), false));

    // A file that is no picture: an empty editor whose save fails.
    const QString junk = dir.filePath(QStringLiteral("junk.png"));
    QFile f(junk);
    f.open(QIODevice::WriteOnly);
    f.write("not a picture");
    f.close();
    CDlgPicEdit empty(g_panelsSkin, nullptr, junk);
    empty.OnInitDialog();
    EXPECT_FALSE(empty.m_picture.HasPicture());
    Notify(&empty, &empty.m_toolBar, 14);
    // The list still holds the two boxes of the first editor, so the newest one is looked at.
    EXPECT_EQ(boxes.shown.back(), std::make_pair(QStringLiteral("str_msg_savefailed"), true));
    EXPECT_EQ(empty.m_bSaved, 0);
}

TEST(Dialogs, ColourPopupRestoresPresetDefaultsAndTellsItsOwner) {
    // Anchor 8 is the saturation and 9 the contrast. Presets -1 and 0 answer the neutral 100 in
    // the rows here.
    const struct {
        int preset, anchor, value;
    } cases[] = {{1, 7, 120}, {1, 8, 140}, {1, 9, 140}, {2, 8, 70}, {2, 9, 130}, {3, 8, 20}, {3, 9, 120}, {-1, 8, 100}, {0, 7, 100}};
    for (const auto& c : cases) EXPECT_EQ(CColorAdjustTip::DefaultValue(c.preset, c.anchor), c.value);

    // Records the colour messages as pairs of which value changed and its offset from 100; other
    // messages are answered with 0 and dropped.
    struct Owner : platform::WindowMessageTarget<QWidget> {
        std::vector<std::pair<unsigned, int>> got;
        platform::LRESULT_T OnWindowMessage(std::uint32_t m, platform::WPARAM_T w, platform::LPARAM_T l) override {
            if (m == WM_COLOR_ADJUST) got.emplace_back(unsigned(w), int(l));
            return 0;
        }
    } owner;
    owner.resize(400, 300);
    owner.show();
    // Preset 3 starts with neutral values, so a restored default can be told from what was there
    // before.
    ASSERT_TRUE(GetSettings().WriteEffectPreset(3, EffectPreset{100, 100, 100}));
    CColorAdjustTip tip(g_panelsSkin);
    tip.SetPresetIndex(3);
    ASSERT_TRUE(tip.ShowAt(200, 200, &owner));
    // The given point is the middle of the popup's bottom edge: 200 - 330 / 2 = 35 and 200 - 122 =
    // 78.
    EXPECT_EQ(tip.geometry(), QRect(35, 78, 330, 122));
    QCoreApplication::processEvents();
    // Anything sent while the popup opened is delivered and thrown away first, so the single
    // message counted below belongs to the restore.
    owner.got.clear();
    tip.RestoreDefault(8);
    QCoreApplication::processEvents();
    EXPECT_EQ(tip.Saturation(), 20);
    ASSERT_EQ(owner.got.size(), 1u);
    // The default saturation of preset 3 is 20, sent as 20 - 100 = -80.
    EXPECT_EQ(owner.got[0], std::make_pair(COLOR_ADJUST_SATURATION, -80));
    std::optional<std::array<int, 3>> stored = testsupport::ConfigDbFile().EffectPreset(3);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[1], 20);
    // Without a preset nothing is stored.
    tip.SetPresetIndex(-1);
    // Preset 3 would have given a contrast of 120. The 100 in the popup is the default without a
    // preset, and the 100 still stored shows that preset 3 was left alone.
    tip.RestoreDefault(9);
    stored = testsupport::ConfigDbFile().EffectPreset(3);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[2], 100);
    EXPECT_EQ(tip.Contrast(), 100);
}

TEST(Dialogs, FrameDrawingLinesAndOutline) {
    QImage img(100, 80, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    DrawDialogBackground(p, img.rect(), 20, MakeColorRef(40, 40, 40));
    // The painter has to finish before the image's pixels are read.
    p.end();
    const QColor edge(10, 123, 173), outline(0, 161, 233), back(40, 40, 40);
    EXPECT_EQ(img.pixelColor(0, 0), outline);
    EXPECT_EQ(img.pixelColor(99, 79), outline);
    EXPECT_EQ(img.pixelColor(50, 1), edge);   // top
    EXPECT_EQ(img.pixelColor(1, 40), edge);   // left
    EXPECT_EQ(img.pixelColor(98, 40), edge);  // right
    EXPECT_EQ(img.pixelColor(50, 78), edge);  // bottom
    // The caption is 20 high, and its two separating lines lie 3 and 4 px below that, in the order
    // of the frame: outline colour first, edge colour next.
    EXPECT_EQ(img.pixelColor(50, 23), outline);
    EXPECT_EQ(img.pixelColor(50, 24), edge);
    EXPECT_EQ(img.pixelColor(50, 50), back);
}

}  // namespace

#include "DialogsTest.moc"

// The web line shows its address once: the label ends before the skin's link, which holds it.
TEST(Dialogs, AboutShowsTheWebAddressOnlyAsItsLink) {
    CDlgAbout dlg(g_panelsSkin);
    dlg.show();
    const _ZB_ANCHOR* link = dlg.Anchor(CDlgAbout::ANCHOR_WEB_SITE);
    ASSERT_NE(link, nullptr);
    // Every string contains an empty one, so without this check the next one could pass on a link
    // that has no text.
    ASSERT_FALSE(link->text.isEmpty());
    EXPECT_TRUE(dlg.m_strWeb.contains(link->text)) << "the skin's label names the address too";
    const RECT window{0, 0, dlg.width(), dlg.height()};
    // The rectangle is placed within the window on a copy, which leaves the skin's own anchor as
    // it is.
    RECT at = link->rect;
    OffsetAnchorRect(&window, &at);
    const QRect linkRect(at.left, at.top, at.right - at.left, at.bottom - at.top);
    const QImage withLabel = dlg.grab().toImage();
    const QString label = dlg.m_strWeb;
    // The second picture differs from the first in the label alone, so any pixel that differs was
    // drawn by the label.
    dlg.m_strWeb.clear();
    const QImage without = dlg.grab().toImage();
    dlg.m_strWeb = label;
    // Nothing of the label under the link, and the label itself is drawn.
    EXPECT_EQ(withLabel.copy(linkRect), without.copy(linkRect));
    // The strip from x 20 up to the link must differ; otherwise the check under the link would
    // also pass if the label were never drawn.
    const QRect labelBand(20, 148, linkRect.left() - 20, 24);
    EXPECT_NE(withLabel.copy(labelBand), without.copy(labelBand));
}
