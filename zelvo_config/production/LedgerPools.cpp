// The ledger's pools: counters and lists, and the reservation of their items for a chip.
#include "FieldFormat.h"
#include "Ledger.h"

#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace production
{

namespace
{

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// One CSV line's cells ("a","b,c" quoted with doubled quotes inside).
QStringList csvCells(const QString &line)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            cells << cell.trimmed();
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells << cell.trimmed();
    return cells;
}

// A pool's kind and format into v, its next counter value and step; false when it has no
// row or the query failed (q's error).
bool readPool(QSqlQuery &q, const QString &pool, LedgerValue *v, qint64 *next, qint64 *step)
{
    q.prepare(QStringLiteral("SELECT kind, format, next_value, step FROM pools WHERE name = ?"));
    q.addBindValue(pool);
    if (!q.exec() || !q.next())
        return false;
    v->pool = pool;
    v->counter = q.value(0).toString() == QLatin1String("counter");
    v->format = q.value(1).toString();
    *next = q.value(2).toLongLong();
    *step = q.value(3).toLongLong();
    q.finish();
    return true;
}

bool validPoolName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')) ||
            c.unicode() > 127)
            return false;
    }
    return true;
}

} // namespace

bool Ledger::addCounterPool(const QString &name, qint64 start, qint64 step, const QString &format,
                            const QString &onFail, QString *error)
{
    if (!validPoolName(name)) {
        *error = tr("A pool name holds 1 to 64 letters, digits, _ and -, not %1").arg(name);
        return false;
    }
    if (!FieldFormat::check(format, true, error))
        return false;
    if (onFail != QLatin1String("release") && onFail != QLatin1String("void")) {
        *error = tr("A failed target's value is either released or void, not %1").arg(onFail);
        return false;
    }
    if (start < 0 || step < 1) {
        *error = tr("A counter starts at 0 or more and steps by 1 or more");
        return false;
    }
    QSqlQuery q(database());
    q.prepare(QStringLiteral("INSERT INTO pools (name, kind, format, next_value, step, on_fail, "
                             "created_ms) VALUES (?, 'counter', ?, ?, ?, ?, ?)"));
    for (const QVariant &v : QVariantList{name, format, start, step, onFail, nowMs()})
        q.addBindValue(v);
    if (!q.exec())
        return fail(tr("cannot add the pool %1").arg(name), q.lastError().text(), error);
    return true;
}

bool Ledger::ensureCounterPool(const QString &name, qint64 start, qint64 step,
                               const QString &format, QString *error)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT kind, format FROM pools WHERE name = ?"));
    q.addBindValue(name);
    if (!q.exec())
        return fail(tr("cannot read the pools"), q.lastError().text(), error);
    if (q.next()) {
        if (q.value(0).toString() != QLatin1String("counter") || q.value(1).toString() != format) {
            *error = tr("The pool %1 of the ledger is not a %2 counter").arg(name, format);
            return false;
        }
        return true;
    }
    q.finish();
    error->clear();
    return addCounterPool(name, start, step, format, QStringLiteral("release"), error);
}

int Ledger::importList(const QString &name, const QString &csvPath, int column, bool header,
                       const QString &format, const QString &onFail, QString *error)
{
    if (!validPoolName(name)) {
        *error = tr("A pool name holds 1 to 64 letters, digits, _ and -, not %1").arg(name);
        return -1;
    }
    if (!FieldFormat::check(format, false, error))
        return -1;
    if (onFail != QLatin1String("release") && onFail != QLatin1String("void")) {
        *error = tr("A failed target's value is either released or void, not %1").arg(onFail);
        return -1;
    }
    QFile f(csvPath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = tr("Cannot read %1: %2").arg(csvPath, f.errorString());
        return -1;
    }
    QStringList rows;
    int lineNo = 0;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        ++lineNo;
        if (line.isEmpty() || (header && lineNo == 1))
            continue;
        const QStringList cells = csvCells(line);
        if (column >= cells.size() || cells[column].isEmpty()) {
            *error =
                tr("%1 line %2 has no value in column %3").arg(csvPath).arg(lineNo).arg(column + 1);
            return -1;
        }
        QByteArray bytes;
        if (!FieldFormat::encodeText(format, cells[column], &bytes, error)) {
            *error = tr("%1 line %2: %3").arg(csvPath).arg(lineNo).arg(*error);
            return -1;
        }
        rows << cells[column];
    }
    if (!begin(error))
        return -1;
    QSqlQuery q(database());
    auto bad = [&](const QString &what) {
        const QString why = q.lastError().text();
        q.finish();
        rollback();
        fail(what, why, error);
        return -1;
    };
    q.prepare(QStringLiteral("SELECT kind, format FROM pools WHERE name = ?"));
    q.addBindValue(name);
    if (!q.exec())
        return bad(tr("cannot read the pools"));
    if (q.next()) {
        if (q.value(0).toString() != QLatin1String("list") || q.value(1).toString() != format) {
            q.finish();
            rollback();
            *error = tr("The pool %1 of the ledger is not a %2 list").arg(name, format);
            return -1;
        }
        q.finish();
    } else {
        q.finish();
        q.prepare(QStringLiteral("INSERT INTO pools (name, kind, format, next_value, step, "
                                 "on_fail, created_ms) VALUES (?, 'list', ?, 0, 1, ?, ?)"));
        q.addBindValue(name);
        q.addBindValue(format);
        q.addBindValue(onFail);
        q.addBindValue(nowMs());
        if (!q.exec())
            return bad(tr("cannot add the pool"));
    }
    q.prepare(QStringLiteral("SELECT COALESCE(MAX(seq), -1) FROM items WHERE pool = ?"));
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        return bad(tr("cannot read the pool"));
    qint64 seq = q.value(0).toLongLong() + 1;
    q.finish();
    q.prepare(QStringLiteral("INSERT INTO items (pool, seq, value, state, changed_ms) "
                             "VALUES (?, ?, ?, 'free', ?)"));
    for (const QString &row : rows) {
        q.addBindValue(name);
        q.addBindValue(seq++);
        q.addBindValue(row);
        q.addBindValue(nowMs());
        if (!q.exec())
            return bad(tr("cannot add the list's rows"));
    }
    q.finish();
    if (!commit(error))
        return -1;
    return rows.size();
}

