#pragma once
// What the small dialogs share: their client background and their message boxes.
#include <QRect>
#include <QString>

#include <functional>

#include "ZBSkinRecords.h"

class QPainter;
class QWidget;
class ZBSkinLoader;

// The frame's background colour (none for kNoColor: the skin has filled it), 1-pixel lines in 0xAD7B0A along the edges and under the caption
// (h high), a 1-pixel outline and a line above the caption's underline in 0xE9A100.
void DrawDialogBackground(QPainter& dc, const QRect& rc, int captionHeight, COLORREF background);

// An error (icon hand, topmost) or a plain message box with the skin text of the key, titled with
// the program's title: the program's box over its main window; without a program (a subsystem
// run on its own) a box over `owner`.
void ShowSkinError(QWidget* owner, ZBSkinLoader* loader, const QString& key);
void ShowSkinMessage(QWidget* owner, ZBSkinLoader* loader, const QString& key);

// Tests watch the boxes instead of answering them: (key, isError).
void SetSkinMessageHook(std::function<void(const QString&, bool)> hook);
