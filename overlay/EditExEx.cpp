/*
 * Lets the user type text in place over the drawing layer, in a frame that grows with its text
 * edit. Each text change is measured and resizes the frame, whose resize handler then stretches
 * the edit over it. Horizontal text is painted by QTextEdit, vertical text here, column by column.
 * Create makes the edit, so formatting and focus come after it; registering the editor as the
 * current one is a separate call. TextOrigin tells where the text stands in the drawing window's
 * coordinates.
 */
#include "EditExEx.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

#include "DrawKind.h"
#include "DrawObj.h"
#include "DrawWnd.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowNotify.h"

namespace {
// Not an owner: the pointer turns null when the editor is destroyed.
QPointer<CEditExEx> g_editor;
}

CRichEdit::CRichEdit(bool vertical, QWidget* host) : CPasteGuard(host), m_vertical(vertical)
{
    platform::SetControlId(this, kControlId);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAcceptRichText(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QTextEdit::textChanged, this, [this] { FitToText(); });
    // The caret of vertical text is drawn with the text: a move repaints both.
    if (m_vertical) connect(this, &QTextEdit::cursorPositionChanged, viewport(), qOverload<>(&QWidget::update));
}

void CRichEdit::SetBackColor(COLORREF colour)
{
    // White stands for no background, and the top byte is ignored: 0x01FFFFFF is see-through too.
    const bool seeThrough = (colour & 0xFFFFFF) == 0xFFFFFF;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, seeThrough ? QColor(Qt::transparent) : platform::ColorRefToQColor(colour & 0xFFFFFF));
    setPalette(pal);
    viewport()->setAutoFillBackground(!seeThrough);
    viewport()->update();
}

void CRichEdit::paintEvent(QPaintEvent* e)
{
    if (!m_vertical) {
        QTextEdit::paintEvent(e);
        return;
    }
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    // The first column where the committed object's will be: 0.8 line steps into the box.
    const QPoint hostOrigin = viewport()->mapTo(parentWidget(), QPoint(0, 0));
    // The host's coordinates are turned into the viewport's: with a line step of 30 and the
    // viewport 1 pixel in, x is 24 - 1 = 23.
    const QPointF topLeft(0.8 * m_lineStep.height() - hostOrigin.x(), -hostOrigin.y());
    const QFont font = currentFont();
    p.fillPath(drawgeom::TextPath(toPlainText(), font, topLeft, true), m_colour);
    if (!hasFocus()) return;
    // The caret: a bar across the column under the character before it.
    const QTextCursor c = textCursor();
    const QFontMetricsF fm(font);
    // Each paragraph is one column and each character one font height: position 3 at height 20
    // puts the bar at y = 60.
    const double x = topLeft.x() + c.blockNumber() * fm.lineSpacing();
    const double y = topLeft.y() + c.positionInBlock() * fm.height();
    p.fillRect(QRectF(x, y, fm.lineSpacing(), 2), m_colour);
}

