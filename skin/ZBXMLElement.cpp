/*
 * Turns the bytes of a skin file into a tree of elements. ZBXMLParseFile reads the device,
 * ZBXMLParse chooses an encoding and decodes, and ZBXMLParseText runs ZBXMLReader over the
 * resulting text. The reader descends recursively, ParseElement and ParseContent calling each
 * other while sharing the single position m_pos. Each element owns its children and attributes, so
 * dropping a half-built element on failure frees everything below it. The caller owns the root,
 * and pointers obtained from the tree are valid only as long as that root lives.
 */
#include "ZBXMLElement.h"

#include <QIODevice>
#include <QStringDecoder>

#include <new>

QString ZBXMLElement::GetAttribute(const QString& name) const
{
    // ReadAttribute stores the keys in lower case, so lowering the requested name is enough to
    // ignore case.
    auto it = m_attributes.find(name.toLower());
    return it == m_attributes.end() ? QString() : it->second->Value();
}

// Searches direct children only. The result still belongs to this element.
ZBXMLElement* ZBXMLElement::FindChild(const QString& name) const
{
    for (const auto& child : m_children) {
        if (child->GetName().compare(name, Qt::CaseInsensitive) == 0)
            return child.get();
    }
    return nullptr;
}

bool ZBXMLIsNamed(const ZBXMLElement* element, const QString& name)
{
    return element && element->GetName().compare(name, Qt::CaseInsensitive) == 0;
}

// One forward pass over the decoded text; every failure unwinds to a null result.
class ZBXMLReader {
public:
    explicit ZBXMLReader(const QString& text) : m_text(text), m_end(text.size()) {}

    std::unique_ptr<ZBXMLElement> ParseDocument()
    {
        // The declaration is optional but, once begun, must be closed. The match is literal: with
        // version in single quotes it is not recognised, and the document then fails in
        // ParseElement because '?' cannot start a name.
        if (Match(u"<?xml version=\"") && !SkipPast(u"?>"))
            return nullptr;
        if (!SkipComments())
            return nullptr;
        // The declaration is taken to end at the first '>'.
        if (Match(u"<!DOCTYPE") && !SkipPast(u">"))
            return nullptr;
        if (!SkipComments())
            return nullptr;
        // Whatever follows the root (a second root included) is ignored.
        return ParseElement(nullptr, 0);
    }

private:
    // Deep enough for any skin; stops a hostile file from exhausting the stack.
    static constexpr int kMaxDepth = 256;

    // Only these four characters separate markup. Decode uses the wider QChar::isSpace, so a
    // no-break space collapses inside text but is an error between attributes.
    static bool IsGrammarSpace(QChar c)
    {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
    }
    // There is no separate rule for the first character, so a name may begin with a digit, '-' or
    // '.'.
    static bool IsNameChar(QChar c)
    {
        return c.isLetterOrNumber() || c == u':' || c == u'_' || c == u'-' || c == u'.';
    }

    void SkipSpace()
    {
        while (m_pos < m_end && IsGrammarSpace(m_text[m_pos]))
            ++m_pos;
    }

    // Skips grammar white space, then takes `literal` exactly; on failure nothing moves.
    bool Match(QStringView literal)
    {
        qsizetype start = m_pos;
        SkipSpace();
        if (m_pos < m_end && QStringView(m_text).sliced(m_pos).startsWith(literal)) {
            m_pos += literal.size();
            return true;
        }
        m_pos = start;
        return false;
    }

    // Leaves the position just behind the terminator, or unmoved when there is none.
    bool SkipPast(QStringView terminator)
    {
        qsizetype at = m_text.indexOf(terminator, m_pos);
        if (at < 0)
            return false;
        m_pos = at + terminator.size();
        return true;
    }

    bool SkipComments()
    {
        while (Match(u"<!--")) {
            if (!SkipPast(u"-->"))
                return false;
        }
        return true;
    }

    // Unlike Match, a failure leaves the skipped blanks behind; that does no harm because both
    // callers then give up on the document.
    bool ReadName(QString& name)
    {
        SkipSpace();
        qsizetype start = m_pos;
        while (m_pos < m_end && IsNameChar(m_text[m_pos]))
            ++m_pos;
        if (m_pos == start)
            return false;
        name = m_text.mid(start, m_pos - start);
        return true;
    }

    std::unique_ptr<ZBXMLElement> ParseElement(ZBXMLElement* parent, int depth)
    {
        // The root has depth 0, so 256 nested levels are accepted and the next one fails the
        // document.
        if (depth >= kMaxDepth || !Match(u"<"))
            return nullptr;
        QString name;
        if (!ReadName(name))
            return nullptr;
        auto element = std::make_unique<ZBXMLElement>(parent, name);

        // Each round ends the tag or consumes one attribute, so the position always advances. No
        // blank is required between attributes: a="1"b="2" is read as two.
        for (;;) {
            if (Match(u">"))
                break;
            // A self-closing element has no content and returns here without calling ParseContent.
            // Blanks between '/' and '>' are allowed.
            if (Match(u"/"))
                return Match(u">") ? std::move(element) : nullptr;
            if (m_pos >= m_end || !ReadAttribute(*element))
                return nullptr;
        }
        if (!ParseContent(element, depth))
            return nullptr;
        return element;
    }

