#pragma once
// Holds the parsed skin document and its named public tables for the whole program: colours,
// fonts, strings, icons, pictures, sizes, rectangles and menus. Windows take their look from
// it by name, texts come from its Strings table, and the skin classes use its element readers.
#include <QFont>
#include <QIcon>
#include <QString>

#include <map>
#include <memory>

#include "ZBImage.h"
#include "ZBMenu.h"
#include "ZBParseBase.h"
#include "ZBSkinRecords.h"
#include "ZBXMLElement.h"

class QWidget;

class ZBSkinLoader : public ZBParseBase {
public:
    // Where the built-in documents and pictures live: <root>/<id>.xml and <root>/<id>.png.
    static QString BuiltInResources() { return QStringLiteral(":/skinres"); }
    static constexpr unsigned kChineseSkin = 129;
    static constexpr unsigned kEnglishSkin = 332;
    // Child widgets carry their control id in this property.
    static constexpr const char* kControlIdProperty = "ctrlId";

    ZBSkinLoader() = default;
    ~ZBSkinLoader() override;
    ZBSkinLoader(const ZBSkinLoader&) = delete;
    ZBSkinLoader& operator=(const ZBSkinLoader&) = delete;

    // Parses document `resourceId` below `instance` and fills the tables. On a section error
    // everything but the Strings table is released and the result is false.
    bool Load(const QString& instance, unsigned resourceId);
    // The same with the document ReadDocument gave for this instance and id.
    bool Load(const QString& instance, unsigned resourceId, std::unique_ptr<ZBXMLElement> document);
    // Reads and parses document `resourceId` below `instance` without making any font, icon or
    // picture, so any thread may read it; null when it cannot be read or parsed.
    static std::unique_ptr<ZBXMLElement> ReadDocument(const QString& instance, unsigned resourceId);
    void Free();

    // Lookups by exact name; a missing name returns false and leaves the output untouched.
    QString GetString(const QString& name, const QString& defaultText = QString()) const;
    bool GetSize(const QString& name, SIZE* out) const;
    bool GetRect(const QString& name, RECT* out) const;
    bool GetColor(const QString& name, COLORREF* out) const;
    bool GetFont(const QString& name, std::shared_ptr<QFont>* out) const;
    bool GetIcon(const QString& name, std::shared_ptr<QIcon>* out) const;
    bool GetImage(const QString& name, std::shared_ptr<_ZB_IMAGEEX>* out) const;
    bool GetMenu(const QString& name, std::shared_ptr<ZBMenu>* out) const;
    bool OwnsFont(const QFont* font) const;
    bool OwnsIcon(const QIcon* icon) const;
    bool OwnsImage(const _ZB_IMAGEEX* image) const;
    bool OwnsMenu(const ZBMenu* menu) const;

    // Every "[name]" of a known non-empty string is replaced by that string, in one pass:
    // replacement texts are not scanned again, so a string naming itself cannot grow forever.
    void ResolveStrings(QString& text) const;
    // Window and control texts from the WindowRes section: the window's own text, then every
    // widget at or below it whose control id has a text.
    void ApplyWindowRes(const QString& windowName, QWidget* window) const;

    // Element readers. What a reader creates belongs to the caller; pictures stay in the
    // loader's picture cache.
    bool ParseAnchors(const ZBXMLElement* anchors, int* align, int* textAlign, COLORREF* textNormal,
                      COLORREF* textHover, COLORREF* textDisable, std::shared_ptr<QFont>* fontDefault,
                      std::shared_ptr<QFont>* fontHover, ZBAnchorTable* anchorTable) const;
    bool ParseParts(const ZBXMLElement* parts, ZBPartTable* partTable) const;
    bool ParseBorder(const ZBXMLElement* border, int* resizing, COLORREF* colour, int* left, int* top,
                     int* right, int* bottom) const;
    bool ParseTitle(const ZBXMLElement* title, int* align, std::shared_ptr<QFont>* font,
                    COLORREF* colour) const;
    bool ParseFont(const ZBXMLElement* font, std::shared_ptr<QFont>* out) const;
    bool ParseIcon(const ZBXMLElement* icon, std::shared_ptr<QIcon>* out) const;
    bool ParseImage(const ZBXMLElement* image, std::shared_ptr<_ZB_IMAGEEX>* out);
    bool ParseMenu(const ZBXMLElement* menu, std::shared_ptr<ZBMenu>* inOut) const;
    bool ParseMenuItem(const ZBXMLElement* item, ZBMenu* menu) const;
    bool ParseLayout(const ZBXMLElement* layout, SIZE* out) const;
    bool ParseAnchorBackground(QString value, ZB_ANCHOR_BG* out) const;
    // A colour or a reference to the Colors table; false for a missing reference or no value.
    bool ReadColorValue(QString value, COLORREF* out) const;
    // A rectangle or a reference to the Rects table.
    bool ReadRectValue(QString value, RECT* out) const;

    QString GetSkinDir() const { return m_skinDir; }
    void SetSkinDir(const QString& folder) { m_skinDir = folder; }
    unsigned Language() const { return m_language; }
    void SetLanguage(unsigned language) { m_language = language; }
    QString ImageDir() const { return m_imageDir; }
    void SetImageDir(const QString& folder) { m_imageDir = folder; }
    QString Instance() const { return m_instance; }
    unsigned ResourceId() const { return m_resourceId; }
    bool FileMode() const { return m_fileMode; }
    const ZBXMLElement* Document() const { return m_document.get(); }

    // A File attribute as a path: below the image folder, or the skin folder when no image
    // folder is set. Empty for a name that climbs out with "..".
    QString ResolveSkinFile(const QString& file) const;

    const std::map<QString, SIZE>& Sizes() const { return m_sizes; }
    const std::map<QString, RECT>& Rects() const { return m_rects; }
    const std::map<QString, COLORREF>& Colors() const { return m_colors; }
    const std::map<QString, std::shared_ptr<QFont>>& Fonts() const { return m_fonts; }
    const std::map<QString, std::shared_ptr<QIcon>>& Icons() const { return m_icons; }
    const std::map<QString, std::shared_ptr<_ZB_IMAGEEX>>& Images() const { return m_images; }
    const std::map<QString, std::shared_ptr<ZBMenu>>& Menus() const { return m_menus; }
    const std::map<QString, QString>& Strings() const { return m_strings; }

private:
    bool ParsePublic();
    bool ParseSection(const ZBXMLElement* section);
    bool ReadAnchor(const ZBXMLElement* element, int* nextAutoId, ZBAnchorTable* table) const;
    bool ReadFontReference(const QString& value, std::shared_ptr<QFont>* out, bool* wasReference) const;
    std::shared_ptr<ZBImage> CachedPicture(const QString& key, bool fromFile, const QString& source);

    QString m_skinDir;
    unsigned m_language = 0;
    QString m_imageDir;
    QString m_instance;
    unsigned m_resourceId = 0;
    std::unique_ptr<ZBXMLElement> m_document;
    bool m_fileMode = true;
    std::map<QString, SIZE> m_sizes;
    std::map<QString, RECT> m_rects;
    std::map<QString, COLORREF> m_colors;
    std::map<QString, std::shared_ptr<QFont>> m_fonts;
    std::map<QString, std::shared_ptr<QIcon>> m_icons;
    std::map<QString, std::shared_ptr<_ZB_IMAGEEX>> m_images;
    std::map<QString, std::shared_ptr<ZBMenu>> m_menus;
    std::map<QString, std::shared_ptr<ZBImage>> m_pictures;
    std::map<QString, QString> m_strings;
};
