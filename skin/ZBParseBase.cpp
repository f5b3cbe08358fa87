/*
 * Turns the text of skin attributes into numbers, sizes, rectangles and colours, and finds and
 * opens the skin file. The geometry and colour readers all go through ScanIntegers, which leaves a
 * default in place for each number the text lacks. Their true result therefore means that the text
 * was not empty, not that it was well formed. Coordinates are clamped after scanning, before sizes
 * and rectangles are built from them.
 */
#include "ZBParseBase.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdint>

#include "platform/Paths.h"

namespace {

bool IsBlank(QChar c)
{
    return c.isSpace();
}

int DigitValue(QChar c)
{
    char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    // This is larger than any base used here, so the digit loops stop at such a character.
    return 99;
}

// One "%i" conversion starting at `pos`; false when no digit was read.
bool ScanOne(QStringView text, qsizetype& pos, int& value)
{
    // `pos` moves only on success, so a failed scan leaves the caller where it was.
    const qsizetype n = text.size();
    qsizetype i = pos;
    while (i < n && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'0') {
        if (i + 2 < n && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
            DigitValue(text[i + 2]) < 16) {
            base = 16;
            i += 2;
        } else {
            // The leading zero is not skipped but read as the first octal digit. So "0" gives 0,
            // "010" gives 8, and "08" gives 0 and stops at the 8.
            base = 8;
        }
    }
    qsizetype start = i;
    // Unsigned arithmetic makes a value that is too large wrap instead of overflowing a signed
    // int.
    std::uint32_t acc = 0;
    while (i < n && DigitValue(text[i]) < base) {
        acc = acc * std::uint32_t(base) + std::uint32_t(DigitValue(text[i]));
        ++i;
    }
    if (i == start)
        return false;
    if (negative)
        acc = 0u - acc;
    value = int(acc);
    pos = i;
    return true;
}

}  // namespace

int ScanIntegers(QStringView text, int* out, int count)
{
    qsizetype pos = 0;
    for (int k = 0; k < count; ++k) {
        if (k > 0) {
            // The comma must follow the number directly, while blanks after it are skipped by
            // ScanOne: "10, 20" reads two numbers, "10 ,20" only one.
            if (pos >= text.size() || text[pos] != u',')
                return k;
            ++pos;
        }
        int value = 0;
        if (!ScanOne(text, pos, value))
            return k;
        out[k] = value;
    }
    return count;
}

int ScanInteger(QStringView text, int fallback)
{
    int value = fallback;
    ScanIntegers(text, &value, 1);
    return value;
}

// A leading zero has no special meaning here: "010" gives 10, where ScanInteger gives 8. Reading
// stops at the first other character, so "12px" gives 12.
int DecimalValue(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::uint32_t acc = 0;
    while (i < n && text[i].unicode() >= u'0' && text[i].unicode() <= u'9') {
        acc = acc * 10u + std::uint32_t(text[i].unicode() - u'0');
        ++i;
    }
    return int(negative ? 0u - acc : acc);
}

// The whole text must match, so "true" with a blank beside it counts as false.
bool BooleanValue(QStringView text)
{
    return text.compare(u"true", Qt::CaseInsensitive) == 0;
}

unsigned LangIdFromLocale(const QLocale& locale)
{
    struct Entry {
        QLocale::Language language;
        QLocale::Territory territory;  // AnyTerritory: the language's default
        unsigned id;
    };
    static const Entry kTable[] = {
        {QLocale::Chinese, QLocale::China, 0x0804},
        {QLocale::Chinese, QLocale::Taiwan, 0x0404},
        {QLocale::Chinese, QLocale::HongKong, 0x0C04},
        {QLocale::Chinese, QLocale::Singapore, 0x1004},
        {QLocale::Chinese, QLocale::Macao, 0x1404},
        {QLocale::Chinese, QLocale::AnyTerritory, 0x0804},
        {QLocale::English, QLocale::UnitedStates, 0x0409},
        {QLocale::English, QLocale::UnitedKingdom, 0x0809},
        {QLocale::English, QLocale::Australia, 0x0C09},
        {QLocale::English, QLocale::Canada, 0x1009},
        {QLocale::English, QLocale::NewZealand, 0x1409},
        {QLocale::English, QLocale::Ireland, 0x1809},
        {QLocale::English, QLocale::India, 0x4009},
        {QLocale::English, QLocale::Singapore, 0x4809},
        {QLocale::English, QLocale::AnyTerritory, 0x0409},
        {QLocale::German, QLocale::Austria, 0x0C07},
        {QLocale::German, QLocale::Switzerland, 0x0807},
        {QLocale::German, QLocale::AnyTerritory, 0x0407},
        {QLocale::French, QLocale::Canada, 0x0C0C},
        {QLocale::French, QLocale::Belgium, 0x080C},
        {QLocale::French, QLocale::Switzerland, 0x100C},
        {QLocale::French, QLocale::AnyTerritory, 0x040C},
        {QLocale::Spanish, QLocale::Mexico, 0x080A},
        {QLocale::Spanish, QLocale::AnyTerritory, 0x0C0A},
        {QLocale::Portuguese, QLocale::Brazil, 0x0416},
        {QLocale::Portuguese, QLocale::AnyTerritory, 0x0816},
        {QLocale::Italian, QLocale::AnyTerritory, 0x0410},
        {QLocale::Japanese, QLocale::AnyTerritory, 0x0411},
        {QLocale::Korean, QLocale::AnyTerritory, 0x0412},
        {QLocale::Russian, QLocale::AnyTerritory, 0x0419},
        {QLocale::Dutch, QLocale::AnyTerritory, 0x0413},
        {QLocale::Polish, QLocale::AnyTerritory, 0x0415},
        {QLocale::Turkish, QLocale::AnyTerritory, 0x041F},
        {QLocale::Arabic, QLocale::AnyTerritory, 0x0401},
        {QLocale::Vietnamese, QLocale::AnyTerritory, 0x042A},
        {QLocale::Thai, QLocale::AnyTerritory, 0x041E},
    };
    // The first pass looks for the exact pair of language and territory. Only when it fails does
    // the second take the language's default, so German in Luxembourg gives 0x0407. A language
    // without an entry ends at US English.
    for (const Entry& e : kTable) {
        if (e.language == locale.language() && e.territory == locale.territory())
            return e.id;
    }
    for (const Entry& e : kTable) {
        if (e.language == locale.language() && e.territory == QLocale::AnyTerritory)
            return e.id;
    }
    return 0x0409;
}

