/*
 * Shows one picture that can be moved, zoomed, rotated, cropped and colour-adjusted, with undo and
 * saving. CPicture holds the view state: Layout turns crop and zoom into a scaled size,
 * UpdateCorners places and rotates it, and ViewToPicture maps mouse points back through those
 * corners, so the corners must be current before any mapping. CPictureCtrl owns the pixels,
 * changes the state from mouse, wheel and keys, marks its back buffer stale and pushes a snapshot
 * after a finished step. Snapshots copy the state but share the image, which therefore has to
 * outlive them.
 */
#include "PictureCtrl.h"

#include <QImageWriter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QSaveFile>
#include <QFileInfo>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>


namespace {

// Cuts towards zero after three decimals; the tolerance of 1.001 in EdgeFraction is as coarse as
// this.
double Trunc3(double v) { return std::trunc(v * 1000.0) / 1000.0; }

double Length(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// The normalised coordinate across one pair of opposite edges.
double EdgeFraction(const QPointF& a1, const QPointF& b1, const QPointF& a2, const QPointF& b2, const QPointF& p,
                    double side) {
    // With a side of 200, a point 50 before the first edge has u = 0.25 and u2 = 1.25 and returns
    // -0.25; a point 50 past the second edge has them swapped and returns 1.25.
    const double u = DistancePointToLine(a1, b1, p) / side;
    const double u2 = DistancePointToLine(a2, b2, p) / side;
    // Beyond the first edge the distance grows again: the sign tells the side.
    return ((u > 1.001 || u2 > 1.001) && !(u > u2)) ? -u : u;
}

}  // namespace

// Exact halves go to the lower integer: 2.5 gives 2, 2.6 gives 3 and -2.5 gives -3.
int RoundHalfDown(double x) { return static_cast<int>(std::ceil(x - 0.5)); }

// With y pointing down, positive degrees turn clockwise on screen. QPainter::rotate in Draw turns
// the same way, so the corners computed here match the drawn picture.
QPointF RotatePoint(const QPointF& p, const QPointF& centre, double degrees) {
    const double a = degrees * M_PI / 180.0;
    const double dx = p.x() - centre.x();
    const double dy = p.y() - centre.y();
    return QPointF(Trunc3(centre.x() + dx * std::cos(a) - dy * std::sin(a)),
                   Trunc3(centre.y() + dx * std::sin(a) + dy * std::cos(a)));
}

// Measures to the infinite line through a and b, not to the segment: the cross product is the area
// of the parallelogram, and dividing by its base leaves the height. When a and b coincide there is
// no line, and the distance to that point is returned.
double DistancePointToLine(const QPointF& a, const QPointF& b, const QPointF& p) {
    constexpr double kNear = 0.00001;
    if (Length(p, a) < kNear || Length(p, b) < kNear) return 0;
    const double ab = Length(a, b);
    if (ab < kNear) return Trunc3(Length(p, b));
    const double cross = (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
    return Trunc3(std::fabs(cross) / ab);
}

// Rows are the input channels and columns the output channels, with row 4 as a constant offset.
// Transparency 100 brings the alpha factor to 0.
COLOR_MATRIX MakeColorMatrix(int transparency, int brightness, int contrast, int saturation) {
    COLOR_MATRIX cm {};
    for (int i = 0; i < 5; ++i) cm.m[i][i] = 1.0f;
    cm.m[3][3] = 1.0f - transparency / 100.0f;
    float t = 0;
    if (brightness != 0) {
        t = brightness / 100.0f;
        cm.m[4][0] = cm.m[4][1] = cm.m[4][2] = t;
    }
    if (contrast != 0) {
        const float k = contrast / 100.0f;
        cm.m[0][0] = cm.m[1][1] = cm.m[2][2] = 1 + k;
        // The offset keeps mid grey in place: 0.5 * (1 + k) - 0.5 * k = 0.5. It replaces the
        // offset set above, so the brightness t has to be added again.
        cm.m[4][0] = cm.m[4][1] = cm.m[4][2] = -0.5f * k + t;
    }
    if (saturation != 0) {
        const float g = saturation / 150.0f;
        // The three weights add up to 1, so the amounts added to each output column cancel out and
        // greys keep their value at any saturation.
        const float lum[3] = {0.3086f, 0.6094f, 0.082f};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) cm.m[i][j] += i == j ? g - g * lum[i] : -g * lum[i];
    }
    return cm;
}

// Exact comparison is enough here, because a setting of zero leaves the ones and zeros of
// MakeColorMatrix untouched.
bool IsIdentityMatrix(const COLOR_MATRIX& cm) {
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            if (cm.m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
    return true;
}

void ApplyColorMatrix(QImage& image, const COLOR_MATRIX& cm) {
    // This format keeps colour unmultiplied by alpha, so each channel can be read as a plain
    // 0..255 value.
    image.convertTo(QImage::Format_ARGB32);
    // Each output channel is a sum of per-input terms: one table per (input, output).
    float table[4][4][256];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int v = 0; v < 256; ++v) table[i][j][v] = v / 255.0f * cm.m[i][j];
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            const int in[4] = {qRed(px), qGreen(px), qBlue(px), qAlpha(px)};
            int out[4];
            for (int j = 0; j < 4; ++j) {
                float v = cm.m[4][j];
                for (int i = 0; i < 4; ++i) v += table[i][j][in[i]];
                // Clamping waits until all terms are summed; a partial sum may leave 0..1 and come
                // back.
                out[j] = static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
            }
            line[x] = qRgba(out[0], out[1], out[2], out[3]);
        }
    }
}