bool Ledger::pools(QVector<LedgerPoolInfo> *out, QString *error)
{
    out->clear();
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT name, kind, format, on_fail, next_value, step FROM pools "
                               "ORDER BY name")))
        return fail(tr("cannot read the pools"), q.lastError().text(), error);
    while (q.next()) {
        LedgerPoolInfo p;
        p.name = q.value(0).toString();
        p.kind = q.value(1).toString();
        p.format = q.value(2).toString();
        p.onFail = q.value(3).toString();
        p.next = q.value(4).toLongLong();
        p.step = q.value(5).toLongLong();
        out->append(p);
    }
    q.finish();
    if (!q.exec(QStringLiteral("SELECT pool, state, COUNT(*) FROM items GROUP BY pool, state")))
        return fail(tr("cannot read the pools"), q.lastError().text(), error);
    while (q.next()) {
        for (LedgerPoolInfo &p : *out) {
            if (p.name == q.value(0).toString())
                p.states[q.value(1).toString()] = q.value(2).toInt();
        }
    }
    return true;
}

bool Ledger::reserve(qint64 unitId, const QString &uid, const QStringList &poolNames,
                     bool newNumber, QVector<LedgerValue> *values, QString *error)
{
    values->clear();
    if (uid.isEmpty()) {
        *error = tr("The chip's UID could not be read, so it cannot be given ledger values");
        return false;
    }
    QStringList sorted = poolNames; // one order for every station: no deadlock
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (!begin(error))
        return false;
    QSqlQuery q(database());
    auto bad = [&](const QString &what) {
        const QString why = q.lastError().text();
        q.finish();
        rollback();
        return fail(what, why, error);
    };
    auto refuse = [&](const QString &text) {
        q.finish();
        rollback();
        *error = text;
        return false;
    };
    q.prepare(QStringLiteral("UPDATE units SET uid = ? WHERE id = ? AND result = 'started'"));
    q.addBindValue(uid);
    q.addBindValue(unitId);
    if (!q.exec())
        return bad(tr("cannot write the unit"));
    if (q.numRowsAffected() != 1)
        return refuse(tr("The ledger has no started unit %1").arg(unitId));
    QString station;
    q.prepare(QStringLiteral("SELECT station FROM units WHERE id = ?"));
    q.addBindValue(unitId);
    if (!q.exec() || !q.next())
        return bad(tr("cannot read the unit"));
    station = q.value(0).toString();
    for (const QString &pool : sorted) {
        // The pool's row lock orders every reservation from it.
        q.prepare(QStringLiteral("UPDATE pools SET next_value = next_value WHERE name = ?"));
        q.addBindValue(pool);
        if (!q.exec())
            return bad(tr("cannot lock the pool %1").arg(pool));
        if (q.numRowsAffected() != 1)
            return refuse(tr("The ledger has no pool %1").arg(pool));
        LedgerValue v;
        qint64 next = 0, step = 1;
        if (!readPool(q, pool, &v, &next, &step))
            return bad(tr("cannot read the pool %1").arg(pool));
        qint64 item = -1;
        QString state;
        if (!newNumber) {
            // The chip's own value: committed (rework), or kept for it after an interruption.
            q.prepare(QStringLiteral("SELECT id, value, state FROM items WHERE pool = ? AND "
                                     "uid = ? AND state IN ('committed', 'kept', 'reserved') "
                                     "ORDER BY id DESC"));
            q.addBindValue(pool);
            q.addBindValue(uid);
            if (!q.exec())
                return bad(tr("cannot read the pool %1").arg(pool));
            if (q.next()) {
                item = q.value(0).toLongLong();
                v.value = q.value(1).toString();
                state = q.value(2).toString();
            }
            q.finish();
        }
        if (item < 0) {
            q.prepare(QStringLiteral("SELECT id, value FROM items WHERE pool = ? AND state IN "
                                     "('free', 'released') ORDER BY seq"));
            q.addBindValue(pool);
            if (!q.exec())
                return bad(tr("cannot read the pool %1").arg(pool));
            if (q.next()) {
                item = q.value(0).toLongLong();
                v.value = q.value(1).toString();
                state = QStringLiteral("free");
            }
            q.finish();
        }
        if (item < 0 && !v.counter)
            return refuse(tr("The list %1 has no unused value left").arg(pool));
        if (item < 0) {
            QByteArray check;
            if (!FieldFormat::encodeNumber(v.format, quint64(next), &check, error)) {
                q.finish();
                rollback();
                return false;
            }
            v.value = QString::number(next);
            q.prepare(
                QStringLiteral("INSERT INTO items (pool, seq, value, state, uid, unit_id, "
                               "station, changed_ms) VALUES (?, ?, ?, 'reserved', ?, ?, ?, ?)"));
            q.addBindValue(pool);
            q.addBindValue(next);
            q.addBindValue(v.value);
            q.addBindValue(uid);
            q.addBindValue(unitId);
            q.addBindValue(station);
            q.addBindValue(nowMs());
            if (!q.exec())
                return bad(tr("cannot reserve from the pool %1").arg(pool));
            q.prepare(QStringLiteral("UPDATE pools SET next_value = ? WHERE name = ?"));
            q.addBindValue(next + step);
            q.addBindValue(pool);
            if (!q.exec())
                return bad(tr("cannot reserve from the pool %1").arg(pool));
        } else if (state == QLatin1String("committed")) {
            v.rework = true;
        } else {
            q.prepare(QStringLiteral("UPDATE items SET state = 'reserved', uid = ?, unit_id = ?, "
                                     "station = ?, changed_ms = ? WHERE id = ?"));
            q.addBindValue(uid);
            q.addBindValue(unitId);
            q.addBindValue(station);
            q.addBindValue(nowMs());
            q.addBindValue(item);
            if (!q.exec())
                return bad(tr("cannot reserve from the pool %1").arg(pool));
        }
        q.finish();
        values->append(v);
    }
    if (!commit(error))
        return false;
    // In the order asked for.
    QVector<LedgerValue> ordered;
    for (const QString &pool : poolNames) {
        for (const LedgerValue &v : *values) {
            if (v.pool == pool) {
                ordered << v;
                break;
            }
        }
    }
    *values = ordered;
    return true;
}

} // namespace production

