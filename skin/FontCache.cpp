#include "FontCache.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "FontFaces.h"

CFontDesc::CFontDesc(QString face_, int height_, int weight_, unsigned char underline_, int width_,
                     int escapement_, int orientation_, unsigned char italic_, unsigned char strikeOut_,
                     unsigned char charSet_, unsigned char outPrecision_, unsigned char clipPrecision_,
                     unsigned char quality_, unsigned char pitchAndFamily_)
    : height(height_), width(width_), escapement(escapement_), orientation(orientation_), weight(weight_),
      italic(italic_), underline(underline_), strikeOut(strikeOut_), charSet(charSet_),
      outPrecision(outPrecision_), clipPrecision(clipPrecision_), quality(quality_),
      pitchAndFamily(pitchAndFamily_), face(std::move(face_))
{
}

bool CFontDesc::IsEqual(const CFontDesc& o) const
{
    if (this == &o)
        return true;
    return height == o.height && width == o.width && escapement == o.escapement &&
           orientation == o.orientation && weight == o.weight && italic == o.italic &&
           underline == o.underline && strikeOut == o.strikeOut && charSet == o.charSet &&
           outPrecision == o.outPrecision && clipPrecision == o.clipPrecision && quality == o.quality &&
           pitchAndFamily == o.pitchAndFamily && face.compare(o.face, Qt::CaseSensitive) == 0;
}

QString FontFallbackFace()
{
    return QStringLiteral(u"\u5B8B\u4F53");  // the Chinese skin's face
}

QString FontLastResortFace()
{
    return QStringLiteral("sans-serif");
}

namespace {

std::function<bool(const QString&)>& FaceCheck()
{
    static std::function<bool(const QString&)> check;
    return check;
}

bool DefaultFaceCheck(const QString& face)
{
    if (face.isEmpty())
        return false;
    if (face == FontLastResortFace())
        return true;
    if (!qGuiApp)
        return true;
    if (QFontDatabase::hasFamily(face))
        return true;
    // A face the font configuration maps to an installed font resolves to another family than
    // one it knows nothing of.
    static const QString unknownResolves = QFontInfo(QFont(QStringLiteral("zz-no-such-face-zz"))).family();
    return QFontInfo(QFont(face)).family() != unknownResolves;
}

}  // namespace

void SetFontFaceCheck(std::function<bool(const QString&)> check)
{
    FaceCheck() = std::move(check);
}

bool IsFontFaceAvailable(const QString& face)
{
    const auto& check = FaceCheck();
    return check ? check(face) : DefaultFaceCheck(face);
}

bool CFontItem::CreateFont()
{
    if (m_font)
        return true;
    if (!IsFontFaceAvailable(m_desc.face))
        return false;
    auto font = std::make_unique<QFont>(m_desc.face);
    // The installed family the face maps to comes next, so that a Chinese face never ends in a
    // Latin fallback.
    const QString mapped = MapFontFace(m_desc.face);
    if (!mapped.isEmpty() && mapped != m_desc.face)
        font->setFamilies({m_desc.face, mapped});
    // A negative height is the character height, a positive one the cell height; either way
    // it is a pixel size here.
    if (m_desc.height != 0)
        font->setPixelSize(std::abs(m_desc.height));
    if (m_desc.weight > 0)
        font->setWeight(QFont::Weight(std::clamp(m_desc.weight, 1, 1000)));
    font->setItalic(m_desc.italic != 0);
    font->setUnderline(m_desc.underline != 0);
    font->setStrikeOut(m_desc.strikeOut != 0);
    if (m_desc.quality == 3)  // non-antialiased
        font->setStyleStrategy(QFont::NoAntialias);
    else if (m_desc.quality >= 4)
        font->setStyleStrategy(QFont::PreferAntialias);
    m_font = std::move(font);
    return true;
}

CFontCache& GetFontCache()
{
    static CFontCache cache;
    return cache;
}

QFont* GetCachedFont(const CFontDesc& desc)
{
    // Export threads (watermark text, subtitles) ask for their fonts beside the UI thread.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    CFontCache& cache = GetFontCache();
    for (const auto& item : cache) {
        if (item->Desc().IsEqual(desc) || (item->Requested() && item->Requested()->IsEqual(desc)))
            return item->Font();
    }
    auto item = MakeRef<CFontItem>(desc);
    if (!item->CreateFont()) {
        item->Desc().face = desc.face == FontFallbackFace() ? FontLastResortFace() : FontFallbackFace();
        if (!item->CreateFont())
            return nullptr;
        // Kept under the face it was made with, and found again by the description asked for,
        // so repeated requests for a missing face do not make a font each.
        item->SetRequested(desc);
    }
    cache.push_back(item);
    return item->Font();
}
