// The tool popups' shared window behaviour and tables.
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QTest>

#include "DrawKind.h"
#include "DrawStyle.h"
#include "FontFaces.h"
#include "RecordingSkin.h"
#include "SkinString.h"
#include "ToolPopup.h"
#include "WBColorBar.h"
#include "WBMenuBar.h"
#include "WBMenuBar2.h"
#include "ZBSkinLoader.h"

namespace {

// A panel that hands its popups' reports back to them, as the tool panels do.
class FakePanel : public platform::WindowMessageTarget<QWidget> {
public:
    // The slider's track message is sent to the panel, not to the popup. Reflecting it here is
    // what lets the popup translate it and call its owner; the result tells the sender whether a
    // popup took it.
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T lParam) override {
        return ReflectToolPopupNotify(message, lParam) ? 1 : 0;
    }
};

// Records what its popups chose.
class FakeOwner : public IToolPopupOwner {
public:
    FakePanel panel;
    std::vector<std::tuple<int, int, bool>> choices;
    // The starting values of colour and alpha are ones that no test expects as a report, so a call
    // that never came can be told from a real one. For alpha, -1 also lies outside 0 to 255.
    COLORREF colour = 1;
    int alpha = -1;
    QString face, size;
    QWidget* PopupOwnerWindow() override { return &panel; }
    // Choices are only recorded and the popup is left open, so one test can click several anchors
    // in a row and compare the whole sequence.
    void OnToolPopupChoice(int kind, int anchor, bool pushed) override { choices.emplace_back(kind, anchor, pushed); }
    void OnToolPopupColor(COLORREF c) override { colour = c; }
    void OnToolPopupAlpha(int a) override { alpha = a; }
    void OnToolPopupFontFace(const QString& f) override { face = f; }
    void OnToolPopupFontSize(const QString& s) override { size = s; }
};

ZBSkinLoader& Skin() { return RecordingSkin(); }

QPoint Centre(const RECT& r) { return r.ToQRect().center(); }

class ToolPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The panel covers x 600 to 761 and y 50 to 549. The pointer positions in the closing test
        // are chosen against this rectangle.
        owner.panel.setGeometry(600, 50, 162, 500);
        owner.panel.show();
        // The popup code reads the pointer from the fixture's member, so a test moves it by
        // assignment and does not depend on the real mouse.
        SetToolPopupCursorSource([this] { return cursor; });
    }
    // The installed source captures this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { SetToolPopupCursorSource({}); }

    FakeOwner owner;
    QPoint cursor{0, 0};
};

