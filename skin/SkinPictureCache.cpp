/*
 * Stores decoded pictures as raw pixels on disk and maps them back into memory, which spares
 * decoding the PNG again. Write puts a header on the first page and the pixel rows after it. Map
 * hands out a QImage over the mapped file only if the header fits the file's size, the running Qt
 * version and the SHA-1 of the PNG bytes passed in; otherwise it returns a null image.
 */
#include "SkinPictureCache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// The pixels start on a page of their own, so the mapping hands them out without a copy.
constexpr qint64 kDataOffset = 4096;
constexpr char kMagic[8] = {'K', 'M', 'S', 'K', 'P', 'I', 'X', '1'};
// Written in the machine's order; read back on another order it no longer matches.
constexpr std::uint32_t kByteOrder = 0x01020304u;

// Copied to and from the file as raw bytes: 64 of them, without padding. If the layout changes,
// kMagic must change too, or old entries would be read with the wrong fields.
struct Header {
    char magic[8];
    std::uint32_t byteOrder;
    std::uint32_t format;
    std::int32_t width;
    std::int32_t height;
    std::int32_t bytesPerLine;
    char qtVersion[16];
    char pngSha1[20];
};

// These formats take 4 bytes a pixel, which the width * 4 row length relies on.
bool Kept(QImage::Format format)
{
    return format == QImage::Format_ARGB32 || format == QImage::Format_RGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

Header HeaderFor(const QImage& picture, const QByteArray& png)
{
    // Zeroed, so that the unused tail of qtVersion compares equal in Map's memcmp over the whole
    // field.
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof h.magic);
    h.byteOrder = kByteOrder;
    h.format = std::uint32_t(picture.format());
    h.width = picture.width();
    h.height = picture.height();
    h.bytesPerLine = picture.width() * 4;
    // A newer Qt may decode the same bytes differently.
    std::strncpy(h.qtVersion, qVersion(), sizeof h.qtVersion - 1);
    const QByteArray sha1 = QCryptographicHash::hash(png, QCryptographicHash::Sha1);
    std::memcpy(h.pngSha1, sha1.constData(), sizeof h.pngSha1);
    return h;
}

// A 100 by 50 picture takes 4096 + 400 * 50 = 24096 bytes. Widened before multiplying: the largest
// size Map accepts has 4 GiB of pixels.
qint64 FileSize(const Header& h) { return kDataOffset + qint64(h.bytesPerLine) * h.height; }

// The mapping's own header says how long it is.
void Unmap(void* base)
{
    // Copied out first, since the header vanishes with the mapping.
    Header h;
    std::memcpy(&h, base, sizeof h);
    ::munmap(base, std::size_t(FileSize(h)));
}

}  // namespace

// Without an application object there is no program folder to ask for; the empty result passes
// through EntryPath, and Map answers it with a null image.
QString SkinPictureCache::DefaultFolder()
{
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::applicationDirPath() + QStringLiteral("/skin-cache");
}

QString SkinPictureCache::EntryPath(const QString& folder, unsigned id)
{
    if (folder.isEmpty())
        return {};
    return folder + u'/' + QString::number(id) + QStringLiteral(".px");
}

QImage SkinPictureCache::Decode(const QByteArray& png)
{
    return QImage::fromData(png, "PNG");
}

bool SkinPictureCache::Write(const QString& path, const QImage& picture, const QByteArray& png)
{
    if (picture.isNull() || !Kept(picture.format()))
        return false;
    const Header h = HeaderFor(picture, png);
    QByteArray bytes(kDataOffset, '\0');
    std::memcpy(bytes.data(), &h, sizeof h);
    bytes.reserve(FileSize(h));
    // Row by row, because the picture's own rows may be longer than width * 4.
    for (int y = 0; y < picture.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(picture.constScanLine(y)), h.bytesPerLine);
    // Written aside and renamed: a program mapping the old entry keeps reading the old file.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QImage SkinPictureCache::Map(const QString& path, const QByteArray& png)
{
    if (path.isEmpty())
        return {};
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    Header h{};
    const bool read = ::fstat(fd, &st) == 0 && st.st_size >= kDataOffset &&
                      ::pread(fd, &h, sizeof h, 0) == ssize_t(sizeof h);
    // The format is checked for range before the cast. The exact file size matters most: reading a
    // mapping beyond the file's end would crash the program.
    const bool sound = read && std::memcmp(h.magic, kMagic, sizeof h.magic) == 0 && h.byteOrder == kByteOrder &&
                       h.format < QImage::NImageFormats && Kept(QImage::Format(h.format)) && h.width > 0 &&
                       h.height > 0 && h.width <= (1 << 15) && h.height <= (1 << 15) &&
                       h.bytesPerLine == h.width * 4 && st.st_size == FileSize(h);
    // Hashed last: only an entry that looks whole is worth it.
    const Header expected = sound ? HeaderFor(QImage(), png) : Header{};
    const bool valid = sound && std::memcmp(h.qtVersion, expected.qtVersion, sizeof h.qtVersion) == 0 &&
                       std::memcmp(h.pngSha1, expected.pngSha1, sizeof h.pngSha1) == 0;
    // The mapping stays valid after the descriptor is closed.
    void* base = valid ? ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (base == MAP_FAILED)
        return {};
    // Built on const memory, so writing to the image makes a copy first. Unmap runs when the last
    // image sharing these pixels goes.
    QImage picture(static_cast<const uchar*>(base) + kDataOffset, h.width, h.height, h.bytesPerLine,
                   QImage::Format(h.format), &Unmap, base);
    // An image that could not be built never calls its cleanup function.
    if (picture.isNull())
        Unmap(base);
    return picture;
}
