#pragma once
// The tool state of one drawing surface: owned by the surface, attached to its drawing windows.
#include "DrawKind.h"

class QObject;
class CDrawWnd;
struct DrawStyle;

struct DrawToolSettings {
    QObject* owner = nullptr;  // gets WM_DRAW_PANE_ACTIVE when one of its overlays becomes active
    CDrawWnd* activeDrawWnd = nullptr;
    int penMode = PEN_MODE_NORMAL;
    int toolKind = DRAW_NONE;
    DrawStyle* style = nullptr;
};