    bool ReadAttribute(ZBXMLElement& element)
    {
        QString name;
        if (!ReadName(name) || !Match(u"="))
            return false;
        QChar quote;
        if (Match(u"\""))
            quote = u'"';
        else if (Match(u"'"))
            quote = u'\'';
        else
            return false;
        // Only the same kind of quote ends the value, so the other kind may appear inside it.
        qsizetype close = m_text.indexOf(quote, m_pos);
        if (close < 0)
            return false;
        QString value;
        if (!Decode(QStringView(m_text).sliced(m_pos, close - m_pos), value))
            return false;
        m_pos = close;
        if (!Match(QStringView(&quote, 1)))
            return false;
        QString key = name.toLower();
        // Of attributes whose names differ at most in case, the last one replaces those before it.
        element.m_attributes[key] = std::make_unique<ZBXMLAttribute>(&element, name, value);
        return true;
    }

    // Each round takes the text up to the next '<' and then decides between closing tag, comment
    // and child. Running out of input before the closing tag is an error.
    bool ParseContent(std::unique_ptr<ZBXMLElement>& element, int depth)
    {
        // The closing tag is exact: same case, no blank inside.
        const QString closing = QStringLiteral("</") + element->m_name + u'>';
        for (;;) {
            if (m_pos >= m_end)
                return false;
            qsizetype open = m_text.indexOf(u'<', m_pos);
            if (open < 0)
                return false;
            if (open > m_pos) {
                QString run;
                if (!Decode(QStringView(m_text).sliced(m_pos, open - m_pos), run))
                    return false;
                QString& text = element->m_value;
                // Keeps text on either side of a child apart: a<b/>c gives "a c". If the first run
                // already ended in a blank, no second one is added.
                if (!text.isEmpty() && !text.endsWith(u' '))
                    text += u' ';
                text += run;
                m_pos = open;
            }
            if (Match(closing))
                return true;
            if (Match(u"<!--")) {
                if (!SkipPast(u"-->"))
                    return false;
                continue;
            }
            // Whatever is neither the closing tag nor a comment must be a child. A closing tag
            // with another name therefore fails here, since no name follows its '<', and so does a
            // CDATA section.
            auto child = ParseElement(element.get(), depth + 1);
            if (!child)
                return false;
            element->m_children.push_back(std::move(child));
        }
    }

    // The position may equal the length of the text, in which case nothing matches, but must not
    // exceed it.
    static bool StartsWithNoCase(QStringView text, qsizetype at, QStringView word)
    {
        return text.sliced(at).startsWith(word, Qt::CaseInsensitive);
    }

