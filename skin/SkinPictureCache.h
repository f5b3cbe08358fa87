#pragma once
// Skin pictures decoded at build time and kept as raw pixels, so that a start maps them instead
// of inflating the large atlas: only the pages a window draws from are ever read. A cache entry
// is used only when it was made from the very same PNG bytes by the same Qt; anything else
// (missing, truncated, damaged header, other picture, other Qt) leaves the PNG to be decoded.
#include <QByteArray>
#include <QImage>
#include <QString>

class SkinPictureCache {
public:
    // Where the programs look: "skin-cache" beside the executable, as the build leaves it.
    static QString DefaultFolder();
    // The entry of resource picture `id` in `folder`.
    static QString EntryPath(const QString& folder, unsigned id);

    // The pixels of a PNG as the programs hold them; the build writes its entries from this.
    static QImage Decode(const QByteArray& png);
    // Writes `picture` (as decoding `png` gives it) to `path`. Only 32-bit formats are kept;
    // false for any other and for a failed write.
    static bool Write(const QString& path, const QImage& picture, const QByteArray& png);
    // The picture of `path`, mapped read-only (drawing on it makes a private copy); a null
    // image when the entry does not belong to `png` or cannot be trusted.
    static QImage Map(const QString& path, const QByteArray& png);
};
