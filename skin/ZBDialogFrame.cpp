/*
 * Runs a skinned dialog from its first show to its end. The Show event sets the order: note the
 * active window, run OnInitDialog once, let Qt show the dialog, then place it at its final size.
 * The auto-close timer and the mouse leave handler share closePending, so a dialog under the
 * cursor stays open until the mouse has left it. Cancel, Esc and the timer all end in done, which
 * hands the keyboard back. The item delegate at the end shares no state with the dialog.
 */
#include "ZBDialogFrame.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>

#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

bool IsWindowUnderCursor(QWidget* window)
{
    if (!window || !window->isVisible())
        return false;
    // The topmost widget at that point is found, so a window covered there by another of the
    // program's windows does not count.
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    return under && (under == window || window->isAncestorOf(under));
}

QRect OwnerScreenArea(const QWidget* owner, const QWidget* window)
{
    QScreen* s = owner ? owner->screen() : window->screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    // The fixed size serves only when there is no screen at all.
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

QPoint PlaceOver(const QWidget* owner, const QWidget* window)
{
    const QRect screenArea = OwnerScreenArea(owner, window);
    const QRect area = owner ? QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()) : screenArea;
    QPoint at = area.center() - QPoint(window->width() / 2, window->height() / 2);
    // QRect::right() is the last pixel inside, hence the + 1: on a screen 1920 wide from 0, a
    // window of 400 goes no further than x 1520. The left and top limits are applied last, so a
    // window larger than the screen still shows its top left corner.
    at.setX(std::max(screenArea.left(), std::min(at.x(), screenArea.right() + 1 - window->width())));
    at.setY(std::max(screenArea.top(), std::min(at.y(), screenArea.bottom() + 1 - window->height())));
    return at;
}

void GiveKeyboardBack(QWidget* before, QWidget* owner)
{
    QWidget* window = before && before->isVisible() ? before : owner ? owner->window() : nullptr;
    // A window under a modal dialog cannot take the keyboard: the dialog takes it (a box asked for
    // by a dialog before the dialog was first activated).
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // Climbs the parents, across window borders too, so a window opened from the modal dialog
        // passes. With no window at all the loop ends at once and the modal dialog is taken.
        QWidget* w = window;
        while (w && w != modal)
            w = w->parentWidget();
        if (!w)
            window = modal;
    }
    if (window && window->isVisible())
        window->activateWindow();
}

ZBDialogFrame::ZBDialogFrame(QWidget* parent)
    : ZBWndFrameT<QDialog>(nullptr, QString(), parent), m_timers([this](unsigned id) {
          if (id != ZB_TIMER_AUTOCLOSE)
              return;
          // Killed first, so that the timer acts once per start.
          m_timers.KillTimer(id);
          autoCloseTimer = 0;
          if (!IsWindowUnderCursor(this))
              CloseFromTimer();
          else
              closePending = true;
      })
{
    m_dialog = true;
}

ZBDialogFrame::ZBDialogFrame(ZBSkinLoader* skinLoader, const QString& name, QWidget* parent)
    : ZBDialogFrame(parent)
{
    // In a constructor this calls the version of this class, even when a derived class overrides
    // LoadSkin.
    LoadSkin(skinLoader, name);
}

ZBDialogFrame::~ZBDialogFrame()
{
    m_timers.KillAll();
}

bool ZBDialogFrame::LoadSkin(ZBSkinLoader* skinLoader, const QString& name)
{
    const bool ok = ZBFrameWindow::LoadSkin(skinLoader, name);
    if (ok && loader) {
        loader->ApplyWindowRes(skinName, this);
        Invalidate(nullptr);
    }
    return ok;
}

bool ZBDialogFrame::OnInitDialog()
{
    // Set before the work, so that a Show event arriving meanwhile does not start it again.
    m_initDone = true;
    framePaintClip = false;
    setAttribute(Qt::WA_TranslucentBackground, transparencyType == 2);
    SIZE size;
    // The layout gives the size, the size is applied, and only then is the window's shape made
    // from it.
    CalcFrameLayout(&size, width(), height());
    ApplySkinSize(size.cx, size.cy);
    UpdateWindowRegion();
    SetTransparency(transparencyValue);
    UpdateToolTips();
    if (autoCloseTime > 0)
        autoCloseTimer = m_timers.SetTimer(ZB_TIMER_AUTOCLOSE, autoCloseTime);
    if (IsLoaded() && loader)
        loader->ApplyWindowRes(skinName, this);
    return true;
}

