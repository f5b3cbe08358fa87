#pragma once
// CDlgAddWaterMark: puts a picture or a text over the whole length of one video. The user places
// the watermark on the video's first frame; OK turns the preview placement into frame pixels and
// exports a new file with the watermark drawn into every frame. The dialog stays open afterwards.
#include <QImage>
#include <QPointer>

#include "EditExportDialog.h"
#include "ExportWatermark.h"
#include "ZBToolBar.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ZBProgressBar;

class CDlgAddWaterMark : public CEditExportDialog {
public:
    static constexpr int kMaxTextLength = 20;
    static constexpr unsigned IDC_TRANSPARENCY = 1003;
    static constexpr unsigned IDC_ZOOM = 1004;
    static constexpr unsigned IDC_KIND_BAR = 1009;
    // The kind bar's anchors.
    enum : int { KIND_IMAGE = 7, KIND_TEXT };
    // The skin's caption anchors: 7 and 8 hold places; "yes" and "no" are hidden; the show box is
    // two anchors on one spot, the visible one telling its state.
    enum : int {
        ANCHOR_YES = 9,
        ANCHOR_NO,
        ANCHOR_SHOWN_OFF,
        ANCHOR_SHOWN_ON,
        ANCHOR_BROWSE,
        ANCHOR_BOLD,
        ANCHOR_ITALIC,
        ANCHOR_UNDERLINE,
    };

    CDlgAddWaterMark(ZBSkinLoader* loader, QWidget* parent, const QString& videoPath);
    ~CDlgAddWaterMark() override;

    bool OnInitDialog() override;
    void OnOK() override;

    // The picture kind (true) or the text kind; the new kind becomes on, the other off.
    void SetKind(bool picture);
    void SetShown(bool on);
    bool LoadWatermarkPicture(const QString& path);
    void SetTransparency(int percent);
    void SetZoom(int percent);
    void SetText(const QString& text);
    void SetTextHeight(int height);

    const QRect& PictureRect() const { return m_pictureRect; }
    const QRect& ImageRect() const { return m_imageRect; }
    const QRect& TextRect() const { return m_textRect; }
    ZBProgressBar* TransparencySlider() const { return m_transparencySlider; }
    ZBProgressBar* ZoomSlider() const { return m_zoomSlider; }
    float PreviewScale() const { return m_scale; }
    // The watermark handed to the last export.
    const CExportWatermark& Watermark() const { return m_watermark; }
    const CFontDesc& TextFont() const { return m_font; }
    // The file the last export wrote to (or tried to).
    const QString& OutputPath() const { return m_outputPath; }

    bool DrawBackground(QPainter& dc, const RECT* rc) override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;
    ZBToolBar* KindBar() { return &m_kindBar; }
    bool IsShownBoxOn() const;

protected:
    void OnAnchor(int id) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void CreateControls();
    // A 0..100 slider of the skin "slider1" at value.
    ZBProgressBar* NewSlider(unsigned id, const QRect& rect, int value);
    static void SetSliderValue(ZBProgressBar* slider, int value);
    void ShowKindControls();
    void ShowAnchor(int id, bool visible);
    void ShowShownBox();
    void ToggleStyle(int id);
    void UpdatePreviewRect();
    void UpdateImageRect();
    void UpdateTextRect();
    void BrowsePicture();
    // The top-left of the drawn text in the preview: the box's, where the export puts it.
    QPoint TextOrigin() const { return m_textRect.topLeft(); }

    QString m_videoPath;
    QImage m_videoPicture;
    QImage m_picture;
    QRect m_pictureRect;
    QRect m_imageRect;
    QRect m_textRect;
    QPoint m_textAnchor;
    float m_scale = 1.0f;
    int m_transparency = 0;
    int m_zoom = 50;
    bool m_kindPicture = true;
    bool m_pictureOn = true;
    bool m_textOn = false;
    bool m_dragPicture = false;
    bool m_dragText = false;
    QPoint m_lastPoint;
    QString m_text;
    CFontDesc m_font;
    COLORREF m_color = 0x0000FF;
    CExportWatermark m_watermark;
    QString m_outputPath;

    ZBToolBar m_kindBar;
    QLineEdit* m_picturePath = nullptr;
    QPlainTextEdit* m_textEdit = nullptr;
    ZBProgressBar* m_transparencySlider = nullptr;
    ZBProgressBar* m_zoomSlider = nullptr;
    QComboBox* m_fontList = nullptr;
    QComboBox* m_sizeList = nullptr;
    QPushButton* m_colorButton = nullptr;
};