    // Entities, decimal character references and white-space collapsing of one text run or
    // attribute value. False when the decoder stops early ("&#" without a digit).
    static bool Decode(QStringView in, QString& out)
    {
        struct Entity {
            const char16_t* name;
            char16_t ch;
        };
        // The semicolon is part of each name, so "&amp" without it stays as written.
        static const Entity kEntities[] = {
            {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'},
            {u"quot;", u'"'}, {u"apos;", u'\''}, {u"nbsp;", u' '},
        };
        out.clear();
        // Enough for the result, because no input character yields more than one output character.
        out.reserve(in.size());
        const qsizetype n = in.size();
        qsizetype i = 0;
        while (i < n) {
            QChar c = in[i];
            if (c.isSpace()) {
                while (i < n && in[i].isSpace())
                    ++i;
                // Leading white space vanishes, while a trailing run survives as one blank: "  a
                // b " becomes "a b ". ParseContent relies on that blank when it joins runs.
                if (!out.isEmpty())
                    out += u' ';
                continue;
            }
            if (c != u'&') {
                out += c;
                ++i;
                continue;
            }
            ++i;  // past '&'
            if (i < n && in[i] == u'#') {
                // A hexadecimal reference such as "&#x41;" also ends here, because 'x' is not a
                // decimal digit, and the whole document is refused.
                if (i + 1 >= n || in[i + 1].unicode() < u'0' || in[i + 1].unicode() > u'9')
                    return false;
                ++i;
                std::uint32_t number = 0;
                while (i < n && in[i].unicode() >= u'0' && in[i].unicode() <= u'9') {
                    number = number * 10u + std::uint32_t(in[i].unicode() - u'0');
                    ++i;
                }
                // One reference yields one UTF-16 unit from the low 16 bits: 65 gives 'A', and so
                // does 65601, which is 65536 + 65.
                out += QChar(char16_t(number & 0xFFFFu));
                // Everything up to the semicolon belongs to the reference: "&#65xy;b" gives "Ab".
                // Without a semicolon the rest of the run is consumed.
                while (i < n && in[i] != u';')
                    ++i;
                if (i < n)
                    ++i;  // past ';'
                continue;
            }
            bool matched = false;
            for (const Entity& e : kEntities) {
                QStringView name(e.name);
                if (StartsWithNoCase(in, i, name)) {
                    // The blank from "&nbsp;" is added directly and escapes the collapsing above,
                    // so two in a row stay two blanks.
                    out += QChar(e.ch);
                    i += name.size();
                    matched = true;
                    break;
                }
            }
            // Any other '&' stays literal; a lone '&' at the end of the run is dropped.
            if (!matched && i < n)
                out += u'&';
        }
        return true;
    }

    // Held by reference, so the text must outlive the reader.
    const QString& m_text;
    const qsizetype m_end;
    qsizetype m_pos = 0;
};

std::unique_ptr<ZBXMLElement> ZBXMLParseText(const QString& text)
{
    try {
        ZBXMLReader reader(text);
        return reader.ParseDocument();
    } catch (const std::bad_alloc&) {
        // Running out of memory looks to the caller like a malformed document.
        return nullptr;
    }
}

namespace {

// UTF-16 text ends at its first NUL character or at the end of the buffer.
QString FromUtf16(const std::uint8_t* data, std::size_t units, bool bigEndian)
{
    QString text;
    text.reserve(qsizetype(units));
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint8_t* p = data + 2 * i;
        // Built byte by byte, so neither the buffer's alignment nor the machine's byte order
        // matters. The bytes 3C 00 give '<' in little-endian order, as 00 3C do in big-endian.
        char16_t u = bigEndian ? char16_t((p[0] << 8) | p[1]) : char16_t(p[0] | (p[1] << 8));
        if (u == 0)
            break;
        text += QChar(u);
    }
    return text;
}

// Stands in for the platform's statistical test of UTF-16 text: markup is mostly ASCII, so
// UTF-16 shows a zero high byte in most characters. Little-endian puts those zeros at odd
// offsets; the reverse test looks for them at even offsets.
bool LooksLikeUtf16(const std::uint8_t* data, std::size_t size)
{
    std::size_t pairs = size / 2;
    if (pairs == 0)
        return false;
    std::size_t zeroEven = 0;
    std::size_t zeroOdd = 0;
    for (std::size_t i = 0; i < pairs * 2; ++i) {
        if (data[i] == 0)
            ++((i & 1) ? zeroOdd : zeroEven);
    }
    // At least a quarter of the units must have a zero on one side, and the other side must have
    // fewer than a quarter as many. "<a>" in little-endian has 3 units, 3 odd zeros and no even
    // ones, so it passes. Plain 8-bit text has no zeros and fails both tests.
    bool forward = zeroOdd * 4 >= pairs && zeroEven * 4 < zeroOdd;
    bool reverse = zeroEven * 4 >= pairs && zeroOdd * 4 < zeroEven;
    return forward || reverse;
}

// The local 8-bit text: UTF-8 when it is valid UTF-8, else the Chinese national encoding.
QString FromLocal8Bit(const std::uint8_t* data, std::size_t size)
{
    QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Meaningful only after the assignment above, which carries out the conversion.
    if (!utf8.hasError())
        return text;
    QStringDecoder gb("GB18030");
    // Qt may lack this codec, depending on how it was built. Latin-1 is then the last resort, as
    // it maps every byte to a character and cannot fail.
    if (gb.isValid())
        return gb.decode(bytes);
    return QString::fromLatin1(bytes);
}

}  // namespace

std::unique_ptr<ZBXMLElement> ZBXMLParse(const std::uint8_t* data, std::size_t size)
{
    if (!data)
        return nullptr;
    QString text;
    // Byte-order marks are checked before the statistics, being the stronger evidence. An odd last
    // byte is dropped: 9 bytes hold the mark and 3 units.
    if (size > 2 && data[0] == 0xFE && data[1] == 0xFF) {
        text = FromUtf16(data + 2, size / 2 - 1, true);
    } else if (size > 2 && data[0] == 0xFF && data[1] == 0xFE) {
        text = FromUtf16(data + 2, (size - 2) / 2, false);
    } else if (size > 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    } else if (LooksLikeUtf16(data, size)) {
        // Taken as little-endian from the first byte, even when only the reverse test matched.
        text = FromUtf16(data, size / 2, false);
    } else {
        text = FromLocal8Bit(data, size);
    }
    return ZBXMLParseText(text);
}

std::unique_ptr<ZBXMLElement> ZBXMLParseFile(QIODevice& file)
{
    qint64 size = file.size();
    if (size < kSkinFileMinSize || size > kSkinFileMaxSize)
        return nullptr;
    // The device must stand at its beginning, because a read from further on returns fewer bytes
    // than size and is rejected like any short read.
    QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        return nullptr;
    return ZBXMLParse(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(size));
}
