#include "RegExp/VRegExp.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace VRegExp
{

namespace
{

QString clean(QString text, const QStringList &separators)
{
    for (const QString &sep : separators) {
        if (!sep.isEmpty())
            text.remove(sep);
    }
    return text.trimmed();
}

// The checks' patterns are fixed: each is compiled once, on first use.
QRegularExpression
anchored(const QString &pattern,
         QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern), options);
}

bool hasNonZeroDigit(const QString &digits)
{
    for (const QChar c : digits) {
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
            return true;
    }
    return false;
}

// ---- number-range patterns -------------------------------------------------------------

// A bound normalised to `p` decimals: integer digits I (no leading zeros, "0" for none),
// exactly p fraction digits F, and the sign of the truncated value.
struct Bound {
    QString I;
    QString F;
    bool negative = false;
    QString digits() const { return I + F; }
    int n() const { return I.size(); }
};

bool normalise(double v, int p, Bound &b)
{
    if (!std::isfinite(v))
        return false;
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
    if (res.ec != std::errc())
        return false;
    const QString s = QString::fromLatin1(buf, int(res.ptr - buf));
    const int dot = s.indexOf(QLatin1Char('.'));
    QString I = dot < 0 ? s : s.left(dot);
    QString F = dot < 0 ? QString() : s.mid(dot + 1);
    while (I.size() > 1 && I.startsWith(QLatin1Char('0')))
        I.remove(0, 1);
    if (I.isEmpty())
        I = QStringLiteral("0");
    F = F.left(p).leftJustified(p, QLatin1Char('0'));
    b.I = I;
    b.F = F;
    const bool zero = I == QLatin1String("0") && !hasNonZeroDigit(F);
    b.negative = v < 0 && !zero;
    return true;
}