namespace production
{

bool Ledger::preview(const QString &uid, const QString &pool, int skip, LedgerValue *value,
                     bool *own, QString *error)
{
    *own = false;
    QSqlQuery q(database());
    LedgerValue v;
    qint64 next = 0, step = 1;
    if (!readPool(q, pool, &v, &next, &step)) {
        if (q.lastError().isValid())
            return fail(tr("cannot read the pool %1").arg(pool), q.lastError().text(), error);
        *error = tr("The ledger has no pool %1").arg(pool);
        return false;
    }
    if (!uid.isEmpty()) {
        q.prepare(QStringLiteral("SELECT value, state FROM items WHERE pool = ? AND uid = ? AND "
                                 "state IN ('committed', 'kept', 'reserved') ORDER BY id DESC"));
        q.addBindValue(pool);
        q.addBindValue(uid);
        if (!q.exec())
            return fail(tr("cannot read the pool %1").arg(pool), q.lastError().text(), error);
        if (q.next()) {
            v.value = q.value(0).toString();
            v.rework = q.value(1).toString() == QLatin1String("committed");
            *own = true;
            *value = v;
            return true;
        }
        q.finish();
    }
    // The free and released items first, in order, as a reservation takes them.
    q.prepare(QStringLiteral("SELECT value FROM items WHERE pool = ? AND state IN ('free', "
                             "'released') ORDER BY seq"));
    q.addBindValue(pool);
    if (!q.exec())
        return fail(tr("cannot read the pool %1").arg(pool), q.lastError().text(), error);
    int unused = 0;
    while (q.next()) {
        if (unused++ == skip) {
            v.value = q.value(0).toString();
            *value = v;
            return true;
        }
    }
    if (!v.counter) {
        *error = tr("The list %1 has no unused value left").arg(pool);
        return false;
    }
    v.value = QString::number(next + qint64(skip - unused) * step);
    *value = v;
    return true;
}

bool Ledger::checkPools(const QStringList &pools, QString *error)
{
    if (!begin(error))
        return false;
    QSqlQuery q(database());
    // The same row lock a reservation takes: it needs the right to write, and the pool.
    for (const QString &pool : pools) {
        q.prepare(QStringLiteral("UPDATE pools SET next_value = next_value WHERE name = ?"));
        q.addBindValue(pool);
        if (!q.exec()) {
            const QString why = q.lastError().text();
            q.finish();
            rollback();
            return fail(tr("cannot write the pool %1").arg(pool), why, error);
        }
        if (q.numRowsAffected() != 1) {
            q.finish();
            rollback();
            *error = tr("The ledger has no pool %1").arg(pool);
            return false;
        }
    }
    q.finish();
    rollback();
    return true;
}

} // namespace production
