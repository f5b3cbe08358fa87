/*
 * Provides a small text edit that reports its begin, end, Enter and Esc to an owner widget. The
 * public option fields are read by Create, so the initial text and the select, focus and capture
 * switches have to be set before it. Keys go through keyPressEvent, which lets the base class
 * apply a character and then takes it back if Refuses objects. Every report goes through Notify,
 * which counts on the owner pointer turning null when the owner is destroyed.
 */
#include "PJEdit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>

#include "FontCache.h"
#include "SkinString.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowNotify.h"

namespace {

constexpr std::uint32_t kHintColour = 0xC3C3C3;

QFont DefaultEditFont()
{
    QFont* f = GetCachedFont(CFontDesc(GetSkinString(QStringLiteral("font_default")), -12, 400, 0, 0, 0, 0, 0, 0, 134));
    return f ? *f : QFont();
}

}  // namespace

CPJEdit::CPJEdit(QWidget* owner, const QString& hint) : m_owner(owner), m_hint(hint)
{
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
}

bool CPJEdit::Create(QWidget* parent, const QRect& rect, unsigned id, bool multiLine)
{
    setParent(parent);
    setGeometry(rect);
    platform::SetControlId(this, id);
    if (!m_owner) m_owner = parent;
    m_multiLine = multiLine;
    setLineWrapMode(multiLine ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(multiLine ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!multiLine) document()->setDocumentMargin(0);
    // The owner's font when the owner set one of its own, else the program's default.
    setFont(m_owner && m_owner->testAttribute(Qt::WA_SetFont) ? m_owner->font() : DefaultEditFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    // The text has to be in place before it can be selected, and the edit is shown before it takes
    // the focus or the mouse.
    setPlainText(m_initialText);
    if (m_selectAllAtCreate) SelectAll();
    show();
    if (m_focusAtCreate) setFocus();
    if (m_captureAtCreate) {
        // With the mouse grabbed, a click anywhere else in the program arrives in mousePressEvent,
        // which can then end the editing.
        grabMouse();
        m_captured = true;
    }
    return true;
}

void CPJEdit::setText(const QString& text)
{
    setPlainText(text);
    // setPlainText leaves the cursor at the start.
    moveCursor(QTextCursor::End);
}

void CPJEdit::SelectAll()
{
    selectAll();
    ensureCursorVisible();
}

void CPJEdit::Notify(std::uint32_t message, std::uintptr_t wParam)
{
    const bool sentBefore = m_sent;
    // Marked before the send, so a notification raised while the owner handles this one already
    // counts as a repeat. With m_bNotifyAlways off, the first notification is the one that goes
    // out, whichever kind it is.
    m_sent = true;
    if (m_owner && (m_bNotifyAlways || !sentBefore))
        platform::SendWindowMessage(m_owner, message, wParam, platform::LPARAM_T(platform::ControlId(this)));
}

// Judges the text as it stands after the key. It is reached only with m_nDecimals at 0 or more, so
// the length limit too has no effect without that. A sign is accepted only as the sole character,
// and a leading point is refused.
bool CPJEdit::Refuses(const QString& oldText, const QString& newText, QChar typed) const
{
    const int n = int(newText.size());
    if (m_nMaxLength >= 0 && n > m_nMaxLength) return true;
    const int dot = int(newText.indexOf(QLatin1Char('.')));
    // With two decimals "1.23" passes (4 - 1 - 1 = 2) and "1.234" is refused (3). With none, "1."
    // still passes but "1.2" does not.
    if (dot >= 0 && n - dot - 1 > m_nDecimals) return true;
    if ((typed == QLatin1Char('+') || typed == QLatin1Char('-')) && n > 1) return true;
    if (newText.startsWith(QLatin1Char('.'))) return true;
    if (typed == QLatin1Char('.') && oldText.contains(QLatin1Char('.'))) return true;
    return false;
}

void CPJEdit::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        // The owner gets 27 for Esc and 13 for both Enter keys; none of them reaches the text.
        Notify(WM_PJEDIT_KEY, key == Qt::Key_Escape ? 27 : 13);
        e->accept();
        return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_A:
            SelectAll();
            return;
        case Qt::Key_C:
            copy();
            return;
        case Qt::Key_V:
            paste();
            return;
        case Qt::Key_X:
            cut();
            return;
        default:
            break;
        }
    }
    // Typed characters (Backspace included, Delete is a key, not a character) are filtered.
    const bool typed = key == Qt::Key_Backspace || (!e->text().isEmpty() && e->text().at(0).isPrint());
    if (m_nDecimals < 0 || !typed) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    // The base class works out what the key does to the text and selection, so the old state is
    // kept for taking it back.
    const QString oldText = toPlainText();
    const QTextCursor oldCursor = textCursor();
    const int anchor = oldCursor.anchor(), pos = oldCursor.position();
    QPlainTextEdit::keyPressEvent(e);
    const QChar ch = key == Qt::Key_Backspace ? QChar(8) : e->text().at(0);
    if (Refuses(oldText, toPlainText(), ch)) {
        // Setting the text resets the cursor, so the selection is rebuilt: the anchor first, then
        // the position with the anchor kept.
        setPlainText(oldText);
        QTextCursor c = textCursor();
        c.setPosition(anchor);
        c.setPosition(pos, QTextCursor::KeepAnchor);
        setTextCursor(c);
    }
}

