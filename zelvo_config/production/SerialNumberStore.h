// Unique serial numbers for production: handed out from a state file under a lock, and
// written into firmware images.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QVector>

namespace production
{

struct SerialPlan {
    quint32 start = 0;
    quint32 step = 1;
    QString stateFile; // empty: numbers from start for this run only
};

class SerialNumberStore
{
    Q_DECLARE_TR_FUNCTIONS(SerialNumberStore)

public:
    // Takes count numbers (start, start+step, ...). With a state file the first one is the
    // larger of the file's next free number and plan.start, and the file holds the number
    // after the last one before this returns. Waits at most lockTimeoutMs for the lock.
    static bool take(const SerialPlan &plan, int count, QVector<quint32> *numbers, QString *error,
                     int lockTimeoutMs = 10000);
    // The next free number a state file holds, or -1 (with error) when it cannot be read.
    static qint64 next(const QString &stateFile, QString *error);
};

// A number of the production options: decimal or 0x hex, at most max.
bool parseNumber(const QString &text, quint64 max, quint64 *value);

// Writes value as four little-endian bytes at addr into image, which starts at base.
// The bytes must be erased (0xFF) in the image or lie past its end, where the image grows
// with 0xFF; addr + 4 must not pass bankEnd (exclusive).
bool placeSerialNumber(QByteArray &image, quint32 base, quint32 addr, quint32 value,
                       quint64 bankEnd, QString *error);

// The same for any bytes; what names them in the messages ("serial number").
bool placeBytes(QByteArray &image, quint32 base, quint32 addr, const QByteArray &bytes,
                quint64 bankEnd, const QString &what, QString *error);

} // namespace production
