#pragma once
// The process-wide font cache: each distinct font description is created once, on first
// request, and kept until exit, so callers may hold the returned font as long as they like.
#include <QFont>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "CRefPtr.h"

// A font description: the numbers of the platform's logical font, then the face (compared
// with case).
struct CFontDesc {
    CFontDesc() = default;
    CFontDesc(QString face, int height, int weight = 0, unsigned char underline = 0, int width = 0,
              int escapement = 0, int orientation = 0, unsigned char italic = 0, unsigned char strikeOut = 0,
              unsigned char charSet = 0, unsigned char outPrecision = 0, unsigned char clipPrecision = 0,
              unsigned char quality = 0, unsigned char pitchAndFamily = 0);

    bool IsEqual(const CFontDesc& other) const;

    int height = 0;
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = 0;
    unsigned char italic = 0;
    unsigned char underline = 0;
    unsigned char strikeOut = 0;
    unsigned char charSet = 0;
    unsigned char outPrecision = 0;
    unsigned char clipPrecision = 0;
    unsigned char quality = 0;
    unsigned char pitchAndFamily = 0;
    QString face;
};

class CFontItem : public CRefObject {
public:
    explicit CFontItem(const CFontDesc& desc) : m_desc(desc) {}

    // Creates the font once; false when its face is not available.
    bool CreateFont();
    QFont* Font() const { return m_font.get(); }
    const CFontDesc& Desc() const { return m_desc; }
    CFontDesc& Desc() { return m_desc; }
    // The description a caller asked for when the font was made under a fallback face.
    const CFontDesc* Requested() const { return m_requested.get(); }
    void SetRequested(const CFontDesc& desc) { m_requested = std::make_unique<CFontDesc>(desc); }

private:
    CFontDesc m_desc;
    std::unique_ptr<CFontDesc> m_requested;
    std::unique_ptr<QFont> m_font;
};

using CFontCache = std::vector<CRefPtr<CFontItem>>;

// The cache itself, for inspection while no other thread asks for fonts.
CFontCache& GetFontCache();
// The font for `desc`, made on first request; safe from any thread. A face that cannot be had falls back to the
// Chinese skin's face, and that one to the generic sans-serif face. Null when none works.
QFont* GetCachedFont(const CFontDesc& desc);

// Faces of the fallback chain.
QString FontFallbackFace();
QString FontLastResortFace();

// Whether a face can be had: installed, or mapped to an installed font by the font
// configuration. Tests replace the check to make creation fail; an empty function restores it.
void SetFontFaceCheck(std::function<bool(const QString&)> check);
bool IsFontFaceAvailable(const QString& face);
