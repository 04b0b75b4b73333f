#include "TextTable.h"

#include <QChar>

#include <algorithm>

namespace production
{

namespace
{
bool wide(uint c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}
} // namespace

int displayWidth(const QString &text)
{
    int w = 0;
    for (const uint c : text.toUcs4()) {
        const QChar::Category cat = QChar::category(c);
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing ||
            cat == QChar::Other_Format || c == 0x200B)
            continue;
        w += wide(c) ? 2 : 1;
    }
    return w;
}

QStringList alignedRows(const QVector<QStringList> &rows, const QVector<Align> &align)
{
    QVector<int> width;
    for (const QStringList &r : rows) {
        if (width.size() < r.size())
            width.resize(r.size());
        for (int i = 0; i < r.size(); ++i)
            width[i] = std::max(width[i], displayWidth(r[i]));
    }
    QStringList out;
    for (const QStringList &r : rows) {
        QString line;
        for (int i = 0; i < r.size(); ++i) {
            const QString pad(width[i] - displayWidth(r[i]), QLatin1Char(' '));
            if (i)
                line += QStringLiteral("  ");
            line += align.value(i, Align::Left) == Align::Right ? pad + r[i] : r[i] + pad;
        }
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out << line;
    }
    return out;
}

} // namespace production
