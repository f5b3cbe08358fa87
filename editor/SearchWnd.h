#pragma once
// CSearchWnd: the library page's search bar: a framed edit with a hint and a search button.
// Enter in the edit or a click on the button (press and release on it) sends the text to the
// parent as WM_LIBRARY_SEARCH.
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "ZBSkinRecords.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowTimers.h"

class ZBSkinLoader;

// The edit of the search bar: paints its hint itself while empty and unfocused (the platform's
// placeholder would stay while focused), and tells its owner of Enter, Escape and focus loss.
class CSearchEdit : public QLineEdit {
public:
    CSearchEdit(QWidget* owner, const QString& hint);
    bool Create(QWidget* parent, const QRect& rc, unsigned id);
    bool IsFocused() const { return m_focused; }
    // Whether the hint is what the edit shows now.
    bool ShowsHint() const { return text().isEmpty() && !m_focused; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Notify(std::uint32_t message);

    QPointer<QWidget> m_owner;
    QString m_hint;
    COLORREF m_hintColor = 0xC3C3C3;
    bool m_focused = false;
};

class CSearchWnd : public platform::WindowMessageTarget<QWidget> {
public:
    static constexpr unsigned IDC_SEARCH_EDIT = 10001;
    static constexpr int PART_BUTTON = -1;
    static constexpr int PART_NONE = -999;

    explicit CSearchWnd(ZBSkinLoader* loader);
    bool Create(const QRect& rc, QWidget* parent, unsigned id);

    virtual int HitTest(int x, int y, int* out) const;
    virtual void Layout();
    virtual QRect GetButtonRect(int part) const;
    virtual COLORREF GetButtonColor(int part) const;
    void SubmitSearch();

    CSearchEdit* Edit() const { return m_edit; }
    int HoveredPart() const { return m_hovered; }
    int PressedPart() const { return m_pressed; }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void UpdateHover();

    ZBSkinLoader* m_loader;
    COLORREF m_backColor;
    CSearchEdit* m_edit = nullptr;
    std::shared_ptr<_ZB_IMAGEEX> m_icon;
    QRect m_buttonRect;
    int m_hovered = PART_NONE;
    int m_pressed = PART_NONE;
    bool m_pressing = false;
    platform::WindowTimerSet m_timers;
};
