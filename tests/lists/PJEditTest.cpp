// The filtered edit: what typed characters survive, the notifications to the owner, the hint.
#include <QClipboard>
#include <QFocusEvent>
#include <QImage>

#include <gtest/gtest.h>

#include "../support/ClipboardStates.h"
#include "ListTestUtil.h"
#include "PJEdit.h"
#include "PasteGuard.h"
#include "platform/qt/WindowMessage.h"

using namespace lists_test;

namespace {

// Keeps every message it receives in order, so a test can check the sequence as well as the
// values.
class Owner : public platform::WindowMessageTarget<QWidget> {
public:
    struct Msg {
        std::uint32_t message;
        platform::WPARAM_T wParam;
        platform::LPARAM_T lParam;
    };
    std::vector<Msg> got;
    platform::LRESULT_T OnWindowMessage(std::uint32_t m, platform::WPARAM_T w, platform::LPARAM_T l) override
    {
        got.push_back({m, w, l});
        return 0;
    }
};

// Covers the point, the signs, digits and the letters A to Z in either case; 'c' becomes Key_A +
// 2. Other characters would give a meaningless key code.
int KeyOf(QChar c)
{
    if (c == QLatin1Char('.')) return Qt::Key_Period;
    if (c == QLatin1Char('-')) return Qt::Key_Minus;
    if (c == QLatin1Char('+')) return Qt::Key_Plus;
    if (c.isDigit()) return Qt::Key_0 + c.digitValue();
    return Qt::Key_A + (c.toUpper().unicode() - 'A');
}

// Sends one key press per character, so the filter judges the text after each of them and not only
// the finished string.
void Type(CPJEdit* e, const QString& s)
{
    for (QChar c : s) Key(e, KeyOf(c), Qt::NoModifier, QString(c));
}

}  // namespace

// With one decimal allowed, the second 1..2 point and the 4 of 3.14 are undone while later
// characters are still tried, so 1..2 ends as 1.2. A leading point is refused but the 5 after it
// stays, and a minus is taken only at the start. Letters pass. The last case types 21 digits
// against a limit of 20.
TEST(PJEdit, TypedCharacterFilterTable)
{
    struct Case {
        QString typed, text;
    };
    const Case cases[] = {
        {"3.14", "3.1"}, {"-", "-"},   {"5-", "5"},   {"+", "+"}, {".5", "5"},
        {"1..2", "1.2"}, {"abc", "abc"}, {QString(21, QLatin1Char('7')), QString(20, QLatin1Char('7'))},
    };
    for (const Case& c : cases) {
        // A new owner and edit for each case, so no text or caret position carries over.
        Owner owner;
        CPJEdit edit(&owner);
        edit.Create(&owner, QRect(0, 0, 200, 20), 10001);
        edit.m_nDecimals = 1;
        edit.m_nMaxLength = 20;
        Type(&edit, c.typed);
        EXPECT_EQ(edit.text(), c.text) << c.typed.toStdString();
    }
}

TEST(PJEdit, UndoneCharacterKeepsTheCaretAndPasteIsNotFiltered)
{
    Owner owner;
    CPJEdit edit(&owner);
    edit.Create(&owner, QRect(0, 0, 200, 20), 10001);
    edit.m_nDecimals = 1;
    edit.setText(QStringLiteral("0.5"));
    QTextCursor c = edit.textCursor();
    // The caret stands between the 0 and the point, so Backspace would remove the 0.
    c.setPosition(1);
    edit.setTextCursor(c);
    Key(&edit, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));  // would leave ".5"
    EXPECT_EQ(edit.text(), QStringLiteral("0.5"));
    // Putting the old text back could easily move the caret to an end; it must return to where it
    // was before the key.
    EXPECT_EQ(edit.textCursor().position(), 1);
    edit.setText(QStringLiteral("3.1"));
    // This would make 3.14, which has one decimal too many, so the text and the caret at its end
    // stay as they were.
    Key(&edit, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
    EXPECT_EQ(edit.text(), QStringLiteral("3.1"));
    EXPECT_EQ(edit.textCursor().position(), 3);
    // Pasted text is not filtered; without filtering every typed character stays.
    QGuiApplication::clipboard()->setText(QStringLiteral("9..99"));
    edit.setText(QString());
    // The shortcut is sent without any text, so what appears can only come from the clipboard.
    Key(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("9..99"));
    // No decimals are set on this edit, which leaves the filter off by default.
    CPJEdit plain(&owner);
    plain.Create(&owner, QRect(0, 30, 200, 20), 10002);
    Type(&plain, QStringLiteral("1..2"));
    EXPECT_EQ(plain.text(), QStringLiteral("1..2"));
}

