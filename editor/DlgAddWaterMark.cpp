/*
 * Lets the user place a picture or a text over a frame of one video and exports the video with
 * that watermark. Boxes are kept in dialog pixels: m_pictureRect is where the frame is shown and
 * m_scale its size relative to the video, so both must be set before a watermark box is computed.
 * Sliders, lists and the text edit change a field, recompute the box and repaint, while a drag
 * moves the box directly. DrawBackground paints from these fields, and OnOK divides the offsets by
 * m_scale to get video pixels for the export runner.
 */
#include "DlgAddWaterMark.h"

#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include "FileDialogs.h"
#include "OutputNaming.h"
#include "PasteGuard.h"
#include "SkinString.h"
#include "Settings.h"
#include "ThumbNailCache.h"
#include "ZBImage.h"
#include "ZBProgressBar.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

const QString kSliderTrack = QStringLiteral("slider1_1");
const QString kSliderThumb = QStringLiteral("thumb_1");

// The subtractions turn edges into a width and a height: the area runs from x 330 to 10 pixels
// short of the template's width, and from y 60 to 450.
const QRect kPreviewArea(330, 60, CEditExportDialog::kTemplateWidth - 10 - 330, 450 - 60);

// The shortest move of a by (dx, dy) that keeps it inside `bounds`.
QPoint ClampMove(const QRect& a, const QRect& bounds, int dx, int dy)
{
    // With bounds starting at 330 and a at 335, a dx of -20 becomes -5. std::clamp needs its low
    // limit not above its high one; the max with 0 ensures that even when a sticks out on the
    // right, as long as a does not start left of the bounds.
    dx = std::clamp(dx, bounds.left() - a.left(), std::max(0, bounds.right() - a.right()));
    dy = std::clamp(dy, bounds.top() - a.top(), std::max(0, bounds.bottom() - a.bottom()));
    return {dx, dy};
}

}  // namespace

CDlgAddWaterMark::CDlgAddWaterMark(ZBSkinLoader* loader, QWidget* parent, const QString& videoPath)
    : CEditExportDialog(loader, parent, "child_add_water_mark_dlg", "str_title_add_water_mark"),
      m_videoPath(videoPath)
{
    m_font = CFontDesc(GetSkinString(QStringLiteral("font_default")), 26, 400);
    m_font.charSet = 1;
    // When no thumbnail comes back, m_videoPicture stays null; UpdatePreviewRect then uses an
    // empty frame at scale 1 and DrawBackground fills the area with white.
    std::shared_ptr<_ZB_IMAGEEX> first;
    if (GetThumbNailCache().GetVideoThumb(videoPath, 0, &first, nullptr, nullptr, nullptr) && first &&
        first->picture)
        m_videoPicture = first->picture->Image().convertToFormat(QImage::Format_RGB32);
    // Without tracking, Qt sends move events only while a button is down, and mouseMoveEvent could
    // not show the open hand over a watermark.
    setMouseTracking(true);
}

CDlgAddWaterMark::~CDlgAddWaterMark() = default;

bool CDlgAddWaterMark::OnInitDialog()
{
    CEditExportDialog::OnInitDialog();
    CreateControls();
    UpdatePreviewRect();
    ShowKindControls();
    ShowNewChildren();
    return true;
}

