#include "SerialNumberStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#include <limits>

namespace production
{

namespace
{
const char kNextKey[] = "next_serial_number";

// The largest number a 32-bit serial number field holds, plus one.
constexpr qint64 kLimit = qint64(1) << 32;
} // namespace

qint64 SerialNumberStore::next(const QString &stateFile, QString *error)
{
    QFile f(stateFile);
    if (!f.exists())
        return 0;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = tr("Cannot read the serial number state %1: %2").arg(stateFile, f.errorString());
        return -1;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    const QJsonValue v = doc.object().value(QLatin1String(kNextKey));
    // Whole numbers only; a damaged file is never guessed at, or numbers could repeat.
    const double d = v.toDouble(-1);
    if (pe.error != QJsonParseError::NoError || !v.isDouble() || d < 0 || d > double(kLimit) ||
        d != double(qint64(d))) {
        *error = tr("The serial number state %1 is damaged; repair it or name another file")
                     .arg(stateFile);
        return -1;
    }
    return qint64(d);
}

bool SerialNumberStore::take(const SerialPlan &plan, int count, QVector<quint32> *numbers,
                             QString *error, int lockTimeoutMs)
{
    numbers->clear();
    if (count <= 0)
        return true;
    if (plan.step == 0) {
        *error = tr("The serial number step must not be 0");
        return false;
    }
    auto fill = [&](qint64 first) {
        const qint64 end = first + qint64(count - 1) * plan.step;
        if (end >= kLimit) {
            *error = tr("The serial numbers are used up: %1 more from %2 pass 32 bits")
                         .arg(count)
                         .arg(first);
            return false;
        }
        for (int i = 0; i < count; ++i)
            numbers->append(quint32(first + qint64(i) * plan.step));
        return true;
    };
    if (plan.stateFile.isEmpty())
        return fill(plan.start);

    QLockFile lock(plan.stateFile + QLatin1String(".lock"));
    // A lock is stale only when its holder is gone, never because of its age.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(lockTimeoutMs)) {
        *error =
            lock.error() == QLockFile::LockFailedError
                ? tr("The serial number state %1 stays locked by another run").arg(plan.stateFile)
                : tr("Cannot lock the serial number state %1").arg(plan.stateFile);
        return false;
    }
    const qint64 stored = next(plan.stateFile, error);
    if (stored < 0)
        return false;
    const qint64 first = qMax<qint64>(stored, plan.start);
    if (!fill(first))
        return false;
    // Stored before any number is used: a crash after this leaves a gap, never a repeat.
    // A step past the last number stores the limit, which reads back as used up rather
    // than as a damaged state.
    QJsonObject o;
    o.insert(QLatin1String(kNextKey), double(qMin(first + qint64(count) * plan.step, kLimit)));
    QSaveFile out(plan.stateFile);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) < 0 || !out.commit()) {
        *error = tr("Cannot write the serial number state %1: %2")
                     .arg(plan.stateFile, out.errorString());
        numbers->clear();
        return false;
    }
    return true;
}

bool parseNumber(const QString &text, quint64 max, quint64 *value)
{
    bool ok = false;
    const QString t = text.trimmed();
    const quint64 n = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                          ? t.mid(2).toULongLong(&ok, 16)
                          : t.toULongLong(&ok, 10);
    if (!ok || n > max)
        return false;
    *value = n;
    return true;
}

bool placeBytes(QByteArray &image, quint32 base, quint32 addr, const QByteArray &bytes,
                quint64 bankEnd, const QString &what, QString *error)
{
    auto hex = [](quint64 v) {
        return QLatin1String("0x") + QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
    };
    const quint64 n = quint64(bytes.size());
    if (addr < base || quint64(addr) + n > bankEnd) {
        *error = SerialNumberStore::tr("The %1 address %2 lies outside the flash from %3 to %4")
                     .arg(what, hex(addr), hex(base), hex(bankEnd));
        return false;
    }
    const quint64 at = addr - base;
    if (at + n > quint64(std::numeric_limits<int>::max())) {
        *error = SerialNumberStore::tr("The %1 address %2 lies too far from the firmware")
                     .arg(what, hex(addr));
        return false;
    }
    for (quint64 i = at; i < at + n && i < quint64(image.size()); ++i) {
        if (quint8(image[int(i)]) != 0xFF) {
            *error = SerialNumberStore::tr("The firmware has data at the %1 address %2; choose "
                                           "an erased place")
                         .arg(what, hex(addr));
            return false;
        }
    }
    if (quint64(image.size()) < at + n)
        image.append(QByteArray(int(at + n - quint64(image.size())), char(0xFF)));
    for (int i = 0; i < int(n); ++i)
        image[int(at) + i] = bytes[i];
    return true;
}

bool placeSerialNumber(QByteArray &image, quint32 base, quint32 addr, quint32 value,
                       quint64 bankEnd, QString *error)
{
    QByteArray le(4, 0);
    for (int i = 0; i < 4; ++i)
        le[i] = char(quint8(value >> (8 * i)));
    return placeBytes(image, base, addr, le, bankEnd, SerialNumberStore::tr("serial number"),
                      error);
}

} // namespace production
