#pragma once
// The common root of the skin loader and of every window's skin, and the small functions that
// read values out of skin elements.
#include <QLocale>
#include <QString>

#include <memory>

#include "ZBSkinRecords.h"
#include "ZBXMLElement.h"

class ZBParseBase {
public:
    virtual ~ZBParseBase() = default;

    bool IsLoaded() const { return m_loaded; }

protected:
    bool m_loaded = false;
};

// The C runtime's "%i": optional blanks and sign, then hexadecimal after "0x", octal after a
// leading "0", else decimal; stops at the first character that does not fit. Returns how many
// of `count` numbers separated by single commas ("%i,%i,...") were read; only those are
// written. Values wrap to 32 bits.
int ScanIntegers(QStringView text, int* out, int count);
// One "%i" integer; `fallback` when the text has no digits.
int ScanInteger(QStringView text, int fallback = 0);
// Decimal digits only, as _wtoi: optional blanks and sign; no digits give 0.
int DecimalValue(QStringView text);
// "true" in any case.
bool BooleanValue(QStringView text);

// The skin file of file mode: <folder>/<language as 4 hex digits>/skin.xml. An empty folder is
// the program's folder, a relative one lies below it. Language 0 is the system's; every
// English variant reads the US English folder.
QString GetSkinXmlPath(const QString& folder, unsigned language);
// The folder of file mode as GetSkinXmlPath resolves it.
QString ResolveSkinFolder(const QString& folder);
// The platform's language id of a locale (0x0804 for Chinese in China, 0x0409 for US English).
unsigned LangIdFromLocale(const QLocale& locale);
// Opens and parses a skin file; null when it cannot be read or parsed.
std::unique_ptr<ZBXMLElement> LoadSkinXmlFile(const QString& path);

bool ReadSizeAttribute(const ZBXMLElement* element, SIZE* out);
bool ParseSizeText(const QString& text, SIZE* out);
bool ParseRectText(const QString& text, RECT* out);
bool ReadRectAttribute(const ZBXMLElement* element, RECT* out);
bool ParseColorText(const QString& text, COLORREF* out);
// Trims `value`; when it is "[name]" replaces it by name and returns true.
bool IsSkinReference(QString& value);
// Places a skin rectangle in its owner: negative x counts from the right edge, negative y
// from the bottom edge. Nothing happens for an empty owner.
void OffsetAnchorRect(const RECT* owner, RECT* rc);

void FreePartTable(ZBPartTable* parts);
void FreeAnchorTable(ZBAnchorTable* anchors);
void DeleteAnchor(std::unique_ptr<_ZB_ANCHOR>& anchor);
