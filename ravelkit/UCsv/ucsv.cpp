#include "UCsv/ucsv.h"

#include <QTextCodec>

namespace ucsv
{

Table parse(const QByteArray &data)
{
    Table t;
    QByteArray bytes = data;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        t.hadBom = true;
        bytes.remove(0, 3);
    }
    QTextCodec *codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        t.error = QStringLiteral("not UTF-8 text");
        return t;
    }

    QStringList row;
    QString field;
    bool rowStarted = false;
    const int n = text.size();
    int i = 0;
    int line = 1;
    auto endRow = [&] {
        row.append(field);
        t.rows.append(row);
        row.clear();
        field.clear();
        rowStarted = false;
    };
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"') && field.isEmpty()) {
            // A quoted field: it runs to the next lone quote.
            const int startLine = line;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar q = text.at(i);
                if (q == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        field.append(QLatin1Char('"'));
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (q == QLatin1Char('\n'))
                    ++line;
                field.append(q);
                ++i;
            }
            if (!closed) {
                t.error =
                    QStringLiteral("unterminated quoted field starting in line %1").arg(startLine);
                return t;
            }
            rowStarted = true;
            if (i < n && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('\r') &&
                text.at(i) != QLatin1Char('\n')) {
                t.error = QStringLiteral("text after a closing quote in line %1").arg(line);
                return t;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
            rowStarted = true;
            ++i;
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            endRow();
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            ++i;
            ++line;
            continue;
        }
        field.append(c);
        rowStarted = true;
        ++i;
    }
    // A last line without a line break is still a row; a final line break starts none.
    if (rowStarted || !field.isEmpty() || !row.isEmpty())
        endRow();
    t.ok = true;
    return t;
}

QString quoteField(const QString &field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) &&
        !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    QString q = field;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QByteArray write(const QVector<QStringList> &rows, bool withBom)
{
    QString out;
    for (const QStringList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString &f : row)
            fields.append(quoteField(f));
        // A text that begins with U+FEFF would read back as a byte order mark.
        if (out.isEmpty() && !fields.isEmpty() && fields.first().startsWith(QChar(0xFEFF)))
            fields.first() = QLatin1Char('"') + fields.first() + QLatin1Char('"');
        out += fields.join(QLatin1Char(','));
        out += QLatin1String("\r\n");
    }
    QByteArray bytes = out.toUtf8();
    if (withBom)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

} // namespace ucsv
