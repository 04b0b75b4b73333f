#include "zelvo32_inf/DesValueForms.h"

#include "RegExp/VRegExp.h"
#include "cbinop/binop.h"
#include "cbinop/cbin_op.h"

#include <QCoreApplication>

namespace desforms
{

namespace
{

// Value of hex digits that fit in 32 bits.
std::pair<bool, uint32_t> digitsValue(const QString &digits)
{
    int i = 0;
    while (i < digits.size() - 1 && digits.at(i) == QLatin1Char('0'))
        ++i;
    const QString sig = digits.mid(i);
    if (sig.isEmpty() || sig.size() > 8)
        return {false, 0};
    bool ok = false;
    const qulonglong v = sig.toULongLong(&ok, 16);
    return {ok, static_cast<uint32_t>(v)};
}

Checked addrCheck(const QString &text, bool multipleOf4)
{
    const auto r = VRegExp::hexMemoryAddrStrCheck(text, multipleOf4);
    if (!r.first)
        return {false, r.second};
    // Addresses of the chips are 32-bit; a longer number is no address of theirs.
    if (!digitsValue(r.second.mid(2)).first)
        return {false,
                QCoreApplication::translate("VRegExp", "Address format error: %1.").arg(text)};
    return {true, r.second};
}

} // namespace

Checked hex(const QString &text)
{
    const auto r = VRegExp::toStdHexStr(text, true);
    return {r.first, r.second};
}

Checked wordAddr(const QString &text)
{
    return addrCheck(text, true);
}
Checked addr(const QString &text)
{
    return addrCheck(text, false);
}

Checked dec(const QString &text)
{
    const auto r = VRegExp::toStdDecStr(text);
    return {r.first, r.second};
}

Checked memSize(const QString &text)
{
    const auto r = VRegExp::toStdMemorySize(text);
    return {r.first, r.second};
}

std::pair<bool, uint32_t> hexValue(const QString &checkedHex)
{
    if (!checkedHex.startsWith(QLatin1String("0x")))
        return {false, 0};
    return digitsValue(checkedHex.mid(2));
}

std::optional<uint32_t> hexNumber(const QString &text)
{
    const Checked c = hex(text);
    if (!c.ok)
        return std::nullopt;
    const auto v = hexValue(c.text);
    if (!v.first)
        return std::nullopt;
    return v.second;
}

uint32_t widthMax(uint32_t width)
{
    if (width < 1 || width > 32)
        return 0;
    return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

std::pair<bool, qint64> decValue(const QString &checkedDec)
{
    bool ok = false;
    const qint64 v = checkedDec.toLongLong(&ok, 10);
    if (!ok || v > 0x7FFFFFFFLL || v < -0x80000000LL)
        return {false, 0};
    return {true, v};
}

std::pair<bool, uint32_t> mccHex(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))
        t = t.mid(2);
    if (t.isEmpty() || !VRegExp::toStdHexStr(t, false, {}).first)
        return {false, 0};
    return digitsValue(t);
}

std::pair<bool, qint64> mccDec(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !VRegExp::toStdDecStr(t, {}).first)
        return {false, 0};
    return decValue(t);
}

uint32_t readBits(uint32_t word, uint32_t width, uint32_t offset)
{
    if (offset >= 32 || width == 0)
        return 0;
    return cbin_op::read_u32_databits(word, int(width > 32 ? 32 : width), int(offset)).first;
}

uint32_t writeBits(uint32_t word, uint32_t width, uint32_t offset, uint32_t value)
{
    if (offset >= 32 || width == 0)
        return word;
    return cbin_op::write_u32_databits(word, int(width > 32 ? 32 : width), int(offset), value)
        .first;
}

QString hex0x(uint32_t value)
{
    return QStringLiteral("0x") + cbin_op::bin2hex_32(value, 0).toLower();
}

int complementOk(uint32_t word, uint32_t bitOffset)
{
    return usrOptFieldComplemenVerification(word, bitOffset);
}

QString hexUpper(uint32_t value)
{
    return cbin_op::bin2hex_32(value, 0).toUpper();
}

} // namespace desforms
