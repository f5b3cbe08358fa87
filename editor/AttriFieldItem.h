#pragma once
// One labelled field of the attribute dialog, and the text functions the library shares: the
// file-name check, short sizes, dates and folders.
#include <QRect>
#include <QString>

#include <cstdint>

class CPJEdit;
class QPainter;
class QFont;

struct ATTRI_FIELD_ITEM {
    CPJEdit* edit = nullptr;  // owned by its parent widget
    QRect rect;
    bool active = false;
    QString caption;
    QString value;

    // The caption from captionLeft, then the value (without an edit) or the edit's box.
    bool Draw(QPainter& dc, int captionLeft, const QFont& font) const;
};

// An empty text when the name can be a file name, else the skin text that says why.
QString CheckFileName(const QString& name);
// 512B, 1.5K, 2K, 3.25G: one decimal below a gibibyte, two above, trailing zeros dropped.
QString FormatFileSizeShort(std::int64_t bytes);
// The last-write date, local time, "YYYY-MM-DD"; empty when the file does not exist.
QString GetFileDateText(const QString& path);
// The path without its last component.
QString GetFolderOfPath(const QString& path);