TEST_F(ToolPopupTest, PopupStaysWhileThePointerIsInItOrThePanelOrAListIsDropped) {
    // The guarded pointer turns null when the widget is destroyed, which lets the end of the test
    // tell a deleted popup from one that is merely hidden.
    QPointer<QWidget> popup = new QWidget;
    auto* closer = new CToolPopupCloser(popup, &owner);
    popup->resize(140, 192);
    // The popup takes x 450 to 589 and y 100 to 291, clear of the panel, so each pointer position
    // below lies in just one of the two or in neither.
    closer->ShowAt(QPoint(450, 100));
    EXPECT_TRUE(popup->isWindow());
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(closer->Armed());

    cursor = QPoint(500, 200);  // inside the popup
    // The timer handler is called directly, so the test needs no waiting. While the pointer is
    // inside, the check must leave the timer armed, or the popup would never close later.
    closer->OnTimer(TOOL_POPUP_CLOSE_TIMER);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(closer->Armed());

    cursor = QPoint(650, 300);  // inside the panel
    closer->OnTimer(TOOL_POPUP_CLOSE_TIMER);
    EXPECT_TRUE(popup->isVisible());

    cursor = QPoint(10, 10);  // outside both, but the font list is open
    closer->SetListDropped(true);
    closer->OnTimer(TOOL_POPUP_CLOSE_TIMER);
    EXPECT_TRUE(popup->isVisible());

    closer->SetListDropped(false);
    closer->OnTimer(TOOL_POPUP_CLOSE_TIMER);
    EXPECT_FALSE(popup->isVisible());
    // Closing hides the popup at once, but its destruction is a deferred delete that waits for the
    // event loop. No loop runs here, so the event is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

TEST_F(ToolPopupTest, HostGuardsAgainstReopening) {
    std::int64_t now = 10000;
    // The host takes its time from this variable, so the reopening guard can be tested to the
    // exact tick.
    CToolPopupHost host([&now] { return now; });
    // These widgets live on the stack, so the host may hide them when it closes a popup but must
    // not delete them.
    QWidget line, colour;
    line.setGeometry(860, 200, 140, 192);
    colour.setGeometry(860, 200, 140, 160);

    ASSERT_TRUE(host.MayShow(TOOL_ANCHOR_LINE));
    line.show();
    host.SetOpen(&line, TOOL_ANCHOR_LINE);
    cursor = QPoint(10, 10);
    // A second click on Line keeps its popup; Color replaces it.
    EXPECT_FALSE(host.MayShow(TOOL_ANCHOR_LINE));
    EXPECT_TRUE(line.isVisible());
    // MayShow is more than a question: asked about another anchor while the pointer is elsewhere,
    // it also closes the popup that is open.
    EXPECT_TRUE(host.MayShow(TOOL_ANCHOR_COLOR));
    EXPECT_FALSE(line.isVisible());
    colour.show();
    host.SetOpen(&colour, TOOL_ANCHOR_COLOR);

    // Nothing while the open popup holds the pointer.
    cursor = QPoint(900, 250);
    // The pointer is now within the colour popup, which spans x 860 to 999 and y 200 to 359. The
    // request is refused and the open popup survives.
    EXPECT_FALSE(host.MayShow(TOOL_ANCHOR_PEN));
    EXPECT_TRUE(colour.isVisible());

    // A choice closes it; the same click must not reopen it, a later one may.
    host.Close(true);
    EXPECT_FALSE(colour.isVisible());
    EXPECT_EQ(host.OpenAnchor(), -1);
    // The choice was made at 10000. The guard still refuses at 10100 and gives way at 10101, so a
    // difference of exactly 100 counts as the same click.
    now += 100;
    EXPECT_FALSE(host.MayShow(TOOL_ANCHOR_COLOR));
    now += 1;
    EXPECT_TRUE(host.MayShow(TOOL_ANCHOR_COLOR));
    // Closing without a choice starts no guard.
    host.Close(false);
    EXPECT_TRUE(host.MayShow(TOOL_ANCHOR_PEN));
}

TEST_F(ToolPopupTest, MenuPopupsReportTheirChoices) {
    for (int kind : {TOOL_POPUP_PEN, TOOL_POPUP_LINE, TOOL_POPUP_TEXT, TOOL_POPUP_SHAPE, TOOL_POPUP_WIDTH, TOOL_POPUP_AIDS}) {
        CWBMenuBar bar(&Skin(), kind, &owner);
        // Creating a popup gives it its size and window type but does not show it; showing is left
        // to the closer's ShowAt.
        ASSERT_TRUE(bar.CreatePopup()) << kind;
        EXPECT_EQ(bar.size(), ToolPopupSize(kind));
        EXPECT_TRUE(bar.isWindow());
        EXPECT_FALSE(bar.isVisible());
    }
    auto* text = new CWBMenuBar(&Skin(), TOOL_POPUP_TEXT, &owner);
    ASSERT_TRUE(text->CreatePopup());
    DrawStyle style;
    style.font.faceName = QStringLiteral("no such face");
    // The style is both input and output: the face is replaced by the one selected in the list, so
    // the style and the visible choice agree from the start. Names are compared by their first 31
    // characters, the longest the style keeps.
    text->CreateFontLists(style);
    text->Closer()->ShowAt(QPoint(0, 0));
    // An unknown face takes the installed family the font configuration gives for it.
    ASSERT_GT(text->FaceList()->count(), 0);
    EXPECT_EQ(style.font.faceName, MapFontFace(QStringLiteral("no such face")).left(31));
    EXPECT_EQ(style.font.faceName, text->FaceList()->currentText().left(31));
    EXPECT_EQ(text->SizeList()->currentText(), QStringLiteral("26"));
    EXPECT_EQ(platform::ControlId(text->FaceList()), 2400u);

    RECT vertical{}, bold{}, label{};
    text->GetAnchorRect(8, &vertical);
    text->GetAnchorRect(CWBMenuBar::ANCHOR_BOLD, &bold);
    text->GetAnchorRect(CWBMenuBar::ANCHOR_FONT_LABEL, &label);
    QTest::mouseClick(text, Qt::LeftButton, {}, Centre(vertical));
    QTest::mouseClick(text, Qt::LeftButton, {}, Centre(label));  // labels choose nothing
    // Bold is a toggle, so two clicks report true and then false. Vertical text is a plain choice
    // and reports false for pushed.
    QTest::mouseClick(text, Qt::LeftButton, {}, Centre(bold));
    QTest::mouseClick(text, Qt::LeftButton, {}, Centre(bold));
    const std::vector<std::tuple<int, int, bool>> expected{
        {TOOL_POPUP_TEXT, 8, false}, {TOOL_POPUP_TEXT, 12, true}, {TOOL_POPUP_TEXT, 12, false}};
    EXPECT_EQ(owner.choices, expected);

    // Setting the index from code does not emit activated in Qt, so the signal is raised here to
    // stand for a user's pick.
    text->SizeList()->activated(text->SizeList()->findText(QStringLiteral("48")));
    EXPECT_EQ(owner.size, QStringLiteral("48"));
    delete text;
}

TEST_F(ToolPopupTest, ColourPopupPaintsItsCellsAndReportsTheColour) {
    CWBColorBar bar(&Skin(), &owner);
    ASSERT_TRUE(bar.CreatePopup());
    bar.Closer()->ShowAt(QPoint(0, 0));
    ASSERT_EQ(bar.size(), QSize(140, 160));
    // Anchor 18 belongs to cell 11, an offset of 7. Setting it by hand draws that cell as hot
    // without any mouse movement.
    bar.hotAnchor = 18;
    const QImage img = bar.grab().toImage();
    const RECT hot = ColorCellRect(11), other = ColorCellRect(2);
    // Inside the cell its colour; the hot cell's inner edge carries the thin frame.
    EXPECT_EQ(img.pixelColor(Centre(other)), QColor(0x40, 0xFF, 0xFF));  // 0xFFFF40
    // This point is two pixels in from the cell's left edge, where the hot frame is drawn. The
    // same offset in the other cell must show plain fill, and so must the hot cell's centre.
    EXPECT_EQ(img.pixelColor(hot.left + 2, hot.top + 10), QColor(0x04, 0x90, 0xCF));
    EXPECT_EQ(img.pixelColor(other.left + 2, other.top + 10), QColor(0x40, 0xFF, 0xFF));
    EXPECT_EQ(img.pixelColor(Centre(hot)), QColor(0x00, 0xA2, 0xFC));
    // The hot anchor is cleared so that the click has to find its cell from its own position.
    bar.hotAnchor = 0;

    QTest::mouseClick(&bar, Qt::LeftButton, {}, Centre(hot));
    // COLORREF keeps red in the low byte, so 0xFCA200 is the same colour as red 0x00, green 0xA2,
    // blue 0xFC seen in the picture above.
    EXPECT_EQ(owner.colour, 0xFCA200u);
}

TEST_F(ToolPopupTest, TransparencyPopupShowsAndSetsPercentages) {
    // The string loader is set for the whole process, not for this popup, so the end of the test
    // sets it back to null.
    SetSkinStringLoader(&Skin());
    CWBMenuBar2 slider(&Skin(), &owner);
    ASSERT_TRUE(slider.CreatePopup());
    slider.Closer()->ShowAt(QPoint(0, 0));
    slider.ShowAlpha(255);
    EXPECT_EQ(slider.ValueText(), QStringLiteral("100%"));
    // The label and the value are on the popup, in white over its background, above the track.
    const QImage shown = slider.grab().toImage();
    // Counts the pixels in a rectangle brighter than grey 200. Finding more than ten shows that
    // the text was really painted, which the label's text and visibility alone would not prove.
    const auto whiteIn = [&shown](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += qGray(shown.pixel(x, y)) > 200;
        return n;
    };
    const QList<QLabel*> labels = slider.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    for (QLabel* label : labels) {
        EXPECT_TRUE(label->isVisible()) << label->text().toStdString();
        EXPECT_TRUE(slider.rect().contains(label->geometry()));
        EXPECT_GT(whiteIn(label->geometry()), 10) << label->text().toStdString();
    }
    EXPECT_EQ(labels[0]->text(), GetSkinString(QStringLiteral("str_notransparent")));
    EXPECT_FALSE(labels[0]->text().isEmpty());
    slider.ShowAlpha(127);
    EXPECT_EQ(slider.Percent(), 50);
    EXPECT_EQ(owner.alpha, -1);  // showing applies nothing

    ZB_PROGRESS_NOTIFY n;
    n.hwndFrom = &slider;
    n.code = ZBPN_THUMBTRACK;
    n.value = 50;
    // The record goes the full way round: the panel reflects it to the slider named in hwndFrom,
    // the slider turns 50 percent into alpha 127, and the owner receives that.
    platform::SendNotifyRecord(&owner.panel, &n);
    EXPECT_EQ(owner.alpha, 127);
    EXPECT_EQ(slider.ValueText(), QStringLiteral("50%"));
    // A click left of the track is a transparency of 0.
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(11, 58));
    // The owner still held 127 from the track message, so a value this small has to come from the
    // click. The limit leaves room for 2 percent, which gives alpha 5.
    EXPECT_LE(owner.alpha, 5);
    SetSkinStringLoader(nullptr);
}

