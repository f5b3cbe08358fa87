/*
 * Turns a skin's XML document into named tables of sizes, rectangles, colours, fonts, strings,
 * icons, images and menus, and reads the window descriptions that refer to them. Load takes over
 * the parsed document, ParsePublic fills the tables section by section in document order, and the
 * Get and Owns methods answer from them. The parsers for layouts, parts, borders, titles and
 * anchors look names up in the same tables, so references in them resolve after a successful Load.
 * Document order matters as well: a menu text can use only strings that were read before it. Free
 * returns the loader to its unloaded state but keeps the strings.
 */
#include "ZBSkinLoader.h"

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QWidget>

#include <functional>

namespace {

// What reading a value that may be a table reference gave.
enum class ValueRead { Absent, Read, Missing };

QString Attr(const ZBXMLElement* element, const char* name)
{
    return element->GetAttribute(QString::fromLatin1(name));
}

bool SameWord(const QString& value, const char* word)
{
    return value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Matches anywhere inside the value, unlike SameWord, so "Disabled" also counts as "Disable".
// ReadAnchor relies on this for attributes that hold several words at once.
bool HasWord(const QString& value, const char* word)
{
    return value.contains(QLatin1String(word), Qt::CaseInsensitive);
}

// The numbers are the skin's horizontal alignments (1 near, 2 centre, 4 far). An empty or unknown
// word gives 1.
int AlignValue(const QString& value)
{
    if (SameWord(value, "Center"))
        return 2;
    if (SameWord(value, "Right"))
        return 4;
    return 1;
}

// On a miss the target keeps its value, which lets callers preset a default. A null target turns
// the call into a plain test for existence.
template <typename Table, typename Value> bool Lookup(const Table& table, const QString& name, Value* out)
{
    auto it = table.find(name);
    if (it == table.end())
        return false;
    if (out)
        *out = it->second;
    return true;
}

// Compares addresses, not contents: an equal copy of a font or image is not the table's own. The
// search is linear, and null is not found.
template <typename Table, typename Pointer> bool HoldsValue(const Table& table, const Pointer* value)
{
    if (!value)
        return false;
    for (const auto& entry : table) {
        if (entry.second.get() == value)
            return true;
    }
    return false;
}

// Tries the declared properties in order: "text" (labels, buttons), then "title" (group boxes),
// and the window title when the class declares neither. The meta object lists declared properties,
// so a dynamic property named "text" on an instance does not count.
void SetWidgetText(QWidget* widget, const QString& text)
{
    const QMetaObject* meta = widget->metaObject();
    if (meta->indexOfProperty("text") >= 0)
        widget->setProperty("text", text);
    else if (meta->indexOfProperty("title") >= 0)
        widget->setProperty("title", text);
    else
        widget->setWindowTitle(text);
}

}  // namespace

// Free leaves the strings alone, so they are cleared separately here.
ZBSkinLoader::~ZBSkinLoader()
{
    m_document.reset();
    Free();
    m_strings.clear();
}

// The resource number becomes a file name inside the instance folder: instance "skin" with id 101
// reads "skin/101.xml". A file that cannot be opened gives null, which Load reports as failure.
std::unique_ptr<ZBXMLElement> ZBSkinLoader::ReadDocument(const QString& instance, unsigned resourceId)
{
    QFile resource(instance + u'/' + QString::number(resourceId) + QStringLiteral(".xml"));
    if (!resource.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = resource.readAll();
    return ZBXMLParse(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

bool ZBSkinLoader::Load(const QString& instance, unsigned resourceId)
{
    // The previous document is released before the new one is read, so the two trees are not in
    // memory together.
    m_document.reset();
    return Load(instance, resourceId, ReadDocument(instance, resourceId));
}

bool ZBSkinLoader::Load(const QString& instance, unsigned resourceId, std::unique_ptr<ZBXMLElement> document)
{
    m_document = std::move(document);
    if (!m_document)
        return false;
    // Must be set before ParsePublic, because icons and images given by ResId are loaded from this
    // instance while the tables are being filled.
    m_instance = instance;
    // One bad entry fails the whole load. Free then drops the tables filled so far, so that no
    // half-read skin is left behind.
    if (!ParsePublic()) {
        Free();
        return false;
    }
    m_loaded = true;
    m_resourceId = resourceId;
    m_fileMode = false;
    return true;
}

// Fonts, icons, images and menus are held by shared pointers, so copies handed out earlier outlive
// this call. The Owns methods no longer recognise them afterwards.
void ZBSkinLoader::Free()
{
    m_loaded = false;
    m_skinDir.clear();
    m_imageDir.clear();
    m_language = 0;
    m_instance.clear();
    m_resourceId = 0;
    m_fileMode = true;
    m_sizes.clear();
    m_rects.clear();
    m_colors.clear();
    m_fonts.clear();
    m_icons.clear();
    m_images.clear();
    m_menus.clear();
    m_pictures.clear();
    m_document.reset();
    // The Strings table stays: a message shown after a failed load still finds its texts.
}

// The root must be ZBSkin. Several Public elements are allowed and read in document order; a
// document without one succeeds and adds nothing.
bool ZBSkinLoader::ParsePublic()
{
    if (!ZBXMLIsNamed(m_document.get(), QStringLiteral("ZBSkin")))
        return false;
    for (const auto& child : m_document->Children()) {
        if (!ZBXMLIsNamed(child.get(), QStringLiteral("Public")))
            continue;
        for (const auto& section : child->Children()) {
            if (!ParseSection(section.get()))
                return false;
        }
    }
    return true;
}

bool ZBSkinLoader::ParseSection(const ZBXMLElement* section)
{
    struct Kind {
        const char* section;
        const char* item;
    };
    // The position in this array is the `kind` used below, both in the test for Strings (4) and in
    // the switch cases. Moving or inserting a row means renumbering those as well.
    static const Kind kKinds[] = {
        {"Sizes", "Size"}, {"Rects", "Rect"}, {"Colors", "Color"}, {"Fonts", "Font"},
        {"Strings", "String"}, {"Icons", "Icon"}, {"Images", "Image"}, {"Menus", "Menu"},
    };
    int kind = -1;
    for (int i = 0; i < int(std::size(kKinds)); ++i) {
        if (ZBXMLIsNamed(section, QString::fromLatin1(kKinds[i].section)))
            kind = i;
    }
    if (kind < 0)
        return true;  // unknown sections and WindowRes are not tables
    const QString itemName = QString::fromLatin1(kKinds[kind].item);

    for (const auto& child : section->Children()) {
        const ZBXMLElement* item = child.get();
        if (!ZBXMLIsNamed(item, itemName))
            continue;
        const QString name = Attr(item, "Name");
        if (kind == 4) {  // Strings: any name, the later text wins
            m_strings[name] = Attr(item, "Value");
            continue;
        }
        // Apart from strings, an entry without a name makes the section, and with it the load,
        // fail.
        if (name.isEmpty())
            return false;
        const QString value = Attr(item, "Value");
        switch (kind) {
        case 0: {
            // The first entry of a name wins, here and in the other cases below. The test comes
            // before parsing, so a repeated entry is skipped even when its value is malformed. The
            // continue moves on to the next item of the section, not just out of the switch.
            if (m_sizes.count(name))
                continue;
            SIZE size;
            if (!ParseSizeText(value, &size))
                return false;
            m_sizes[name] = size;
            break;
        }
        case 1: {
            if (m_rects.count(name))
                continue;
            RECT rc;
            if (!ParseRectText(value, &rc))
                return false;
            m_rects[name] = rc;
            break;
        }
        case 2: {
            if (m_colors.count(name))
                continue;
            COLORREF color;
            if (!ParseColorText(value, &color))
                return false;
            m_colors[name] = color;
            break;
        }
        case 3: {
            if (m_fonts.count(name))
                continue;
            std::shared_ptr<QFont> font;
            if (!ParseFont(item, &font))
                return false;
            m_fonts[name] = std::move(font);
            break;
        }
        case 5: {
            if (m_icons.count(name))
                continue;
            std::shared_ptr<QIcon> icon;
            if (!ParseIcon(item, &icon))
                return false;
            m_icons[name] = std::move(icon);
            break;
        }
        case 6: {
            if (m_images.count(name))
                continue;
            std::shared_ptr<_ZB_IMAGEEX> image;
            if (!ParseImage(item, &image))
                return false;
            m_images[name] = std::move(image);
            break;
        }
        case 7: {
            if (m_menus.count(name))
                continue;
            // The pointer starts out null, so ParseMenu builds a new menu. Since such a menu has
            // no items to find by ID, its items need a Pos.
            std::shared_ptr<ZBMenu> menu;
            if (!ParseMenu(item, &menu))
                return false;
            m_menus[name] = std::move(menu);
            break;
        }
        default:
            break;
        }
    }
    return true;
}

// The default stands in for a missing name only. An entry whose text is empty gives the empty
// text.
QString ZBSkinLoader::GetString(const QString& name, const QString& defaultText) const
{
    auto it = m_strings.find(name);
    return it == m_strings.end() ? defaultText : it->second;
}

bool ZBSkinLoader::GetSize(const QString& name, SIZE* out) const { return Lookup(m_sizes, name, out); }
bool ZBSkinLoader::GetRect(const QString& name, RECT* out) const { return Lookup(m_rects, name, out); }
bool ZBSkinLoader::GetColor(const QString& name, COLORREF* out) const { return Lookup(m_colors, name, out); }
// The caller receives a shared pointer to the table's own font, not a copy of the font, so a
// change made through it is seen by the other users. The same goes for icons, images and menus
// below.
bool ZBSkinLoader::GetFont(const QString& name, std::shared_ptr<QFont>* out) const
{
    return Lookup(m_fonts, name, out);
}
bool ZBSkinLoader::GetIcon(const QString& name, std::shared_ptr<QIcon>* out) const
{
    return Lookup(m_icons, name, out);
}
bool ZBSkinLoader::GetImage(const QString& name, std::shared_ptr<_ZB_IMAGEEX>* out) const
{
    return Lookup(m_images, name, out);
}
bool ZBSkinLoader::GetMenu(const QString& name, std::shared_ptr<ZBMenu>* out) const
{
    return Lookup(m_menus, name, out);
}

// Tells a font taken from the table apart from one built elsewhere, such as the inline fonts
// ParseTitle creates.
bool ZBSkinLoader::OwnsFont(const QFont* font) const { return HoldsValue(m_fonts, font); }
bool ZBSkinLoader::OwnsIcon(const QIcon* icon) const { return HoldsValue(m_icons, icon); }
bool ZBSkinLoader::OwnsImage(const _ZB_IMAGEEX* image) const { return HoldsValue(m_images, image); }
bool ZBSkinLoader::OwnsMenu(const ZBMenu* menu) const { return HoldsValue(m_menus, menu); }

// Replaces each [name] by its text from the strings table, in place and in a single pass: inserted
// text is not searched again, so strings that name each other cannot loop. With A = "Page" and B
// unknown, "[A] of [B]" first yields "Page" and goes on at position 3; then " of " and "[" are
// copied and the search resumes at 8, finds no further bracket, and the tail "B]" gives "Page of
// [B]". A string with an empty text is treated like an unknown name.
void ZBSkinLoader::ResolveStrings(QString& text) const
{
    QString out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'[', pos);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u']', open + 1);
        if (close < 0)
            break;
        const QString value = GetString(text.mid(open + 1, close - open - 1));
        out += QStringView(text).sliced(pos, open - pos);
        if (value.isEmpty()) {
            // Unknown names stay; the search goes on after this '['.
            out += u'[';
            // Going on right after the bracket, not after the closing one, lets an inner name
            // still be found: in "[x[A]" the name "x[A" is unknown, but "[A]" is then replaced.
            pos = open + 1;
        } else {
            out += value;
            pos = close + 1;
        }
    }
    out += QStringView(text).sliced(pos);
    text = out;
}

// Finds the first Wnd entry with the window's name (case ignored), collects its texts by control
// ID, and then walks the widget tree to set them. Without a loaded skin or a matching entry the
// window stays as it is.
void ZBSkinLoader::ApplyWindowRes(const QString& windowName, QWidget* window) const
{
    if (!window || !m_loaded || !ZBXMLIsNamed(m_document.get(), QStringLiteral("ZBSkin")))
        return;
    const ZBXMLElement* wnd = nullptr;
    for (const auto& pub : m_document->Children()) {
        if (!ZBXMLIsNamed(pub.get(), QStringLiteral("Public")))
            continue;
        for (const auto& res : pub->Children()) {
            if (!ZBXMLIsNamed(res.get(), QStringLiteral("WindowRes")))
                continue;
            for (const auto& w : res->Children()) {
                if (ZBXMLIsNamed(w.get(), QStringLiteral("Wnd")) &&
                    Attr(w.get(), "Name").compare(windowName, Qt::CaseInsensitive) == 0) {
                    wnd = w.get();
                    // Leaves the innermost loop only; the two tests of wnd further down end the
                    // outer loops, so that a later entry of the same name cannot replace this one.
                    break;
                }
            }
            if (wnd)
                break;
        }
        if (wnd)
            break;
    }
    if (!wnd)
        return;

    // The entry's own text, an empty one included, becomes the window's title.
    QString ownText = Attr(wnd, "Text");
    ResolveStrings(ownText);
    // Gathered first so that the tree is walked once, however many entries there are. Of several
    // entries with the same ID the last one wins.
    std::map<unsigned, QString> texts;
    for (const auto& res : wnd->Children()) {
        if (!ZBXMLIsNamed(res.get(), QStringLiteral("Res")))
            continue;
        QString text = Attr(res.get(), "Text");
        ResolveStrings(text);
        texts[unsigned(DecimalValue(Attr(res.get(), "ID")))] = text;
    }

    // Set before the walk, which begins at the window itself. If the window carries a control ID
    // that has a Res entry, that text replaces this one.
    SetWidgetText(window, ownText);
    // Held in a std::function because the lambda has to call itself by name.
    std::function<void(QWidget*)> visit = [&](QWidget* widget) {
        const QVariant id = widget->property(kControlIdProperty);
        // A widget without a control ID keeps its text, but its children are still visited, so
        // controls nested in plain containers are reached.
        if (id.isValid()) {
            auto it = texts.find(id.toUInt());
            if (it != texts.end())
                SetWidgetText(widget, it->second);
        }
        for (QObject* child : widget->children()) {
            if (auto* w = qobject_cast<QWidget*>(child))
                visit(w);
        }
    };
    visit(window);
}

// Builds a path below the image folder, or below the resolved skin folder when no image folder is
// set. Backslashes count as separators and empty parts are dropped, so a leading slash does not
// make the path absolute: "\img\a.png" becomes base/img/a.png. An empty name or one with a ".."
// part gives an empty string, which ParseIcon and ParseImage treat as failure.
QString ZBSkinLoader::ResolveSkinFile(const QString& file) const
{
    QString relative = file;
    relative.replace(u'\\', u'/');
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return QString();
    const QString base = m_imageDir.isEmpty() ? ResolveSkinFolder(m_skinDir) : m_imageDir;
    return QDir::cleanPath(base + u'/' + parts.join(u'/'));
}

// Empty text returns false just as a bad colour does, so callers for which the attribute is
// optional test for empty text first.
bool ZBSkinLoader::ReadColorValue(QString value, COLORREF* out) const
{
    if (value.isEmpty())
        return false;
    if (IsSkinReference(value))
        return Lookup(m_colors, value, out);
    return ParseColorText(value, out);
}

namespace {

// Separates an attribute that was not given (Absent) from one naming an unknown table entry
// (Missing), because ReadAnchor accepts the first and rejects the second for "Normal". A literal
// counts as Read whatever ParseRectText returns. The target is written only when the result is
// Read.
ValueRead ReadRect(const std::map<QString, RECT>& rects, QString value, RECT* out)
{
    if (value.isEmpty())
        return ValueRead::Absent;
    if (IsSkinReference(value))
        return Lookup(rects, value, out) ? ValueRead::Read : ValueRead::Missing;
    RECT rc;
    ParseRectText(value, &rc);
    *out = rc;
    return ValueRead::Read;
}

}  // namespace

// For callers that need no distinction: Absent and Missing both give false and leave the target
// alone.
bool ZBSkinLoader::ReadRectValue(QString value, RECT* out) const
{
    return ReadRect(m_rects, std::move(value), out) == ValueRead::Read;
}

// False means a reference to an unknown font. Text that is not a reference, the empty text
// included, returns true with *wasReference false and *out untouched; the caller then decides what
// to do, as ParseTitle does by reading the element as an inline font.
bool ZBSkinLoader::ReadFontReference(const QString& value, std::shared_ptr<QFont>* out, bool* wasReference) const
{
    QString name = value;
    *wasReference = IsSkinReference(name);
    if (!*wasReference)
        return true;
    return Lookup(m_fonts, name, out);
}

bool ZBSkinLoader::ParseFont(const ZBXMLElement* element, std::shared_ptr<QFont>* out) const
{
    if (!ZBXMLIsNamed(element, QStringLiteral("Font")))
        return false;
    const QString face = Attr(element, "Face");
    if (face.isEmpty())
        return false;
    const QString sizeText = Attr(element, "Size");
    // The sign is dropped below, so -14 and 14 both give 14 pixels; 0 sets no size and keeps
    // QFont's own default. The widening to 64 bits matters because the absolute value of the
    // smallest int does not fit an int.
    const int size = sizeText.isEmpty() ? 12 : ScanInteger(sizeText, 0);
    auto font = std::make_shared<QFont>(face);
    // The size is the character height in pixels.
    if (size != 0)
        font->setPixelSize(ClampedInt(std::abs(std::int64_t(size))));
    font->setWeight(SameWord(Attr(element, "Weight"), "Bold") ? QFont::Bold : QFont::Normal);
    font->setItalic(BooleanValue(Attr(element, "Italic")));
    font->setUnderline(BooleanValue(Attr(element, "Underline")));
    *out = std::move(font);
    return true;
}

bool ZBSkinLoader::ParseIcon(const ZBXMLElement* element, std::shared_ptr<QIcon>* out) const
{
    if (!ZBXMLIsNamed(element, QStringLiteral("Icon")))
        return false;
    SIZE size;
    ReadSizeAttribute(element, &size);
    const QString file = Attr(element, "File");
    const QString resId = Attr(element, "ResId");
    QImage picture;
    // File takes precedence over ResId, and a file that fails to load does not fall back to it.
    // With neither given the picture stays null and is rejected below.
    if (!file.isEmpty()) {
        const QString path = ResolveSkinFile(file);
        if (path.isEmpty() || !picture.load(path))
            return false;
    } else if (!resId.isEmpty()) {
        // Through the build's picture cache, as the skin's images.
        ZBImage resource;
        if (!resource.LoadFromResource(m_instance, unsigned(DecimalValue(resId))))
            return false;
        picture = resource.Image();
    }
    if (picture.isNull())
        return false;
    // A size of 0 takes the size stored in the icon.
    const int cx = size.cx > 0 ? size.cx : picture.width();
    // Width and height fall back separately, and the scaling ignores proportions: a size of 32,0
    // with a 16 by 16 picture gives a 32 by 16 icon.
    const int cy = size.cy > 0 ? size.cy : picture.height();
    if (picture.size() != QSize(cx, cy))
        picture = picture.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto icon = std::make_shared<QIcon>(QPixmap::fromImage(picture));
    if (icon->isNull())
        return false;
    *out = std::move(icon);
    return true;
}

// Keeps one loaded picture per key, so Image entries that cut different rectangles from one file
// share its pixels. The key is the resolved path for files and the ResId text for resources.
std::shared_ptr<ZBImage> ZBSkinLoader::CachedPicture(const QString& key, bool fromFile, const QString& source)
{
    auto it = m_pictures.find(key);
    if (it != m_pictures.end())
        return it->second;
    auto picture = std::make_shared<ZBImage>();
    if (fromFile)
        picture->LoadFromFile(source);
    else
        picture->LoadFromResource(m_instance, unsigned(DecimalValue(source)));
    // An empty picture is not cached, so a later request tries the load again.
    if (picture->IsEmpty())
        return nullptr;
    m_pictures[key] = picture;
    return picture;
}

// An image is a shared picture plus the rectangle to use of it and two optional mask colours. As
// with icons, File goes before ResId, but here the picture comes through the loader's own cache.
bool ZBSkinLoader::ParseImage(const ZBXMLElement* element, std::shared_ptr<_ZB_IMAGEEX>* out)
{
    if (!ZBXMLIsNamed(element, QStringLiteral("Image")))
        return false;
    std::shared_ptr<ZBImage> picture;
    const QString file = Attr(element, "File");
    const QString resId = Attr(element, "ResId");
    if (!file.isEmpty()) {
        const QString path = ResolveSkinFile(file);
        if (path.isEmpty())
            return false;
        picture = CachedPicture(path, true, path);
    } else if (!resId.isEmpty()) {
        picture = CachedPicture(resId, false, resId);
    }
    if (!picture)
        return false;
    auto image = std::make_shared<_ZB_IMAGEEX>();
    image->picture = picture;
    // Without a readable rectangle the whole picture is used.
    if (!ReadRectAttribute(element, &image->source))
        image->source = RECT{0, 0, int(picture->GetWidth()), int(picture->GetHeight())};
    if (!ParseColorText(Attr(element, "MinMask"), &image->minMask))
        image->minMask = kNoColor;
    if (!ParseColorText(Attr(element, "MaxMask"), &image->maxMask))
        image->maxMask = kNoColor;
    *out = std::move(image);
    return true;
}

// Fills a new menu when *inOut is null, otherwise edits the given one item by item. When an item
// fails, a menu created here is dropped, while a given menu keeps the changes made up to then. A
// Menu element without children is a failure.
bool ZBSkinLoader::ParseMenu(const ZBXMLElement* element, std::shared_ptr<ZBMenu>* inOut) const
{
    if (!ZBXMLIsNamed(element, QStringLiteral("Menu")) || element->Children().empty() || !inOut)
        return false;
    const bool created = !*inOut;
    if (created)
        *inOut = std::make_shared<ZBMenu>();
    for (const auto& child : element->Children()) {
        if (!ParseMenuItem(child.get(), inOut->get())) {
            if (created)
                inOut->reset();
            return false;
        }
    }
    return true;
}

// Changes an existing item or appends a new one, and calls itself for submenus. Pos picks an item
// by index; without it the item is looked up by ID. In a menu of three items Pos 1 overwrites the
// second one, and Pos 3 or -2 appends. A Pos inside the range does not shift the items after it.
bool ZBSkinLoader::ParseMenuItem(const ZBXMLElement* element, ZBMenu* menu) const
{
    if (!ZBXMLIsNamed(element, QStringLiteral("Item")) || !menu)
        return false;
    const unsigned id = unsigned(ScanInteger(Attr(element, "ID"), 0));
    const QString posText = Attr(element, "Pos");
    int pos = posText.isEmpty() ? -1 : ScanInteger(posText, 0);
    QString text = Attr(element, "Text");
    ResolveStrings(text);

    bool separator = false;
    for (const QString& word : Attr(element, "Type").split(u'&'))
        separator = separator || SameWord(word.trimmed(), "Separator");
    const QString stateText = Attr(element, "State");
    // A missing State means inactive. Once a State is given the value starts from 0 and collects
    // the known words, so "Disable&Checked" sets both bits and unknown words add nothing.
    unsigned state = stateText.isEmpty() ? ZB_MENU_STATE_INACTIVE : 0u;
    for (const QString& raw : stateText.split(u'&', Qt::SkipEmptyParts)) {
        const QString word = raw.trimmed();
        if (SameWord(word, "Disable"))
            state |= ZB_MENU_STATE_DISABLED;
        else if (SameWord(word, "Default"))
            state |= ZB_MENU_STATE_DEFAULT;
        else if (SameWord(word, "Checked"))
            state |= ZB_MENU_STATE_CHECKED;
    }

    // An explicit Pos of -1 is the same as none. The ID must then belong to an item of this menu;
    // submenus are not searched.
    if (pos == -1) {
        for (int i = 0; i < menu->ItemCount(); ++i) {
            if (menu->GetMenuItemID(i) == int(id)) {
                pos = i;
                break;
            }
        }
        if (pos == -1)
            return false;
    }
    // A position before the first item or past the last appends.
    const bool insert = pos < 0 || pos >= menu->ItemCount();

    // The children are read before this item is touched, so a bad child leaves the item itself
    // unchanged and appends nothing.
    std::shared_ptr<ZBMenu> submenu;
    if (!element->Children().empty()) {
        // Reusing the present submenu lets nested items edit it; a new one is made only when the
        // item had none.
        submenu = insert ? nullptr : menu->items[pos].submenu;
        if (!submenu)
            submenu = std::make_shared<ZBMenu>();
        for (const auto& child : element->Children()) {
            if (!ParseMenuItem(child.get(), submenu.get()))
                return false;
        }
    }

    if (insert)
        menu->items.emplace_back();
    // The reference is taken after the append, since growing the vector may move its items.
    ZBMenuItem& item = insert ? menu->items.back() : menu->items[pos];
    // ID 0 (or none, when the item was picked by Pos) keeps the item's present ID, and an item
    // element without children keeps its present submenu. Text and state work differently: the
    // state is replaced each time, and so is the text unless the item is a separator.
    if (id != 0)
        item.id = id;
    if (submenu)
        item.submenu = submenu;
    if (separator) {
        item.separator = true;
    } else {
        item.separator = false;
        item.text = text;
    }
    item.state = state;
    return true;
}

// A reference is looked up in the Sizes table and fails when the name is unknown; other text is
// left to ReadSizeAttribute.
bool ZBSkinLoader::ParseLayout(const ZBXMLElement* element, SIZE* out) const
{
    if (!ZBXMLIsNamed(element, QStringLiteral("Layout")))
        return false;
    QString value = Attr(element, "Size");
    if (IsSkinReference(value))
        return Lookup(m_sizes, value, out);
    return ReadSizeAttribute(element, out);
}

// An element of another name is accepted and adds nothing. A Part needs a name and a rectangle,
// and a failure leaves the parts read before it in the table. Of two parts with one name the later
// replaces the earlier.
bool ZBSkinLoader::ParseParts(const ZBXMLElement* element, ZBPartTable* partTable) const
{
    if (!ZBXMLIsNamed(element, QStringLiteral("Parts")))
        return true;
    for (const auto& child : element->Children()) {
        if (!ZBXMLIsNamed(child.get(), QStringLiteral("Part")))
            continue;
        const QString name = Attr(child.get(), "Name");
        if (name.isEmpty())
            return false;
        auto part = std::make_unique<_ZB_PART>();
        if (ReadRect(m_rects, Attr(child.get(), "Rect"), &part->source) != ValueRead::Read)
            return false;
        // Stretching is the default; only the word "Tile" turns it off.
        part->stretch = !SameWord(Attr(child.get(), "Mode"), "Tile");
        (*partTable)[name] = std::move(part);
    }
    return true;
}

// Any other element succeeds and leaves the outputs alone. An absent colour keeps the caller's
// value, whereas the style and the four widths are set anew. The style is already written when a
// bad colour makes the call fail.
bool ZBSkinLoader::ParseBorder(const ZBXMLElement* element, int* resizing, COLORREF* colour, int* left, int* top,
                               int* right, int* bottom) const
{
    if (!ZBXMLIsNamed(element, QStringLiteral("Border")))
        return true;
    *resizing = SameWord(Attr(element, "Style"), "Resizing") ? 1 : 0;
    const QString color = Attr(element, "Color");
    if (!color.isEmpty() && !ReadColorValue(color, colour))
        return false;
    *left = ScanInteger(Attr(element, "Left"), 0);
    *top = ScanInteger(Attr(element, "Top"), 0);
    *right = ScanInteger(Attr(element, "Right"), 0);
    *bottom = ScanInteger(Attr(element, "Bottom"), 0);
    return true;
}

// A Title element first resets alignment to near and colour to 0 (black); its children then
// override these in document order, the last of a kind winning. The font has no such reset and
// keeps the caller's value unless a Font child is present.
bool ZBSkinLoader::ParseTitle(const ZBXMLElement* element, int* align, std::shared_ptr<QFont>* font,
                              COLORREF* colour) const
{
    if (!ZBXMLIsNamed(element, QStringLiteral("Title")))
        return true;
    *align = 1;
    *colour = 0;
    for (const auto& child : element->Children()) {
        const ZBXMLElement* c = child.get();
        if (ZBXMLIsNamed(c, QStringLiteral("Align"))) {
            *align = AlignValue(Attr(c, "Value"));
        } else if (ZBXMLIsNamed(c, QStringLiteral("Font"))) {
            bool reference = false;
            if (!ReadFontReference(Attr(c, "Name"), font, &reference))
                return false;
            // Without a reference the Font child is itself the description and needs a Face.
            if (!reference && !ParseFont(c, font))
                return false;
        } else if (ZBXMLIsNamed(c, QStringLiteral("Color"))) {
            const QString value = Attr(c, "Value");
            if (!value.isEmpty() && !ReadColorValue(value, colour))
                return false;
        }
    }
    return true;
}

// Reads either "<fill|border|widths>" or a rectangle, which becomes the source. Later fields may
// be left out: "<fill>" sets the fill alone. Values that are absent or name an unknown colour keep
// what *out held. Nothing here is treated as an error, so the result is true on every path.
bool ZBSkinLoader::ParseAnchorBackground(QString value, ZB_ANCHOR_BG* out) const
{
    value = value.trimmed();
    if (value.isEmpty())
        return true;
    // A colour or a Colors reference; a missing entry or an empty text leaves the value.
    auto readColour = [this](QString text, COLORREF* target) {
        if (text.isEmpty())
            return;
        if (IsSkinReference(text)) {
            Lookup(m_colors, text, target);
            return;
        }
        ParseColorText(text, target);
    };
    // Text up to the first '|' (unless the text starts with it), and the rest.
    auto split = [](const QString& text, QString* head, QString* tail) {
        const qsizetype bar = text.indexOf(u'|');
        if (bar > 0) {
            *head = text.left(bar);
            *tail = text.mid(bar + 1);
        } else {
            *head = text;
            tail->clear();
        }
    };
    if (value.size() >= 2 && value.startsWith(u'<') && value.endsWith(u'>')) {
        QString fill, border, borderColour, widths;
        split(value.mid(1, value.size() - 2), &fill, &border);
        readColour(fill, &out->fill);
        split(border, &borderColour, &widths);
        readColour(borderColour, &out->border);
        if (!widths.isEmpty()) {
            // One number applies to all four edges, so 2 gives 2, 2, 2, 2; a list such as 1,2,3,4
            // is taken as left, top, right, bottom.
            if (!widths.contains(u',')) {
                const int w = DecimalValue(widths);
                out->left = out->top = out->right = out->bottom = w;
            } else {
                // Starts from the present widths so that edges ScanIntegers does not write keep
                // theirs.
                int v[4] = {out->left, out->top, out->right, out->bottom};
                ScanIntegers(widths, v, 4);
                out->left = v[0];
                out->top = v[1];
                out->right = v[2];
                out->bottom = v[3];
            }
        }
        return true;
    }
    // The result is ignored on purpose of the rule above: an unknown rectangle name leaves the
    // source as it was.
    ReadRect(m_rects, value, &out->source);
    return true;
}

// Reads the settings shared by the anchors and then the anchors themselves. The two alignments
// have different defaults: Align falls back to near (1), TextAlign to far (4). On failure,
// settings and anchors read so far stay in the outputs.
bool ZBSkinLoader::ParseAnchors(const ZBXMLElement* element, int* align, int* textAlign, COLORREF* textNormal,
                                COLORREF* textHover, COLORREF* textDisable, std::shared_ptr<QFont>* fontDefault,
                                std::shared_ptr<QFont>* fontHover, ZBAnchorTable* anchorTable) const
{
    if (!ZBXMLIsNamed(element, QStringLiteral("Anchors")))
        return true;
    *align = AlignValue(Attr(element, "Align"));
    const QString textAlignText = Attr(element, "TextAlign");
    *textAlign = SameWord(textAlignText, "Left") ? 1 : SameWord(textAlignText, "Center") ? 2 : 4;

    // Has to be settled first, because the hover and disabled colours take over this one when
    // their attributes are empty, replacing whatever the caller had preset for them.
    const QString normal = Attr(element, "TextNormal");
    if (!normal.isEmpty() && !ReadColorValue(normal, textNormal))
        return false;
    const QString hover = Attr(element, "TextHover");
    if (hover.isEmpty())
        *textHover = *textNormal;
    else if (!ReadColorValue(hover, textHover))
        return false;
    const QString disable = Attr(element, "TextDisable");
    if (disable.isEmpty())
        *textDisable = *textNormal;
    else if (!ReadColorValue(disable, textDisable))
        return false;

    bool reference = false;
    if (!ReadFontReference(Attr(element, "FontDefault"), fontDefault, &reference))
        return false;
    // The hover font falls back to the default font in the same way, so FontDefault must be read
    // before it.
    const QString fontHoverText = Attr(element, "FontHover");
    if (fontHoverText.isEmpty())
        *fontHover = *fontDefault;
    else if (!ReadFontReference(fontHoverText, fontHover, &reference))
        return false;

    // Shared by the whole loop, and advanced only by anchors that have neither a reserved name nor
    // an ID.
    int nextAutoId = ZB_ANCHOR_FIRST_USER;
    for (const auto& child : element->Children()) {
        if (!ZBXMLIsNamed(child.get(), QStringLiteral("Anchor")))
            continue;
        if (!ReadAnchor(child.get(), &nextAutoId, anchorTable))
            return false;
    }
    return true;
}

// Builds the anchor on its own and puts it into the table as the last step, so a failure on the
// way leaves the table unchanged.
bool ZBSkinLoader::ReadAnchor(const ZBXMLElement* element, int* nextAutoId, ZBAnchorTable* table) const
{
    const QString name = Attr(element, "Name");
    if (name.isEmpty())
        return false;
    auto anchor = std::make_unique<_ZB_ANCHOR>();
    anchor->name = name.left(kAnchorTextMax);

    static const char* const kReserved[] = {"System", "Minimize", "Maximize", "Restore", "Help", "Close"};
    anchor->id = 0;
    // The six reserved names take consecutive ids from ZB_ANCHOR_SYSTEM, so the order of the array
    // matters: "Minimize" is that value plus 1, "Close" plus 5. An ID attribute on such an anchor
    // is not read.
    for (int i = 0; i < 6; ++i) {
        if (SameWord(name, kReserved[i]))
            anchor->id = ZB_ANCHOR_SYSTEM + i;
    }
    if (anchor->id == 0) {
        const QString id = Attr(element, "ID");
        // Explicit and automatic ids share one range without being reconciled. If FIRST is the
        // first user id, an anchor without ID gets FIRST, one with an explicit FIRST+1 is
        // accepted, and the next without ID also gets FIRST+1 and fails the duplicate test below.
        // Walks in the skin part stop at LastAnchorId, the table's size plus FIRST, so explicit
        // ids should stay within that.
        anchor->id = id.isEmpty() ? (*nextAutoId)++ : DecimalValue(id);
    }
    if (table->count(anchor->id))
        return false;

    if (ReadRect(m_rects, Attr(element, "Rect"), &anchor->rect) != ValueRead::Read)
        return false;

    const QString style = Attr(element, "Style");
    static const struct {
        const char* word;
        unsigned bit;
    } kStyles[] = {
        {"Pushdown", ZB_ANCHOR_STYLE_PUSHDOWN}, {"TabButton", ZB_ANCHOR_STYLE_TABBUTTON},
        {"Label", ZB_ANCHOR_STYLE_LABEL},       {"Seperator", ZB_ANCHOR_STYLE_SEPARATOR},
        {"Radio", ZB_ANCHOR_STYLE_RADIO},       {"Full", ZB_ANCHOR_STYLE_FULL},
    };
    // One style at most is taken, and the order of the table decides: "Radio Full" gives Radio.
    // The words are matched as spelled here, so respelling one would drop the style from documents
    // that use it.
    for (const auto& s : kStyles) {
        if (HasWord(style, s.word)) {
            anchor->style = s.bit;
            break;
        }
    }

    const QString state = Attr(element, "State");
    // An anchor starts visible and enabled; the words below are tested independently and can be
    // combined.
    anchor->state = ZB_ANCHOR_STATE_VISIBLE | ZB_ANCHOR_STATE_ENABLED;
    if (HasWord(state, "InVisible"))
        anchor->state &= ~unsigned(ZB_ANCHOR_STATE_VISIBLE);
    if (HasWord(state, "Disable"))
        anchor->state &= ~unsigned(ZB_ANCHOR_STATE_ENABLED);
    if (HasWord(state, "PushDown"))
        anchor->state |= ZB_ANCHOR_STATE_PUSHED;

    ParseAnchorBackground(Attr(element, "NormalBG"), &anchor->normalBG);
    ParseAnchorBackground(Attr(element, "HoverBG"), &anchor->hoverBG);
    ParseAnchorBackground(Attr(element, "DownBG"), &anchor->downBG);
    ParseAnchorBackground(Attr(element, "DisableBG"), &anchor->disableBG);

    // An absent or unknown hotspot makes the whole anchor rectangle react.
    if (ReadRect(m_rects, Attr(element, "Hotspot"), &anchor->hotspot) != ValueRead::Read)
        anchor->hotspot = anchor->rect;
    // Normal may be absent, but naming an unknown rectangle is an error. The other states fall
    // back instead of failing.
    if (ReadRect(m_rects, Attr(element, "Normal"), &anchor->normal) == ValueRead::Missing)
        return false;
    if (ReadRect(m_rects, Attr(element, "Hover"), &anchor->hover) != ValueRead::Read)
        anchor->hover = anchor->normal;
    // Falls back to hover, which itself may have come from normal, so hover must be settled first.
    // With Normal and Hover given, down uses Hover while disable uses Normal.
    if (ReadRect(m_rects, Attr(element, "Down"), &anchor->down) != ValueRead::Read)
        anchor->down = anchor->hover;
    if (ReadRect(m_rects, Attr(element, "Disable"), &anchor->disable) != ValueRead::Read)
        anchor->disable = anchor->normal;

    anchor->text = Attr(element, "Text");
    ResolveStrings(anchor->text);
    // Cut after the strings are resolved, so the limit applies to the final text and a [name] is
    // not split before it can be found.
    anchor->text.truncate(kAnchorTextMax);
    anchor->tip = Attr(element, "Tip");
    ResolveStrings(anchor->tip);
    anchor->tip.truncate(kAnchorTextMax);

    const QString cursor = Attr(element, "Cursor");
    if (SameWord(cursor, "Arrow")) {
        anchor->hasCursor = true;
        anchor->cursor = Qt::ArrowCursor;
    } else if (SameWord(cursor, "Hand")) {
        anchor->hasCursor = true;
        anchor->cursor = Qt::PointingHandCursor;
    } else if (SameWord(cursor, "Help")) {
        anchor->hasCursor = true;
        anchor->cursor = Qt::WhatsThisCursor;
    }

    if (const ZBXMLElement* parts = element->FindChild(QStringLiteral("Parts"))) {
        if (!ParseParts(parts, &anchor->parts))
            return false;
    }

    const QString mode = Attr(element, "LayoutMode");
    static const struct {
        const char* word;
        int mode;
    } kModes[] = {
        {"Auto", ZB_LAYOUT_AUTO},       {"OffsetX", ZB_LAYOUT_OFFSETX}, {"OffsetY", ZB_LAYOUT_OFFSETY},
        {"SthechX", ZB_LAYOUT_STRETCHX}, {"SthechY", ZB_LAYOUT_STRETCHY},
    };
    // Compared as whole words, unlike Style, so just one mode can match. The spellings are the
    // ones documents have to use; other words give ZB_LAYOUT_NONE.
    anchor->layoutMode = ZB_LAYOUT_NONE;
    for (const auto& m : kModes) {
        if (SameWord(mode, m.word))
            anchor->layoutMode = m.mode;
    }
    anchor->layoutValue = DecimalValue(Attr(element, "LayoutValue"));

    const int id = anchor->id;
    (*table)[id] = std::move(anchor);
    return true;
}