void CDlgAddWaterMark::CreateControls()
{
    if (loader)
        m_kindBar.LoadSkin(loader, QStringLiteral("toolbar_watermark"));
    m_kindBar.Create(this, IDC_KIND_BAR, QRect(20, 60, 280, 32));
    m_kindBar.AddRadioGroup(KIND_IMAGE, KIND_TEXT);
    m_kindBar.SelectInGroup(KIND_IMAGE);

    m_picturePath = new QLineEdit(this);
    m_picturePath->setGeometry(10, 160, 210, 20);
    m_picturePath->setReadOnly(true);

    m_textEdit = new CPasteGuard<QPlainTextEdit>(this);
    m_textEdit->setGeometry(10, 160, 290, 60);
    connect(m_textEdit, &QPlainTextEdit::textChanged, this, [this] {
        QString text = m_textEdit->toPlainText();
        // setPlainText fires textChanged again, and that nested call passes the shortened text to
        // SetText, so this one returns. The cursor is moved because setPlainText puts it back at
        // the start.
        if (text.size() > kMaxTextLength) {
            text.truncate(kMaxTextLength);
            m_textEdit->setPlainText(text);
            m_textEdit->moveCursor(QTextCursor::End);
            return;
        }
        SetText(text);
    });

    m_transparencySlider = NewSlider(IDC_TRANSPARENCY, QRect(10, 260, 290, 12), m_transparency);
    m_zoomSlider = NewSlider(IDC_ZOOM, QRect(10, 330, 290, 12), m_zoom);

    m_fontList = NewFontFaceList(&m_font.face, [this] { UpdateTextRect(); });
    m_fontList->setGeometry(60, 230, 240, 24);
    m_sizeList = new QComboBox(this);
    m_sizeList->setGeometry(60, 280, 240, 24);
    for (int size : kTextSizes)
        m_sizeList->addItem(QString::number(size));
    // Shows "24" while the height is 26 until the first choice.
    m_sizeList->setCurrentIndex(kDefaultTextSizeEntry);
    // Connected after the entry is selected; otherwise that selection would call SetTextHeight and
    // replace the starting height of 26.
    connect(m_sizeList, &QComboBox::currentTextChanged, this,
            [this](const QString& size) { SetTextHeight(size.toInt()); });

    UseSkinTextFont({m_picturePath, m_textEdit, m_fontList, m_sizeList});
    m_colorButton = new QPushButton(this);
    m_colorButton->setGeometry(60, 380, 60, 20);
    const auto paintColor = [this] {
        m_colorButton->setStyleSheet(
            QStringLiteral("background:%1").arg(platform::ColorRefToQColor(m_color).name()));
    };
    paintColor();
    connect(m_colorButton, &QPushButton::clicked, this, [this, paintColor] {
        const QColor c = QColorDialog::getColor(platform::ColorRefToQColor(m_color), this);
        // A cancelled colour dialog returns an invalid colour. A new colour needs just a repaint,
        // not UpdateTextRect, because it does not change the size of the text.
        if (c.isValid() && platform::QColorToColorRef(c) != m_color) {
            m_color = platform::QColorToColorRef(c);
            paintColor();
            update();
        }
    });
}

ZBProgressBar* CDlgAddWaterMark::NewSlider(unsigned id, const QRect& rect, int value)
{
    auto* slider = new ZBProgressBar(loader, QStringLiteral("slider1"), this);
    slider->Create(this, id, rect);
    slider->SetRange(100, kSliderTrack);
    slider->ShowThumb(kSliderThumb, kSliderTrack);
    SetSliderValue(slider, value);
    return slider;
}

void CDlgAddWaterMark::SetSliderValue(ZBProgressBar* slider, int value)
{
    // With no slider yet, SetTransparency and SetZoom still store their value, and NewSlider shows
    // it once the slider is made.
    if (!slider)
        return;
    slider->SetPos(value);
    slider->SetThumbPos(value, kSliderThumb, kSliderTrack);
}

void CDlgAddWaterMark::ShowKindControls()
{
    // The path edit stands for the whole set of controls: while it is null, CreateControls has not
    // run and the widgets below cannot be used.
    if (!m_picturePath)
        return;
    m_kindBar.SelectInGroup(m_kindPicture ? KIND_IMAGE : KIND_TEXT);
    m_kindBar.update();
    for (QWidget* w : std::initializer_list<QWidget*>{m_picturePath, m_transparencySlider, m_zoomSlider})
        w->setVisible(m_kindPicture);
    for (QWidget* w : std::initializer_list<QWidget*>{m_textEdit, m_fontList, m_sizeList, m_colorButton})
        w->setVisible(!m_kindPicture);
    // Anchors are parts of the skin, not widgets, so they are shown and hidden through their state
    // bits instead of setVisible.
    ShowAnchor(ANCHOR_BROWSE, m_kindPicture);
    for (int id : {ANCHOR_BOLD, ANCHOR_ITALIC, ANCHOR_UNDERLINE})
        ShowAnchor(id, !m_kindPicture);
    ShowShownBox();
}

