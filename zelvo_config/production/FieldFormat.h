// How a per-unit value becomes the bytes written into a chip: counters as binary words,
// ASCII digits of a fixed width or BCD; list rows as hex bytes or ASCII text.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

namespace production
{

class FieldFormat
{
    Q_DECLARE_TR_FUNCTIONS(FieldFormat)

public:
    // Formats: u32le u32be u64le u64be (binary), dec:W hex:W (W ASCII digits, zero-padded),
    // bcd:W (W bytes of packed BCD, most significant first) for counters; hex (the row's
    // hex digits; ':', '-' and blanks between them are ignored) and ascii (the row's text)
    // for lists. False with error when the name is not one of these or does not suit kind.
    static bool check(const QString &format, bool counter, QString *error);
    // The bytes of a counter's number; false when the number does not fit.
    static bool encodeNumber(const QString &format, quint64 value, QByteArray *out, QString *error);
    // The bytes of a list row's text.
    static bool encodeText(const QString &format, const QString &text, QByteArray *out,
                           QString *error);
};

} // namespace production
