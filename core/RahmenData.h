#pragma once
// One picture frame of the skin: the whole picture and its eight border parts (null where the
// skin has none). The program loads them; the frame list shows them and the views draw them.
#include <QString>

#include <memory>

struct _ZB_IMAGEEX;

struct RAHMEN_DATA {
    QString name;
    std::shared_ptr<_ZB_IMAGEEX> parts[9];  // All, TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left
};
