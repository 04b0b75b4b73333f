#include "RegExp/VRegExp.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

using namespace VRegExp;

void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

TEST(VRegExpText, DecimalAndHex)
{
    EXPECT_EQ(std::make_pair(true, QString("-1000")), toStdDecStr("-1_000"));
    EXPECT_EQ(std::make_pair(true, QString("123")), toStdDecStr("  1 2 3\t"));
    EXPECT_FALSE(toStdDecStr("12a").first);
    EXPECT_FALSE(toStdDecStr("").first);
    EXPECT_FALSE(toStdDecStr("--1").first);
    EXPECT_EQ(std::make_pair(true, QString("0x12345678")), toStdHexStr("0x1234_5678"));
    EXPECT_EQ(std::make_pair(true, QString("0xaBcD")), toStdHexStr("0x-aB cD"));
    EXPECT_FALSE(toStdHexStr("0X12").first);
    EXPECT_FALSE(toStdHexStr("0x").first);
    EXPECT_FALSE(toStdHexStr("12").first);
    EXPECT_EQ(std::make_pair(true, QString("12")), toStdHexStr("12", false));
    EXPECT_FALSE(toStdHexStr("0x12", false).first);
    EXPECT_EQ(std::make_pair(true, QString("0x08000000")), toStdHexStr("0x0800_0000", true, {"_"}));
}

TEST(VRegExpText, AddressCheck)
{
    EXPECT_EQ(std::make_pair(true, QString("0x08000004")),
              hexMemoryAddrStrCheck("0x0800_0004", true));
    EXPECT_EQ(std::make_pair(false, QString("[0x08000002] is not a multiple of 4.")),
              hexMemoryAddrStrCheck("0x08000002", true));
    EXPECT_EQ(std::make_pair(true, QString("0x08000002")), hexMemoryAddrStrCheck("0x08000002"));
    EXPECT_EQ(std::make_pair(false, QString("The string to be detected is empty!")),
              hexMemoryAddrStrCheck(" _ "));
    EXPECT_EQ(std::make_pair(false, QString("Address format error: 0x8G.")),
              hexMemoryAddrStrCheck("0x8G"));
    EXPECT_EQ(std::make_pair(true, QString("0x1FFFFFFFFFFFFFFFFFC")),
              hexMemoryAddrStrCheck("0x1FFFFFFFFFFFFFFFFFC", true)); // longer than 64 bits
}

