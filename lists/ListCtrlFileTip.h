#pragma once
// CListCtrlFileTip: the frameless popup that shows a tile's picture large beside it while the
// pointer rests on the tile. It shares the picture, hides itself when its list is hidden (checked
// every 200 ms) and on a click.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "ZBSkinRecords.h"

struct _ZB_IMAGEEX;

class CListCtrlFileTip : public QWidget {
public:
    explicit CListCtrlFileTip(QWidget* ownerList);

    // rect in screen coordinates.
    void ShowPreview(const QRect& rect, std::shared_ptr<_ZB_IMAGEEX> picture);
    void HidePreview();
    bool HasPicture() const { return m_picture != nullptr; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QPointer<QWidget> m_owner;
    std::shared_ptr<_ZB_IMAGEEX> m_picture;
    QTimer m_check;  // timer 101
};

// The preview's size and place for a picture of w x h beside the tile picture rect: longer side
// 320, left at rect.right + 4, centred on the rect, grown by 2. Within a non-empty screen (same
// coordinates as the rect) a preview that would leave it on the right stands at the rect's left
// instead, its right 4 px before it, and it is moved up (or down) to stay inside.
QRect PreviewRect(const RECT& tilePicture, int w, int h, const QRect& screen = QRect());
