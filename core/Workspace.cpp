/*
 * Turns a picture size setting into pixels and splits the centre pane into side columns, a bottom
 * bar and a middle area with a centred window, no larger than the nominal picture plus 2 pixels.
 */
#include "Workspace.h"

#include <algorithm>

QSize NominalPictureSize(const QString& qingxiIndex) {
    const int index = qingxiIndex.isEmpty() ? 2 : qingxiIndex.trimmed().toInt();
    if (index == 1) return {1280, 720};
    if (index == 2) return {1920, 1280};
    return {720, 480};
}

CenterPaneLayout CalcCenterPaneLayout(const RECT& client, QSize nominal) {
    RECT r = client;
    r.top += 6;
    if (r.IsEmpty()) return {};
    CenterPaneLayout out;
    // The 72 is the bottom bar's 66 plus a gap of 6: in a client 800 high the columns end at 728
    // and the bar starts at 734.
    const int sideHeight = r.Height() - 72;
    out.left = RECT::FromXYWH(r.left, r.top, 162, sideHeight);
    out.right = RECT::FromXYWH(r.right - 162, r.top, 162, sideHeight);
    out.bottom = RECT::FromXYWH(r.left, r.bottom - 66, r.Width(), 66);
    out.paraTips = RECT{r.left + 168, r.bottom - 116, r.right - 168, r.bottom - 72};
    out.pictureArea = RECT{r.left + 168, r.top, r.right - 168, r.bottom - 122};
    const RECT& a = out.pictureArea;
    const int w = std::min(a.Width(), nominal.width() + 2);
    const int h = std::min(a.Height(), nominal.height() + 2);
    out.center = RECT::FromXYWH((a.left + a.right) / 2 - w / 2, (a.top + a.bottom) / 2 - h / 2, w, h);
    return out;
}