// Accepts an image only once per object; a second call is refused, which is why loading starts
// with a new CPicture. The pointer is kept without taking ownership. The crop starts as the whole
// image, with right and bottom exclusive.
bool CPicture::SetImage(ZBImage* img) {
    if (image || !img || img->IsEmpty()) return false;
    image = img;
    cropLeft = cropTop = 0;
    cropRight = static_cast<int>(img->GetWidth());
    cropBottom = static_cast<int>(img->GetHeight());
    ResetView();
    return true;
}

void CPicture::ResetView() {
    angle = 0;
    zoom = 1.0f;
    centerSet = false;
    userMoved = false;
    Layout();
}

// Keeps the screen rectangle, but lays out in a view whose origin is 0,0. Until the user has moved
// the picture a new size centres it afresh; afterwards normCenter stays, so the same picture point
// remains in the middle.
void CPicture::SetViewRect(const QRect& rc) {
    windowRect = rc;
    view = QRect(0, 0, rc.width(), rc.height());
    viewCenter = QPointF(rc.width() / 2.0, rc.height() / 2.0);
    if (!userMoved) centerSet = false;
    Layout();
}

// Has to run after a change of crop, zoom or angle, since drawing and hit testing use the values
// derived here.
void CPicture::Layout() {
    if (!image) return;
    scaledWidth = RoundHalfDown((cropRight - cropLeft) * static_cast<double>(zoom));
    scaledHeight = RoundHalfDown((cropBottom - cropTop) * static_cast<double>(zoom));
    if (!centerSet) {
        // Centred, or against the left or top edge when larger than the view.
        const double w = view.width(), h = view.height();
        // normCenter is the fraction of the picture that lies at the middle of the view. For a
        // view 400 wide and a picture scaled to 1000 it is 200 / 1000 = 0.2, which puts the left
        // edge at 200 - 0.2 * 1000 = 0. The test for a scaled size of zero prevents a division by
        // zero.
        normCenter.setX(scaledWidth <= 0 || w >= scaledWidth ? 0.5 : (w / 2) / scaledWidth);
        normCenter.setY(scaledHeight <= 0 || h >= scaledHeight ? 0.5 : (h / 2) / scaledHeight);
        centerSet = true;
    }
    UpdateCorners();
}

// dest stays unrotated, because Draw applies the angle itself; only the corners are rotated. Their
// order is top left, bottom left, top right, bottom right, and ViewToPicture relies on it.
void CPicture::UpdateCorners() {
    dest = QRectF(RoundHalfDown(viewCenter.x() - normCenter.x() * scaledWidth),
                  RoundHalfDown(viewCenter.y() - normCenter.y() * scaledHeight), scaledWidth, scaledHeight);
    const QPointF pts[4] = {dest.topLeft(), QPointF(dest.left(), dest.top() + dest.height()),
                            QPointF(dest.left() + dest.width(), dest.top()),
                            QPointF(dest.left() + dest.width(), dest.top() + dest.height())};
    for (int i = 0; i < 4; ++i) corners[i] = RotatePoint(pts[i], viewCenter, angle);
}

// Gives 0..1 inside the picture and values below 0 or above 1 beside it. Measuring distances to
// the rotated edges makes it work at any angle without undoing the rotation.
QPointF CPicture::ViewToPicture(const QPointF& p) const {
    if (scaledWidth == 0 || scaledHeight == 0) return QPointF(0, 0);
    const QPointF &tl = corners[0], &bl = corners[1], &tr = corners[2], &br = corners[3];
    return QPointF(EdgeFraction(tl, bl, tr, br, p, scaledWidth), EdgeFraction(tl, tr, bl, br, p, scaledHeight));
}

