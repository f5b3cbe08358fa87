/*
 * Edits one subtitle against a live preview. Controls, style anchors and the colour picker write
 * into members and ask for a repaint; DrawBackground measures the text, works out its box and
 * leaves it in m_textBox for the mouse handlers. A drag moves that box and turns it back into the
 * relative place from which the next paint builds the box again. SetValues must run before
 * OnInitDialog, which fills the controls from the members, and the size GetValues reports comes
 * from the last paint that had text.
 */
#include "DlgZiMu.h"

#include <QColorDialog>
#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include "EditorLook.h"
#include "ExportWatermark.h"
#include "PasteGuard.h"
#include "platform/qt/ColorRect.h"

CDlgZiMu::CDlgZiMu(ZBSkinLoader* loader, QWidget* parent)
    : CEditExportDialog(loader, parent, "child_add_zimu_dlg", "layer_zhimu"),
      m_font(GetSkinText("font_default"), 26, 400)
{
    m_font.charSet = 1;
    // Without tracking, move events arrive only while a button is held, and the open hand could
    // not appear on hover.
    setMouseTracking(true);
}

CDlgZiMu::~CDlgZiMu() = default;

void CDlgZiMu::SetValues(const SUBTITLE_VALUES& values)
{
    m_text = values.text;
    // The edit hands back bare line feeds, so m_text keeps that form too; TextChanged can then
    // compare the two and OnOK can split on one character.
    m_text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_font = values.font;
    m_color = values.color;
    m_relX = values.relX;
    m_relY = values.relY;
}

void CDlgZiMu::GetValues(SUBTITLE_VALUES* values) const
{
    values->text = m_text;
    values->text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    values->font = m_font;
    values->color = m_color;
    values->relX = m_relX;
    values->relY = m_relY;
    // Both stay 0 until the preview has been painted once with some text.
    values->textWidth = m_fullWidth;
    values->textHeight = m_fullHeight;
}

// QRect takes inclusive corners, hence the -1s: in a dialog 750 wide, x runs from 330 to 739 and y
// from 60 to 449, an area of 410 x 390.
QRect CDlgZiMu::PreviewArea() const { return QRect(QPoint(330, 60), QPoint(width() - 10 - 1, 450 - 1)); }

bool CDlgZiMu::OnInitDialog()
{
    CEditExportDialog::OnInitDialog();
    const QFont controlFont = EditorTextFont();
    m_edit = new CPasteGuard<QPlainTextEdit>(this);
    m_edit->setGeometry(10, 80, 310, 200);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Filled before the signal is connected, so the starting text does not come back as a change.
    m_edit->setPlainText(m_text);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &CDlgZiMu::TextChanged);

    // The list keeps this pointer and writes each newly chosen family through it; it may also
    // replace the face at once when the named one is not installed.
    m_faceList = NewFontFaceList(&m_font.face, [this] { update(); });
    m_faceList->setGeometry(60, 300, 260, 24);

    m_sizeList = new QComboBox(this);
    m_sizeList->setGeometry(60, 340, 260, 24);
    for (int size : kTextSizes) m_sizeList->addItem(QString::number(size));
    const int* found = std::find(std::begin(kTextSizes), std::end(kTextSizes), m_font.height);
    // Also set before its connection, so choosing the starting entry leaves m_font.height alone.
    m_sizeList->setCurrentIndex(found != std::end(kTextSizes) ? int(found - kTextSizes) : kDefaultTextSizeEntry);
    connect(m_sizeList, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        const int size = text.toInt();
        // toInt gives 0 for text that is not a number, which must not become a font height.
        if (size > 0 && size != m_font.height) {
            m_font.height = size;
            update();
        }
    });

    SetAnchorPushed(ANCHOR_BOLD, m_font.weight == 700);
    SetAnchorPushed(ANCHOR_ITALIC, m_font.italic != 0);
    SetAnchorPushed(ANCHOR_UNDERLINE, m_font.underline != 0);

    m_colorButton = new QPushButton(this);
    m_colorButton->setGeometry(60, 420, 60, 20);
    // The colour equals m_color here, so this call only paints the button.
    SetColour(m_color);
    connect(m_colorButton, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(platform::ColorRefToQColor(m_color), this);
        // Cancelling the colour dialog gives an invalid colour, and the old one stays.
        if (c.isValid()) SetColour(platform::QColorToColorRef(c));
    });
    for (QWidget* w : std::initializer_list<QWidget*>{m_edit, m_faceList, m_sizeList}) w->setFont(controlFont);
    ShowNewChildren();
    return true;
}

void CDlgZiMu::OnAnchor(int id)
{
    switch (id) {
    case ANCHOR_BOLD:
        // 400 becomes 700 and any other weight becomes 400, so the anchor is down only at 700.
        m_font.weight = m_font.weight == 400 ? 700 : 400;
        SetAnchorPushed(id, m_font.weight == 700);
        break;
    case ANCHOR_ITALIC:
        m_font.italic = !m_font.italic;
        SetAnchorPushed(id, m_font.italic != 0);
        break;
    case ANCHOR_UNDERLINE:
        m_font.underline = !m_font.underline;
        SetAnchorPushed(id, m_font.underline != 0);
        break;
    default: return;
    }
    update();
}

// The button is styled before the equality check, because OnInitDialog passes the current colour
// just to get it shown. The null check lets a caller set the colour before the controls exist.
void CDlgZiMu::SetColour(COLORREF colour)
{
    if (m_colorButton)
        m_colorButton->setStyleSheet(
            QStringLiteral("background:%1").arg(platform::ColorRefToQColor(colour).name()));
    if (colour == m_color) return;
    m_color = colour;
    update();
}