void CDlgAddWaterMark::ShowAnchor(int id, bool visible)
{
    SetAnchorState(id, visible ? ZB_ANCHOR_STATE_VISIBLE : 0, visible ? 0 : ZB_ANCHOR_STATE_VISIBLE);
}

void CDlgAddWaterMark::ShowShownBox()
{
    // Two anchors act as one check box: exactly one of them is made visible, following the flag of
    // the current kind.
    const bool on = m_kindPicture ? m_pictureOn : m_textOn;
    ShowAnchor(ANCHOR_SHOWN_ON, on);
    ShowAnchor(ANCHOR_SHOWN_OFF, !on);
}

bool CDlgAddWaterMark::IsShownBoxOn() const
{
    const _ZB_ANCHOR* a = Anchor(ANCHOR_SHOWN_ON);
    return a && (a->state & ZB_ANCHOR_STATE_VISIBLE);
}

// An id other than bold or italic is taken as underline, so OnAnchor passes just the three style
// ids. The pushed look is flipped separately from m_font, so the two must start in step or the
// button would show the opposite of the style.
void CDlgAddWaterMark::ToggleStyle(int id)
{
    if (id == ANCHOR_BOLD)
        m_font.weight = m_font.weight == 700 ? 400 : 700;
    else if (id == ANCHOR_ITALIC)
        m_font.italic = !m_font.italic;
    else
        m_font.underline = !m_font.underline;
    SetAnchorPushed(id, !IsAnchorPushed(id));
    UpdateTextRect();
}

void CDlgAddWaterMark::OnAnchor(int id)
{
    switch (id) {
    case ANCHOR_YES: return OnOK();
    case ANCHOR_NO: return reject();
    // The click lands on the half that is visible, so the "off" anchor switches the watermark on
    // and the "on" anchor switches it off.
    case ANCHOR_SHOWN_OFF: return SetShown(true);
    case ANCHOR_SHOWN_ON: return SetShown(false);
    case ANCHOR_BROWSE: return BrowsePicture();
    case ANCHOR_BOLD:
    case ANCHOR_ITALIC:
    case ANCHOR_UNDERLINE: return ToggleStyle(id);
    default: return;
    }
}

platform::LRESULT_T CDlgAddWaterMark::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                      platform::LPARAM_T lParam)
{
    if (message == platform::WM_NOTIFY && wParam == IDC_KIND_BAR && lParam) {
        const int code = platform::NotifyRecordOf(lParam).code;
        if (code == KIND_IMAGE || code == KIND_TEXT)
            SetKind(code == KIND_IMAGE);
        return 0;
    }
    if (message == platform::WM_NOTIFY && (wParam == IDC_TRANSPARENCY || wParam == IDC_ZOOM) && lParam) {
        const auto& n = platform::NotifyRecordOf<ZB_PROGRESS_NOTIFY>(lParam);
        // Other codes from the sliders change nothing but still end here with 0. SetTransparency
        // and SetZoom write the value back, so the slider shows the clamped one.
        if (n.code == ZBPN_CLICK || n.code == ZBPN_THUMBTRACK)
            wParam == IDC_TRANSPARENCY ? SetTransparency(n.value) : SetZoom(n.value);
        return 0;
    }
    return CEditExportDialog::OnWindowMessage(message, wParam, lParam);
}

