#pragma once
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include "ZBSkinLoader.h"

extern ZBSkinLoader* g_panelsSkin;

// A picture whose quarters have four colours, so turns and crops can be read back.
inline QImage QuarterPicture(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, QColor(255, 0, 0));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(0, 255, 0));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(0, 0, 255));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(255, 255, 0));
    return img;
}
