#pragma once
// CPJEdit: the edit used for in-place editing of names and attributes. It shows a grey hint
// while empty and unfocused, can filter typed characters (length, decimals, sign, point),
// handles its own clipboard keys and tells its owner when editing begins, ends, and when Enter
// or Esc is pressed. The owner may delete the edit (deleteLater) while handling a notification.
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include <cstdint>

#include "PasteGuard.h"

constexpr std::uint32_t WM_PJEDIT_END = 8925;
constexpr std::uint32_t WM_PJEDIT_BEGIN = 8926;
constexpr std::uint32_t WM_PJEDIT_KEY = 8927;

class CPJEdit : public CPasteGuard<QPlainTextEdit> {
public:
    // A null owner means the parent at creation.
    explicit CPJEdit(QWidget* owner = nullptr, const QString& hint = QString());

    // Makes the control a child of parent at rect with the control id. A single-line edit
    // neither wraps nor scrolls vertically.
    bool Create(QWidget* parent, const QRect& rect, unsigned id, bool multiLine = false);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);
    void SelectAll();
    QString Hint() const { return m_hint; }

    bool m_bNotifyAlways = true;
    int m_nMaxLength = -1;  // -1: no limit
    int m_nDecimals = -1;   // -1: no filtering
    bool m_selectAllAtCreate = false;
    bool m_focusAtCreate = false;
    bool m_captureAtCreate = false;
    QString m_initialText;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void Notify(std::uint32_t message, std::uintptr_t wParam);
    // Whether the text after a typed character must be undone.
    bool Refuses(const QString& oldText, const QString& newText, QChar typed) const;

    QPointer<QWidget> m_owner;
    QString m_hint;
    bool m_sent = false;
    bool m_multiLine = false;
    bool m_captured = false;
};