QString ResolveSkinFolder(const QString& folder)
{
    QString program = QString::fromStdString(platform::ProgramDir());
    if (folder.isEmpty())
        return program;
    if (QDir::isAbsolutePath(folder))
        return folder;
    return program + u'/' + folder;
}

QString GetSkinXmlPath(const QString& folder, unsigned language)
{
    if (language == 0)
        language = LangIdFromLocale(QLocale::system());
    // The low byte 0x09 marks English, so 0x0809 also becomes 0x0409.
    if ((language & 0xFF) == 0x09)
        language = 0x0409;
    // The id is padded with zeros to four digits and its hex letters are lower case: 0x0C04 gives
    // the folder "0c04", which matters where file names are case-sensitive.
    return QStringLiteral("%1/%2/%3")
        .arg(ResolveSkinFolder(folder))
        .arg(language & 0xFFFF, 4, 16, QLatin1Char('0'))
        .arg(QStringLiteral("skin.xml"));
}

std::unique_ptr<ZBXMLElement> LoadSkinXmlFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return ZBXMLParseFile(file);
}

namespace {

// Skin geometry far past any screen is cut to this, so that the sums the windows make of
// edges and sizes stay within int.
constexpr int kMaxSkinCoordinate = 1 << 24;

void ClampGeometry(int* v, int count)
{
    // The limit is 16777216, so a left edge plus a width reaches at most 33554432.
    for (int k = 0; k < count; ++k)
        v[k] = std::clamp(v[k], -kMaxSkinCoordinate, kMaxSkinCoordinate);
}

}  // namespace

// `out` is zeroed even when the result is false. Missing numbers stay 0, so "40" gives 40 by 0.
bool ParseSizeText(const QString& text, SIZE* out)
{
    *out = SIZE{};
    if (text.isEmpty())
        return false;
    int v[2] = {0, 0};
    ScanIntegers(text, v, 2);
    ClampGeometry(v, 2);
    *out = SIZE{v[0], v[1]};
    return true;
}

bool ReadSizeAttribute(const ZBXMLElement* element, SIZE* out)
{
    // A null element is treated like a missing attribute.
    return ParseSizeText(element ? element->GetAttribute(QStringLiteral("Size")) : QString(), out);
}

bool ParseRectText(const QString& text, RECT* out)
{
    if (text.isEmpty())
        return false;
    // Numbers missing from the text are taken from `out`, so the caller must have initialised it.
    // An empty text leaves it untouched.
    int v[4] = {out->left, out->top, out->right, out->bottom};
    ScanIntegers(text, v, 4);
    ClampGeometry(v, 4);
    *out = RECT::FromXYWH(v[0], v[1], v[2], v[3]);
    return true;
}

bool ReadRectAttribute(const ZBXMLElement* element, RECT* out)
{
    *out = RECT{};
    return ParseRectText(element ? element->GetAttribute(QStringLiteral("Rect")) : QString(), out);
}

// Missing components are 0, and the numbers are handed on without clamping. An empty text leaves
// `out` as it was, so a caller can preset a default.
bool ParseColorText(const QString& text, COLORREF* out)
{
    if (text.isEmpty())
        return false;
    int v[3] = {0, 0, 0};
    ScanIntegers(text, v, 3);
    *out = MakeColorRef(v[0], v[1], v[2]);
    return true;
}

bool IsSkinReference(QString& value)
{
    // The trimming stays in `value` even when it turns out not to be a reference. Blanks inside
    // the brackets are kept.
    value = value.trimmed();
    if (value.size() < 2 || !value.startsWith(u'[') || !value.endsWith(u']'))
        return false;
    value = value.mid(1, value.size() - 2);
    return true;
}

void OffsetAnchorRect(const RECT* owner, RECT* rc)
{
    if (!owner || !rc || owner->IsEmpty())
        return;
    // In an owner from 0 to 200, a left edge of -50 becomes 150 and one of 10 stays 10. The size
    // does not change. Call this once per rectangle, as a second call would add the owner's origin
    // again.
    int dx = rc->left < 0 ? owner->right : owner->left;
    int dy = rc->top < 0 ? owner->bottom : owner->top;
    rc->Offset(dx, dy);
}

void FreePartTable(ZBPartTable* parts)
{
    if (parts)
        parts->clear();
}

void FreeAnchorTable(ZBAnchorTable* anchors)
{
    if (anchors)
        anchors->clear();
}

void DeleteAnchor(std::unique_ptr<_ZB_ANCHOR>& anchor)
{
    anchor.reset();
}