int compareBounds(const Bound &a, const Bound &b)
{
    // Magnitudes first, then sign.
    auto mag = [](const Bound &x, const Bound &y) {
        if (x.n() != y.n())
            return x.n() < y.n() ? -1 : 1;
        const int c = x.digits().compare(y.digits());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    const int m = mag(a, b);
    return a.negative ? -m : m;
}

class Builder
{
public:
    explicit Builder(int p) : p_(p) {}

    QString fracOpt() const
    {
        return p_ > 0 ? QStringLiteral("(\\.\\d{1,%1})?").arg(p_) : QString();
    }

    // The bound's characters before digit position pos, the point written as "\.".
    QString prefix(const Bound &b, int pos) const
    {
        if (pos < b.n())
            return b.I.left(pos);
        if (p_ == 0)
            return b.I;
        return b.I + QStringLiteral("\\.") + b.F.left(pos - b.n());
    }

    // Whatever may follow a digit at pos that already decides the comparison.
    QString tail(const Bound &b, int pos) const
    {
        const int n = b.n();
        if (pos < n) {
            const int m = n - 1 - pos;
            return (m > 0 ? QStringLiteral("\\d{%1}").arg(m) : QString()) + fracOpt();
        }
        const int r = n + p_ - 1 - pos;
        if (r == 0)
            return QString();
        if (r == 1)
            return QStringLiteral("\\d?");
        // "{0,n}", not "{,n}": QRegularExpression's engine reads "{,n}" as literal text.
        return QStringLiteral("\\d{0,%1}").arg(r);
    }

    static QString cls(int lo, int hi)
    {
        if (lo == hi)
            return QStringLiteral("[%1]").arg(lo);
        return QStringLiteral("[%1-%2]").arg(lo).arg(hi);
    }

    // Numbers with as many integer digits as b that are greater than b (or equal, with
    // exactly p decimals, when inclusive) and agree with b before position `from`.
    // Created from the last position towards `from`.
    std::vector<QString> greater(const Bound &b, bool inclusive, int from) const
    {
        std::vector<QString> alts;
        const QString d = b.digits();
        const int total = d.size();
        for (int pos = total - 1; pos >= from; --pos) {
            const int digit = d[pos].digitValue();
            const int lo = (pos == total - 1 && inclusive) ? digit : digit + 1;
            if (lo > 9)
                continue;
            alts.push_back(prefix(b, pos) + cls(lo, 9) + tail(b, pos));
        }
        return alts;
    }

    // Numbers with as many integer digits as b that are smaller than b (or equal, with
    // exactly p decimals, when inclusive) and agree with b before position `from`; a number
    // that stops early (b cut after its integer part or a fraction digit) is smaller when
    // the rest of b is not all zeros.
    std::vector<QString> smaller(const Bound &b, bool inclusive, int from) const
    {
        std::vector<QString> alts;
        const QString d = b.digits();
        const int total = d.size();
        const int n = b.n();
        for (int pos = total - 1; pos >= from; --pos) {
            const int digit = d[pos].digitValue();
            const int hi = (pos == total - 1 && inclusive) ? digit : digit - 1;
            const int lo = (pos == 0 && n >= 2) ? 1 : 0;
            if (hi >= lo)
                alts.push_back(prefix(b, pos) + cls(lo, hi) + tail(b, pos));
            const int t = pos; // the number ends just before this position
            if (t >= n && t >= from && t > 0 && hasNonZeroDigit(d.mid(t)))
                alts.push_back(t == n ? b.I : prefix(b, t));
        }
        return alts;
    }

    QString longer(int n) const { return QStringLiteral("[1-9]\\d{%1,}").arg(n) + fracOpt(); }
    QString ofLength(int m) const { return QStringLiteral("[1-9]\\d{%1}").arg(m - 1) + fracOpt(); }
    QString shorter(int n) const { return QStringLiteral("\\d{1,%1}").arg(n - 1) + fracOpt(); }
    QString allNonNegative() const { return QStringLiteral("(0|[1-9]\\d*)") + fracOpt(); }
    QString allNegative() const { return QStringLiteral("-\\d+") + fracOpt(); }

    // Non-negative numbers between lo and hi (lo < hi by value).
    std::vector<QString> between(const Bound &lo, bool loIncl, const Bound &hi, bool hiIncl) const
    {
        std::vector<QString> out;
        if (lo.n() < hi.n()) {
            auto low = greater(lo, loIncl, 0);
            out.insert(out.end(), low.rbegin(), low.rend());
            for (int m = lo.n() + 1; m < hi.n(); ++m)
                out.push_back(ofLength(m));
            auto up = smaller(hi, hiIncl, 0);
            out.insert(out.end(), up.begin(), up.end());
            return out;
        }
        const QString a = lo.digits();
        const QString b = hi.digits();
        const int total = a.size();
        int i = 0;
        while (i < total && a[i] == b[i])
            ++i;
        if (i == total)
            return out; // equal; handled by the caller
        auto low = greater(lo, loIncl, i + 1);
        out.insert(out.end(), low.rbegin(), low.rend());
        const bool last = i == total - 1;
        const int midLo = a[i].digitValue() + ((last && loIncl) ? 0 : 1);
        const int midHi = b[i].digitValue() - ((last && hiIncl) ? 0 : 1);
        if (midLo <= midHi)
            out.push_back(prefix(lo, i) + cls(midLo, midHi) + tail(lo, i));
        auto up = smaller(hi, hiIncl, i + 1);
        out.insert(out.end(), up.begin(), up.end());
        return out;
    }

private:
    int p_;
};

QString literal(const Builder &bld, const Bound &b)
{
    return (b.negative ? QStringLiteral("-") : QString()) + bld.prefix(b, b.n() + b.F.size());
}

std::vector<QString> signed_(const std::vector<QString> &alts)
{
    std::vector<QString> out;
    out.reserve(alts.size());
    for (const QString &a : alts)
        out.push_back(QStringLiteral("-") + a);
    return out;
}

QString join(const std::vector<QString> &alts)
{
    if (alts.empty())
        return QStringLiteral("(?!)"); // matches nothing
    QStringList parts;
    for (const QString &a : alts)
        parts << QStringLiteral("(") + a + QStringLiteral(")");
    QString s = parts.join(QLatin1Char('|'));
    // No rewrite of "-[0]" to "0": the builders never start a signed alternative with the
    // class [0], and where one did, the rewrite would change the numbers accepted.
    s.replace(QLatin1String("{,1}"), QLatin1String("?"));
    s.remove(QLatin1String("{1}"));
    s.remove(QLatin1String("\\d{0}"));
    s.replace(QLatin1String("{1,}"), QLatin1String("+"));
    s.remove(QLatin1String("{1,1}"));
    return s;
}

std::vector<QString> reversed(std::vector<QString> v)
{
    return std::vector<QString>(v.rbegin(), v.rend());
}

int clampDecimals(int p)
{
    return p < 0 ? 0 : (p > 30 ? 30 : p);
}

Bound zeroBound(int p)
{
    Bound z;
    z.I = QStringLiteral("0");
    z.F = QString(p, QLatin1Char('0'));
    return z;
}

} // namespace