// Makes the picture point now lying dx, dy from the middle of the view the new middle. It reads
// the old corners and does not renew them: the caller must run UpdateCorners afterwards.
void CPicture::SetCenterByOffset(double dx, double dy) {
    normCenter = ViewToPicture(viewCenter + QPointF(dx, dy));
    centerSet = true;
}

// Takes two opposite corners in any order and cuts off what lies beside the picture. Fractions
// refer to the present crop, so crops nest: with a crop of 200..600, a left fraction of 0.25 gives
// 200 + 100 = 300. An empty result returns false and leaves the crop as it was.
bool CPicture::CropToViewRect(const QPoint& a, const QPoint& b) {
    const QPointF pa = ViewToPicture(a), pb = ViewToPicture(b);
    const double fx0 = std::max(0.0, std::min(pa.x(), pb.x())), fx1 = std::min(1.0, std::max(pa.x(), pb.x()));
    const double fy0 = std::max(0.0, std::min(pa.y(), pb.y())), fy1 = std::min(1.0, std::max(pa.y(), pb.y()));
    const int w = cropRight - cropLeft, h = cropBottom - cropTop;
    const int left = cropLeft + RoundHalfDown(w * fx0), right = cropLeft + RoundHalfDown(w * fx1);
    const int top = cropTop + RoundHalfDown(h * fy0), bottom = cropTop + RoundHalfDown(h * fy1);
    if (left >= right || top >= bottom) return false;
    cropLeft = left;
    cropRight = right;
    cropTop = top;
    cropBottom = bottom;
    SetViewRect(windowRect);
    return true;
}

// Copies the image pointer, not the pixels, which keeps snapshots small. A new state field must be
// added here too, or undo and redo would lose it.
void CPicture::CopyFrom(const CPicture& o) {
    image = o.image;
    cropLeft = o.cropLeft;
    cropTop = o.cropTop;
    cropRight = o.cropRight;
    cropBottom = o.cropBottom;
    centerSet = o.centerSet;
    userMoved = o.userMoved;
    transparency = o.transparency;
    brightness = o.brightness;
    contrast = o.contrast;
    saturation = o.saturation;
    angle = o.angle;
    zoom = o.zoom;
    scaledWidth = o.scaledWidth;
    scaledHeight = o.scaledHeight;
    view = o.view;
    windowRect = o.windowRect;
    viewCenter = o.viewCenter;
    normCenter = o.normCenter;
    dest = o.dest;
    savedDest = o.savedDest;
    std::copy(std::begin(o.corners), std::end(o.corners), corners);
}

COLOR_MATRIX CPicture::ColorMatrix() const { return MakeColorMatrix(transparency, brightness, contrast, saturation); }

// Works on a copy of the cropped pixels, so the source image stays unchanged and every adjustment
// starts from the original colours.
QImage CPicture::AdjustedCrop() const {
    if (!image) return QImage();
    QImage crop = image->Image().copy(cropLeft, cropTop, cropRight - cropLeft, cropBottom - cropTop);
    const COLOR_MATRIX cm = ColorMatrix();
    if (!IsIdentityMatrix(cm)) ApplyColorMatrix(crop, cm);
    return crop;
}

void CPicture::Draw(QPainter& dc, const QImage& adjustedCrop) const {
    if (!image) return;
    dc.save();
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the middle of the view for the rotation and back again, so that dest can
    // be given in unrotated view coordinates.
    dc.translate(viewCenter);
    dc.rotate(angle);
    dc.translate(-viewCenter);
    dc.drawImage(dest, adjustedCrop, QRectF(adjustedCrop.rect()));
    dc.restore();
}

// The upright box around the rotated corners: a picture scaled to 400 x 300 and turned by 90
// degrees needs 300 x 400.
QSize CPicture::SaveSize() const {
    double minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (const QPointF& c : corners) {
        minX = std::min(minX, c.x());
        maxX = std::max(maxX, c.x());
        minY = std::min(minY, c.y());
        maxY = std::max(maxY, c.y());
    }
    return QSize(RoundHalfDown(maxX) - RoundHalfDown(minX), RoundHalfDown(maxY) - RoundHalfDown(minY));
}

