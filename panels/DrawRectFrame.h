#pragma once
#include "ZBSkinRecords.h"

class QPainter;

// A hollow rectangle (right and bottom excluded) drawn with a solid pen of that width and no fill.
void DrawRectFrame(QPainter* dc, COLORREF colour, int width, int left, int top, int right, int bottom);