void CRichEdit::SetTextFormat(const DrawFont& font, COLORREF colour)
{
    m_font = font.ToQFont();
    const QFontMetrics fm(m_font);
    m_lineStep = QSize(fm.averageCharWidth() + 5, int(1.2 * fm.height()));
    setFont(m_font);
    QTextCharFormat format;
    format.setFontWeight(font.weight == 700 ? QFont::Bold : QFont::Normal);
    format.setFontItalic(font.italic);
    format.setFontUnderline(font.underline);
    format.setFontStrikeOut(false);
    m_colour = platform::ColorRefToQColor(colour & 0xFFFFFF);
    format.setForeground(m_colour);
    format.setFont(m_font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    // Set again because setFont may bring the font's own weight along; only 700 counts as bold.
    format.setFontWeight(font.weight == 700 ? QFont::Bold : QFont::Normal);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
    // The merge above reaches existing text only; this one covers what is typed next, also into an
    // empty document.
    mergeCurrentCharFormat(format);
    FitToText();
}

// Text plus one step on either side and 40 spare pixels, but never below a minimum. With step
// 15x30 and text 200x30, horizontal gives 270x130; vertical swaps the text's sides and gives
// 130x300, where the minimum of 10 steps wins over 270.
QSize CRichEdit::FitSize(QSize step, QSize text, bool vertical)
{
    if (!vertical)
        return QSize(std::max(10 * step.width(), text.width() + 2 * step.width() + 40),
                     std::max(4 * step.height(), text.height() + 2 * step.height() + 40));
    return QSize(std::max(4 * step.width(), text.height() + 2 * step.height() + 40),
                 std::max(10 * step.height(), text.width() + 2 * step.width() + 40));
}

QPoint CRichEdit::TextOffset() const
{
    const QRectF first = document()->documentLayout()->blockBoundingRect(document()->firstBlock());
    const QPoint scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return viewport()->mapTo(parentWidget(), QPoint(0, 0)) + first.topLeft().toPoint() - scrolled;
}

void CRichEdit::FitToText()
{
    QWidget* host = parentWidget();
    if (!host) return;
    const QString text = toPlainText();
    // The huge rectangle keeps width from limiting the text, so only its own line breaks count.
    // Empty text measures -1 by -1, which the margins in FitSize outweigh.
    const QSize measured = text.isEmpty() ? QSize()
                                          : QFontMetrics(m_font).boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, text).size();
    host->resize(FitSize(m_lineStep, measured, m_vertical));
    host->show();
}

void CRichEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        // The drawing window discards the editor once this key press has finished.
        if (CEditExEx* host = dynamic_cast<CEditExEx*>(parentWidget()); host && host->DrawWnd())
            platform::PostWindowMessage(host->DrawWnd(), WM_CLOSE_TEXT_EDIT, platform::WPARAM_T(0), kControlId);
        return;
    }
    QTextEdit::keyPressEvent(e);
}

CEditExEx::CEditExEx(bool vertical) : m_vertical(vertical)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
}

CEditExEx::~CEditExEx()
{
    // Only its own registration is cleared, so an editor made current since then stays.
    if (g_editor == this) g_editor = nullptr;
}

bool CEditExEx::Create(const QRect& rect, CDrawWnd* drawWnd)
{
    if (!drawWnd) return false;
    m_drawWnd = drawWnd;
    platform::SetControlId(this, kHostId);
    if (drawWnd->DesktopMode()) {
        setParent(nullptr);
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // A window of its own paints its background: white, as the box over a white board.
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
        // Only the corner of `rect` is used, here in screen coordinates; FitToText gives the size
        // later.
        setGeometry(QRect(drawWnd->mapToGlobal(rect.topLeft()), QSize(1, 1)));
    } else {
        setParent(drawWnd);
        setGeometry(QRect(rect.topLeft(), QSize(0, 0)));
    }
    m_edit = new CRichEdit(m_vertical, this);
    m_edit->setGeometry(0, 0, 0, 0);
    show();
    return true;
}

QPoint CEditExEx::Origin() const
{
    // A top-level's position is on the screen, a child's is already in the drawing window.
    return isWindow() && m_drawWnd ? m_drawWnd->mapFromGlobal(pos()) : pos();
}

QPoint CEditExEx::TextOrigin() const
{
    const QPoint origin = Origin();
    if (!m_edit) return origin;
    if (m_edit->Vertical()) {
        // The edit paints its first column 0.8 line steps into the box.
        const int step = m_edit->LineStep().height();
        // Truncated after the sum: origin 100 and step 33 give 126.4, so 126.
        return QPoint(int(origin.x() + step - 0.2 * step), origin.y());
    }
    return origin + m_edit->TextOffset();
}

void CEditExEx::TakeFocus()
{
    if (isWindow()) {
        raise();
        activateWindow();
    }
    if (m_edit) m_edit->setFocus();
}

CEditExEx* CEditExEx::Current() { return g_editor.data(); }
void CEditExEx::SetCurrent(CEditExEx* editor) { g_editor = editor; }

void CEditExEx::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    // The 3 extra pixels push the edit's right and bottom edges outside the frame, where they are
    // clipped.
    if (m_edit) m_edit->setGeometry(0, 0, width() + 3, height() + 3);
}
