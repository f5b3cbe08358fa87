/*
 * Draws a search bar, a framed text edit with a button to its right, and passes the typed text to
 * the parent window as WM_LIBRARY_SEARCH. The edit reports Enter, Escape and focus loss to its
 * owner as window messages; the bar acts on Enter in OnWindowMessage. That path and a completed
 * button click both end in SubmitSearch. Hover and pressed state live in the bar as part codes,
 * and painting derives the button's colour from them. Create must run before the edit exists, so
 * code using it checks for null.
 */
#include "SearchWnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>

#include "EditorMessages.h"
#include "EditorLook.h"
#include "SkinString.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

constexpr unsigned kHoverTimer = 1;
// A COLORREF keeps red in its lowest byte: the frame's 0xE9A100 is red 0, green 161, blue 233.
constexpr COLORREF kFrameFill = 0x222222;
constexpr COLORREF kFrameColor = 0xE9A100;
constexpr COLORREF kPressedColor = 0xE7D9BF;
constexpr COLORREF kHoverColor = 0xEEE6DB;

// Called from the bar's constructor, so the application object must exist by then. The bar keeps
// that colour afterwards.
COLORREF WindowColor()
{
    const QColor c = QApplication::palette().color(QPalette::Base);
    return MakeColorRef(c.red(), c.green(), c.blue());
}

}  // namespace

CSearchEdit::CSearchEdit(QWidget* owner, const QString& hint) : m_owner(owner), m_hint(hint) {}

// Changing the parent hides a Qt widget, hence the show at the end. An edit built without an owner
// reports to its parent instead.
bool CSearchEdit::Create(QWidget* parent, const QRect& rc, unsigned id)
{
    setParent(parent);
    if (!m_owner)
        m_owner = parent;
    platform::SetControlId(this, id);
    setFrame(false);
    setFont(m_owner ? m_owner->font() : EditorTextFont());
    setGeometry(rc);
    show();
    return true;
}

// While the hint shows, the base class paints nothing, so the background has to be filled here
// too.
void CSearchEdit::paintEvent(QPaintEvent* e)
{
    if (!ShowsHint()) {
        QLineEdit::paintEvent(e);
        return;
    }
    QPainter dc(this);
    dc.fillRect(rect(), palette().color(QPalette::Base));
    dc.setFont(EditorTextFont());
    dc.setPen(platform::ColorRefToQColor(m_hintColor));
    dc.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                dc.fontMetrics().elidedText(m_hint, Qt::ElideRight, width()));
}

// The owner is a QPointer, which becomes null when the owner is destroyed; the message is then
// dropped.
void CSearchEdit::Notify(std::uint32_t message)
{
    if (m_owner)
        platform::SendWindowMessage(m_owner, message, platform::WPARAM_T(this),
                                    platform::LPARAM_T(platform::ControlId(this)));
}

