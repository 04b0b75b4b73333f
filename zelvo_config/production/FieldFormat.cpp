#include "FieldFormat.h"

namespace production
{

namespace
{

// "dec:8" -> ("dec", 8); width 0 when there is none or it is not a number from 1 to 32.
QString splitWidth(const QString &format, int *width)
{
    const int colon = format.indexOf(QLatin1Char(':'));
    *width = 0;
    if (colon < 0)
        return format;
    bool ok = false;
    const int w = format.mid(colon + 1).toInt(&ok);
    if (ok && w >= 1 && w <= 32)
        *width = w;
    return format.left(colon);
}

} // namespace

bool FieldFormat::check(const QString &format, bool counter, QString *error)
{
    int width = 0;
    const QString base = splitWidth(format, &width);
    bool ok;
    if (counter)
        ok = ((base == QLatin1String("u32le") || base == QLatin1String("u32be") ||
               base == QLatin1String("u64le") || base == QLatin1String("u64be")) &&
              !format.contains(QLatin1Char(':'))) ||
             ((base == QLatin1String("dec") || base == QLatin1String("hex") ||
               base == QLatin1String("bcd")) &&
              width > 0);
    else
        ok = format == QLatin1String("hex") || format == QLatin1String("ascii");
    if (!ok)
        *error = counter ? tr("The counter format %1 is not one of u32le, u32be, u64le, u64be, "
                              "dec:WIDTH, hex:WIDTH, bcd:BYTES")
                               .arg(format)
                         : tr("The list format %1 is not hex or ascii").arg(format);
    return ok;
}

bool FieldFormat::encodeNumber(const QString &format, quint64 value, QByteArray *out,
                               QString *error)
{
    if (!check(format, true, error))
        return false;
    int width = 0;
    const QString base = splitWidth(format, &width);
    out->clear();
    auto tooBig = [&]() {
        *error = tr("The number %1 does not fit the format %2").arg(value).arg(format);
        return false;
    };
    if (base.startsWith(QLatin1Char('u'))) {
        const int n = base.startsWith(QLatin1String("u32")) ? 4 : 8;
        if (n == 4 && value > 0xFFFFFFFFull)
            return tooBig();
        const bool little = base.endsWith(QLatin1String("le"));
        for (int i = 0; i < n; ++i) {
            const int shift = 8 * (little ? i : n - 1 - i);
            out->append(char(quint8(value >> shift)));
        }
        return true;
    }
    if (base == QLatin1String("bcd")) {
        QString digits = QString::number(value);
        if (digits.size() > 2 * width)
            return tooBig();
        digits = digits.rightJustified(2 * width, QLatin1Char('0'));
        for (int i = 0; i < width; ++i)
            out->append(
                char(quint8((digits[2 * i].digitValue() << 4) | digits[2 * i + 1].digitValue())));
        return true;
    }
    const QString text = QString::number(value, base == QLatin1String("hex") ? 16 : 10).toUpper();
    if (text.size() > width)
        return tooBig();
    *out = text.rightJustified(width, QLatin1Char('0')).toLatin1();
    return true;
}

bool FieldFormat::encodeText(const QString &format, const QString &text, QByteArray *out,
                             QString *error)
{
    if (!check(format, false, error))
        return false;
    if (format == QLatin1String("ascii")) {
        *out = text.toUtf8();
        if (out->isEmpty()) {
            *error = tr("The list row is empty");
            return false;
        }
        return true;
    }
    QString digits;
    for (const QChar c : text) {
        if (c == QLatin1Char(':') || c == QLatin1Char('-') || c.isSpace())
            continue;
        if (!isxdigit(c.toLatin1())) {
            *error = tr("The list row %1 is not hex bytes").arg(text);
            return false;
        }
        digits += c;
    }
    if (digits.isEmpty() || digits.size() % 2) {
        *error = tr("The list row %1 is not hex bytes").arg(text);
        return false;
    }
    *out = QByteArray::fromHex(digits.toLatin1());
    return true;
}

} // namespace production
