#include "zelvo32_inf/DesValueForms.h"

#include <QRegularExpression>

namespace desforms {

namespace {

QString removeSeps(QString t, const QString &seps)
{
    for (QChar c : seps)
        t.remove(c);
    return t.trimmed();
}

bool allHex(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        const ushort u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!ok)
            return false;
    }
    return true;
}

// Value of hex digits that fit in 32 bits.
std::pair<bool, uint32_t> digitsValue(const QString &digits)
{
    int i = 0;
    while (i < digits.size() - 1 && digits.at(i) == QLatin1Char('0'))
        ++i;
    const QString sig = digits.mid(i);
    if (sig.size() > 8)
        return {false, 0};
    bool ok = false;
    const qulonglong v = sig.toULongLong(&ok, 16);
    return {ok, static_cast<uint32_t>(v)};
}

Checked addrCheck(const QString &text, bool multipleOf4)
{
    const QString t = removeSeps(text, QStringLiteral("- _"));
    if (t.isEmpty())
        return {false, QStringLiteral("The string to be detected is empty!")};
    const Checked h = hex(text);
    if (!h.ok || !digitsValue(h.text.mid(2)).first)
        return {false, QStringLiteral("Address format error: %1.").arg(text)};
    if (multipleOf4 && (digitsValue(h.text.mid(2)).second % 4) != 0)
        return {false, QStringLiteral("[%1] is not a multiple of 4.").arg(text)};
    return h;
}

} // namespace

Checked hex(const QString &text)
{
    const QString t = removeSeps(text, QStringLiteral("- _"));
    if (t.size() < 3 || !t.startsWith(QLatin1String("0x")) || !allHex(t.mid(2)))
        return {false, QString()};
    return {true, t};
}

Checked wordAddr(const QString &text) { return addrCheck(text, true); }
Checked addr(const QString &text) { return addrCheck(text, false); }

Checked dec(const QString &text)
{
    const QString t = removeSeps(text, QStringLiteral(" _"));
    static const QRegularExpression re(QStringLiteral("^-?[0-9]+$"));
    if (!re.match(t).hasMatch())
        return {false, QString()};
    return {true, t};
}

Checked memSize(const QString &text)
{
    const QString t = removeSeps(text, QStringLiteral(" -_"));
    static const QRegularExpression re(
        QStringLiteral("^[0-9]+(b|byte|bytes|k|kb|kbyte|kbytes|m|mb|mbyte|mbytes)$"),
        QRegularExpression::CaseInsensitiveOption);
    if (!re.match(t).hasMatch())
        return {false, QString()};
    return {true, t};
}

std::pair<bool, uint32_t> hexValue(const QString &checkedHex)
{
    if (!checkedHex.startsWith(QLatin1String("0x")))
        return {false, 0};
    return digitsValue(checkedHex.mid(2));
}

std::pair<bool, qint64> decValue(const QString &checkedDec)
{
    bool ok = false;
    const qint64 v = checkedDec.toLongLong(&ok, 10);
    if (!ok || v > 0x7FFFFFFFLL || v < -0x80000000LL)
        return {false, 0};
    return {true, v};
}

std::pair<bool, quint64> memSizeBytes(const QString &text)
{
    const Checked c = memSize(text);
    if (!c.ok)
        return {false, 0};
    const QString low = c.text.toLower();
    int n = 0;
    while (n < low.size() && low.at(n).isDigit())
        ++n;
    bool ok = false;
    const quint64 num = low.left(n).toULongLong(&ok, 10);
    if (!ok || num > (quint64(1) << 40))
        return {false, 0};
    const QChar unit = low.at(n);
    const quint64 mul = unit == QLatin1Char('m') ? 1048576 : unit == QLatin1Char('k') ? 1024 : 1;
    return {true, num * mul};
}

std::pair<bool, uint32_t> mccHex(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))
        t = t.mid(2);
    if (!allHex(t))
        return {false, 0};
    return digitsValue(t);
}

std::pair<bool, qint64> mccDec(const QString &text)
{
    const QString t = text.trimmed();
    static const QRegularExpression re(QStringLiteral("^-?[0-9]+$"));
    if (!re.match(t).hasMatch())
        return {false, 0};
    return decValue(t);
}

uint32_t readBits(uint32_t word, uint32_t width, uint32_t offset)
{
    if (offset >= 32 || width == 0)
        return 0;
    const uint64_t mask = (width >= 32) ? 0xFFFFFFFFull : ((1ull << width) - 1);
    return static_cast<uint32_t>((word >> offset) & mask);
}

uint32_t writeBits(uint32_t word, uint32_t width, uint32_t offset, uint32_t value)
{
    if (offset >= 32 || width == 0)
        return word;
    const uint64_t mask = ((width >= 32) ? 0xFFFFFFFFull : ((1ull << width) - 1)) << offset;
    const uint64_t v = (uint64_t(value) << offset) & mask;
    return static_cast<uint32_t>((uint64_t(word) & ~mask) | v);
}

QString hex0x(uint32_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

} // namespace desforms

namespace desforms {

int complementOk(uint32_t word, uint32_t bitOffset)
{
    const uint32_t half = (word >> (16 * ((bitOffset / 16) & 1))) & 0xFFFF;
    return ((half >> 8) & 0xFF) == (~half & 0xFF) ? 1 : 0;
}

QString hexUpper(uint32_t value)
{
    return QString::number(value, 16).toUpper();
}

} // namespace desforms
