#pragma once
// The base of the program's skinned dialogs: a frameless dialog whose frame the skin draws.
// exec() returns the ids of the buttons (1 OK, 2 Cancel, ...); Esc and the caption's Close give 2.
#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

#include "ZBWndFrameT.h"
#include "platform/qt/WindowTimers.h"

constexpr unsigned ZB_TIMER_AUTOCLOSE = 100;

class ZBDialogFrame : public ZBWndFrameT<QDialog> {
public:
    explicit ZBDialogFrame(QWidget* parent = nullptr);
    ZBDialogFrame(ZBSkinLoader* skinLoader, const QString& name, QWidget* parent = nullptr);
    ~ZBDialogFrame() override;

    bool LoadSkin(ZBSkinLoader* skinLoader, const QString& name) override;
    // Fits the window to the skin, sets its shape, transparency, tool tips and auto-close
    // timer; runs once, before the dialog is first shown.
    virtual bool OnInitDialog();
    // Sizes the window to cx x cy, plus the skin's caption band, which moves the children down.
    void ApplySkinSize(int cx, int cy);

    void reject() override;
    // Ends the dialog and gives the keyboard back to the window that had it when the dialog
    // showed (see GiveKeyboardBack).
    void done(int result) override;

protected:
    bool event(QEvent* e) override;
    void OnFrameMouseLeave(bool client) override;
    // WM_COMMAND of the OK (1) and Cancel (2) buttons: OK runs onOk, Cancel ends the dialog
    // with 2. True when the message was one of them.
    bool HandleOkCancel(std::uint32_t message, platform::WPARAM_T wParam, const std::function<void()>& onOk);
    // Ends the dialog without a button (auto-close).
    void CloseFromTimer();

    platform::WindowTimerSet m_timers;
    bool m_initDone = false;

private:
    QPointer<QWidget> m_keyboardBefore;  // the window that had the keyboard when the dialog showed
};

// The available area of the owner's screen, else of the window's own.
QRect OwnerScreenArea(const QWidget* owner, const QWidget* window);
// Where `window`, at its present size, stands over the middle of `owner` (else of the screen),
// moved back wholly onto that screen.
QPoint PlaceOver(const QWidget* owner, const QWidget* window);
// A box or dialog gone, the window that had the keyboard before it (else the owner's window) takes
// it again, so that the field it had takes typing again without a window manager too. While a
// modal dialog is still up, only that one (or a window of its own) can take it.
void GiveKeyboardBack(QWidget* before, QWidget* owner);

// Whether the cursor is over the window or one of its children.
bool IsWindowUnderCursor(QWidget* window);

// Items of list and combo boxes in skinned dialogs: 20 pixels high, their text 5 pixels in,
// highlighted when selected, greyed when disabled.
class ZBOwnerDrawDelegate : public QStyledItemDelegate {
public:
    explicit ZBOwnerDrawDelegate(COLORREF disabledBack, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), m_disabledBack(disabledBack) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Draws one item; an item without a row or without text data is skipped (false).
    static bool DrawItem(QPainter& dc, const QRect& rect, QStyle::State state, const QModelIndex& index,
                         COLORREF disabledBack, const QPalette& palette);

private:
    COLORREF m_disabledBack;
};