std::pair<bool, QString> toStdDecStr(const QString &text, const QStringList &separators)
{
    const QString s = clean(text, separators);
    static const QRegularExpression re = anchored(QStringLiteral("-?[0-9]+"));
    if (re.match(s).hasMatch())
        return {true, s};
    return {false, QString()};
}

std::pair<bool, QString> toStdHexStr(const QString &text, bool withPrefix,
                                     const QStringList &separators)
{
    const QString s = clean(text, separators);
    static const QRegularExpression prefixed = anchored(QStringLiteral("0x[0-9A-Fa-f]+"));
    static const QRegularExpression bare = anchored(QStringLiteral("[0-9A-Fa-f]+"));
    if ((withPrefix ? prefixed : bare).match(s).hasMatch())
        return {true, s};
    return {false, QString()};
}

std::pair<bool, QString> hexMemoryAddrStrCheck(const QString &text, bool multipleOf4,
                                               bool withPrefix, const QStringList &separators)
{
    if (clean(text, separators).isEmpty())
        return {false,
                QCoreApplication::translate("VRegExp", "The string to be detected is empty!")};
    const auto hex = toStdHexStr(text, withPrefix, separators);
    if (!hex.first)
        return {false,
                QCoreApplication::translate("VRegExp", "Address format error: %1.").arg(text)};
    if (multipleOf4) {
        // Only the last digit decides divisibility by 4, whatever the length.
        const int last = QString(hex.second.back()).toInt(nullptr, 16);
        if (last % 4 != 0)
            return {
                false,
                QCoreApplication::translate("VRegExp", "[%1] is not a multiple of 4.").arg(text)};
    }
    return {true, hex.second};
}

namespace
{
const QRegularExpression &sizeRe()
{
    static const QRegularExpression re =
        anchored(QStringLiteral("([0-9]+)(b|byte|bytes|k|kb|kbyte|kbytes|m|mb|mbyte|mbytes)"),
                 QRegularExpression::CaseInsensitiveOption);
    return re;
}
} // namespace

std::pair<bool, QString> toStdMemorySize(const QString &text, const QStringList &separators)
{
    const QString s = clean(text, separators);
    if (sizeRe().match(s).hasMatch())
        return {true, s};
    return {false, QString()};
}

std::pair<bool, uint64_t> getMemorySizeInBytes_1024(const QString &text,
                                                    const QStringList &separators)
{
    const QString s = clean(text, separators);
    const auto m = sizeRe().match(s);
    if (!m.hasMatch())
        return {false, 0};
    bool ok = false;
    const qulonglong number = m.captured(1).toULongLong(&ok);
    if (!ok)
        return {false, 0};
    const QChar unit = m.captured(2).at(0).toLower();
    const uint64_t factor =
        unit == QLatin1Char('m') ? 1048576u : (unit == QLatin1Char('k') ? 1024u : 1u);
    if (number > UINT64_MAX / factor)
        return {false, 0};
    return {true, uint64_t(number) * factor};
}

