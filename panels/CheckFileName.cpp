/*
 * Tests a name for emptiness, then length, then forbidden characters, and returns the key of the
 * first test that fails.
 */
#include "CheckFileName.h"

QString CheckFileName(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("str_msg_nameempty");
    if (name.size() > 240) return QStringLiteral("str_msg_namelong");
    static const QString forbidden = QStringLiteral("\"\\/:*?<>|%~[]{}()^;");
    for (const QChar c : name)
        if (forbidden.contains(c)) return QStringLiteral("str_msg_namechar");
    return QString();
}
