#pragma once
// What the editor's windows share in their look: the edit dialogs' background, their OK and
// Cancel buttons and the editor's text font.
#include <QFont>
#include <QString>

#include <cstdint>
#include <memory>

#include "ZBSkinRecords.h"

class QDialog;
class QPainter;
class QWidget;
class ZBButton;
class ZBFrameSkin;
class ZBSkinLoader;

// "font_default", 12 pixels, regular, Chinese character set: the editor's text font.
QFont EditorTextFont();

// OK (id 1, "str_msg_ok" unless okKey says otherwise) and Cancel (id 2) at the bottom right of a
// dialog of the given client size.
void CreateDialogButtons(QWidget* dlg, ZBSkinLoader* loader, int clientWidth, int clientHeight,
                         std::unique_ptr<ZBButton>* ok, std::unique_ptr<ZBButton>* cancel,
                         const char* okKey = "str_msg_ok");

// The background of the edit dialogs: the skin's background colour, the 1-pixel edge lines and
// the accent outline under the caption.
// withCaptionLine false leaves out the dark line under the caption (the upload chooser's look).
void DrawEditDialogBackground(QPainter& dc, const RECT* rc, ZBFrameSkin& frame, bool withCaptionLine = true);