QString replaceSpecStringInmatchs(const QString &pattern, const QString &replacement,
                                  const QString &specialText, const QString &source)
{
    const QRegularExpression re(pattern);
    if (!re.isValid()) {
        std::fprintf(stderr, "[ msg ] VRegExp: invalid pattern %s\n", qUtf8Printable(pattern));
        return source;
    }
    QString out;
    out.reserve(source.size());
    int at = 0;
    auto it = re.globalMatch(source);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(0) != specialText)
            continue;
        out += source.midRef(at, m.capturedStart(0) - at);
        out += replacement;
        at = m.capturedEnd(0);
    }
    out += source.midRef(at);
    return out;
}

QString DoublesGreaterthanOrEqual(double bound, int decimals, bool inclusive)
{
    const int p = clampDecimals(decimals);
    Bound b;
    if (!normalise(bound, p, b))
        return join({});
    const Builder bld(p);
    std::vector<QString> created;
    if (!b.negative) {
        created = bld.greater(b, inclusive, 0);
        created.push_back(bld.longer(b.n()));
    } else {
        Bound mag = b;
        mag.negative = false;
        created = signed_(bld.between(zeroBound(p), false, mag, inclusive));
        created.push_back(bld.allNonNegative());
    }
    return join(reversed(created));
}

QString DoublesLessthanOrEqual(double bound, int decimals, bool inclusive)
{
    const int p = clampDecimals(decimals);
    Bound b;
    if (!normalise(bound, p, b))
        return join({});
    const Builder bld(p);
    std::vector<QString> created;
    if (!b.negative) {
        created = bld.smaller(b, inclusive, 0);
        if (b.n() >= 2)
            created.push_back(bld.shorter(b.n()));
        const bool zero = compareBounds(b, zeroBound(p)) == 0;
        if (zero) {
            // "-0" is no number below 0: only negative numbers of a non-zero magnitude.
            auto mag = bld.greater(b, false, 0);
            mag.push_back(bld.longer(b.n()));
            for (const QString &a : signed_(mag))
                created.push_back(a);
        } else {
            created.push_back(bld.allNegative());
        }
    } else {
        Bound mag = b;
        mag.negative = false;
        auto alts = bld.greater(mag, inclusive, 0);
        alts.push_back(bld.longer(mag.n()));
        created = signed_(alts);
    }
    return join(reversed(created));
}

QString DoublesInRange(double max, double min, int decimals, bool maxInclusive, bool minInclusive)
{
    const int p = clampDecimals(decimals);
    Bound hi, lo;
    if (!normalise(max, p, hi) || !normalise(min, p, lo))
        return join({});
    const Builder bld(p);
    const int c = compareBounds(lo, hi);
    if (c > 0)
        return join({});
    if (c == 0) {
        if (minInclusive && maxInclusive)
            return join({literal(bld, lo)});
        return join({});
    }
    std::vector<QString> alts;
    if (!lo.negative) {
        alts = bld.between(lo, minInclusive, hi, maxInclusive);
    } else if (!hi.negative) {
        Bound mag = lo;
        mag.negative = false;
        alts = signed_(bld.between(zeroBound(p), false, mag, minInclusive));
        // Zero and the non-negative numbers up to the maximum.
        auto up = bld.smaller(hi, maxInclusive, 0);
        if (hi.n() >= 2)
            up.push_back(bld.shorter(hi.n()));
        for (const QString &a : reversed(up))
            alts.push_back(a);
    } else {
        Bound a = hi, b = lo;
        a.negative = b.negative = false;
        alts = signed_(bld.between(a, maxInclusive, b, minInclusive));
    }
    return join(alts);
}

} // namespace VRegExp