void CPJEdit::mousePressEvent(QMouseEvent* e)
{
    // Outside clicks reach the edit only while it holds the mouse.
    if (m_captured && !rect().contains(e->position().toPoint())) {
        // The grab is given up before the owner is told, as the owner may dispose of the edit in
        // reply.
        releaseMouse();
        m_captured = false;
        Notify(WM_PJEDIT_END, std::uintptr_t(this));
        return;
    }
    QPlainTextEdit::mousePressEvent(e);
}

void CPJEdit::focusInEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusInEvent(e);
    viewport()->update();  // the hint goes as a whole, not only where the caret is
    // In whole-number mode a percent sign is taken off for editing: "50%" becomes "50".
    if (m_nDecimals == 0 && toPlainText().contains(QLatin1Char('%')))
        setPlainText(toPlainText().remove(QLatin1Char('%')));
    Notify(WM_PJEDIT_BEGIN, std::uintptr_t(this));
}

void CPJEdit::focusOutEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusOutEvent(e);
    viewport()->update();
    if (m_captured) {
        releaseMouse();
        m_captured = false;
    }
    Notify(WM_PJEDIT_END, std::uintptr_t(this));
}

void CPJEdit::paintEvent(QPaintEvent* e)
{
    // The hint is painted only when there is one and the edit is both empty and unfocused.
    if (hasFocus() || !toPlainText().isEmpty() || m_hint.isEmpty()) {
        QPlainTextEdit::paintEvent(e);
        return;
    }
    QPainter dc(viewport());
    dc.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    const std::shared_ptr<QFont> hintFont = GetSkinFont(QStringLiteral("font_songti12_normal"));
    dc.setFont(hintFont ? *hintFont : font());
    dc.setPen(platform::ColorRefToQColor(kHintColour));
    const QRect r = viewport()->rect();
    dc.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                dc.fontMetrics().elidedText(m_hint, Qt::ElideRight, r.width()));
}

void CPJEdit::insertFromMimeData(const QMimeData* source)
{
    // A single line takes a pasted or dropped text up to its first line break.
    if (m_multiLine || !source || !source->hasText()) {
        CPasteGuard::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    // Finds the first carriage return, line feed or Unicode line or paragraph separator:
    // "ab\r\ncd" is inserted as "ab", and a text that starts with a break as nothing.
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]")));
    if (end >= 0) text.truncate(end);
    QMimeData line;
    line.setText(text);
    CPasteGuard::insertFromMimeData(&line);
}