void CDlgAddWaterMark::SetKind(bool picture)
{
    // Changing the kind switches the new one on and the other off. Choosing the current kind again
    // keeps its flag, so a box the user cleared stays cleared.
    if (picture != m_kindPicture) {
        m_kindPicture = picture;
        m_pictureOn = picture;
        m_textOn = !picture;
    }
    ShowKindControls();
    update();
}

void CDlgAddWaterMark::SetShown(bool on)
{
    (m_kindPicture ? m_pictureOn : m_textOn) = on;
    ShowShownBox();
    update();
}

void CDlgAddWaterMark::UpdatePreviewRect()
{
    if (m_videoPicture.isNull()) {
        m_pictureRect = QRect();
        m_scale = 1.0f;
        return;
    }
    // The smaller ratio fits the whole frame in with its proportions kept: where height decides, a
    // frame 1080 high gets 390 / 1080, about 0.36. A small frame is enlarged, as s may exceed 1.
    const double s = std::min(double(kPreviewArea.width()) / m_videoPicture.width(),
                              double(kPreviewArea.height()) / m_videoPicture.height());
    m_scale = float(s);
    m_pictureRect = QRect(kPreviewArea.left(), kPreviewArea.top(), int(m_videoPicture.width() * s),
                          int(m_videoPicture.height() * s));
    UpdateImageRect();
}

void CDlgAddWaterMark::UpdateImageRect()
{
    if (m_picture.isNull()) {
        m_imageRect = QRect();
        return;
    }
    // Zoom is relative to video pixels, so the preview scale is multiplied in: a picture 400 wide
    // at zoom 50 and scale 0.5 is 100 wide here. The top left corner stays put, and the far edges
    // stop at the frame's. Zoom 0 gives an empty box, which DrawBackground skips.
    const double factor = m_zoom * double(m_scale) / 100.0;
    const int right = std::min(m_imageRect.left() + int(m_picture.width() * factor), m_pictureRect.right() + 1);
    const int bottom = std::min(m_imageRect.top() + int(m_picture.height() * factor), m_pictureRect.bottom() + 1);
    m_imageRect.setCoords(m_imageRect.left(), m_imageRect.top(), right - 1, bottom - 1);
}

void CDlgAddWaterMark::UpdateTextRect()
{
    // Clearing the text leaves m_textRect and the anchor as they were, so text typed later comes
    // back at the same place.
    if (m_text.isEmpty() || m_pictureRect.isEmpty()) {
        update();
        return;
    }
    // An empty box means the text has not been placed yet. The anchor is the middle of the box's
    // bottom edge, first set 10 pixels above the frame's bottom; later changes of text or font
    // grow the box upwards and to both sides of it.
    if (m_textRect.isEmpty())
        m_textAnchor = QPoint(m_pictureRect.center().x(), m_pictureRect.bottom() + 1 - 10);
    const QFontMetrics fm(WatermarkTextFont(m_font, m_scale));
    const QSize size = fm.boundingRect(m_pictureRect, Qt::AlignLeft | Qt::AlignTop, m_text).size() + QSize(4, 4);
    QRect box(m_textAnchor.x() - size.width() / 2, m_textAnchor.y() - size.height(), size.width(), size.height());
    const QRect inner = m_pictureRect.adjusted(1, 1, -1, -1);
    // The left limit is applied last, so a box wider than the frame starts at its left edge, and
    // the intersection below cuts off the rest. The same goes for the top.
    box.moveLeft(std::max(inner.left(), std::min(box.left(), inner.right() + 1 - box.width())));
    box.moveTop(std::max(inner.top(), std::min(box.top(), inner.bottom() + 1 - box.height())));
    m_textRect = box & inner;
    update();
}