// Writes the crop at its zoomed size, not at the resolution of the source, with rotation and
// colours applied.
bool CPicture::SaveToFile(const QString& path) const {
    if (!image || path.isEmpty()) return false;
    const QSize size = SaveSize();
    if (size.width() <= 0 || size.height() <= 0 ||
        static_cast<long long>(size.width()) * size.height() * 4 > kMaxSaveBytes)
        return false;
    QImage bitmap(size, QImage::Format_ARGB32);
    if (bitmap.isNull()) return false;
    bitmap.fill(Qt::black);
    {
        const double w = scaledWidth, h = scaledHeight;
        QPointF pivot(0, 0);
        // For quarter turns the pivot is chosen so that the turned picture fills the bitmap from
        // 0,0. With w = 400, h = 300 and 90 degrees it is 150,150: the corner 0,0 lands on 300,0
        // and the corner 400,300 on 0,400.
        if (angle == 0 || angle == 180)
            pivot = QPointF(w / 2, h / 2);
        else if (angle == 90)
            pivot = QPointF(h / 2, h / 2);
        else if (angle == 270)
            pivot = QPointF(w / 2, w / 2);
        QPainter dc(&bitmap);
        dc.setRenderHint(QPainter::SmoothPixmapTransform);
        dc.translate(pivot);
        dc.rotate(angle);
        dc.translate(-pivot);
        const QImage crop = AdjustedCrop();
        dc.drawImage(QRectF(0, 0, w, h), crop, QRectF(crop.rect()));
    }
    // The alpha channel is dropped here; transparent parts have already been blended with the
    // black fill.
    const QImage out = bitmap.convertToFormat(QImage::Format_RGB888);
    if (out.isNull()) return false;
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves an existing file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, QFileInfo(path).suffix().toLower().toLatin1());
    if (!writer.write(out)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

CPictureCtrl::CPictureCtrl(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    // Moves without a pressed button must arrive too: mouseMoveEvent uses them to take the focus
    // and to end a drag whose release never came.
    setMouseTracking(true);
    // paintEvent covers the whole widget, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // An empty picture stands in until one is loaded, which lets the setters and the resize
    // handler use m_picture without a null test.
    m_picture = CRefPtr<CPicture>(new CPicture);
    UpdateCursor();
}

CPictureCtrl::~CPictureCtrl() {
    // Snapshots point at the image: release them before it goes.
    m_history.clear();
    m_picture = CRefPtr<CPicture>();
}

QRect CPictureCtrl::ScreenRect() const { return QRect(mapToGlobal(QPoint(0, 0)), size()); }

// Only marks the buffer stale and requests a repaint; several changes before the next paint cost
// one rendering.
void CPictureCtrl::Changed() {
    m_dirty = true;
    update();
}

// Returns 0, or -1 when the file cannot be used; the former picture is gone in both cases. The
// history and the old state are dropped first, because they point at the image that is replaced
// next.
int CPictureCtrl::LoadPicture(const QString& path) {
    m_history.clear();
    m_historyIndex = -1;
    m_picture = CRefPtr<CPicture>(new CPicture);
    m_image = std::make_unique<ZBImage>();
    if (!m_image->LoadFromFile(path) || !m_picture->SetImage(m_image.get())) {
        m_image.reset();
        m_picture = CRefPtr<CPicture>(new CPicture);
        Changed();
        return -1;
    }
    m_picture->transparency = 0;
    m_visible = true;
    // Without a size there is nothing to lay out yet; the first resizeEvent then sets the view and
    // pushes the first history entry.
    if (!size().isEmpty()) {
        m_picture->SetViewRect(ScreenRect());
        PushHistory();
    }
    Changed();
    return 0;
}

// Brings the angle into 0..359: 0 - 90 becomes 270, and 270 + 180 = 450 becomes 90. The snapshot
// follows the change, so the current history entry describes what is on screen.
bool CPictureCtrl::Rotate(int degrees) {
    if (!HasPicture()) return true;
    int a = m_picture->angle + degrees;
    while (a < 0) a += 360;
    m_picture->angle = a % 360;
    m_picture->userMoved = true;
    m_picture->Layout();
    Changed();
    PushHistory();
    return true;
}

// The factor multiplies the present zoom, kept within 0.1..10. normCenter is not touched, so the
// picture grows and shrinks around the middle of the view.
void CPictureCtrl::Zoom(float factor) {
    if (!HasPicture()) return;
    m_picture->zoom = std::clamp(m_picture->zoom * factor, 0.1f, 10.0f);
    m_picture->Layout();
    Changed();
    PushHistory();
}

// Resets zoom, angle and position as one undoable step; the crop and the colour values stay.
void CPictureCtrl::ResetView() {
    if (!HasPicture()) return;
    m_picture->zoom = 1.0f;
    m_picture->angle = 0;
    m_picture->centerSet = false;
    m_picture->Layout();
    Changed();
    PushHistory();
}

// Like contrast and saturation, this adds no history entry of its own; the value is recorded with
// the next snapshot that another action pushes.
void CPictureCtrl::SetBrightness(int value) {
    m_picture->brightness = std::clamp(value, -100, 100);
    Changed();
}

void CPictureCtrl::SetContrast(int value) {
    m_picture->contrast = std::clamp(value, -100, 100);
    Changed();
}

void CPictureCtrl::SetSaturation(int value) {
    m_picture->saturation = std::clamp(value, -100, 100);
    Changed();
}

void CPictureCtrl::UpdateCursor() {
    if (m_mode == PICCTRL_MODE_MOVE)
        setCursor(Qt::OpenHandCursor);
    else if (m_mode == PICCTRL_MODE_MOVING)
        setCursor(Qt::ClosedHandCursor);
    else if (m_mode == PICCTRL_MODE_CROP || m_mode == PICCTRL_MODE_CROPPING)
        setCursor(Qt::CrossCursor);
    else
        setCursor(Qt::ArrowCursor);
}

// Stores the state as it is after a change. With five entries and index 2, entries 3 and 4 are
// dropped and the new one becomes index 3.
void CPictureCtrl::PushHistory() {
    if (!HasPicture()) return;
    // The redo tail goes first, so the cap only ever drops the oldest states.
    m_history.resize(static_cast<std::size_t>(m_historyIndex + 1));
    while (static_cast<int>(m_history.size()) >= kHistoryMax) {
        m_history.erase(m_history.begin());
        --m_historyIndex;
    }
    CRefPtr<CPicture> snapshot(new CPicture);
    snapshot->CopyFrom(*m_picture);
    m_history.push_back(snapshot);
    m_historyIndex = static_cast<int>(m_history.size()) - 1;
}

void CPictureCtrl::RestoreHistory() {
    // Works on a copy of the entry; using the entry itself would let later edits alter the
    // history.
    CRefPtr<CPicture> current(new CPicture);
    current->CopyFrom(*m_history[static_cast<std::size_t>(m_historyIndex)]);
    m_picture = current;
    // The state comes back in today's view, whatever size the control had then.
    m_picture->SetViewRect(ScreenRect());
    Changed();
}

bool CPictureCtrl::Undo() {
    // Entry 0 is the oldest state kept, so there is nothing to return to from it; -1 means an
    // empty history.
    if (m_historyIndex <= 0) return false;
    --m_historyIndex;
    RestoreHistory();
    return true;
}

bool CPictureCtrl::Redo() {
    if (m_historyIndex < 0 || m_historyIndex >= HistoryCount() - 1) return false;
    ++m_historyIndex;
    RestoreHistory();
    return true;
}

void CPictureCtrl::RenderBackBuffer() {
    QMutexLocker lock(&m_renderMutex);
    if (m_backBuffer.size() != size()) m_backBuffer = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_backBuffer.fill(m_background);
    const CPicture& pic = *m_picture;
    if (pic.image) {
        // QRect takes inclusive corners while the crop's right and bottom are exclusive, hence the
        // - 1.
        const QRect crop(QPoint(pic.cropLeft, pic.cropTop), QPoint(pic.cropRight - 1, pic.cropBottom - 1));
        const int values[4] = {pic.transparency, pic.brightness, pic.contrast, pic.saturation};
        // Adjusting colours touches every pixel of the crop, so the result is reused until the
        // image, the crop or one of the four values differs. Moving, zooming and rotating only
        // draw it again.
        if (m_adjustedImage != pic.image || m_adjustedCrop != crop || !std::equal(values, values + 4, m_adjustedValues)) {
            m_adjusted = pic.AdjustedCrop();
            m_adjustedImage = pic.image;
            m_adjustedCrop = crop;
            std::copy(values, values + 4, m_adjustedValues);
        }
        QPainter dc(&m_backBuffer);
        pic.Draw(dc, m_adjusted);
        if (m_mode == PICCTRL_MODE_CROPPING) {
            // The drag may run in any direction; normalising puts the corners in order for the
            // frame.
            const QRect frame = QRect(m_start, m_current).normalized();
            DrawRectFrame(&dc, 0x0000FF, 2, frame.left(), frame.top(), frame.right(), frame.bottom());
        }
    }
    m_dirty = false;
}

// Gives the current view as an image without waiting for a paint event.
QImage CPictureCtrl::Render() {
    if (m_dirty) RenderBackBuffer();
    return m_backBuffer;
}

void CPictureCtrl::paintEvent(QPaintEvent*) {
    if (m_dirty) RenderBackBuffer();
    QPainter p(this);
    if (m_visible)
        p.drawImage(0, 0, m_backBuffer);
    else
        p.fillRect(rect(), m_background);
}

void CPictureCtrl::resizeEvent(QResizeEvent*) {
    m_picture->SetViewRect(ScreenRect());
    Changed();
    // A resize becomes a history entry as well; without a picture PushHistory does nothing.
    PushHistory();
}

void CPictureCtrl::moveEvent(QMoveEvent*) { m_picture->SetViewRect(ScreenRect()); }

void CPictureCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !HasPicture()) return;
    const QPoint pt = e->position().toPoint();
    if (m_mode == PICCTRL_MODE_MOVE) {
        // Tested in picture fractions, so it also holds for a rotated picture.
        const QPointF n = m_picture->ViewToPicture(pt);
        if (n.x() < 0 || n.x() > 1 || n.y() < 0 || n.y() > 1) return;  // beside the picture
        m_mode = PICCTRL_MODE_MOVING;
        m_start = m_current = pt;
        UpdateCursor();
    } else if (m_mode == PICCTRL_MODE_CROP) {
        // The cursor is the same cross in both crop modes and needs no update here.
        m_mode = PICCTRL_MODE_CROPPING;
        m_start = m_current = pt;
    }
}

