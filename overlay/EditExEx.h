#pragma once
// The text tool's editor: a bordered host at the click holding a rich text edit that takes the
// surface's font and pen colour and grows with its text. One editor exists in the program at a time.
#include <QFrame>
#include <QTextEdit>

#include "DrawStyle.h"
#include "PasteGuard.h"
#include "ZBSkinRecords.h"

class CDrawWnd;

class CRichEdit : public CPasteGuard<QTextEdit> {
public:
    enum : unsigned { kControlId = 19237 };

    CRichEdit(bool vertical, QWidget* host);

    // Font and colour for the whole text; bold when the weight is 700. Resizes the host.
    void SetTextFormat(const DrawFont& font, COLORREF colour);
    // The box's background: white, the overlay's see-through colour, shows the view beneath.
    void SetBackColor(COLORREF colour);
    // Sizes the host around the text without moving it.
    void FitToText();
    // Average character width + 5 and 1.2 x the text height of the editor font.
    QSize LineStep() const { return m_lineStep; }
    bool Vertical() const { return m_vertical; }
    // The host size FitToText picks for a text of `textSize` pixels.
    static QSize FitSize(QSize lineStep, QSize textSize, bool vertical);
    // Where the first line of horizontal text is drawn, in the host's coordinates: inside the
    // edit's frame and the document's margin.
    QPoint TextOffset() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // Vertical text is shown in columns, as the text object will paint it.
    void paintEvent(QPaintEvent* e) override;

private:
    bool m_vertical;
    QFont m_font;
    QColor m_colour{Qt::black};
    QSize m_lineStep{10, 20};
};

class CEditExEx : public QFrame {
public:
    enum : unsigned { kHostId = 1 };

    explicit CEditExEx(bool vertical);
    ~CEditExEx() override;

    // Creates the host at rect's top-left of the drawing window and the edit inside it: a child of
    // a drawing window over a view; over the desktop, where the drawing window lets all input
    // through, a window of its own that takes the keys.
    bool Create(const QRect& rect, CDrawWnd* drawWnd);
    CRichEdit* Edit() const { return m_edit; }
    CDrawWnd* DrawWnd() const { return m_drawWnd; }
    // The host's top-left in the drawing window's coordinates.
    QPoint Origin() const;
    // The top-left of the text as the editor shows it, in the drawing window's coordinates: where
    // the committed text object goes.
    QPoint TextOrigin() const;
    // Gives the keyboard to the edit, activating the host when it is a window of its own.
    void TakeFocus();

    // The program's one open editor, or null.
    static CEditExEx* Current();
    static void SetCurrent(CEditExEx* editor);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    bool m_vertical;
    CRichEdit* m_edit = nullptr;
    CDrawWnd* m_drawWnd = nullptr;
};
