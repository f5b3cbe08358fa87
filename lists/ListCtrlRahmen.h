#pragma once
// CListCtrlRahmen: the picture-frame tab of the right tool panel. The first tile stands for no
// frame, each further one for a frame of the program; focusing a tile applies that frame at once.
#include <functional>
#include <vector>

#include "PJListCtrl.h"

class ZBSkinLoader;
struct RAHMEN_DATA;

// The program's frames and how one is applied (index -1: none). The frames belong to the
// application object, which registers them once.
struct RahmenFrameSource {
    std::function<std::vector<RAHMEN_DATA*>()> frames;
    std::function<void(int index)> select;
};

class CListCtrlRahmen : public CPJListCtrl {
public:
    enum : unsigned { IDC_FRAME_LIST = 10005 };

    explicit CListCtrlRahmen(ZBSkinLoader* loader);
    ~CListCtrlRahmen() override;

    static void SetFrameSource(RahmenFrameSource source);

    bool Create(QWidget* parent);
    // Row 0 for no frame, then one row per frame; only the first call on a list does anything.
    bool FillFrames();

    void OnFocusItemChanged() override;

protected:
    bool DrawIconItem(QPainter* dc, int row) override;
    bool DrawIconFrame(QPainter* dc, int row) override;

private:
    ZBSkinLoader* m_loader;
    bool m_filled = false;
};