// A popup that would stick out is pushed back by its own size: 1600 - 140 = 1460 across and 1000 -
// 160 = 840 down. The last row uses a screen that starts at x 1600, so the limits must come from
// that screen's edges and not from zero.
TEST(ToolPopupTables, PopupsStayOnTheScreen) {
    const QRect screen(0, 0, 1600, 1000);
    const QSize size(140, 160);
    EXPECT_EQ(KeepPopupOnScreen({1300, 200}, size, screen), QPoint(1300, 200));
    EXPECT_EQ(KeepPopupOnScreen({1500, 200}, size, screen), QPoint(1460, 200));
    EXPECT_EQ(KeepPopupOnScreen({1500, 900}, size, screen), QPoint(1460, 840));
    EXPECT_EQ(KeepPopupOnScreen({-20, 10}, size, screen), QPoint(0, 10));
    EXPECT_EQ(KeepPopupOnScreen({1900, 10}, size, QRect(1600, 0, 1280, 1024)), QPoint(1900, 10));
}

TEST(ToolPopupTables, FontChoices) {
    DrawStyle style;
    style.font.faceName = QStringLiteral("DejaVu Sans");
    // The result says whether the face changed. Names are compared without regard to case, and an
    // empty name is ignored.
    EXPECT_FALSE(ApplyFontFace(style, QStringLiteral("dejavu sans")));
    EXPECT_FALSE(ApplyFontFace(style, QString()));
    EXPECT_TRUE(ApplyFontFace(style, QString(40, QLatin1Char('x'))));
    EXPECT_EQ(style.font.faceName.size(), 31);
    ApplyFontSize(style, QStringLiteral("12"), 96);
    EXPECT_EQ(style.fontPointSize, 12);
    // Points become pixels as 12 * 96 / 72 = 16, stored negative. Text that is not a number falls
    // back to 26 points.
    EXPECT_EQ(style.font.height, -16);
    ApplyFontSize(style, QStringLiteral("big"), 96);
    EXPECT_EQ(style.fontPointSize, 26);
    EXPECT_EQ(style.font.height, -35);  // 34.67 rounds up
}

