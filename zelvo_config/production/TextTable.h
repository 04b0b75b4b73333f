#pragma once
// Tables of text for a terminal: columns padded by the width their texts take on screen,
// where East Asian wide characters take two cells and combining marks none.

#include <QStringList>
#include <QVector>

namespace production
{

// The cells a text takes on a terminal.
int displayWidth(const QString &text);

enum class Align { Left, Right };

// The rows (the header first) as lines: the columns two spaces apart, each padded to its
// widest cell, aligned as given (left where none is given), no trailing blanks.
QStringList alignedRows(const QVector<QStringList> &rows, const QVector<Align> &align);

} // namespace production