// Enter and Escape stop here, so QLineEdit does not see them and emits no returnPressed. The Ctrl
// test looks at one modifier bit, so Ctrl+Shift+A also selects all. Other Ctrl keys go on to
// QLineEdit.
void CSearchEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Notify(WM_SEARCH_EDIT_ENTER);
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        Notify(WM_SEARCH_EDIT_ESCAPE);
        return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        switch (e->key()) {
        case Qt::Key_A: selectAll(); return;
        case Qt::Key_C: copy(); return;
        case Qt::Key_V: paste(); return;
        case Qt::Key_X: cut(); return;
        default: break;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void CSearchEdit::focusInEvent(QFocusEvent* e)
{
    // Set before the base handler so that ShowsHint already gives the new answer if that handler
    // causes a repaint.
    m_focused = true;
    QLineEdit::focusInEvent(e);
    update();
}

void CSearchEdit::focusOutEvent(QFocusEvent* e)
{
    m_focused = false;
    QLineEdit::focusOutEvent(e);
    update();
    Notify(WM_SEARCH_EDIT_LEAVE);
}

// ---------------------------------------------------------------------------------------------

CSearchWnd::CSearchWnd(ZBSkinLoader* loader)
    : m_loader(loader), m_backColor(WindowColor()), m_timers([this](unsigned id) {
          if (id == kHoverTimer)
              UpdateHover();
      })
{
    setMouseTracking(true);
    // Qt does not clear the background for this widget, so paintEvent must cover its whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(EditorTextFont());
}

bool CSearchWnd::Create(const QRect& rc, QWidget* parent, unsigned id)
{
    setParent(parent);
    setWindowTitle(QStringLiteral("CSearchWnd"));
    platform::SetControlId(this, id);
    setGeometry(rc);
    m_edit = new CSearchEdit(this, GetSkinString(QStringLiteral("str_input_srh")));
    m_edit->Create(this, QRect(0, 0, 60, 20), IDC_SEARCH_EDIT);
    if (m_loader)
        m_loader->GetImage(QStringLiteral("img_edit_srh"), &m_icon);
    // Replaces the provisional 60 by 20 rectangle of the edit. The setGeometry above ran before
    // the edit existed, and Qt holds back resize events of a hidden widget until it is shown.
    Layout();
    show();
    return true;
}

// For a bar of 200 by 30 the button gets x 174 to 197 and y 4 to 25, and the edit x 4 to 171 and y
// 8 to 25. The 32 pixels taken from the edit's width keep it clear of the button.
void CSearchWnd::Layout()
{
    const QRect r = rect();
    const int top = r.top(), bottom = r.top() + r.height(), right = r.left() + r.width();
    const int buttonTop = (top + bottom - 22) / 2;
    m_buttonRect = QRect(QPoint(right - 26, buttonTop), QPoint(right - 3, buttonTop + 21));
    if (m_edit) {
        const int mid = (top + 2 + bottom - 2) / 2;
        m_edit->setGeometry(r.left() + 4, mid - 7, r.width() - 32, 18);
    }
}

void CSearchWnd::resizeEvent(QResizeEvent*) { Layout(); }

int CSearchWnd::HitTest(int x, int y, int* out) const
{
    if (out)
        *out = 0;
    return rect().contains(x, y) && m_buttonRect.contains(x, y) ? PART_BUTTON : PART_NONE;
}

QRect CSearchWnd::GetButtonRect(int part) const { return part == PART_BUTTON ? m_buttonRect : QRect(); }

COLORREF CSearchWnd::GetButtonColor(int part) const
{
    // Tested before hover, so a button both pressed and hovered shows the pressed colour.
    if (part == m_pressed && part == PART_BUTTON)
        return kPressedColor;
    if (part == m_hovered && part == PART_BUTTON)
        return kHoverColor;
    return m_backColor;
}

void CSearchWnd::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    const QRect r = rect();
    const int mid = r.top() + r.height() / 2;
    dc.fillRect(r, platform::ColorRefToQColor(kFrameFill));
    dc.setPen(QPen(platform::ColorRefToQColor(kFrameColor), 2));
    dc.setBrush(platform::ColorRefToQColor(m_backColor));
    dc.drawRect(QRect(QPoint(r.left() + 1, mid - 13), QPoint(r.right() - 1, mid + 12)));
    dc.fillRect(m_buttonRect, platform::ColorRefToQColor(GetButtonColor(PART_BUTTON)));
    if (m_icon && m_icon->picture) {
        const RECT& s = m_icon->source;
        const int x = m_buttonRect.left() + (m_buttonRect.width() - s.Width()) / 2;
        const int y = m_buttonRect.top() + (m_buttonRect.height() - s.Height()) / 2;
        m_icon->picture->DrawPart(dc, x, y, s.Width(), s.Height(), s.left, s.top, m_icon->minMask, m_icon->maxMask);
    }
}

// Runs on mouse moves and on the hover timer. The timer is needed because no move event arrives
// once the cursor has left the bar, and the button would stay lit. It is started on entering the
// button and killed when the part changes.
void CSearchWnd::UpdateHover()
{
    const QPoint pt = mapFromGlobal(QCursor::pos());
    const int part = underMouse() ? HitTest(pt.x(), pt.y(), nullptr) : PART_NONE;
    if (part == m_hovered)
        return;
    m_hovered = part;
    m_timers.KillTimer(kHoverTimer);
    if (part == PART_BUTTON)
        m_timers.SetTimer(kHoverTimer, 200);
    update();
}

void CSearchWnd::mouseMoveEvent(QMouseEvent*)
{
    setCursor(Qt::ArrowCursor);
    UpdateHover();
}

void CSearchWnd::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = HitTest(e->position().toPoint().x(), e->position().toPoint().y(), nullptr);
    m_pressing = true;
    update();
}

void CSearchWnd::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_pressing = false;
    const int part = HitTest(e->position().toPoint().x(), e->position().toPoint().y(), nullptr);
    // Both ends of the click must be on the button: pressing elsewhere and releasing over it sends
    // nothing.
    if (part == PART_BUTTON && m_pressed == PART_BUTTON)
        SubmitSearch();
    m_pressed = PART_NONE;
    update();
}

void CSearchWnd::SubmitSearch()
{
    QWidget* parent = parentWidget();
    if (!parent || !parent->isVisible())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString text = m_edit ? m_edit->text() : QString();
    // The address of a local string is sent, so a receiver that needs the text later must copy it.
    // Qt stacks override cursors, so each set needs its restore.
    platform::SendObjectMessage(parent, WM_LIBRARY_SEARCH, 0, &text);
    QApplication::restoreOverrideCursor();
    update();
}

platform::LRESULT_T CSearchWnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T)
{
    if (message == WM_SEARCH_EDIT_ENTER)
        SubmitSearch();
    return 0;
}