void CDlgZiMu::TextChanged()
{
    const QString text = m_edit->toPlainText();
    if (text == m_text) return;
    m_text = text;
    update();
}

void CDlgZiMu::OnOK()
{
    // Takes the edit's present text, so the checks below judge what the user sees. It needs the
    // edit that OnInitDialog makes.
    TextChanged();
    if (m_text.isEmpty()) {
        m_accepted = false;
        ShowSkinError("str_msg_zimu_null");
        return;
    }
    const QStringList lines = m_text.split(QLatin1Char('\n'));
    // Empty lines count, since split keeps them: ten lines followed by one more line break make
    // eleven and are refused.
    if (lines.size() > kMaxLines) {
        ShowSkinError("str_msg_zimu_line_long");
        return;
    }
    for (const QString& line : lines)
        if (line.size() > kMaxLineLength) {
            m_accepted = false;
            ShowSkinError("str_msg_zimu_line_tolong");
            return;
        }
    m_accepted = true;
    done(1);
}

bool CDlgZiMu::DrawBackground(QPainter& dc, const RECT* rc)
{
    CEditExportDialog::DrawBackground(dc, rc);
    const QRect area = PreviewArea();
    dc.fillRect(area, Qt::white);
    dc.setPen(Qt::white);
    dc.setFont(LabelFont());
    dc.drawText(QRect(10, 60, 310, 16), Qt::AlignLeft | Qt::AlignVCenter, GetSkinText("str_zimu_wenzi"));
    const std::pair<const char*, int> labels[] = {
        {"str_ziti", 304}, {"str_zihao", 344}, {"str_yangshi", 386}, {"str_yanse", 422}};
    for (const auto& [key, y] : labels)
        dc.drawText(QRect(10, y, 48, 16), Qt::AlignLeft | Qt::AlignVCenter, GetSkinText(key));
    // m_textBox keeps its old value on this path, which is why a mouse press also checks that
    // there is text.
    if (m_text.isEmpty()) return true;

    dc.save();
    // The preview is drawn at half scale, so the measured box is doubled for the full size: text
    // measuring 100 x 20 gives a box of 104 x 24 and a full size of 208 x 48.
    dc.setFont(WatermarkTextFont(m_font, 0.5));
    const QRect measured = dc.fontMetrics().boundingRect(area, Qt::AlignLeft | Qt::AlignTop, m_text);
    const int w = measured.width() + 4, h = measured.height() + 4;
    m_fullWidth = 2 * w;
    m_fullHeight = 2 * h;
    // Centre x and bottom y follow the relative place; the box stays inside the area.
    const int areaRight = area.right() + 1, areaBottom = area.bottom() + 1;
    // With the area 410 x 390 at (330, 60), place (0.5, 1.0) and a 104 x 24 box, the centre is 535
    // and left 483; bottom is 450, cut to 449, and top is 425.
    const int centre = area.left() + int(float(area.width()) * m_relX);
    int bottom = area.top() + int(float(area.height()) * m_relY);
    const int left = std::max(area.left() + 1, centre - w / 2);
    const int right = std::min(left + w, areaRight - 1);
    bottom = std::min(bottom, areaBottom - 1);
    const int top = std::max(area.top() + 1, bottom - h);
    // right and bottom lie one past the box, while QRect wants its last pixel.
    m_textBox = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    dc.setPen(platform::ColorRefToQColor(m_color));
    dc.drawText(m_textBox, Qt::AlignLeft | Qt::AlignTop, m_text);
    dc.restore();
    return true;
}

// Dragging is tested first, so the closed hand stays even when the pointer has left a box held at
// an edge.
void CDlgZiMu::UpdateCursor(QPoint p)
{
    if (m_dragging)
        setCursor(Qt::ClosedHandCursor);
    else if (m_textBox.contains(p))
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

void CDlgZiMu::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // Only a left press on the text starts a drag; other presses go to the base dialog.
    if (e->button() == Qt::LeftButton && !m_text.isEmpty() && m_textBox.contains(p)) {
        m_dragging = true;
        m_dragStart = p;
        UpdateCursor(p);
        return;
    }
    CEditExportDialog::mousePressEvent(e);
}

void CDlgZiMu::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (!m_dragging) {
        UpdateCursor(p);
        CEditExportDialog::mouseMoveEvent(e);
        return;
    }
    const QRect area = PreviewArea();
    // The offset is measured from the previous move event, not from the press, because m_textBox
    // has already taken the earlier steps.
    QRect box = m_textBox.translated(p - m_dragStart);
    // A move past an edge brings the box to that edge.
    if (box.left() < area.left()) box.moveLeft(area.left());
    if (box.right() > area.right()) box.moveRight(area.right());
    if (box.top() < area.top()) box.moveTop(area.top());
    if (box.bottom() > area.bottom()) box.moveBottom(area.bottom());
    m_dragStart = p;
    if (box == m_textBox) return;
    m_textBox = box;
    // The reverse of the placing in DrawBackground: a box with left 483 and width 104 gives (483 +
    // 52 - 330) / 410 = 0.5. Height is taken at the bottom edge, with 1 added because QRect's
    // bottom is inclusive.
    m_relX = float(box.left() + box.width() / 2 - area.left()) / float(area.width());
    m_relY = float(box.bottom() + 1 - area.top()) / float(area.height());
    update();
}

void CDlgZiMu::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_dragging) {
        m_dragging = false;
        // m_dragging is already false, so the cursor becomes the open hand over the text and the
        // default elsewhere.
        UpdateCursor(e->position().toPoint());
        return;
    }
    CEditExportDialog::mouseReleaseEvent(e);
}