bool CDlgAddWaterMark::LoadWatermarkPicture(const QString& path)
{
    if (m_picturePath)
        m_picturePath->setText(path);
    m_picture = QImage(path);
    // A failed load also drops the previous picture, so OnOK refuses to export a picture watermark
    // until another one loads.
    if (m_picture.isNull()) {
        m_imageRect = QRect();
        ShowSkinError("str_msg_ldimg_fail");
        return false;
    }
    // The 1 x 1 box just sets the corner: UpdateImageRect keeps the top left point and works out
    // the size. Without it a new picture would take over the old one's place.
    m_imageRect = QRect(m_pictureRect.topLeft(), QSize(1, 1));
    UpdateImageRect();
    update();
    return true;
}

void CDlgAddWaterMark::BrowsePicture()
{
    const QString path = ChooseOpenFile(this, FileDialogStartFolder(),
                                        {QStringLiteral("Images (*.jpg *.png *.bmp)")});
    if (!path.isEmpty())
        LoadWatermarkPicture(path);
}

void CDlgAddWaterMark::SetTransparency(int percent)
{
    m_transparency = std::clamp(percent, 0, 100);
    SetSliderValue(m_transparencySlider, m_transparency);
    update();
}

void CDlgAddWaterMark::SetZoom(int percent)
{
    m_zoom = std::clamp(percent, 0, 100);
    SetSliderValue(m_zoomSlider, m_zoom);
    UpdateImageRect();
    update();
}

void CDlgAddWaterMark::SetText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text.left(kMaxTextLength);
    // m_text is already set here, so the textChanged signal from setPlainText calls SetText with
    // an equal text and ends at the test above instead of looping.
    if (m_textEdit && m_textEdit->toPlainText() != m_text)
        m_textEdit->setPlainText(m_text);
    UpdateTextRect();
}

void CDlgAddWaterMark::SetTextHeight(int height)
{
    // toInt gives 0 for a text that is not a number, and such a choice is ignored.
    if (height > 0 && height != m_font.height) {
        m_font.height = height;
        UpdateTextRect();
    }
}

void CDlgAddWaterMark::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // The text is tested first because it is painted over the picture: where the two overlap, the
    // drag takes what the user sees on top.
    if (m_textRect.contains(p))
        m_dragText = true;
    else if (m_imageRect.contains(p))
        m_dragPicture = true;
    else
        return CEditExportDialog::mousePressEvent(e);
    m_lastPoint = p;
}

void CDlgAddWaterMark::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (m_dragText || m_dragPicture) {
        QRect& r = m_dragText ? m_textRect : m_imageRect;
        const QPoint d = ClampMove(r, m_pictureRect, p.x() - m_lastPoint.x(), p.y() - m_lastPoint.y());
        if (!d.isNull()) {
            r.translate(d);
            // The anchor has to follow the box, or the next UpdateTextRect, after a key press or a
            // font change, would put the text back where it was before the drag.
            if (m_dragText)
                m_textAnchor += d;
            update();
        }
        // Updated even when the move was clamped to nothing, so the box follows as soon as the
        // pointer turns back, without first making up the distance it went outside.
        m_lastPoint = p;
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    setCursor(m_textRect.contains(p) || m_imageRect.contains(p) ? Qt::OpenHandCursor : Qt::ArrowCursor);
    CEditExportDialog::mouseMoveEvent(e);
}

void CDlgAddWaterMark::mouseReleaseEvent(QMouseEvent* e)
{
    m_dragText = m_dragPicture = false;
    CEditExportDialog::mouseReleaseEvent(e);
}

