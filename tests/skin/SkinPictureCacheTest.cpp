/*
 * Checks the cache that lets a skin picture be mapped from a file of ready pixels in place of
 * decoding its PNG. The fixture puts one PNG in a temporary resource folder, and the tests write
 * entries for it, load it through `ZBImage` or map it directly, and compare pixels. Whether a file
 * is really mapped is read from `/proc/self/maps`, which ties these tests to Linux. The last two
 * tests look at the entries in the default folder and at a full load of the built-in skins.
 */
#include "SkinPictureCache.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ZBImage.h"
#include "ZBSkinLoader.h"

namespace {

// PNG keeps 32-bit pixels without loss, so decoding these bytes gives back the colours and alpha
// of `image`.
QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every pixel differs from its neighbours, and the alpha varies, so a wrong row or channel shows.
QImage Pattern(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_ARGB32);
    // With seed 0, pixel (1, 0) is red 37, green 0, blue 0, alpha 41. The seed shifts red and
    // green alone, which is enough to tell two patterns of one size apart. Alpha stays within
    // 40..239.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba((x * 37 + seed) % 256, (y * 91 + seed) % 256, (x * y) % 256, 40 + (x + y) % 200));
    return image;
}

// Looks for the path in the list of this process's mappings. A list that cannot be opened counts
// as not mapped.
bool Mapped(const QString& path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(path));
}

