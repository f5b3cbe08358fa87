#include "EditExEx.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPointer>

#include <algorithm>

#include "DrawKind.h"
#include "DrawWnd.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowNotify.h"

namespace {
QPointer<CEditExEx> g_editor;
}

CRichEdit::CRichEdit(bool vertical, QWidget* host) : QTextEdit(host), m_vertical(vertical)
{
    platform::SetControlId(this, kControlId);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAcceptRichText(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QTextEdit::textChanged, this, [this] { FitToText(); });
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
    format.setForeground(platform::ColorRefToQColor(colour & 0xFFFFFF));
    format.setFont(m_font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    format.setFontWeight(font.weight == 700 ? QFont::Bold : QFont::Normal);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
    mergeCurrentCharFormat(format);
    FitToText();
}

QSize CRichEdit::FitSize(QSize step, QSize text, bool vertical)
{
    if (!vertical)
        return QSize(std::max(10 * step.width(), text.width() + 2 * step.width() + 40),
                     std::max(4 * step.height(), text.height() + 2 * step.height() + 40));
    return QSize(std::max(4 * step.width(), text.height() + 2 * step.height() + 40),
                 std::max(10 * step.height(), text.width() + 2 * step.width() + 40));
}

void CRichEdit::FitToText()
{
    QWidget* host = parentWidget();
    if (!host) return;
    const QString text = toPlainText();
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
    if (g_editor == this) g_editor = nullptr;
}

bool CEditExEx::Create(const QRect& rect, CDrawWnd* drawWnd)
{
    if (!drawWnd) return false;
    m_drawWnd = drawWnd;
    setParent(drawWnd);
    platform::SetControlId(this, kHostId);
    setGeometry(QRect(rect.topLeft(), QSize(0, 0)));
    m_edit = new CRichEdit(m_vertical, this);
    m_edit->setGeometry(0, 0, 0, 0);
    show();
    return true;
}

CEditExEx* CEditExEx::Current() { return g_editor.data(); }
void CEditExEx::SetCurrent(CEditExEx* editor) { g_editor = editor; }

void CEditExEx::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    if (m_edit) m_edit->setGeometry(0, 0, width() + 3, height() + 3);
}