TEST(ToolPopupTables, ColourCellsAndAlpha) {
    struct Cell { int index; RECT rect; };
    // Cells are 34 pixels square, four to a row, starting at 2,10. Cell 11 is column 3 of row 2,
    // so its left is 2 + 3 * 34 = 104 and its top is 10 + 2 * 34 = 78.
    for (const Cell& c : {Cell{0, {2, 10, 36, 44}}, Cell{3, {104, 10, 138, 44}}, Cell{4, {2, 44, 36, 78}},
                          Cell{11, {104, 78, 138, 112}}, Cell{15, {104, 112, 138, 146}}}) {
        EXPECT_EQ(ColorCellRect(c.index), c.rect) << c.index;
    }
    // Every cell lies inside the 140 x 160 popup.
    const QSize size = ToolPopupSize(TOOL_POPUP_COLOR);
    for (int i = 0; i < kPenColorCount; ++i) EXPECT_TRUE(QRect(QPoint(), size).contains(ColorCellRect(i).ToQRect()));
    EXPECT_EQ(WB_PEN_COLORS[11], 0xFCA200u);  // cell of anchor 18

    EXPECT_EQ(PercentToAlpha(50), 127);
    EXPECT_EQ(PercentToAlpha(100), 255);
    EXPECT_EQ(AlphaToPercent(255), 100);
    EXPECT_EQ(AlphaToPercent(127), 50);
    EXPECT_EQ(AlphaToPercent(1), 1);  // rounded up
    EXPECT_EQ(AlphaToPercent(0), 0);
    // The round trip holds because one direction rounds down and the other up: 50 percent is
    // 127.5, cut to 127, and 127 is 49.8 percent, raised to 50. Rounding down both ways would make
    // the shown value drift to 49.
    for (int p = 0; p <= 100; ++p) EXPECT_EQ(AlphaToPercent(PercentToAlpha(p)), p) << p;
}

