/*
 * Exercises a picture class from loading to drawing, using images made in memory or saved to a
 * temporary folder. Loading from a file or a numbered resource is refused while a picture is held,
 * whereas loading from a bitmap replaces it. The drawing tests paint onto a target of one known
 * colour and compare pixels, so both missing and stray painting show up. Further tests cover
 * colour keys, regions built from alpha, a uniform alpha value, conversion to an opaque bitmap and
 * sides that are not positive.
 */
#include "ZBImage.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QImage Filled(int w, int h, QColor color, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(w, h, format);
    image.fill(color);
    return image;
}

class ZBImageTest : public ::testing::Test {
protected:
    // Uses EXPECT_TRUE because the fatal ASSERT macros return without a value and so cannot be
    // used in a function that returns a string.
    QString Save(const QString& name, const QImage& image)
    {
        QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // The test framework builds a new fixture object for each test, so each one gets its own
    // folder, and the files disappear with it.
    QTemporaryDir dir;
};

TEST_F(ZBImageTest, Loading)
{
    ZBImage picture;
    EXPECT_TRUE(picture.IsEmpty());
    EXPECT_EQ(picture.GetWidth(), 0u);
    EXPECT_FALSE(picture.LoadFromFile(dir.filePath("missing.png")));
    QFile junk(dir.filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    // A failed load must leave the object empty, since the next successful load uses the same
    // object and would be refused if it held anything.
    EXPECT_FALSE(picture.LoadFromFile(junk.fileName()));
    EXPECT_TRUE(picture.IsEmpty());

    // Files are held as 32-bit ARGB even when stored without alpha.
    ASSERT_TRUE(picture.LoadFromFile(Save("a.png", Filled(12, 7, Qt::red, QImage::Format_RGB888))));
    EXPECT_FALSE(picture.IsEmpty());
    EXPECT_EQ(picture.GetWidth(), 12u);
    EXPECT_EQ(picture.GetHeight(), 7u);
    EXPECT_EQ(picture.Image().format(), QImage::Format_ARGB32);
    // A second load is refused and keeps the first picture.
    EXPECT_FALSE(picture.LoadFromFile(Save("b.png", Filled(3, 3, Qt::blue))));
    EXPECT_EQ(picture.GetWidth(), 12u);
    EXPECT_FALSE(picture.LoadFromResource(dir.path(), 1));

    ZBImage resource;
    // A resource id maps to a file named after the number, so id 300 reads 300.png in the given
    // folder.
    Save("300.png", Filled(8, 2, Qt::green));
    EXPECT_FALSE(resource.LoadFromResource(dir.path(), 301));
    ASSERT_TRUE(resource.LoadFromResource(dir.path(), 300));
    EXPECT_EQ(resource.GetWidth(), 8u);
    EXPECT_EQ(resource.GetHeight(), 2u);
    EXPECT_FALSE(resource.LoadFromResource(dir.path(), 300));
    EXPECT_EQ(resource.Image().pixel(7, 1), qRgb(0, 255, 0));

    // A picture whose header reads but whose pixels do not: sized, yet nothing to draw.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage noise(64, 64, QImage::Format_ARGB32);
        // Noise compresses badly, so most of the PNG file is pixel data. Cutting the file in half
        // then leaves the header at its start intact but loses pixels; a plain colour would shrink
        // to a few bytes of data.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                noise.setPixel(x, y, qRgba(x * 37 % 256, y * 91 % 256, (x * y) % 256, 255));
        noise.save(&buffer, "PNG");
    }
    QFile broken(dir.filePath("302.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(png.left(png.size() / 2));
    broken.close();
    ZBImage truncated;
    // Loading succeeds on the header alone and reports the size. The damage shows only when
    // drawing needs the pixels: the draw fails, and the picture counts as empty afterwards.
    ASSERT_TRUE(truncated.LoadFromResource(dir.path(), 302));
    EXPECT_EQ(truncated.GetWidth(), 64u);
    QImage target = Filled(4, 4, Qt::black);
    QPainter painter(&target);
    EXPECT_FALSE(truncated.DrawWhole(painter));
    EXPECT_TRUE(truncated.IsEmpty());

    // A bitmap replaces whatever was held; a null one leaves the picture empty.
    EXPECT_TRUE(picture.LoadFromHBitmap(Filled(2, 2, Qt::white)));
    EXPECT_EQ(picture.GetWidth(), 2u);
    EXPECT_FALSE(picture.LoadFromHBitmap(QImage()));
    EXPECT_TRUE(picture.IsEmpty());
}

TEST_F(ZBImageTest, ColourKeys)
{
    // magenta, red, near-magenta, blue
    QImage source(4, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgb(255, 0, 255));
    source.setPixel(1, 0, qRgb(255, 0, 0));
    source.setPixel(2, 0, qRgb(245, 5, 250));
    source.setPixel(3, 0, qRgb(0, 0, 255));
    ZBImage picture;
    ASSERT_TRUE(picture.LoadFromHBitmap(source));

    struct Case {
        COLORREF low, high;
        QRgb expected[4];
    };
    const QRgb green = qRgb(0, 255, 0);
    // A COLORREF holds blue, green and red from high to low byte, and each channel is compared
    // with its own limits. In the second row red and blue must be 240 to 255 and green 0 to 16, so
    // (245,5,250) is left out along with pure magenta, while red stays because its blue is 0. If
    // either limit is kNoColor, no keying takes place and the magenta pixel is drawn.
    const Case cases[] = {
        {0x00FF00FF, 0x00FF00FF, {green, qRgb(255, 0, 0), qRgb(245, 5, 250), qRgb(0, 0, 255)}},
        {0x00F000F0, 0x00FF10FF, {green, qRgb(255, 0, 0), green, qRgb(0, 0, 255)}},
        {kNoColor, 0x00FF00FF, {qRgb(255, 0, 255), qRgb(255, 0, 0), qRgb(245, 5, 250), qRgb(0, 0, 255)}},
        {0x00FF00FF, kNoColor, {qRgb(255, 0, 255), qRgb(255, 0, 0), qRgb(245, 5, 250), qRgb(0, 0, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.low << ".." << c.high);
        // The target is two pixels wider than the picture, which is drawn from x = 1. Columns 0
        // and 5 must stay green, which shows that nothing is painted outside the part.
        QImage target = Filled(6, 1, Qt::green);
        {
            QPainter painter(&target);
            ASSERT_TRUE(picture.DrawPart(painter, 1, 0, 4, 1, 0, 0, c.low, c.high));
        }
        EXPECT_EQ(target.pixel(0, 0), green);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(target.pixel(x + 1, 0), c.expected[x]) << "pixel " << x;
        EXPECT_EQ(target.pixel(5, 0), green);
    }
}

TEST_F(ZBImageTest, DrawingGeometry)
{
    QImage source = Filled(4, 4, Qt::red);
    source.setPixel(2, 1, qRgb(0, 0, 255));
    ZBImage picture;
    ASSERT_TRUE(picture.LoadFromHBitmap(source));
    QImage target = Filled(10, 10, Qt::black);
    QPainter painter(&target);
    // The blue pixel alone, one to one at (7, 8).
    ASSERT_TRUE(picture.DrawPart(painter, 7, 8, 1, 1, 2, 1));
    // The blue pixel stretched over a 3x2 block at (0, 0).
    RECT dst{0, 0, 3, 2}, src{2, 1, 3, 2};
    // Both rectangles hold edges, not sizes: the source from (2,1) to (3,2) is a single pixel and
    // the target is 3 wide and 2 high. The source's other pixels are red, so sampling beyond the
    // source rectangle would tint the block.
    ASSERT_TRUE(picture.DrawRect(painter, &dst, &src));
    painter.end();
    EXPECT_EQ(target.pixel(7, 8), qRgb(0, 0, 255));
    EXPECT_EQ(target.pixel(6, 8), qRgb(0, 0, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(target.pixel(x, y), qRgb(0, 0, 255));
    EXPECT_EQ(target.pixel(3, 0), qRgb(0, 0, 0));

    ZBImage empty;
    QImage other = Filled(2, 2, Qt::black);
    QPainter p2(&other);
    EXPECT_FALSE(empty.DrawWhole(p2));
    EXPECT_FALSE(empty.DrawStretch(p2, 0, 0, 2, 2));
}

TEST_F(ZBImageTest, RegionsFromAlpha)
{
    ZBImage opaque;
    ASSERT_TRUE(opaque.LoadFromHBitmap(Filled(10, 10, Qt::red)));
    const RECT none{};
    // An all-zero rectangle stands for the whole picture.
    EXPECT_EQ(opaque.CreateRegion(&none), QRegion(0, 0, 10, 10));

    ZBImage clear;
    ASSERT_TRUE(clear.LoadFromHBitmap(Filled(10, 10, Qt::transparent)));
    EXPECT_TRUE(clear.CreateRegion(&none).isEmpty());

    // A round-cornered shape: the holes leave the region, pixels outside the picture stay.
    QImage shape = Filled(6, 4, Qt::red);
    shape.setPixel(0, 0, qRgba(0, 0, 0, 0));
    // Only alpha decides: this pixel is still red but has alpha 0, so it becomes a hole.
    shape.setPixel(5, 3, qRgba(255, 0, 0, 0));
    shape.setPixel(2, 2, qRgba(255, 0, 0, 1));  // barely visible still counts
    ZBImage picture;
    ASSERT_TRUE(picture.LoadFromHBitmap(shape));
    QRegion region = picture.CreateRegion(&none);
    EXPECT_EQ(region, QRegion(0, 0, 6, 4) - QRegion(0, 0, 1, 1) - QRegion(5, 3, 1, 1));
    const RECT part{4, 2, 8, 5};
    // The part is 4 x 3 and reaches past the 6 x 4 picture, to x = 8 and y = 5. The region keeps
    // the picture's coordinates instead of moving to (0,0), and only the transparent pixel (5,3)
    // is taken out.
    EXPECT_EQ(picture.CreateRegion(&part), QRegion(4, 2, 4, 3) - QRegion(5, 3, 1, 1));

    ZBImage empty;
    EXPECT_TRUE(empty.CreateRegion(&none).isEmpty());
}

TEST_F(ZBImageTest, SetAlpha)
{
    ZBImage picture;
    QImage colours = Filled(3, 2, QColor(10, 20, 30, 200));
    // A fully transparent pixel with a colour of its own. After SetAlpha it must appear as
    // (200,100,50), so the colour under alpha 0 may not be lost on the way, as it would be in a
    // premultiplied format.
    colours.setPixel(1, 1, qRgba(200, 100, 50, 0));
    ASSERT_TRUE(picture.LoadFromFile(Save("c.png", colours)));
    ASSERT_TRUE(picture.SetAlpha(128));
    const QImage& out = picture.Image();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(qAlpha(out.pixel(x, y)), 128);
            EXPECT_EQ(qRgb(qRed(out.pixel(x, y)), qGreen(out.pixel(x, y)), qBlue(out.pixel(x, y))),
                      (x == 1 && y == 1) ? qRgb(200, 100, 50) : qRgb(10, 20, 30));
        }
    }

    ZBImage noAlpha;
    ASSERT_TRUE(noAlpha.LoadFromHBitmap(Filled(2, 2, Qt::red, QImage::Format_RGB32)));
    // The RGB32 format has no alpha channel to set, so the call is refused and the pixels stay as
    // they were.
    EXPECT_FALSE(noAlpha.SetAlpha(128));
    EXPECT_EQ(noAlpha.Image().pixel(0, 0), qRgb(255, 0, 0));
    ZBImage empty;
    EXPECT_FALSE(empty.SetAlpha(1));
}

TEST_F(ZBImageTest, BitmapIsDrawnOverBlack)
{
    ZBImage picture;
    ASSERT_TRUE(picture.LoadFromHBitmap(Filled(2, 2, QColor(255, 0, 0, 128))));
    QImage bitmap = picture.CreateHBitmap();
    ASSERT_EQ(bitmap.size(), QSize(2, 2));
    EXPECT_FALSE(bitmap.hasAlphaChannel());
    // Red 255 at alpha 128 over black gives 255 * 128 / 255 = 128; the tolerance of 1 allows for
    // rounding in the blend.
    EXPECT_NEAR(qRed(bitmap.pixel(1, 1)), 128, 1);
    EXPECT_EQ(qGreen(bitmap.pixel(1, 1)), 0);
    EXPECT_TRUE(ZBImage().CreateHBitmap().isNull());
}

}  // namespace

// A side that is not positive draws nothing: Qt would read an empty source as the whole picture.
TEST(ZBImageEmptySides, DrawNothingAndFail)
{
    ZBImage picture;
    ASSERT_TRUE(picture.LoadFromHBitmap(Filled(4, 4, Qt::red)));
    const struct {
        int x, y, cx, cy, srcX, srcY, srcCx, srcCy;
    } cases[] = {
        {0, 0, 8, 8, 0, 0, 0, 0},   // an empty source
        {0, 0, 8, 8, 1, 1, 0, 3},   // a source without width
        {0, 0, 8, 8, 1, 1, 3, -1},  // a source of negative height
        {0, 0, 0, 8, 0, 0, 4, 4},   // a target without width
        {8, 8, -8, -8, 0, 0, 4, 4}, // a target of negative size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy << " from " << c.srcCx << "x" << c.srcCy);
        QImage target = Filled(8, 8, Qt::black);
        QPainter painter(&target);
        EXPECT_FALSE(picture.Draw(painter, c.x, c.y, c.cx, c.cy, c.srcX, c.srcY, c.srcCx, c.srcCy));
        painter.end();
        // Comparing the whole image catches a call that returns false but has already painted
        // something.
        EXPECT_EQ(target, Filled(8, 8, Qt::black));
    }
    // The part form with an empty part, and the rectangle form with an empty source.
    QImage target = Filled(8, 8, Qt::black);
    QPainter painter(&target);
    EXPECT_FALSE(picture.DrawPart(painter, 0, 0, 0, 0, 0, 0));
    RECT dst{0, 0, 8, 8}, src{2, 2, 2, 2};
    // The source's right and bottom equal its left and top, so its width and height come out as 0
    // and the call must fail.
    EXPECT_FALSE(picture.DrawRect(painter, &dst, &src));
    painter.end();
    EXPECT_EQ(target, Filled(8, 8, Qt::black));
}