void CPictureCtrl::mouseMoveEvent(QMouseEvent* e) {
    // Hovering is enough to take the keyboard focus, so Ctrl+Z and Ctrl+Y work without a click.
    setFocus();
    if (!HasPicture()) return;
    const QPoint pt = e->position().toPoint();
    if (!(e->buttons() & Qt::LeftButton)) {
        // The button is up but the mode still says dragging, so the release did not arrive here.
        // The drag ends without a crop or a history entry.
        if (m_mode == PICCTRL_MODE_MOVING || m_mode == PICCTRL_MODE_CROPPING) {
            m_mode = PICCTRL_MODE_MOVE;
            UpdateCursor();
            Changed();
        }
        return;
    }
    if (m_mode == PICCTRL_MODE_MOVING) {
        m_picture->userMoved = true;
        // The offset is old minus new position: dragging 10 to the right passes -10, the point 10
        // left of the middle becomes the middle, and the picture follows the mouse. The corners
        // are renewed at once because the next move maps through them.
        m_picture->SetCenterByOffset(m_current.x() - pt.x(), m_current.y() - pt.y());
        m_picture->UpdateCorners();
        m_current = pt;
        Changed();
    } else if (m_mode == PICCTRL_MODE_CROPPING) {
        m_current = pt;
        Changed();
    }
}

void CPictureCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !HasPicture()) return;
    const QPoint pt = e->position().toPoint();
    if (m_mode == PICCTRL_MODE_MOVING) {
        m_mode = PICCTRL_MODE_MOVE;
        // A whole drag makes one undo step, however many moves it had.
        PushHistory();
    } else if (m_mode == PICCTRL_MODE_CROPPING) {
        m_mode = PICCTRL_MODE_MOVE;  // every crop needs the crop button again
        // A click without movement or a frame beside the picture crops nothing and leaves the
        // history alone.
        if (pt != m_start && m_picture->CropToViewRect(m_start, pt)) PushHistory();
    }
    UpdateCursor();
    Changed();
}

void CPictureCtrl::wheelEvent(QWheelEvent* e) {
    // Each wheel event is its own undo step. One step up and one down give 1.05 * 0.95 = 0.9975,
    // so they do not quite cancel out.
    Zoom(e->angleDelta().y() > 0 ? 1.05f : 0.95f);
    e->accept();
}

void CPictureCtrl::keyPressEvent(QKeyEvent* e) {
    // With a picture loaded these two keys are consumed even when there is nothing to undo or
    // redo; other keys go on to QWidget.
    if (HasPicture() && (e->modifiers() & Qt::ControlModifier) && (e->key() == Qt::Key_Z || e->key() == Qt::Key_Y)) {
        if (e->key() == Qt::Key_Z)
            Undo();
        else
            Redo();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}
