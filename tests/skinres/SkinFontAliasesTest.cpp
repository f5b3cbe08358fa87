// The faces the skins name resolve to installed fonts once the skin's aliases are in place.

#include "SkinDocReader.h"
#include "skinres/SkinFontAliases.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

namespace {

// Checks the skin font aliases from three sides: the family fontconfig picks for a face, the
// family Qt reports for it, and the text of the alias file itself. The lookups ask fontconfig's
// current configuration directly, so they depend on aliases already being in place. Fontconfig
// answers an unknown face with its closest font, so tests compare family names instead of looking
// for an empty result.
QString FontconfigMatch(const QString& family)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    QString out;
    FcChar8* name = nullptr;
    // The name points into the match's own storage, so it is copied to a QString before the
    // pattern is destroyed.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        out = QString::fromUtf8(reinterpret_cast<const char*>(name));
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return out;
}

QGuiApplication& App()
{
    // QGuiApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "skinres_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return app;
}

} // namespace

TEST(SkinFontAliases, InPlaceOnceTheApplicationStarts)
{
    App();  // no explicit call: the application's start-up installs them
    EXPECT_EQ(FontconfigMatch(QString::fromUtf8("宋体")).toStdString(), "Noto Sans CJK SC");
}

TEST(SkinFontAliases, SkinFacesResolveToInstalledFonts)
{
    ASSERT_TRUE(InstallSkinFontAliases());
    EXPECT_TRUE(InstallSkinFontAliases());  // a second call changes nothing
    const std::pair<QString, QString> cases[] = {
        {QString::fromUtf8("宋体"), "Noto Sans CJK SC"},
        {"Arial", "Liberation Sans"},
    };
    // QFont and QFontInfo need a running QGuiApplication.
    App();
    for (const auto& [face, expected] : cases) {
        EXPECT_EQ(FontconfigMatch(face).toStdString(), expected.toStdString()) << face.toStdString();
        QFont font(face);
        font.setPixelSize(12);
        EXPECT_EQ(QFontInfo(font).family().toStdString(), expected.toStdString()) << face.toStdString();
    }
}

TEST(SkinFontAliases, ShippedAliasFileIsTheOneInstalled)
{
    const QByteArray shipped = ReadResource(":/skinres/fonts.conf");
    ASSERT_FALSE(shipped.isEmpty());
    // The same aliases, comments aside.
    auto strip = [](QByteArray s) {
        // For "a<!--b-->c" the marks are at 1 and 6, so 6 + 3 - 1 = 8 bytes go, leaving "ac".
        while (s.contains("<!--"))
            s.remove(s.indexOf("<!--"), s.indexOf("-->") + 3 - s.indexOf("<!--"));
        return s.simplified();
    };
    EXPECT_EQ(strip(shipped), strip(QByteArray(SkinFontAliasConfig())));
}
