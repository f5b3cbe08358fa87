#pragma once
// The skin part of framed top-level windows (dialogs, the message box and the main frame):
// reads the frame children of a Skin entry, lays the frame out for a window size (border
// bands, caption, caption buttons, client area) and paints it.
#include <QIcon>

#include <memory>
#include <vector>

#include "ZBSkinBase.h"

class ZBFrameSkin : public ZBSkinBase {
public:
    ZBFrameSkin() { classString = QStringLiteral("ZBFrame"); }
    ~ZBFrameSkin() override;

    bool ParseSkin(const ZBXMLElement* windowSkin, const QString& skinName) override;
    bool DrawParts(QPainter& dc, const ZBPartTable* parts, const RECT* rc, unsigned drawState) override;
    void Reset() override;
    virtual bool DrawCaptionAnchors(QPainter& dc, const RECT* rc, bool maximized);
    virtual bool DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized);

    // The window size for a window of cx x cy, and every zone for it.
    SIZE* CalcFrameLayout(SIZE* out, int cx, int cy);
    void SetAnchorState(int id, unsigned setBits, unsigned clearBits);
    void PopUpAnchor(int id);
    void UpdateRadioGroup(int id, bool pushed);

    std::shared_ptr<QIcon> icon;
    RECT shadow;
    RECT clientRect;
    SIZE minSize;
    SIZE maxSize;
    int captionHeight = 0;
    COLORREF captionColor = kNoColor;
    std::shared_ptr<QFont> clientFont;
    COLORREF clientColor = kNoColor;
    int downAnchor = 0;
    RECT captionRect;
    RECT captionButtonsRect;
    RECT leftZone;
    RECT rightZone;
    RECT topZone;
    RECT bottomZone;
    int autoCloseTime = 0;
    unsigned autoCloseTimer = 0;
    bool closePending = false;
    std::vector<ZB_RADIO_GROUP> radioGroups;

private:
    bool ReadFrameChild(const ZBXMLElement* element);
};
