#pragma once
// Reads a built-in skin document with a strict XML reader (the documents are kept well-formed),
// into a small tree with names and attribute names lower-cased, as the skin dialect matches them.

#include <QFile>
#include <QHash>
#include <QString>
#include <QXmlStreamReader>

#include <memory>
#include <vector>

struct SkinNode {
    QString name;  // lower case
    QHash<QString, QString> attrs;  // lower-case keys
    std::vector<std::unique_ptr<SkinNode>> children;

    QString Attr(const QString& key) const { return attrs.value(key.toLower()); }
    std::vector<const SkinNode*> All(const QString& childName) const
    {
        std::vector<const SkinNode*> out;
        for (const auto& c : children)
            if (c->name == childName.toLower())
                out.push_back(c.get());
        return out;
    }
    // Items of a public section, over every Public element and every occurrence of the section.
    std::vector<const SkinNode*> Items(const QString& section, const QString& item) const
    {
        std::vector<const SkinNode*> out;
        for (const SkinNode* pub : All("public"))
            for (const SkinNode* sec : pub->All(section))
                for (const SkinNode* i : sec->All(item))
                    out.push_back(i);
        return out;
    }
};

inline QByteArray ReadResource(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Null and an error text when the bytes are not well-formed XML.
inline std::unique_ptr<SkinNode> ParseSkinDocument(const QByteArray& bytes, QString* error)
{
    QXmlStreamReader xml(bytes);
    std::unique_ptr<SkinNode> root;
    std::vector<SkinNode*> stack;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            auto node = std::make_unique<SkinNode>();
            node->name = xml.name().toString().toLower();
            for (const auto& a : xml.attributes())
                node->attrs.insert(a.name().toString().toLower(), a.value().toString());
            SkinNode* raw = node.get();
            if (stack.empty())
                root = std::move(node);
            else
                stack.back()->children.push_back(std::move(node));
            stack.push_back(raw);
        } else if (xml.isEndElement()) {
            stack.pop_back();
        }
    }
    if (xml.hasError()) {
        *error = QString("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
        return nullptr;
    }
    return root;
}