TEST(ToolPopupTables, ChoicesAndPopups) {
    // A value of -1 means that the choice leaves that setting alone: the fading pen row sets a pen
    // mode and no tool kind, while the other rows do the reverse.
    struct Row { int popup, anchor, toolKind, penMode, mainAnchor, iconTop; };
    for (const Row& r : {Row{TOOL_POPUP_PEN, 8, -1, PEN_MODE_FADING, 9, 1199}, Row{TOOL_POPUP_LINE, 10, DRAW_DASHED_LINE, -1, 10, 1475},
                         Row{TOOL_POPUP_LINE, 12, DRAW_PRESSURE_PEN, -1, 10, 1291}, Row{TOOL_POPUP_TEXT, 8, DRAW_VERTICAL_TEXT, -1, 11, 2119},
                         Row{TOOL_POPUP_SHAPE, 8, DRAW_TRIANGLE, -1, 12, 1659}, Row{TOOL_POPUP_SHAPE, 9, DRAW_ELLIPSE, -1, 12, 1751}}) {
        const ToolChoice c = LookupToolChoice(r.popup, r.anchor);
        ASSERT_TRUE(c.found) << r.popup << "/" << r.anchor;
        EXPECT_EQ(c.toolKind, r.toolKind);
        EXPECT_EQ(c.penMode, r.penMode);
        EXPECT_EQ(c.mainAnchor, r.mainAnchor);
        // Each icon is 70 pixels square. The normal and hot pictures share a row of the sheet and
        // differ only in their column, at x 134 and x 44.
        EXPECT_EQ(c.normal, (RECT{134, r.iconTop, 204, r.iconTop + 70}));
        EXPECT_EQ(c.hot, (RECT{44, r.iconTop, 114, r.iconTop + 70}));
    }
    EXPECT_TRUE(LookupToolChoice(TOOL_POPUP_SHAPE, 12).polygon);
    EXPECT_FALSE(LookupToolChoice(TOOL_POPUP_TEXT, 12).found);  // the bold toggle is no tool
    EXPECT_FALSE(LookupToolChoice(TOOL_POPUP_LINE, 13).found);

    EXPECT_EQ(ToolPopupForAnchor(TOOL_ANCHOR_AIDS), TOOL_POPUP_AIDS);
    EXPECT_EQ(ToolPopupForAnchor(TOOL_ANCHOR_WIDTH), TOOL_POPUP_WIDTH);
    EXPECT_EQ(ToolPopupForAnchor(TOOL_ANCHOR_ERASE), -1);
    EXPECT_EQ(ToolPopupSize(TOOL_POPUP_TEXT), QSize(140, 238));
    EXPECT_EQ(ToolPopupSize(TOOL_POPUP_ALPHA), QSize(140, 80));
    EXPECT_STREQ(ToolPopupSkin(TOOL_POPUP_AIDS), "jiaoju");
    EXPECT_EQ(WidthForAnchor(11), 20);
    // Anchor 12 has no width, and the lookup answers 0 for it.
    EXPECT_EQ(WidthForAnchor(12), 0);
    EXPECT_EQ(AidForAnchor(10), int(AID_PROTRACTOR));
    EXPECT_EQ(FontSizeEntries().join(QLatin1Char(',')), QStringLiteral("8,9,10,11,12,14,16,18,20,22,24,26,28,36,48,72"));
}

}  // namespace