TEST(VRegExpText, MemorySizes)
{
    EXPECT_EQ(std::make_pair(true, QString("16KB")), toStdMemorySize("16 KB"));
    EXPECT_EQ(std::make_pair(true, QString("2m")), toStdMemorySize("2m"));
    EXPECT_FALSE(toStdMemorySize("16").first);
    EXPECT_FALSE(toStdMemorySize("KB").first);
    EXPECT_FALSE(toStdMemorySize("16 kib").first);
    struct Case {
        const char *text;
        bool ok;
        uint64_t bytes;
    } cases[] = {
        {"16 KB", true, 16384},
        {"2m", true, 2097152},
        {"512 bytes", true, 512},
        {"1 Byte", true, 1},
        {"3 kbytes", true, 3072},
        {"4 MBYTES", true, 4194304},
        {"7b", true, 7},
        {"1_024 k", true, 1048576},
        {"x", false, 0},
        {"99999999999999999999 m", false, 0},
        {"17592186044416 m", false, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(std::make_pair(c.ok, c.bytes), getMemorySizeInBytes_1024(c.text)) << c.text;
}

TEST(VRegExpText, ReplaceWhereEqual)
{
    EXPECT_EQ("a=X; b=2; X", replaceSpecStringInmatchs("\\w+", "X", "1", "a=1; b=2; 1"));
    EXPECT_EQ("$v + $w", replaceSpecStringInmatchs("\\$\\w+", "$w", "$x", "$v + $x"));
    EXPECT_EQ("keep", replaceSpecStringInmatchs("(", "X", "k", "keep"));
    EXPECT_EQ("n11 n1", replaceSpecStringInmatchs("n\\d+", "n1", "n2", "n11 n2"));
}

// ---- number-range patterns ---------------------------------------------------------------

TEST(NumberPatterns, LiteralExamples)
{
    EXPECT_EQ("([1-9]\\d{2,}(\\.\\d{1,2})?)|([2-9]\\d(\\.\\d{1,2})?)|(1[3-9](\\.\\d{1,2})?)|"
              "(12\\.[3-9]\\d?)|(12\\.2[5-9])",
              DoublesGreaterthanOrEqual(12.25, 2, true));
    EXPECT_EQ("([1-9]\\d{3,})|([2-9]\\d{2})|(1[1-9]\\d)|(10[0-9])",
              DoublesGreaterthanOrEqual(100, 0, true));
    EXPECT_EQ("([1-9]\\d+)|([6-9])", DoublesGreaterthanOrEqual(5, 0, false));
    EXPECT_EQ("([1-9]\\d+)", DoublesGreaterthanOrEqual(9, 0, false));
    EXPECT_EQ("([1-9]\\d{2,})|(9[5-9])", DoublesGreaterthanOrEqual(95, 0, true));
    EXPECT_EQ("(-\\d+)|(\\d)|(1[0-5])", DoublesLessthanOrEqual(15, 0, true));
    EXPECT_EQ("([0-9])|([1-9]\\d)|(19[0-1])|(1[0-8]\\d)", DoublesInRange(191, 0, 0, true, true));
}

namespace
{

bool accepts(const QString &pattern, const QString &text)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    EXPECT_TRUE(re.isValid()) << pattern.toStdString();
    return re.match(text).hasMatch();
}

// A number text with its value scaled by 10^p, and whether it is written in the plain
// form (no leading zeros, no "-0") and with exactly p decimals.
struct Number {
    QString text;
    int64_t scaled;
    bool canonical;
    bool fullDecimals;
};

int64_t pow10(int p)
{
    int64_t r = 1;
    while (p-- > 0)
        r *= 10;
    return r;
}

// Every number with an integer part in [lo, hi] and 0..p decimals, plus forms with leading
// zeros and negative zeros.
std::vector<Number> enumerate(int64_t lo, int64_t hi, int p)
{
    std::vector<Number> out;
    const int64_t scale = pow10(p);
    for (int64_t i = lo; i <= hi; ++i) {
        const bool neg = i < 0 || (i == 0 && lo < 0);
        const int64_t mag = i < 0 ? -i : i;
        for (int neg0 = 0; neg0 < (i == 0 && lo < 0 ? 2 : 1); ++neg0) {
            const bool minus = i < 0 || neg0 == 1;
            for (int f = 0; f <= p; ++f) {
                const int64_t count = f == 0 ? 1 : pow10(f);
                for (int64_t frac = 0; frac < count; ++frac) {
                    QString t = (minus ? "-" : "") + QString::number(mag);
                    if (f > 0)
                        t += "." + QString::number(frac).rightJustified(f, '0');
                    int64_t v = mag * scale + frac * pow10(p - f);
                    if (minus)
                        v = -v;
                    const bool negZero = minus && mag == 0 && frac == 0;
                    out.push_back({t, v, !negZero, f == p});
                    if (!minus && (mag > 0 || f > 0) && frac % 3 == 0)
                        out.push_back({"0" + t, v, false, f == p}); // leading zero
                    if (minus && mag > 0 && frac % 3 == 0)
                        out.push_back({"-0" + t.mid(1), v, false, f == p});
                }
            }
        }
        (void)neg;
    }
    return out;
}

int64_t truncScaled(double b, int p)
{
    // The bounds used below are exact in decimal; round to the nearest scaled value first,
    // then drop what lies beyond p decimals.
    const int64_t fine = int64_t(b * 1000 + (b < 0 ? -0.5 : 0.5)); // 3 decimals
    return fine / pow10(3 - p);
}

// side: +1 numbers above the bound, -1 below.
bool inHalf(const Number &n, int64_t bound, int side, bool inclusive)
{
    if (n.scaled == bound)
        return inclusive && n.fullDecimals;
    return side > 0 ? n.scaled > bound : n.scaled < bound;
}

void checkContract(const QString &pattern, const std::vector<Number> &numbers,
                   const std::function<bool(const Number &)> &wanted, const std::string &what)
{
    int wrong = 0;
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    ASSERT_TRUE(re.isValid()) << pattern.toStdString();
    for (const Number &n : numbers) {
        const bool a = re.match(n.text).hasMatch();
        const bool w = wanted(n);
        // Plain forms: exactly the numbers in range. Other forms may be refused, but a form
        // that is accepted must lie in range (equality allowed).
        if (n.canonical
                ? a != w
                : (a && !w && !(n.fullDecimals && wanted({n.text, n.scaled, true, true})))) {
            if (++wrong <= 5)
                ADD_FAILURE() << what << ": " << n.text.toStdString() << " accepted=" << a
                              << " wanted=" << w << " pattern " << pattern.toStdString();
        }
    }
}

const double kBounds[] = {0,   1,     5,    9,      10,     15,    95,    100,   191,
                          4.2, 12.25, 0.5,  9.99,   100.01, -1,    -5,    -9,    -10,
                          -15, -100,  -4.2, -12.25, -0.5,   -9.99, 0.001, -0.004};

} // namespace

TEST(NumberPatterns, GreaterAndLessByEnumeration)
{
    for (int p = 0; p <= 2; ++p) {
        for (double b : kBounds) {
            const int64_t bs = truncScaled(b, p);
            const int64_t bi = bs / pow10(p);
            const auto numbers = enumerate(bi - 13, bi + 13, p);
            const auto far = enumerate(bi < 0 ? -1200 : 980, bi < 0 ? -980 : 1200, 0);
            for (bool incl : {true, false}) {
                const QString ge = DoublesGreaterthanOrEqual(b, p, incl);
                const QString le = DoublesLessthanOrEqual(b, p, incl);
                const std::string tag = "bound " + std::to_string(b) + " p=" + std::to_string(p) +
                                        (incl ? " incl" : " excl");
                checkContract(
                    ge, numbers, [&](const Number &n) { return inHalf(n, bs, 1, incl); },
                    "GE " + tag);
                checkContract(
                    le, numbers, [&](const Number &n) { return inHalf(n, bs, -1, incl); },
                    "LE " + tag);
                std::vector<Number> farScaled;
                for (Number n : far) {
                    n.scaled *= pow10(p);
                    n.fullDecimals = p == 0;
                    farScaled.push_back(n);
                }
                checkContract(
                    ge, farScaled, [&](const Number &n) { return inHalf(n, bs, 1, incl); },
                    "GE far " + tag);
                checkContract(
                    le, farScaled, [&](const Number &n) { return inHalf(n, bs, -1, incl); },
                    "LE far " + tag);
            }
        }
    }
}

TEST(NumberPatterns, RangesByEnumeration)
{
    const std::pair<double, double> ranges[] = {
        {191, 0},  {15, 5},     {99, 10},     {100, 99}, {12.25, 4.2},   {4.29, 4.21},
        {5, -5},   {0, -12.25}, {9.99, -0.5}, {-1, -15}, {-4.2, -12.25}, {-0.5, -0.9},
        {1000, 1}, {7, 7},      {3, 8},       {0.5, 0},  {0, -0.5},      {120.5, 119.5},
    };
    for (int p = 0; p <= 2; ++p) {
        for (const auto &r : ranges) {
            const int64_t hs = truncScaled(r.first, p), ls = truncScaled(r.second, p);
            const auto numbers = enumerate(ls / pow10(p) - 12, hs / pow10(p) + 12, p);
            for (int inc = 0; inc < 4; ++inc) {
                const bool maxIncl = inc & 1, minIncl = inc & 2;
                const QString pat = DoublesInRange(r.first, r.second, p, maxIncl, minIncl);
                const std::string tag = "range [" + std::to_string(r.second) + ", " +
                                        std::to_string(r.first) + "] p=" + std::to_string(p) +
                                        " incl " + std::to_string(inc);
                checkContract(
                    pat, numbers,
                    [&](const Number &n) {
                        return inHalf(n, ls, 1, minIncl) && inHalf(n, hs, -1, maxIncl);
                    },
                    tag);
            }
        }
    }
}

TEST(NumberPatterns, BoundEdgeCases)
{
    const QString p = DoublesGreaterthanOrEqual(4.2, 2, true);
    for (const char *yes : {"4.20", "4.3", "4.35", "5", "10", "4.21"})
        EXPECT_TRUE(accepts(p, yes)) << yes;
    for (const char *no : {"4.2", "4", "4.19", "007", "-5", "4.200", "4.", ".5"})
        EXPECT_FALSE(accepts(p, no)) << no;
    // Extra decimals of the bound are dropped, not rounded.
    EXPECT_EQ(DoublesGreaterthanOrEqual(12.25, 1, true), DoublesGreaterthanOrEqual(12.29, 1, true));
    EXPECT_EQ("(?!)", DoublesInRange(1, 2, 0));
    EXPECT_FALSE(accepts(DoublesInRange(1, 2, 0), "1"));
}

#include <QRegExp>

TEST(NumberPatterns, OldRegExpEngineAgrees)
{
    // Validators built on QRegExp must read the patterns the same way.
    const QString patterns[] = {DoublesGreaterthanOrEqual(12.25, 2, true),
                                DoublesLessthanOrEqual(-4.2, 1, false), DoublesInRange(191, 0, 0),
                                DoublesInRange(9.99, -0.5, 2, false, true),
                                DoublesInRange(1, 2, 0)};
    const auto numbers = enumerate(-20, 200, 1);
    for (const QString &pat : patterns) {
        QRegExp old(pat);
        ASSERT_TRUE(old.isValid()) << pat.toStdString();
        const QRegularExpression re(QRegularExpression::anchoredPattern(pat));
        for (const Number &n : numbers)
            EXPECT_EQ(re.match(n.text).hasMatch(), old.exactMatch(n.text))
                << pat.toStdString() << " " << n.text.toStdString();
    }
}