void ZBDialogFrame::ApplySkinSize(int cx, int cy)
{
    if (captionHeight > 0) {
        // A 400 x 300 dialog with a 24 pixel band becomes 400 x 324.
        resize(cx, cy + captionHeight);
        // Controls placed by hand keep their place below the caption band; a layout places
        // its controls inside the frame's margins by itself.
        if (!layout()) {
            for (QObject* child : children()) {
                auto* c = qobject_cast<QWidget*>(child);
                if (c && !c->isWindow()) {
                    c->setFont(font());
                    // Added to the present position, so a second call would push the controls down
                    // once more.
                    c->move(c->x(), c->y() + captionHeight);
                }
            }
        }
    } else {
        resize(cx, cy);
    }
}

void ZBDialogFrame::reject()
{
    // QDialog's own reject would give 0; callers expect the Cancel id.
    done(2);
}

void ZBDialogFrame::done(int result)
{
    // Read before the base call hides the dialog; one that was not showing has no keyboard to give
    // back.
    const bool shown = isVisible();
    ZBWndFrameT<QDialog>::done(result);
    if (shown)
        GiveKeyboardBack(m_keyboardBefore, parentWidget());
}

bool ZBDialogFrame::HandleOkCancel(std::uint32_t message, platform::WPARAM_T wParam,
                                   const std::function<void()>& onOk)
{
    if (message != platform::WM_COMMAND)
        return false;
    // Only the id in the low word counts. OK does not close the dialog here, so onOk has to do
    // that itself.
    switch (platform::LowWord(wParam)) {
    case 1: onOk(); return true;
    case 2: done(2); return true;
    default: return false;
    }
}

void ZBDialogFrame::CloseFromTimer()
{
    // Cleared first, so that a mouse leave during the closing does not end the dialog twice.
    closePending = false;
    done(-1);
}

void ZBDialogFrame::OnFrameMouseLeave(bool client)
{
    ZBFrameWindow::OnFrameMouseLeave(client);
    // The mouse may have left the frame only for a child control, which still counts as over the
    // dialog.
    if (closePending && !IsWindowUnderCursor(this))
        CloseFromTimer();
}

bool ZBDialogFrame::event(QEvent* e)
{
    if (e->type() == QEvent::Show && !static_cast<QShowEvent*>(e)->spontaneous()) {
        if (QWidget* active = QApplication::activeWindow(); active != this)
            m_keyboardBefore = active;
        // Noted before the show; a position set by then, or during the show, is kept.
        const bool placed = testAttribute(Qt::WA_Moved);
        if (!m_initDone)
            OnInitDialog();
        const bool handled = ZBWndFrameT<QDialog>::event(e);
        // Placed here, once the caption band has grown the window to its final size (the
        // platform's own placement also guesses at a window manager's frame, which a skinned
        // dialog has none of): over the middle of its owner's window, which for a dialog made
        // without a parent is the window that had the keyboard, else over the screen.
        if (!placed && !testAttribute(Qt::WA_Moved)) {
            QWidget* owner = parentWidget() ? parentWidget()->window() : m_keyboardBefore.data();
            move(PlaceOver(owner && owner->isVisible() ? owner : nullptr, this));
        }
        return handled;
    }
    // A hidden dialog must not be ended by its timer.
    if (e->type() == QEvent::Hide)
        m_timers.KillAll();
    return ZBWndFrameT<QDialog>::event(e);
}

// ---------------------------------------------------------------------------------------------

QSize ZBOwnerDrawDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(20);
    return s;
}

void ZBOwnerDrawDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    DrawItem(*painter, option.rect, option.state, index, m_disabledBack, option.palette);
}

bool ZBOwnerDrawDelegate::DrawItem(QPainter& dc, const QRect& rect, QStyle::State state, const QModelIndex& index,
                                   COLORREF disabledBack, const QPalette& palette)
{
    // The focus frame of an empty list and items without text have nothing to draw.
    if (!index.isValid() || index.row() < 0)
        return false;
    const QVariant data = index.data(Qt::DisplayRole);
    if (!data.isValid() || data.isNull())
        return false;
    QColor fill, text;
    // Tested before the enabled state, so a selected item is highlighted even when it is disabled.
    if (state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        fill = palette.color(QPalette::Highlight);
        text = palette.color(QPalette::HighlightedText);
    } else if (!(state & QStyle::State_Enabled)) {
        fill = disabledBack != kNoColor ? platform::ColorRefToQColor(disabledBack) : palette.color(QPalette::Shadow);
        text = palette.color(QPalette::Disabled, QPalette::Text);
    } else {
        fill = palette.color(QPalette::Base);
        text = palette.color(QPalette::Text);
    }
    dc.save();
    dc.fillRect(rect, fill);
    dc.setPen(text);
    dc.drawText(rect.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, data.toString());
    dc.restore();
    return true;
}
