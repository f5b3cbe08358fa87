#pragma once
// The picture editor's surface: one picture file shown in a view where the user pans, zooms,
// turns it in right angles, crops it and adjusts its colours, with an undo history of its
// states; the result is written back to a picture file.
#include <QImage>
#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <vector>

#include "CRefPtr.h"
#include "DrawRectFrame.h"
#include "ZBImage.h"
#include "ZBSkinRecords.h"

class QPainter;

constexpr int PICCTRL_MODE_MOVE = 10;
constexpr int PICCTRL_MODE_MOVING = 11;
constexpr int PICCTRL_MODE_CROP = 20;
constexpr int PICCTRL_MODE_CROPPING = 21;

// Nearest integer, an exact half going to the lower one (2.5 -> 2, -2.5 -> -3).
int RoundHalfDown(double x);
// p turned about centre by degrees (clockwise on screen), each coordinate truncated to 3 decimals.
QPointF RotatePoint(const QPointF& p, const QPointF& centre, double degrees);
// Distance of p from the line through a and b, truncated to 3 decimals; 0 when p lies on a or b,
// the distance to b when a and b coincide.
double DistancePointToLine(const QPointF& a, const QPointF& b, const QPointF& p);

// 5x5 matrix for row vectors (r, g, b, a, 1), every channel 0..1.
struct COLOR_MATRIX {
    float m[5][5];
};
// Brightness, contrast and saturation -100..100, transparency in percent. Saturation keeps
// greys grey (each diagonal entry carries 1 + g - g x the channel's luminance weight).
COLOR_MATRIX MakeColorMatrix(int transparency, int brightness, int contrast, int saturation);
bool IsIdentityMatrix(const COLOR_MATRIX& cm);
// Applies the matrix to every pixel, results clamped to 0..1; the image becomes ARGB32.
void ApplyColorMatrix(QImage& image, const COLOR_MATRIX& cm);

// One state of the edited picture; snapshots share the image.
class CPicture : public CRefObject {
public:
    // The largest bitmap a save renders (ARGB, bytes); a larger one fails the save.
    static constexpr long long kMaxSaveBytes = 512ll << 20;

    // Adopts the image when none is held yet: whole-image crop and a fresh view.
    bool SetImage(ZBImage* image);
    void ResetView();
    // windowRect: the control's rectangle on the screen.
    void SetViewRect(const QRect& windowRect);
    void Layout();
    void UpdateCorners();
    // Normalised picture coordinates of a view point; negative beyond the left or top edge.
    QPointF ViewToPicture(const QPointF& p) const;
    void SetCenterByOffset(double dx, double dy);
    // Cuts the picture to the view rectangle between two points; false when nothing changes.
    bool CropToViewRect(const QPoint& a, const QPoint& b);
    void CopyFrom(const CPicture& other);

    COLOR_MATRIX ColorMatrix() const;
    // The crop rectangle's pixels through the colour matrix.
    QImage AdjustedCrop() const;
    // Draws the (adjusted) crop into the destination rectangle, turned about the view centre.
    void Draw(QPainter& dc, const QImage& adjustedCrop) const;
    // Size of the saved bitmap: the bounding box of the corners.
    QSize SaveSize() const;
    // Renders crop, zoom, turn and colours (not the pan) into a 24-bit picture and writes it
    // with the encoder of the path's extension through a temporary file, so a failed save
    // leaves the file as it was.
    bool SaveToFile(const QString& path) const;

    ZBImage* image = nullptr;  // owned by the control
    int cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;
    bool centerSet = false;
    bool userMoved = false;
    int transparency = 0;
    int brightness = 0, contrast = 0, saturation = 0;
    int angle = 0;
    float zoom = 1.0f;
    int scaledWidth = 0, scaledHeight = 0;
    QRect view;        // (0, 0, width, height)
    QRect windowRect;  // on the screen
    QPointF viewCenter;
    QPointF normCenter;
    QRectF dest, savedDest;
    QPointF corners[4];  // top-left, bottom-left, top-right, bottom-right
};

class CPictureCtrl : public QWidget {
public:
    static constexpr int kHistoryMax = 10000;

    explicit CPictureCtrl(QWidget* parent = nullptr);
    ~CPictureCtrl() override;

    // 0, or -1 when the file is no picture (the control is then empty).
    int LoadPicture(const QString& path);
    bool Rotate(int degrees);
    void Zoom(float factor);
    void ResetView();
    void SetBrightness(int value);
    void SetContrast(int value);
    void SetSaturation(int value);
    void SetMouseMode(int mode) { m_mode = mode; }
    int MouseMode() const { return m_mode; }
    void UpdateCursor();
    bool Undo();
    bool Redo();

    CPicture* Picture() const { return m_picture.get(); }
    bool HasPicture() const { return m_picture && m_picture->image; }
    int HistoryCount() const { return static_cast<int>(m_history.size()); }
    int HistoryIndex() const { return m_historyIndex; }
    // The rendered view (the back buffer after a paint).
    QImage Render();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QRect ScreenRect() const;
    void PushHistory();
    void RestoreHistory();
    void Changed();
    void RenderBackBuffer();

    bool m_visible = false;
    bool m_dirty = true;
    QMutex m_renderMutex;
    QImage m_backBuffer;
    QColor m_background{0x22, 0x22, 0x22};
    QPoint m_start, m_current;
    int m_mode = PICCTRL_MODE_MOVE;
    std::unique_ptr<ZBImage> m_image;
    CRefPtr<CPicture> m_picture;
    std::vector<CRefPtr<CPicture>> m_history;
    int m_historyIndex = -1;
    // The adjusted crop of the last render and what it was made from.
    QImage m_adjusted;
    QRect m_adjustedCrop;
    int m_adjustedValues[4] = {0, 0, 0, 0};
    const ZBImage* m_adjustedImage = nullptr;
};
