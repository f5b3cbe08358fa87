#include "ZBDialogFrame.h"

#include <QApplication>
#include <QPainter>

#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

bool IsWindowUnderCursor(QWidget* window)
{
    if (!window || !window->isVisible())
        return false;
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    return under && (under == window || window->isAncestorOf(under));
}

ZBDialogFrame::ZBDialogFrame(QWidget* parent)
    : ZBWndFrameT<QDialog>(nullptr, QString(), parent), m_timers([this](unsigned id) {
          if (id != ZB_TIMER_AUTOCLOSE)
              return;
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
    m_initDone = true;
    framePaintClip = false;
    setAttribute(Qt::WA_TranslucentBackground, transparencyType == 2);
    SIZE size;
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
        resize(cx, cy + captionHeight);
        // Controls placed by hand keep their place below the caption band; a layout places
        // its controls inside the frame's margins by itself.
        if (!layout()) {
            for (QObject* child : children()) {
                auto* c = qobject_cast<QWidget*>(child);
                if (c && !c->isWindow()) {
                    c->setFont(font());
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
    done(2);
}

bool ZBDialogFrame::HandleOkCancel(std::uint32_t message, platform::WPARAM_T wParam,
                                   const std::function<void()>& onOk)
{
    if (message != platform::WM_COMMAND)
        return false;
    switch (platform::LowWord(wParam)) {
    case 1: onOk(); return true;
    case 2: done(2); return true;
    default: return false;
    }
}

void ZBDialogFrame::CloseFromTimer()
{
    closePending = false;
    done(-1);
}

void ZBDialogFrame::OnFrameMouseLeave(bool client)
{
    ZBFrameWindow::OnFrameMouseLeave(client);
    if (closePending && !IsWindowUnderCursor(this))
        CloseFromTimer();
}

bool ZBDialogFrame::event(QEvent* e)
{
    if (e->type() == QEvent::Show && !m_initDone)
        OnInitDialog();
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
