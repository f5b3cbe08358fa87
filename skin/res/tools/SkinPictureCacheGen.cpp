// Decodes the built-in skin pictures once, at build time, into the entries the programs map at
// start instead of decoding them (SkinPictureCache).
//
//   SkinPictureCacheGen <folder of the generated pictures> <cache folder> <id>...
//
// Reads <id>.png from the first folder and writes <id>.px into the second. Exits non-zero when a
// picture cannot be read or written.
#include <QDir>
#include <QFile>

#include <cstdio>

#include "SkinPictureCache.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: SkinPictureCacheGen <pictures> <cache folder> <id>...\n");
        return 2;
    }
    const QString pictures = QFile::decodeName(argv[1]);
    const QString cache = QFile::decodeName(argv[2]);
    if (!QDir().mkpath(cache)) {
        std::fprintf(stderr, "SkinPictureCacheGen: cannot make %s\n", argv[2]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const unsigned id = QByteArray(argv[i]).toUInt();
        QFile png(pictures + u'/' + QString::number(id) + QStringLiteral(".png"));
        if (!png.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "SkinPictureCacheGen: cannot read %s\n", qPrintable(png.fileName()));
            return 1;
        }
        const QByteArray bytes = png.readAll();
        const QImage picture = SkinPictureCache::Decode(bytes);
        if (picture.isNull() || !SkinPictureCache::Write(SkinPictureCache::EntryPath(cache, id), picture, bytes)) {
            std::fprintf(stderr, "SkinPictureCacheGen: cannot keep picture %u (format %d)\n", id,
                         int(picture.format()));
            return 1;
        }
    }
    return 0;
}