TEST(PJEdit, NotificationsReachTheOwner)
{
    Owner owner;
    CPJEdit edit(&owner);
    edit.Create(&owner, QRect(0, 0, 200, 20), 10003);
    // The two focus events live on the stack and are sent to several edits in turn; sendEvent does
    // not take ownership of them.
    QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
    QApplication::sendEvent(&edit, &in);
    Key(&edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    Key(&edit, Qt::Key_Escape);
    QApplication::sendEvent(&edit, &out);
    // One message for each of the four events: begin, Return, Escape and end.
    ASSERT_EQ(owner.got.size(), 4u);
    EXPECT_EQ(owner.got[0].message, WM_PJEDIT_BEGIN);
    // The sender is identified twice: wParam carries the edit's address and lParam the id given to
    // Create.
    EXPECT_EQ(owner.got[0].wParam, platform::WPARAM_T(&edit));
    EXPECT_EQ(owner.got[0].lParam, 10003);
    EXPECT_EQ(owner.got[1].message, WM_PJEDIT_KEY);
    // A key message carries the character code in wParam, 13 for Return and 27 for Escape, and not
    // Qt's key value.
    EXPECT_EQ(owner.got[1].wParam, 13u);
    EXPECT_EQ(owner.got[2].wParam, 27u);
    EXPECT_EQ(owner.got[3].message, WM_PJEDIT_END);
    EXPECT_TRUE(edit.text().isEmpty());  // Enter inserts nothing

    // Only the first notification when not always.
    Owner once;
    CPJEdit quiet(&once);
    quiet.Create(&once, QRect(0, 0, 200, 20), 10004);
    // With this switch off, the loss of focus is no longer reported, while the gain still is.
    quiet.m_bNotifyAlways = false;
    QApplication::sendEvent(&quiet, &in);
    QApplication::sendEvent(&quiet, &out);
    ASSERT_EQ(once.got.size(), 1u);
    EXPECT_EQ(once.got[0].message, WM_PJEDIT_BEGIN);

    // A null owner means the parent.
    Owner parent;
    // With no owner passed to the constructor, the widget given to Create hears the messages.
    CPJEdit child(nullptr);
    child.Create(&parent, QRect(0, 0, 200, 20), 10005);
    QApplication::sendEvent(&child, &in);
    EXPECT_EQ(parent.got.size(), 1u);
}

TEST(PJEdit, PercentGoesOnFocusWithoutDecimals)
{
    Owner owner;
    CPJEdit edit(&owner);
    edit.Create(&owner, QRect(0, 0, 200, 20), 10001);
    // Zero decimals means whole numbers only. The percent sign is taken off when the focus
    // arrives, so the user edits the bare number.
    edit.m_nDecimals = 0;
    edit.setText(QStringLiteral("75%"));
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(&edit, &in);
    EXPECT_EQ(edit.text(), QStringLiteral("75"));
}

TEST(PJEdit, HintShowsOnlyWhileEmpty)
{
    // Counts the pixels that are not white. It works as a test for the hint because the edit has
    // no focus, so no caret adds pixels of its own.
    auto inkOf = [](CPJEdit& e) {
        const QImage img = e.viewport()->grab().toImage();
        int ink = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) != Qt::white) ++ink;
        return ink;
    };
    Owner owner;
    CPJEdit hinted(&owner, QStringLiteral("Author"));
    hinted.Create(&owner, QRect(0, 0, 200, 20), 10001);
    EXPECT_GT(inkOf(hinted), 0);
    CPJEdit bare(&owner);
    bare.Create(&owner, QRect(0, 30, 200, 20), 10002);
    // The control case: an empty edit without a hint paints pure white, so the pixels counted
    // above belong to the hint.
    EXPECT_EQ(inkOf(bare), 0);
    // A space makes the text non-empty but draws nothing, so any pixel left would be the hint
    // still showing.
    hinted.setText(QStringLiteral(" "));
    EXPECT_EQ(inkOf(hinted), 0);
}

