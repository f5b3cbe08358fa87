#pragma once
// A button that shows a colour and opens a palette of swatches under itself. Choosing a swatch
// takes its colour and tells the owner with WM_COMMAND (the button's id, BN_CLICKED).
#include <QPointer>
#include <QWidget>

#include <vector>

#include "ZBSkinRecords.h"

class CColorButton : public QWidget {
public:
    explicit CColorButton(QWidget* parent = nullptr);
    ~CColorButton() override;

    // A child of `parent` with control id `id`; `owner` gets the notices (the parent when null).
    bool Create(QWidget* parent, unsigned id, const QRect& rect, QObject* owner = nullptr);
    void SetColor(COLORREF colour);
    COLORREF GetColor() const { return m_colour; }
    // Swatches per palette row.
    void SetColumnsNumber(int columns) { m_columns = columns > 0 ? columns : 1; }

    void ShowPalette();
    QWidget* Palette() const { return m_palette; }
    // What a click on a swatch does.
    void ChooseColor(COLORREF colour);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    COLORREF m_colour = 0xFFFFFF;
    int m_columns = 5;
    QObject* m_owner = nullptr;
    QPointer<QWidget> m_palette;
};
