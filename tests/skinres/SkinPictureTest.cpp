// The built-in pictures: their format, and every rectangle the documents and the program address
// in them.

#include "SkinDocReader.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QtEndian>

#include <map>

namespace {

const QImage& Picture(int id)
{
    static std::map<int, QImage> cache;
    auto it = cache.find(id);
    if (it == cache.end())
        it = cache.emplace(id, QImage::fromData(ReadResource(QString(":/skinres/%1.png").arg(id)), "PNG")).first;
    return it->second;
}

// Rect attribute "x,y,w,h" as a QRect; an invalid rectangle when it does not read.
QRect ParseRect(const QString& text)
{
    const QStringList n = text.split(',');
    if (n.size() != 4)
        return {};
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = n[i].trimmed().toInt(&ok);
        if (!ok)
            return {};
    }
    return QRect(v[0], v[1], v[2], v[3]);
}

int OpaquePixels(const QImage& picture, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qAlpha(picture.pixel(x, y)) > 0;
    return n;
}

struct Image {
    int resId;
    QRect rect;  // null when the whole picture
};
std::map<QString, Image> Images(int docId)
{
    std::map<QString, Image> out;
    QString error;
    const auto root = ParseSkinDocument(ReadResource(QString(":/skinres/%1.xml").arg(docId)), &error);
    if (!root)
        return out;
    for (const SkinNode* n : root->Items("images", "image")) {
        const QString rect = n->Attr("Rect");
        out[n->Attr("Name")] = {n->Attr("ResId").toInt(), rect.isEmpty() ? QRect() : ParseRect(rect)};
    }
    return out;
}

} // namespace

TEST(SkinPicture, PicturesAreEightBitRgbaOfTheirSize)
{
    const struct { int id; int w; int h; } pictures[] = {{300, 808, 273}, {301, 2118, 4350}, {128, 48, 48}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.id);
        const QByteArray png = ReadResource(QString(":/skinres/%1.png").arg(p.id));
        // The PNG header itself: signature, then IHDR with width, height, bit depth 8, colour type 6.
        ASSERT_GE(png.size(), 33);
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        ASSERT_EQ(png.mid(12, 4), "IHDR");
        EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 16), quint32(p.w));
        EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 20), quint32(p.h));
        EXPECT_EQ(int(png[24]), 8);
        EXPECT_EQ(int(png[25]), 6);
        EXPECT_EQ(Picture(p.id).size(), QSize(p.w, p.h));
    }
}

TEST(SkinPicture, EveryImageLiesInsideItsPictureAndShowsSomething)
{
    for (int doc : {129, 332}) {
        SCOPED_TRACE(doc);
        const auto images = Images(doc);
        ASSERT_EQ(images.size(), 74u);
        for (const auto& [name, img] : images) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(img.resId == 300 || img.resId == 301);
            const QImage& picture = Picture(img.resId);
            if (name == "skin_base" || name == "skin") {
                EXPECT_TRUE(img.rect.isNull());  // the whole picture
                continue;
            }
            ASSERT_TRUE(img.rect.isValid() && !img.rect.isEmpty());
            EXPECT_TRUE(picture.rect().contains(img.rect));
            EXPECT_GT(OpaquePixels(picture, img.rect & picture.rect()), img.rect.width() * img.rect.height() / 20);
        }
        EXPECT_EQ(images.at("skin_base").resId, 300);
        EXPECT_EQ(images.at("img_list_msk").resId, 300);
        EXPECT_EQ(images.at("img_list_drdc").resId, 300);
        EXPECT_EQ(images.at("skin").resId, 301);
    }
}