bool CDlgAddWaterMark::DrawBackground(QPainter& dc, const RECT* rc)
{
    CEditExportDialog::DrawBackground(dc, rc);
    dc.setPen(Qt::white);
    dc.drawLine(rc->left + 10, 100, 300, 100);
    if (m_videoPicture.isNull())
        dc.fillRect(kPreviewArea, Qt::white);
    else
        dc.drawImage(m_pictureRect, m_videoPicture);

    dc.setFont(LabelFont());
    const auto label = [&](int y, const QString& text) {
        dc.drawText(QRect(10, y - 20, 290, 18), Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    if (m_kindPicture) {
        label(156, GetSkinText("str_import_img"));
        label(246, GetSkinText("str_transparent") + QStringLiteral(" %1%").arg(m_transparency));
        label(316, GetSkinText("str_zoom") + QStringLiteral(" %1%").arg(m_zoom));
    } else {
        label(156, GetSkinText("str_shuiyin_wenzi"));
        label(250, GetSkinText("str_ziti"));
        label(300, GetSkinText("str_zihao"));
        label(350, GetSkinText("str_yangshi"));
        label(400, GetSkinText("str_yanse"));
    }

    if (m_pictureOn && !m_picture.isNull() && !m_imageRect.isEmpty()) {
        dc.save();
        // Transparency is the reverse of opacity: 30 percent paints at 0.7 and 100 leaves the
        // picture invisible. The save and restore around it keep this opacity and the clip away
        // from the text.
        dc.setOpacity(1.0 - m_transparency / 100.0);
        dc.setClipRect(m_pictureRect);
        dc.drawImage(m_imageRect, m_picture);
        dc.restore();
    }
    if (m_textOn && !m_text.isEmpty() && !m_textRect.isEmpty()) {
        dc.save();
        dc.setClipRect(m_textRect);
        dc.setFont(WatermarkTextFont(m_font, m_scale));
        dc.setPen(platform::ColorRefToQColor(m_color));
        // The huge rectangle keeps the layout independent of the box size; the clip to m_textRect
        // does the cutting.
        dc.drawText(QRect(TextOrigin(), QSize(100000, 100000)), Qt::AlignLeft | Qt::AlignTop, m_text);
        dc.restore();
    }
    return true;
}

void CDlgAddWaterMark::OnOK()
{
    if (!m_pictureOn && !m_textOn)
        return ShowSkinMessage("str_sel_shuiyin");
    // Starts from an empty watermark, so a text or picture from an earlier export does not stay in
    // when its kind is now off.
    m_watermark = CExportWatermark();
    if (m_pictureOn) {
        if (m_picture.isNull())
            return ShowSkinMessage("str_tpsy_fail");
        // The offset in the frame is divided by m_scale to get video pixels: 100 pixels in at
        // scale 0.5 become 200. The zoom goes over as a plain factor, 50 as 0.5, without m_scale,
        // which belongs to the preview alone.
        m_watermark.SetImage(m_picture, int((m_imageRect.left() - m_pictureRect.left()) / m_scale),
                             int((m_imageRect.top() - m_pictureRect.top()) / m_scale), m_zoom / 100.0,
                             m_transparency);
    }
    if (m_textOn) {
        if (m_text.isEmpty())
            return ShowSkinMessage("str_wzsy_fail");
        m_watermark.text = m_text;
        m_watermark.textFont = m_font;
        m_watermark.textColor = m_color;
        const QPoint origin = TextOrigin() - m_pictureRect.topLeft();
        // The same conversion as for the picture, cut to whole pixels; it starts from TextOrigin,
        // the point DrawBackground paints from, so the export matches the preview.
        m_watermark.textPos = QPointF(int(origin.x() / m_scale), int(origin.y() / m_scale));
    }
    const int format = SourceFormatOfPath(m_videoPath);
    SettingsError settings;
    if (!MakeOutputPath(&m_outputPath, MakeBaseName(GetSkinText("str_fmt_shuiyin"), m_videoPath), format, QString(), &settings))
        return ShowErrorBox(settings.Text());
    auto runner = NewExportRunner();
    runner->SetFileSources({m_videoPath}, m_outputPath, OutputTypeOfFormat(format), 0, 0, 0, false);
    // The runner gets the address of the member, so m_watermark must be filled before this and
    // left unchanged until DoModal returns.
    runner->SetWatermark(&m_watermark);
    if (runner->DoModal() != 1)
        ShowSkinError("str_msg_shuiyin_fail");
}
