/*
 * Paints one field of a form and supplies small text helpers that check a file name, shorten a
 * byte count, and give a file's date or a path's folder.
 */
#include "AttriFieldItem.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPainter>

#include "PJEdit.h"
#include "SkinString.h"

namespace {
constexpr int kMaxNameLength = 240;
}

bool ATTRI_FIELD_ITEM::Draw(QPainter& dc, int captionLeft, const QFont& font) const
{
    dc.save();
    dc.setFont(font);
    dc.setPen(Qt::white);
    const auto draw = [&](const QRect& r, const QString& text) {
        dc.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    dc.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
    };
    if (!caption.isEmpty())
        draw(QRect(QPoint(captionLeft, rect.top()), QPoint(rect.right() - 4, rect.bottom())), caption);
    if (!edit && !value.isEmpty())
        draw(rect.adjusted(2, 0, -2, 0), value);
    // The box is painted after the caption, so its white fill covers a caption long enough to run
    // into the field.
    if (edit) {
        dc.setPen(QColor(active ? 0x21 : 0xC8, active ? 0x7F : 0xD7, active ? 0xE2 : 0xE1));
        dc.setBrush(Qt::white);
        dc.drawRect(QRect(QPoint(rect.left(), rect.top() + 1), QPoint(rect.right(), rect.bottom() - 2)));
    }
    dc.restore();
    return true;
}

QString CheckFileName(const QString& name)
{
    if (name.isEmpty())
        return GetSkinString(QStringLiteral("str_msg_nameempty"));
    // size() counts UTF-16 units, not bytes: 240 pass and 241 are refused, and a character outside
    // the basic plane counts as two.
    if (name.size() > kMaxNameLength)
        return GetSkinString(QStringLiteral("str_msg_namelong"));
    static const QString kRefused = QStringLiteral("\"\\/:*?<>|%~[]{}()^");
    for (QChar c : name)
        if (kRefused.contains(c))
            return GetSkinString(QStringLiteral("str_msg_namechar"));
    return {};
}

QString FormatFileSizeShort(std::int64_t bytes)
{
    QString number;
    QString unit;
    if (bytes < 1024) {
        number = QString::number(bytes);
        unit = QStringLiteral("B");
    } else if (bytes < 1048576) {
        // Rounding comes after the unit is chosen, so 1048575 bytes give "1024K" rather than "1M";
        // 1536 bytes give "1.5K".
        number = QString::number(double(bytes) / 1024, 'f', 1);
        unit = QStringLiteral("K");
    } else if (bytes < 1073741824) {
        number = QString::number(double(bytes) / 1048576, 'f', 1);
        unit = QStringLiteral("M");
    } else {
        number = QString::number(double(bytes) / 1073741824, 'f', 2);
        unit = QStringLiteral("G");
    }
    // The test for a point protects whole byte counts: without it "100" would lose its zeros and
    // read "1B". With it, "2.0" becomes "2".
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return number + unit;
}

QString GetFileDateText(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return info.lastModified().toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString GetFolderOfPath(const QString& path)
{
    // Only forward slashes count. "/a" gives "/", a bare name gives an empty text, and "/a/b/"
    // gives "/a/b" because the last component is then empty.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}
