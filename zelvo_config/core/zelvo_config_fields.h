#pragma once
// Parsing and formatting shared by the main window's command files.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace zelvo_fields
{
// The text of an address or size field: "0x"/"0X" and 1 to 8 hex digits, the whole text
// (blanks around it aside).
inline bool parseHexField(const QString &text, quint32 *value)
{
    static const QRegularExpression re(QStringLiteral("^(0x|0X)([a-fA-F0-9]{1,8})$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    bool ok = false;
    *value = m.captured(2).toUInt(&ok, 16);
    return ok;
}

// Eight upper-case hex digits, no prefix: "0800ABCD".
inline QString hex8(quint64 v)
{
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

// The same with "0x": "0x0800ABCD".
inline QString hex0x8(quint64 v)
{
    return QStringLiteral("0x") + hex8(v);
}

// A UID as shown: the bytes from the last to the first, two upper-case digits each, sep after
// every byte.
inline QString uidHex(const QByteArray &uid, const QString &sep = QString())
{
    QString s;
    for (int i = uid.size() - 1; i >= 0; --i)
        s += QStringLiteral("%1").arg(uchar(uid[i]), 2, 16, QLatin1Char('0')).toUpper() + sep;
    return s;
}
} // namespace zelvo_fields
