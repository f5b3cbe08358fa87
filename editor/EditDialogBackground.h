#pragma once
// The background the edit dialogs share: the skin's background colour, the 1-pixel edge lines
// and the accent outline under the caption.
#include "ZBSkinRecords.h"

class QPainter;
class ZBFrameSkin;

// withCaptionLine false leaves out the dark line under the caption (the upload chooser's look).
void DrawEditDialogBackground(QPainter& dc, const RECT* rc, ZBFrameSkin& frame, bool withCaptionLine = true);
