/*
 * Finds installed families for face names through fontconfig and Qt's font database.
 * FontFamilyIndex looks a face up in the caller's list and asks MapFontFace only when the name
 * itself is not there. MapFontFace needs the skin's aliases installed before it matches, and gives
 * an empty string when that or a later step fails.
 */
#include "FontFaces.h"

#include <QFontDatabase>
#include <QRegularExpression>

#include <fontconfig/fontconfig.h>

#include <memory>

#include "skinres/SkinFontAliases.h"

namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

bool NamesChinese(const QString& face)
{
    for (const QChar c : face)
        if (c.script() == QChar::Script_Han)
            return true;
    return false;
}

}  // namespace

QString MapFontFace(const QString& face)
{
    if (face.trimmed().isEmpty() || !InstallSkinFontAliases())
        return {};
    PatternPtr pattern(FcPatternCreate());
    if (!pattern)
        return {};
    const QByteArray family = face.trimmed().toUtf8();
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    if (NamesChinese(face))
        FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    // FcFontMatch expects both substitutions to have run on the pattern. It picks the closest
    // font, so a result does not prove that the face was known.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* name = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &name) != FcResultMatch || !name)
        return {};
    // The name belongs to match, so it is copied before match is destroyed.
    return QString::fromUtf8(reinterpret_cast<const char*>(name));
}

QStringList FontFamilyList()
{
    // Qt adds the foundry in brackets when several offer one family: "Foo [A]" and "Foo [B]" both
    // become "Foo", and removeDuplicates leaves one.
    static const QRegularExpression foundryTag(QStringLiteral("\\s*\\[[^\\]]*\\]\\s*$"));
    QStringList out;
    for (QString family : QFontDatabase::families()) {
        family.remove(foundryTag);
        if (!family.isEmpty())
            out.append(family);
    }
    out.sort(Qt::CaseInsensitive);
    out.removeDuplicates();
    return out;
}

int FontFamilyIndex(const QStringList& families, const QString& face)
{
    // Anchored and escaped, so "Arial" does not hit "Arial Black" and a + in a name counts as a
    // plain character.
    const int own = families.indexOf(QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(face.trimmed())), QRegularExpression::CaseInsensitiveOption));
    if (own >= 0 || face.trimmed().isEmpty())
        return own;
    const QString mapped = MapFontFace(face);
    if (mapped.isEmpty())
        return -1;
    for (int i = 0; i < families.size(); ++i)
        if (families[i].compare(mapped, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
