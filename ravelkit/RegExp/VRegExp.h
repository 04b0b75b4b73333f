#pragma once
// Normalisation and checks of decimal, hexadecimal, address and memory-size texts, a
// replace-where-equal helper, and generators of regular expressions for ranges of decimal
// numbers (used as whole-text matches, e.g. by validators).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>

namespace VRegExp
{

// Optional "-" then decimal digits, after removing the separators and surrounding blanks.
std::pair<bool, QString> toStdDecStr(const QString &text,
                                     const QStringList &separators = {QStringLiteral(" "),
                                                                      QStringLiteral("_")});

// "0x" (lower-case x, when withPrefix) then hex digits of either case, kept as typed.
std::pair<bool, QString> toStdHexStr(const QString &text, bool withPrefix = true,
                                     const QStringList &separators = {QStringLiteral("-"),
                                                                      QStringLiteral(" "),
                                                                      QStringLiteral("_")});

// As toStdHexStr, optionally requiring a multiple of 4. On failure the second member is a
// translated message: "The string to be detected is empty!", "Address format error: %1."
// or "[%1] is not a multiple of 4." (%1 = the text as passed in).
std::pair<bool, QString>
hexMemoryAddrStrCheck(const QString &text, bool multipleOf4 = false, bool withPrefix = true,
                      const QStringList &separators = {QStringLiteral("-"), QStringLiteral(" "),
                                                       QStringLiteral("_")});

// Decimal digits followed by one unit (case-insensitive): b, byte, bytes, k, kb, kbyte,
// kbytes, m, mb, mbyte, mbytes. The cleaned text keeps the case as typed.
std::pair<bool, QString> toStdMemorySize(const QString &text,
                                         const QStringList &separators = {QStringLiteral(" "),
                                                                          QStringLiteral("-"),
                                                                          QStringLiteral("_")});

// The size in bytes (k = 1024, m = 1048576); (false, 0) on bad text or overflow.
std::pair<bool, uint64_t> getMemorySizeInBytes_1024(const QString &text,
                                                    const QStringList &separators = {
                                                        QStringLiteral(" "), QStringLiteral("-"),
                                                        QStringLiteral("_")});

// Every match of pattern whose whole matched text equals specialText is replaced by
// replacement; other matches stay. An invalid pattern leaves source unchanged.
QString replaceSpecStringInmatchs(const QString &pattern, const QString &replacement,
                                  const QString &specialText, const QString &source);

// Number-range patterns. Accepted syntax: optional "-", integer digits, and when decimals
// > 0 optionally "." and 1..decimals digits. Bounds are truncated to `decimals` decimals.
// A number equal to an inclusive bound is accepted only when written with exactly
// `decimals` decimals. An empty range gives a pattern that matches nothing.
QString DoublesGreaterthanOrEqual(double bound, int decimals, bool inclusive = true);
QString DoublesLessthanOrEqual(double bound, int decimals, bool inclusive = true);
QString DoublesInRange(double max, double min, int decimals, bool maxInclusive = true,
                       bool minInclusive = true);

} // namespace VRegExp
