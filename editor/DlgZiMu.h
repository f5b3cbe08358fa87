#pragma once
// CDlgZiMu: writes or changes one subtitle of the timeline: its text, font, colour and place in
// the picture, set by dragging a half-size preview of the text inside the preview area.
#include <QRect>

#include "EditExportDialog.h"
#include "Material.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

class CDlgZiMu : public CEditExportDialog {
public:
    static constexpr int kMaxLines = 10;
    static constexpr int kMaxLineLength = 50;
    // The skin's push-down style anchors.
    enum : int { ANCHOR_BOLD = 7, ANCHOR_ITALIC, ANCHOR_UNDERLINE };

    CDlgZiMu(ZBSkinLoader* loader, QWidget* parent);
    ~CDlgZiMu() override;

    // Before the dialog opens: the values of the subtitle being edited.
    void SetValues(const SUBTITLE_VALUES& values);
    // After OK: text (lines joined by CR LF), font, colour, place and the full-size text box.
    void GetValues(SUBTITLE_VALUES* values) const;
    bool Accepted() const { return m_accepted; }

    bool OnInitDialog() override;
    void OnOK() override;
    bool DrawBackground(QPainter& dc, const RECT* rc) override;

    // The preview area and the text box in it (dialog coordinates).
    QRect PreviewArea() const;
    const QRect& TextBox() const { return m_textBox; }
    QPlainTextEdit* TextEdit() const { return m_edit; }
    QComboBox* FaceList() const { return m_faceList; }
    QComboBox* SizeList() const { return m_sizeList; }
    void SetColour(COLORREF colour);

protected:
    void OnAnchor(int id) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void TextChanged();
    void UpdateCursor(QPoint p);

    bool m_accepted = false;
    QRect m_textBox;
    QPoint m_dragStart;
    bool m_dragging = false;
    QString m_text;
    CFontDesc m_font;
    COLORREF m_color = 255;
    float m_relX = 0.5f;
    float m_relY = 1.0f;
    int m_fullWidth = 0;
    int m_fullHeight = 0;

    QPlainTextEdit* m_edit = nullptr;
    QComboBox* m_faceList = nullptr;
    QComboBox* m_sizeList = nullptr;
    QPushButton* m_colorButton = nullptr;
};