TEST(PJEdit, ASingleLineTakesAPasteUpToItsFirstLineBreak)
{
    Owner owner;
    CPJEdit single(&owner);
    single.Create(&owner, QRect(0, 0, 200, 20), 10001);
    CPJEdit multi(&owner);
    // The last argument allows several lines; the edit above is created without it and keeps a
    // single one.
    multi.Create(&owner, QRect(0, 30, 200, 60), 10002, true);
    const struct {
        // The second text is what a single line should keep of the paste. The cases cover a plain
        // line feed, a carriage return with a line feed, a break right at the start, a Unicode
        // paragraph separator and a text without breaks.
        QString pasted, single;
    } cases[] = {
        {QStringLiteral("lesson two\nrm -rf"), QStringLiteral("lesson two")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a")},
        {QStringLiteral("\nb"), QString()},
        {QStringLiteral("x\u2029y"), QStringLiteral("x")},
        {QStringLiteral("whole"), QStringLiteral("whole")},
    };
    for (const auto& c : cases) {
        QGuiApplication::clipboard()->setText(c.pasted);
        // The leading character shows that the paste is added to the existing text, and that a
        // clipboard starting with a break leaves that text alone.
        single.setText(QStringLiteral("<"));
        Key(&single, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(single.text(), QStringLiteral("<") + c.single) << c.pasted.toStdString();
        // The text alone could hide an extra empty paragraph, so the document's paragraphs are
        // counted too.
        EXPECT_EQ(single.document()->blockCount(), 1);
    }
    // Several lines stay several lines where they may.
    QGuiApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
    Key(&multi, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(multi.text(), QStringLiteral("one\ntwo"));
}

// A paste keeps what fits the box's limit: a megabyte in one paragraph held the program for minutes.
TEST(PJEdit, CtrlVTakesWhatTheClipboardHoldsAndNothingFromAnEmptyOne)
{
    using namespace testsupport;
    Owner owner;
    // Both kinds of edit go through every clipboard state, as each may treat line breaks and
    // limits in its own way.
    for (const bool multiLine : {false, true}) {
        CPJEdit edit(&owner);
        edit.Create(&owner, QRect(0, 0, 200, multiLine ? 60 : 20), 10001, multiLine);
        for (const Clip clip : kAllClips) {
            SCOPED_TRACE(std::string(ClipName(clip)) + (multiLine ? ", several lines" : ", one line"));
            ASSERT_TRUE(PutClip(clip));
            edit.setText(QStringLiteral("kept"));
            Key(&edit, Qt::Key_V, Qt::ControlModifier);
            // The limit applies to the whole text and not to the pasted part alone: the four
            // characters of \"kept\" count towards it. A clipboard without text adds nothing and
            // leaves \"kept\".
            EXPECT_EQ(edit.text(), (QStringLiteral("kept") + ClipText(clip)).left(kPasteTextLimit));
        }
        // A paste over a selection has the selection's room too.
        ASSERT_TRUE(PutClip(Clip::Megabyte));
        // The box is already full, so only the room freed by the selection is available.
        edit.setText(QString(kPasteTextLimit, QLatin1Char('x')));
        QTextCursor c = edit.textCursor();
        // Selects the three characters from 1 to 4. Three characters of the clip replace them, so
        // the result is 1 + 3 + (limit - 4), which is exactly the limit again.
        c.setPosition(1);
        c.setPosition(4, QTextCursor::KeepAnchor);
        edit.setTextCursor(c);
        Key(&edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit.text(), QStringLiteral("x012") + QString(kPasteTextLimit - 4, QLatin1Char('x')));
    }
}

TEST(PJEdit, TheOwnersOwnFontElseTheDefault)
{
    Owner plainOwner;
    CPJEdit a(&plainOwner);
    a.Create(&plainOwner, QRect(0, 0, 200, 20), 10001);
    Owner styled;
    QFont big = styled.font();
    big.setPixelSize(23);
    // Setting the font on the owner before Create marks it as the owner's own choice, which the
    // edit then takes over.
    styled.setFont(big);
    CPJEdit b(&styled);
    b.Create(&styled, QRect(0, 0, 200, 30), 10002);
    EXPECT_EQ(b.font().pixelSize(), 23) << "the owner set a font: the edit takes it";
    // Only the difference is checked, since the size of the default is not this test's concern.
    EXPECT_NE(a.font().pixelSize(), 23) << "else the program's default";
}
