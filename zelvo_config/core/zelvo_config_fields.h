#pragma once
// Parsing and formatting shared by the main window's command files.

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
} // namespace zelvo_fields
