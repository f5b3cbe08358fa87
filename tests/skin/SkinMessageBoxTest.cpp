/*
 * Opens message boxes from a small skin written below, and from the built-in skins, and checks
 * their buttons, results, captions, size, colours and place on the screen. Tests of looks and
 * layout build a `ZBMessageBox` and `show()` it, which returns at once, so they can read its
 * geometry. Tests of results call `SkinMessageBox`, which blocks until the box closes, so the
 * click or key has to be queued with `WhenShown` before the call. Two further tests cover frame
 * windows with and without their skin part and the loading of the built-in control skins.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "SkinMessageBox.h"
#include "SkinWindowFixture.h"
#include "ZBWndFrameT.h"
#include "ZBPanel.h"
#include "ZBProgressBar.h"
#include "ZBScrollBar.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowNotify.h"

using skinwin_test::SkinFixture;

namespace {

// Holds just the parts a message box needs: its frame and two button skins. The bracketed values
// are not defined in this text. The caption height of 30 and the place of the Close anchor return
// as numbers in the tests below.
const char* kBox = R"(<WindowSkin>
  <Skin Name="messagebox" Class="ZBFrame"><Image Name="[atlas]"/><BackGround Type="Color"><Color Value="[back]"/></BackGround>
    <Caption><Height Value="30"/><Title><Font Name="[f]"/><Color Value="255,255,255"/></Title>
      <Anchors><Anchor Name="Close" Rect="-30,3,24,24" Normal="0,20,8,8"/></Anchors></Caption>
    <Client><Font Name="[f]"/><Color Value="230,230,230"/></Client></Skin>
  <Skin Name="button_ok" Class="ZBButton"><BackGround Type="Color"><Color Value="[accent]"/></BackGround>
    <Title><Font Name="[f]"/><Color Value="255,255,255"/><Align Value="Center"/></Title></Skin>
  <Skin Name="button_cancel" Class="ZBButton"><BackGround Type="Color"><Color Value="64,64,64"/></BackGround>
    <Title><Font Name="[f]"/><Color Value="255,255,255"/><Align Value="Center"/></Title></Skin>
</WindowSkin>)";

// Runs `act` on the box once its modal loop runs.
void WhenShown(std::function<void(QWidget*)> act)
{
    // A zero timer fires when an event loop next runs, which here is the box's own modal loop.
    // `act` is captured by copy because this function has returned by then.
    QTimer::singleShot(0, [act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            w = QApplication::activeWindow();
        // In a lambda this ASSERT leaves just the lambda, which keeps `act` from running on a null
        // window.
        ASSERT_NE(w, nullptr);
        act(w);
    });
}

}  // namespace

TEST(SkinMessageBox, ButtonSetsIdsAndPlacement)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kBox)));
    // `ids` lists the expected results from left to right. Type 7 stands for no button set, so its
    // list is empty.
    struct Case {
        unsigned type;
        std::vector<int> ids;
    } cases[] = {
        {MB_OK, {IDOK}},
        {MB_OKCANCEL, {IDOK, IDCANCEL}},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
        {MB_YESNO, {IDYES, IDNO}},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
        {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
        {7, {}},
    };
    for (const Case& c : cases) {
        ZBMessageBox box(&fx.loader, QStringLiteral("Something happened."), QStringLiteral("Title"), c.type, nullptr);
        box.show();
        // Lets pending show and layout events run before sizes and button positions are read.
        QApplication::processEvents();
        const int w = box.width(), h = box.height();
        EXPECT_GE(w, 180);
        const int n = int(c.ids.size());
        EXPECT_EQ(box.HasButtons(), n > 0) << c.type;
        // Asks for three buttons whatever the type, so that an index past the end of a shorter set
        // is seen to give null.
        for (int i = 0; i < 3; ++i) {
            ZBButton* b = box.Button(i);
            if (i >= n) {
                EXPECT_EQ(b, nullptr);
                continue;
            }
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(platform::ControlId(b), unsigned(c.ids[i])) << c.type;
            // Right to left: 86 x 28, 8 pixels apart, the last one 8 from the right and 14 from the bottom.
            const int slot = n - 1 - i;
            // With three buttons in a box 300 wide, button 0 has slot 2 and x = 300 - 94 - 188 =
            // 18, while button 2 has slot 0 and x = 206, ending at 292. The top at h - 42 plus the
            // height of 28 leaves 14 below.
            EXPECT_EQ(b->geometry(), QRect(w - 94 - slot * 94, h - 42, 86, 28)) << c.type << " button " << i;
        }
    }
}

TEST(SkinMessageBox, ResultsAreTheButtonIdsAndEscapeGivesCancel)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kBox)));
    // Builds the action for `WhenShown`. The cast relies on the window found being the skinned
    // box, which holds here because a loader is passed to `SkinMessageBox`.
    auto clickButton = [](int index) {
        return [index](QWidget* w) {
            auto* box = static_cast<ZBMessageBox*>(w);
            QTest::mouseClick(box->Button(index), Qt::LeftButton);
        };
    };
    // Queued first, since the next line does not return until the box is closed.
    WhenShown(clickButton(0));
    // The icon flag shares the type value with the button set, and the result must still be that
    // of a Yes/No box.
    EXPECT_EQ(SkinMessageBox(nullptr, QStringLiteral("Save?"), QString(), MB_YESNO | MB_ICONQUESTION, &fx.loader), IDYES);
    WhenShown(clickButton(1));
    EXPECT_EQ(SkinMessageBox(nullptr, QStringLiteral("Save?"), QString(), MB_YESNO | MB_ICONQUESTION, &fx.loader), IDNO);
    WhenShown([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(SkinMessageBox(nullptr, QStringLiteral("Done."), QString(), MB_OK, &fx.loader), IDCANCEL)
        << "Esc cancels even without a Cancel button";
    WhenShown([](QWidget* w) {
        // The Close anchor is 24 by 24 at -30,3, with the negative x counted from the right edge.
        // Its centre is therefore 30 - 12 = 18 from the right and 3 + 12 = 15 from the top.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 18, 15));  // the caption's Close
    });
    EXPECT_EQ(SkinMessageBox(nullptr, QStringLiteral("Done."), QString(), MB_OK, &fx.loader), IDCANCEL);
}

TEST(SkinMessageBox, CaptionsComeFromTheSkinWithDefaults)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kBox)));
    ZBMessageBox yesNo(&fx.loader, QStringLiteral("x"), QString(), MB_YESNO, nullptr);
    yesNo.show();
    EXPECT_EQ(yesNo.Button(0)->text(), QStringLiteral("YES"));
    EXPECT_EQ(yesNo.Button(1)->text(), QStringLiteral("NO"));
    ZBMessageBox retry(&fx.loader, QStringLiteral("x"), QString(), MB_RETRYCANCEL, nullptr);
    retry.show();
    // The ampersand is part of the caption that `text()` gives back; in Qt it marks the shortcut
    // letter.
    EXPECT_EQ(retry.Button(0)->text(), QString::fromUtf8("重试(&R)")) << "no string in the skin: the default";
    EXPECT_EQ(retry.Button(1)->text(), QStringLiteral("Cancel"));
}

TEST(SkinMessageBox, SizeFollowsTextAndIcon)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kBox)));
    const QString text = QStringLiteral("A rather long line of text that makes the box wider than its buttons");
    ZBMessageBox plain(&fx.loader, text, QString(), MB_OK, nullptr);
    plain.show();
    // Measures with the box's own client font, so the expected sizes follow whatever font the
    // machine supplies.
    const QFontMetrics fm(*plain.clientFont);
    EXPECT_EQ(plain.width(), fm.horizontalAdvance(text) + 48);
    EXPECT_EQ(plain.height(), fm.height() + 72 + 56 + 30) << "text, button row and caption band";

    ZBMessageBox icon(&fx.loader, QStringLiteral("Hi"), QString(), MB_YESNO | MB_ICONQUESTION, nullptr);
    icon.show();
    // Two buttons of 94 pixels with their gap, plus 8, make 196. That is above the minimum of 180,
    // and the short text with its icon needs no more.
    EXPECT_EQ(icon.width(), 196);
    EXPECT_EQ(icon.height(), std::max(108, fm.height() + 72) + 56 + 30);

    ZBMessageBox none(&fx.loader, QStringLiteral("Hi"), QString(), 7, nullptr);
    none.show();
    // With neither a long text nor buttons to widen it, the box falls back to its minimum width.
    EXPECT_EQ(none.width(), 180);
    EXPECT_EQ(none.height(), fm.height() + 72 + 30) << "no button row";
}

TEST(SkinMessageBox, TheBoxWidensForItsWholeCaption)
{
    for (const unsigned document : {ZBSkinLoader::kEnglishSkin, ZBSkinLoader::kChineseSkin}) {
        ZBSkinLoader loader;
        ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), document));
        const QString caption = loader.GetString(QStringLiteral("str_title"));
        ZBMessageBox box(&loader, QStringLiteral("Hi"), caption, MB_OK | MB_ICONHAND, nullptr);
        box.show();
        // Measures in the font the title is drawn with, or in the widget's font when the skin
        // gives no title font.
        const QFontMetrics fm(box.titleFont ? *box.titleFont : box.font());
        // The indent is taken off first, because the caption text starts after it and has just the
        // rest of the band.
        EXPECT_GE(box.captionRect.right - box.captionRect.left - box.textIndent, fm.horizontalAdvance(caption))
            << document << " " << box.width();
        // A caption wider than any screen still leaves the box on the screen, cut at its end.
        ZBMessageBox huge(&loader, QStringLiteral("Hi"), caption.repeated(40), MB_OK, nullptr);
        huge.show();
        EXPECT_LE(huge.width(), huge.screen()->availableGeometry().width());
    }
}

TEST(SkinFrameWindow, WithoutItsSkinPartItIsAPlainFrameWindow)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kBox)));
    // `kBox` has no part of this name. The window then keeps the system's frame and still takes
    // the size and title passed to `Create`.
    ZBWndFrameT<QMainWindow> plain(&fx.loader, QStringLiteral("no_such_skin"));
    EXPECT_FALSE(plain.IsLoaded());
    EXPECT_FALSE(plain.windowFlags() & Qt::FramelessWindowHint);
    ASSERT_TRUE(plain.Create(QStringLiteral("plain"), QRect(10, 20, 640, 480)));
    EXPECT_EQ(plain.size(), QSize(640, 480));
    EXPECT_EQ(plain.windowTitle(), QStringLiteral("plain"));

    ZBWndFrameT<QMainWindow> skinned(&fx.loader, QStringLiteral("messagebox"));
    EXPECT_TRUE(skinned.IsLoaded());
    // A loaded skin draws the caption and border itself, so the system's frame has to be off.
    EXPECT_TRUE(skinned.windowFlags() & Qt::FramelessWindowHint);
}

TEST(SkinMessageBox, ButtonBandIsTheBackgroundDarkenedPerChannel)
{
    // Each channel loses 20: 34 becomes 14, and 0x30 becomes 0x1C.
    EXPECT_EQ(MessageBoxBandColor(MakeColorRef(34, 34, 34)), MakeColorRef(14, 14, 14));
    // A dark channel stops at 0 instead of borrowing from the next one.
    EXPECT_EQ(MessageBoxBandColor(MakeColorRef(0x30, 0x0A, 0x05)), MakeColorRef(0x1C, 0, 0));
    EXPECT_EQ(MessageBoxBandColor(0), 0u);

    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kBox)));
    ZBMessageBox box(&fx.loader, QStringLiteral("x"), QString(), MB_OK, nullptr);
    box.show();
    const QImage img = box.grab().toImage();
    // The button band is the lowest 56 pixels, so 10 from the bottom is inside it and 70 is above.
    // At x = 5 the sample misses the button, which stands at the right.
    EXPECT_EQ(img.pixelColor(5, box.height() - 10), QColor(14, 14, 14));
    EXPECT_NEAR(img.pixelColor(5, box.height() - 70).red(), 34, 1) << "above the band";
}

TEST(SkinMessageBox, WithoutASkinThePlainBoxAnswers)
{
    // Without a loader the window is a `QMessageBox`. The cast proves that, and the button is
    // found by its caption.
    WhenShown([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QString::fromUtf8("确定"))
                b->click();
    });
    EXPECT_EQ(SkinMessageBox(nullptr, QStringLiteral("x"), QStringLiteral("t"), MB_OKCANCEL, nullptr), IDOK);
    WhenShown([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_EQ(SkinMessageBox(nullptr, QStringLiteral("x"), QStringLiteral("t"), MB_OKCANCEL, nullptr), IDCANCEL);
}

TEST(SkinMessageBox, BuiltInSkinsInBothLanguages)
{
    struct Case {
        unsigned document;
        const char* yes;
        const char* no;
    } cases[] = {
        {ZBSkinLoader::kEnglishSkin, "YES", "NO"},
        {ZBSkinLoader::kChineseSkin, "是", "否"},
    };
    for (const Case& c : cases) {
        ZBSkinLoader loader;
        ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), c.document)) << c.document;
        ZBMessageBox box(&loader, QStringLiteral("x"), QStringLiteral("t"), MB_YESNO, nullptr);
        box.show();
        EXPECT_TRUE(box.IsLoaded()) << "the \"messagebox\" skin of document " << c.document;
        ASSERT_NE(box.Button(1), nullptr);
        EXPECT_EQ(box.Button(0)->text(), QString::fromUtf8(c.yes));
        EXPECT_EQ(box.Button(1)->text(), QString::fromUtf8(c.no));
        EXPECT_TRUE(box.Button(0)->IsLoaded());
        EXPECT_TRUE(box.Button(1)->IsLoaded());
        // The dark frame and the accent of the OK-type button.
        const QImage img = box.grab().toImage();
        // 80 pixels from the bottom is above the 56 pixel button band, so this samples the plain
        // body.
        const QColor body = img.pixelColor(box.width() / 2, box.height() - 80);
        EXPECT_NEAR(body.red(), 34, 1);  // filled at alpha 0xFE, as the skin's backgrounds are
        EXPECT_EQ(body.red(), body.blue());
        const QRect yes = box.Button(0)->geometry();
        // Six pixels in from the left edge the sample meets the button's fill and stays clear of
        // the centred caption.
        EXPECT_EQ(img.pixelColor(yes.left() + 6, yes.center().y()), QColor(0, 161, 233));
    }
}

TEST(SkinWindows, BuiltInSkinsOfTheControlsLoad)
{
    ZBSkinLoader loader;
    ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin));
    ZBFrameSkin frame;
    EXPECT_TRUE(frame.LoadSkin(&loader, QStringLiteral("main")));
    for (const char* name : {"button_ok", "button_cancel", "button"}) {
        ZBButton b;
        EXPECT_TRUE(b.LoadSkin(&loader, QString::fromLatin1(name))) << name;
    }
    // No skin name is passed, so this also checks that the panel finds its part by itself.
    ZBPanel panel(&loader);
    EXPECT_TRUE(panel.IsLoaded());
    ZBToolBar bar;
    EXPECT_TRUE(bar.LoadSkin(&loader, QStringLiteral("edit_play_toolbar")));
    for (const char* name : {"edit_progressbar", "slider"}) {
        ZBProgressBar p(&loader, QString::fromLatin1(name));
        EXPECT_TRUE(p.IsLoaded()) << name;
    }
    ZBScrollBar h(&loader, QStringLiteral("edit_layer_scrollbarh"));
    ZBScrollBar v(&loader, QStringLiteral("edit_layer_scrollbarv"));
    // The two bars are built alike except for the part name, so the differing style values come
    // from the skin.
    EXPECT_EQ(h.barStyle, 1);
    EXPECT_EQ(v.barStyle, 2);
    EXPECT_EQ(v.thickness, 10);
}

TEST(SkinMessageBox, TheBoxStandsWhollyOnItsOwnersScreen)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kBox)));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A narrow owner against each edge of the screen, and a text longer than the screen is wide.
    QWidget owner;
    // Narrower than the box's minimum of 180, so a box centred on an owner at the edge would stick
    // out of the screen.
    owner.resize(40, 30);
    const QString wide = QStringLiteral("The name holds a character that cannot be used: ").repeated(2);
    const QString longer = QStringLiteral("No room to write the file in the folder chosen. ").repeated(60);
    // The offsets take off the owner's size of 40 by 30, which keeps the owner itself on the
    // screen in each corner.
    const QPoint corners[] = {screen.topLeft(), screen.bottomRight() - QPoint(40, 30),
                              QPoint(screen.left(), screen.bottom() - 30), QPoint(screen.right() - 40, screen.top())};
    for (const QPoint& at : corners) {
        owner.move(at);
        owner.show();
        QApplication::processEvents();
        for (const QString& text : {wide, longer}) {
            ZBMessageBox box(&fx.loader, text, QStringLiteral("Rename"), MB_OK | MB_ICONHAND, &owner);
            box.show();
            QApplication::processEvents();
            // `frameGeometry` takes in a system frame as well, so the whole window is tested and
            // not just its contents.
            EXPECT_TRUE(screen.contains(box.frameGeometry()))
                << at.x() << "," << at.y() << " " << box.frameGeometry().x() << "," << box.frameGeometry().y()
                << " " << box.width() << "x" << box.height() << " text " << text.size();
        }
    }
    // Without an owner the box stands in the middle of the screen.
    ZBMessageBox alone(&fx.loader, wide, QStringLiteral("Rename"), MB_OK, nullptr);
    alone.show();
    // Centres are whole pixels, so odd and even sizes can differ by one in each direction. The
    // allowance of 2 covers that.
    EXPECT_LE((alone.geometry().center() - screen.center()).manhattanLength(), 2);
}
