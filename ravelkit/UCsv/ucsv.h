#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// A small RFC 4180 reader and writer for UTF-8 tables without a header row.
namespace ucsv
{

struct Table {
    bool ok = false;
    QString error;       // why the text is not a table, when !ok
    bool hadBom = false; // the text started with a UTF-8 byte order mark
    QVector<QStringList> rows;
};

// Fields are separated by commas; rows end in CR LF, LF or CR; a field in double quotes
// may hold commas, line breaks and doubled quotes. A quote inside an unquoted field is
// taken literally. An unterminated quoted field, text after a closing quote, or bytes
// that are not UTF-8 make the whole text unreadable, so it is never written back mangled.
Table parse(const QByteArray &data);

// A field is quoted only when it holds a comma, a quote or a line break.
QString quoteField(const QString &field);

// Rows joined by commas, each line ending in CR LF.
QByteArray write(const QVector<QStringList> &rows, bool withBom = false);

} // namespace ucsv