TEST(SkinPicture, PiecesHaveTheSizesTheirDrawersExpect)
{
    const auto images = Images(129);
    ASSERT_FALSE(images.empty());
    const std::pair<const char*, QSize> exact[] = {
        {"jiaoju_size", {16, 16}},    {"jiaoju_close", {16, 16}},   {"yuangui_rotate", {38, 38}},
        {"yuangui_close", {22, 22}},  {"yuangui_size", {30, 60}},   {"img_check", {18, 18}},
        {"img_uncheck", {18, 18}},
    };
    for (const auto& [name, size] : exact)
        EXPECT_EQ(images.at(name).rect.size(), size) << name;
    // Compass legs: 12 wide, the two end pieces 40 long.
    EXPECT_EQ(images.at("yuangui_legm").rect.width(), 12);
    EXPECT_EQ(images.at("yuangui_leg1").rect.size(), QSize(12, 40));
    EXPECT_EQ(images.at("yuangui_leg2").rect.size(), QSize(12, 40));
    // Material marks are centred in a 30-pixel slot of the time-line blocks.
    for (const char* m : {"material_video", "material_audio", "material_pic", "material_text", "material_zhuanchang"})
        EXPECT_LE(images.at(m).rect.width(), 30) << m;
    // The close button sits inside the turning knob.
    EXPECT_LT(images.at("yuangui_close").rect.width(), images.at("yuangui_rotate").rect.width());
}

TEST(SkinPicture, PictureFramesAreCompleteAndConsistent)
{
    const auto images = Images(332);
    ASSERT_FALSE(images.empty());
    for (int f = 1; f <= 4; ++f) {
        SCOPED_TRACE(f);
        auto rect = [&](const char* part) { return images.at(QString("Rahmen%1_%2").arg(f).arg(part)).rect; };
        // Corners are drawn at the size of the top-left corner, edges at their own thickness.
        const QSize corner = rect("TopLeft").size();
        for (const char* c : {"TopRight", "BottomRight", "BottomLeft"})
            EXPECT_EQ(rect(c).size(), corner) << c;
        EXPECT_EQ(rect("Top").height(), rect("Bottom").height());
        EXPECT_EQ(rect("Left").width(), rect("Right").width());
        EXPECT_LE(rect("Top").height(), corner.height());
        EXPECT_LE(rect("Left").width(), corner.width());
        EXPECT_FALSE(rect("All").isEmpty());
        // A frame decorates the outside: the outer corner pixel of each corner piece is painted,
        // and the inner corner pixel is not.
        const QImage& pic = Picture(301);
        const QRect tl = rect("TopLeft"), br = rect("BottomRight");
        EXPECT_GT(qAlpha(pic.pixel(tl.topLeft())), 0);
        EXPECT_EQ(qAlpha(pic.pixel(tl.bottomRight())), 0);
        EXPECT_GT(qAlpha(pic.pixel(br.bottomRight())), 0);
        EXPECT_EQ(qAlpha(pic.pixel(br.topLeft())), 0);
    }
}

TEST(SkinPicture, ToolButtonsSitWhereTheToolPanelsAddressThem)
{
    // The tool panels swap their group buttons to these 70x70 cells by coordinates:
    // the normal look at x 134, the hover look at x 44.
    const int rows[] = {215, 305, 395, 485, 1199, 1291, 1383, 1475, 1567, 1659, 1751, 1843, 1935, 2027, 2119};
    const QImage& pic = Picture(301);
    for (int y : rows) {
        SCOPED_TRACE(y);
        const QRect normal(134, y, 70, 70), hot(44, y, 70, 70);
        EXPECT_GT(OpaquePixels(pic, normal), 40);
        EXPECT_GT(OpaquePixels(pic, hot), 40);
        EXPECT_NE(pic.copy(normal), pic.copy(hot));
        // Nothing of a neighbour bleeds into the cell's outer ring.
        for (const QRect& cell : {normal, hot}) {
            EXPECT_EQ(OpaquePixels(pic, QRect(cell.left(), cell.top(), cell.width(), 1)), 0);
            EXPECT_EQ(OpaquePixels(pic, QRect(cell.left(), cell.bottom(), cell.width(), 1)), 0);
        }
    }
    // Each row shows a different tool.
    for (size_t i = 1; i < std::size(rows); ++i)
        EXPECT_NE(pic.copy(134, rows[i], 70, 70), pic.copy(134, rows[i - 1], 70, 70)) << rows[i];
}