void Rewrite(const QString& path, const std::function<void(QByteArray&)>& change)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    change(bytes);
    // Truncating matters when `change` has shortened the bytes; the old tail would otherwise stay
    // in the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class SkinPictureCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(Resources()));
        ASSERT_TRUE(QDir().mkpath(Cache()));
        png = Png(Pattern(37, 23, 0));
        QFile file(Resources() + QStringLiteral("/300.png"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
    QString Resources() const { return dir.filePath(QStringLiteral("res")); }
    QString Cache() const { return dir.filePath(QStringLiteral("cache")); }
    // The entry for picture 300, the one PNG that `SetUp` writes.
    QString Entry() const { return SkinPictureCache::EntryPath(Cache(), 300); }

    QTemporaryDir dir;
    QByteArray png;
};

// The entry is written with other pixels than the PNG's, so the picture shows which was used.
TEST_F(SkinPictureCacheTest, AnEntryIsUsedOnlyWhenItBelongsToThePicture)
{
    const QImage decoded = SkinPictureCache::Decode(png);
    const QImage marked = Pattern(37, 23, 101);
    ASSERT_NE(decoded, marked);
    // The pixels start at this offset, so cutting the file here leaves a header with no pixels.
    const int header = 4096;

    // Each entry is written for `entryPng` (none when empty), then `damage` changes its bytes.
    struct Case {
        const char* what;
        QByteArray entryPng;
        std::function<void(QByteArray&)> damage;
        bool used;
    };
    const QByteArray otherPng = Png(Pattern(37, 23, 55));
    // The damaged offsets are the mark at 0, the pixel format at 12, the Qt version text at 28 and
    // the hash from 44. The version case swaps in 8 for a 9 and 9 for anything else, so the byte
    // does change.
    const Case cases[] = {
        {"entry of these bytes", png, nullptr, true},
        {"no entry", {}, nullptr, false},
        {"entry of another picture of the same size", otherPng, nullptr, false},
        {"pixels cut short", png, [](QByteArray& b) { b.chop(100); }, false},
        {"header only", png, [&](QByteArray& b) { b.truncate(header); }, false},
        {"less than a header", png, [](QByteArray& b) { b.truncate(20); }, false},
        {"damaged mark", png, [](QByteArray& b) { b[0] = 'X'; }, false},
        {"unknown pixel format", png, [](QByteArray& b) { b[12] = char(0x7F); }, false},
        {"made by another Qt", png, [](QByteArray& b) { b[28] = b[28] == '9' ? '8' : '9'; }, false},
        {"a hash byte changed", png, [](QByteArray& b) { b[44 + 19] = char(b[44 + 19] ^ 1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the entry of the previous case, so that "no entry" really starts without one.
        QFile::remove(Entry());
        if (!c.entryPng.isEmpty())
            ASSERT_TRUE(SkinPictureCache::Write(Entry(), marked, c.entryPng));
        if (c.damage)
            Rewrite(Entry(), c.damage);
        ZBImage picture;
        // Loading has to succeed in each case: an entry that is turned down leads to decoding the
        // PNG.
        ASSERT_TRUE(picture.LoadFromResource(Resources(), 300, Cache()));
        EXPECT_EQ(picture.GetWidth(), 37u);
        EXPECT_EQ(picture.GetHeight(), 23u);
        EXPECT_EQ(picture.Image(), c.used ? marked : decoded);
        // Checked while `picture` is alive, as the mapping lasts as long as the image. A rejected
        // entry must not stay mapped.
        EXPECT_EQ(Mapped(Entry()), c.used);
        // Either way it draws.
        QImage target(37, 23, QImage::Format_ARGB32);
        target.fill(Qt::black);
        QPainter painter(&target);
        EXPECT_TRUE(picture.DrawWhole(painter));
    }
}

TEST_F(SkinPictureCacheTest, AMappedPictureIsChangedOnItsOwnCopyAndReleased)
{
    const QImage marked = Pattern(37, 23, 101);
    ASSERT_TRUE(SkinPictureCache::Write(Entry(), marked, png));
    {
        ZBImage picture;
        ASSERT_TRUE(picture.LoadFromResource(Resources(), 300, Cache()));
        ASSERT_TRUE(Mapped(Entry()));
        ASSERT_TRUE(picture.SetAlpha(0x80));
        // The pattern's alpha at (3, 4) is 40 + 7 = 47, so 0x80 shows that the change took effect.
        EXPECT_EQ(qAlpha(picture.Image().pixel(3, 4)), 0x80);
        // The entry itself, and so the next start, keeps the pixels it was made with.
        EXPECT_EQ(SkinPictureCache::Map(Entry(), png), marked);
    }
    // The inner block has destroyed the picture, and the mapping must have gone with it.
    EXPECT_FALSE(Mapped(Entry()));
}

TEST_F(SkinPictureCacheTest, OnlyThirtyTwoBitPicturesAreKept)
{
    for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        const QImage picture = Pattern(5, 3, 7).convertToFormat(format);
        ASSERT_TRUE(SkinPictureCache::Write(Entry(), picture, png)) << format;
        // Each write replaces the entry of the format before, and the format itself has to survive
        // the round trip.
        const QImage mapped = SkinPictureCache::Map(Entry(), png);
        EXPECT_EQ(mapped.format(), format);
        EXPECT_EQ(mapped, picture);
    }
    for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_Indexed8, QImage::Format_Grayscale8})
        EXPECT_FALSE(SkinPictureCache::Write(dir.filePath(QStringLiteral("other.px")),
                                             Pattern(5, 3, 7).convertToFormat(format), png))
            << format;
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.px"))));
    // `Write` reports failure when the folder is missing; it does not create it.
    EXPECT_FALSE(SkinPictureCache::Write(dir.filePath(QStringLiteral("missing/folder/x.px")), Pattern(5, 3, 7), png));
}

// The entries the build leaves beside the programs hold exactly what decoding the built-in
// atlases and the program's icon gives, so a start that maps them looks as one that decodes.
TEST(SkinPictureCacheBuild, EntriesMatchTheBuiltInPictures)
{
    for (unsigned id : {128u, 300u, 301u}) {
        SCOPED_TRACE(id);
        QFile resource(ZBSkinLoader::BuiltInResources() + u'/' + QString::number(id) + QStringLiteral(".png"));
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
        const QByteArray bytes = resource.readAll();
        // `Map` takes the PNG's bytes as well, since an entry counts only if it was made from
        // exactly these.
        const QImage mapped =
            SkinPictureCache::Map(SkinPictureCache::EntryPath(SkinPictureCache::DefaultFolder(), id), bytes);
        ASSERT_FALSE(mapped.isNull()) << "no usable entry in " << qPrintable(SkinPictureCache::DefaultFolder());
        const QImage decoded = QImage::fromData(bytes, "PNG");
        EXPECT_EQ(mapped.format(), decoded.format());
        EXPECT_EQ(mapped, decoded);
    }
}

// A start maps every picture of the built-in skin, its icon too: nothing is read through an
// image reader, whose first use loads every image format plugin the system has.
TEST(SkinPictureCacheBuild, TheBuiltInSkinLoadsWithoutAnImageFormatPlugin)
{
    // The icons are kept and compared at the end, because decoding their PNG earlier would bring
    // in the plugins this test looks for.
    std::vector<QImage> icons;
    for (unsigned skin : {ZBSkinLoader::kChineseSkin, ZBSkinLoader::kEnglishSkin}) {
        SCOPED_TRACE(skin);
        ZBSkinLoader loader;
        ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), skin));
        std::shared_ptr<QIcon> icon;
        ASSERT_TRUE(loader.GetIcon(QStringLiteral("main_icon"), &icon));
        icons.push_back(icon->pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32));
    }
    // The list covers the whole process, so it has to be read before the decode below, and an
    // image read earlier in the same process would show up in it too.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("/imageformats/"));
    // The icon shows the picture its PNG holds (decoded only now, with the plugins).
    QFile resource(ZBSkinLoader::BuiltInResources() + QStringLiteral("/128.png"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    // Both sides are converted to one format, so the comparison is about pixels and not about how
    // a pixmap stores them.
    const QImage decoded = QImage::fromData(resource.readAll(), "PNG").convertToFormat(QImage::Format_ARGB32);
    for (const QImage& icon : icons) EXPECT_EQ(icon, decoded);
}

}  // namespace
