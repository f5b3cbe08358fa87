// Faces named by the skins and stored settings resolve to installed families, and the lists the
// user picks from show plain family names.
#include "FontCache.h"
#include "FontFaces.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>
#include <QSet>

namespace {

const QString kChinese = QString::fromUtf8("中文课程");

bool Covers(const QString& family, const QString& text)
{
    QFont font(family);
    font.setPixelSize(16);
    const QRawFont raw = QRawFont::fromFont(font);
    for (const QChar c : text)
        if (!raw.supportsCharacter(c))
            return false;
    return true;
}

}  // namespace

TEST(FontFaces, NamedFacesMapToInstalledFamilies)
{
    const QStringList families = FontFamilyList();
    const struct {
        const char* face;
        const char* family;
        bool chinese;
    } cases[] = {
        {"宋体", "Noto Sans CJK SC", true},
        {"新宋体", "Noto Sans CJK SC", true},
        {"微软雅黑", "Noto Sans CJK SC", true},
        {"黑体", "Noto Sans CJK SC", true},
        {"楷体", "Noto Serif CJK SC", true},
        {"仿宋", "Noto Serif CJK SC", true},
        {"SimSun", "Noto Sans CJK SC", true},
        {"Microsoft YaHei", "Noto Sans CJK SC", true},
        {"Arial", "Liberation Sans", false},
        {"Tahoma", "Liberation Sans", false},
        {"Times New Roman", "Liberation Serif", false},
        {"Courier New", "Liberation Mono", false},
        // a Chinese face nobody aliases still lands on a font that writes Chinese
        {"华文行楷", nullptr, true},
    };
    for (const auto& c : cases) {
        const QString face = QString::fromUtf8(c.face);
        const QString mapped = MapFontFace(face);
        SCOPED_TRACE(c.face);
        if (c.family)
            EXPECT_EQ(mapped.toStdString(), c.family);
        EXPECT_TRUE(families.contains(mapped)) << mapped.toStdString();
        const int row = FontFamilyIndex(families, face);
        ASSERT_GE(row, 0);
        EXPECT_EQ(families[row], mapped);
        if (c.chinese)
            EXPECT_TRUE(Covers(mapped, kChinese)) << mapped.toStdString();
    }
    EXPECT_TRUE(MapFontFace(QStringLiteral("  ")).isEmpty());
    EXPECT_EQ(FontFamilyIndex(families, QString()), -1);
}

TEST(FontFaces, ListShowsEachFamilyOnceWithoutFoundryTags)
{
    const QStringList families = FontFamilyList();
    ASSERT_FALSE(families.isEmpty());
    for (const QString& f : families)
        EXPECT_FALSE(f.contains(QLatin1Char('['))) << f.toStdString();
    EXPECT_EQ(families.size(), QSet<QString>(families.begin(), families.end()).size());
    // Every family the font database lists stays pickable under its plain name.
    for (QString f : QFontDatabase::families()) {
        f = f.left(f.indexOf(QLatin1String(" [")) >= 0 ? f.indexOf(QLatin1String(" [")) : f.size());
        EXPECT_TRUE(families.contains(f)) << f.toStdString();
    }
    // A listed family is picked by its own name, whatever the case.
    EXPECT_EQ(FontFamilyIndex(families, families.last().toUpper()), families.size() - 1);
}

TEST(FontFaces, SkinFontsOfChineseFacesWriteChinese)
{
    for (const char* face : {"宋体", "微软雅黑", "黑体"}) {
        QFont* font = GetCachedFont(CFontDesc(QString::fromUtf8(face), 14));
        ASSERT_NE(font, nullptr) << face;
        EXPECT_TRUE(Covers(QFontInfo(*font).family(), kChinese)) << face << " " << QFontInfo(*font).family().toStdString();
    }
}