// The text tool's font list shows whole family names: the field from the name's start, the list
// as wide as its widest name and never cut in the middle.
TEST_F(ToolPopupTest, FontListShowsWholeFamilyNames) {
    auto* text = new CWBMenuBar(&Skin(), TOOL_POPUP_TEXT, &owner);
    ASSERT_TRUE(text->CreatePopup());
    DrawStyle style;
    text->CreateFontLists(style);
    text->Closer()->ShowAt(QPoint(0, 0));
    CToolPopupCombo* faces = text->FaceList();
    ASSERT_FALSE(faces->currentText().isEmpty());
    // A line edit scrolls to keep its cursor in view, so a cursor at 0 is what keeps the beginning
    // of a long name visible.
    EXPECT_EQ(faces->lineEdit()->cursorPosition(), 0) << "the chosen name is shown from its start";
    faces->addItem(QStringLiteral("A Very Long Font Family Name For Teaching Boards"));
    faces->setCurrentIndex(faces->count() - 1);
    // The long name is added before the list opens, so the width checked below must allow for
    // entries added after the lists were created.
    faces->showPopup();
    const QFontMetrics fm(faces->view()->font());
    EXPECT_EQ(faces->view()->textElideMode(), Qt::ElideNone);
    EXPECT_GE(faces->view()->width(), fm.horizontalAdvance(faces->currentText()));
    faces->hidePopup();
    delete text;
}

// The closed face field shows a chosen family name whole, measured in each skin's own list font:
// beside the label while the name fits there, reaching over the label when it needs more, never
// past the popup's border; a name longer than the popup allows shows from its start.
TEST_F(ToolPopupTest, FaceFieldShowsTheWholeChosenName) {
    // The second skin is loaded outside the loop because the popup built in each round uses its
    // skin until that round ends.
    ZBSkinLoader chinese;
    ASSERT_TRUE(chinese.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kChineseSkin));
    struct Case {
        const char* name;
        bool whole;
    };
    const Case cases[] = {
        {"Arial", true},
        {"Liberation Sans", true},
        {"Noto Sans CJK SC", true},
        {"\xE6\x80\x9D\xE6\xBA\x90\xE9\xBB\x91\xE4\xBD\x93 CN", true},  // a Chinese family name
        {"Noto Sans Mono CJK SC Extra Condensed", false},
    };
    for (ZBSkinLoader* skin : {&Skin(), &chinese}) {
        SCOPED_TRACE(skin == &chinese ? "Chinese skin" : "English skin");
        auto text = std::make_unique<CWBMenuBar>(skin, TOOL_POPUP_TEXT, &owner);
        ASSERT_TRUE(text->CreatePopup());
        DrawStyle style;
        text->CreateFontLists(style);
        text->Closer()->ShowAt(QPoint(0, 0));
        CToolPopupCombo* faces = text->FaceList();
        std::shared_ptr<QFont> font;
        ASSERT_TRUE(skin->GetFont(QStringLiteral("common_txt"), &font));
        // The widths reported below are measured with the skin's font, so they only mean something
        // if the field really uses that font.
        ASSERT_EQ(faces->font(), *font);
        RECT label{};
        text->GetAnchorRect(CWBMenuBar::ANCHOR_FONT_LABEL, &label);
        for (const Case& c : cases) {
            const QString name = QString::fromUtf8(c.name);
            SCOPED_TRACE(c.name);
            faces->addItem(name);
            faces->setCurrentIndex(faces->count() - 1);
            // Lets any queued layout work finish before the field's geometry is read.
            QCoreApplication::processEvents();
            const QRect field = faces->geometry();
            EXPECT_GE(field.left(), 1);
            // QRect::right is the last pixel inside the field. In a popup 140 wide that may be 138
            // at most, leaving column 139 for the border, just as the left check leaves column 0.
            EXPECT_LE(field.right(), text->width() - 2) << "inside the popup's border";
            QLineEdit* edit = faces->lineEdit();
            ASSERT_EQ(edit->text(), name);
            EXPECT_EQ(edit->cursorPositionAt(QPoint(0, edit->height() / 2)), 0) << "shown from its start";
            // Asks which character position lies at the field's right end. Only when the whole
            // name is in view does that equal the name's length.
            const bool shownWhole = edit->cursorPositionAt(QPoint(edit->width() - 1, edit->height() / 2)) == name.size();
            EXPECT_EQ(shownWhole, c.whole) << "name " << QFontMetrics(*font).horizontalAdvance(name) << " px, field "
                                           << field.width() << " px";
            // The label is never cut: the field leaves all of its text in sight or covers all of it,
            // and a name that fits beside the label leaves the label alone.
            const int labelEnd = label.left + QFontMetrics(*font).horizontalAdvance(text->Anchor(CWBMenuBar::ANCHOR_FONT_LABEL)->text);
            EXPECT_TRUE(field.left() > labelEnd || field.left() <= label.left) << field.left();
            if (name == QLatin1String("Arial")) EXPECT_GE(field.left(), label.right);
        }
    }
}
