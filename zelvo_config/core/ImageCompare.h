#pragma once
// Read-back comparison, one rule for every verify: the session's and the RAM runner's.

#include <QByteArray>

namespace zcore
{

// The offset of the first byte where what was read differs from what was expected (a read
// shorter than expected differs at its end); -1 when they are the same.
inline qint64 firstDifference(const QByteArray &read, const QByteArray &expected)
{
    const int n = qMin(read.size(), expected.size());
    for (int i = 0; i < n; ++i)
        if (read[i] != expected[i])
            return i;
    return read.size() == expected.size() ? -1 : n;
}

} // namespace zcore
