#pragma once
// The skin's own XML reader. Its dialect is narrow (one root, attributes, text, comments) and
// lenient where the skin documents need it: attribute values run to the matching quote, so they
// may hold '<' and '>', and element and attribute names are looked up without regard to case.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QIODevice;
class ZBXMLElement;

class ZBXMLNode {
public:
    enum Type { Element = 1, Attribute = 2 };

    virtual ~ZBXMLNode() = default;

    int NodeType() const { return m_type; }
    ZBXMLElement* Parent() const { return m_parent; }
    QString GetName() const { return m_name; }
    const QString& Value() const { return m_value; }

protected:
    ZBXMLNode(int type, ZBXMLElement* parent, QString name)
        : m_type(type), m_parent(parent), m_name(std::move(name)) {}

    int m_type;
    ZBXMLElement* m_parent;
    QString m_name;
    QString m_value;  // decoded attribute value, or an element's accumulated text

    friend class ZBXMLReader;
};

class ZBXMLAttribute : public ZBXMLNode {
public:
    ZBXMLAttribute(ZBXMLElement* parent, QString name, QString value)
        : ZBXMLNode(Attribute, parent, std::move(name)) { m_value = std::move(value); }
};

class ZBXMLElement : public ZBXMLNode {
public:
    ZBXMLElement(ZBXMLElement* parent, QString name) : ZBXMLNode(Element, parent, std::move(name)) {}

    // The value of the attribute named `name` (any case); empty when there is none, so an
    // empty attribute and a missing one look the same.
    QString GetAttribute(const QString& name) const;
    // First child in document order whose name equals `name` without regard to case.
    ZBXMLElement* FindChild(const QString& name) const;
    const std::vector<std::unique_ptr<ZBXMLElement>>& Children() const { return m_children; }
    const std::map<QString, std::unique_ptr<ZBXMLAttribute>>& Attributes() const { return m_attributes; }
    // The element's text: runs between children joined by one blank, white space collapsed.
    const QString& Text() const { return m_value; }

private:
    std::vector<std::unique_ptr<ZBXMLElement>> m_children;
    std::map<QString, std::unique_ptr<ZBXMLAttribute>> m_attributes;  // keyed by lower-case name

    friend class ZBXMLReader;
};

// True when `element` is not null and its name equals `name` without regard to case.
bool ZBXMLIsNamed(const ZBXMLElement* element, const QString& name);

// Decodes `data` (byte-order mark, UTF-16 statistics, else the local 8-bit text: UTF-8 when
// the bytes are valid UTF-8, else GB18030) and parses it. Null on any error.
std::unique_ptr<ZBXMLElement> ZBXMLParse(const std::uint8_t* data, std::size_t size);
// Reads an open device whole; files under 5 bytes or over 4 MiB give null without reading.
std::unique_ptr<ZBXMLElement> ZBXMLParseFile(QIODevice& file);
// The grammar on decoded text.
std::unique_ptr<ZBXMLElement> ZBXMLParseText(const QString& text);

// Size limits of a skin file.
constexpr std::int64_t kSkinFileMinSize = 5;
constexpr std::int64_t kSkinFileMaxSize = 0x400000;
