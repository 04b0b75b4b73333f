// The production ledger: runs, units (one row per target programmed), number and data
// pools and their items, in SQLite (a file, the default) or PostgreSQL (shared by many
// stations), through Qt SQL with one schema and one code path.
//
// A unit row is written "started" before its target is touched and finished once; a
// finished row is never changed again (triggers refuse it, and on PostgreSQL the station
// role has no right to delete). Every item a pool hands out is accounted for: reserved
// while its target is programmed, then committed (passed), released (failed, handed out
// again), void (failed, never used again, with the reason) or kept (the target's end is
// unknown: only the same chip gets it back).
#pragma once

#include <QCoreApplication>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

namespace production
{

// Where a ledger is: a file, or postgresql://user@host:port/db?sslmode=...&service=...
// (host may be a socket folder; the password never goes into the address: libpq takes it
// from PGPASSFILE, ~/.pgpass, a service file or PGPASSWORD).
struct LedgerAddress {
    bool postgres = false;
    QString file;
    QString user, host, database;
    int port = -1;
    QString connectOptions; // "sslmode=require;service=x"
    QString shown;          // for messages and records

    static bool parse(const QString &text, LedgerAddress *out, QString *error);
};

struct LedgerRun {
    QString station, host, operatorName, lot, toolVersion, device, file, sha256;
    qint64 pid = 0;
};

// One field a unit got from a pool.
struct LedgerValue {
    QString pool, format, value;
    bool counter = true;
    bool rework = false; // the chip's committed value, handed back
};

struct LedgerPoolInfo {
    QString name, kind, format, onFail;
    qint64 next = 0, step = 1;
    QMap<QString, int> states; // items per state
};

class Ledger
{
    Q_DECLARE_TR_FUNCTIONS(Ledger)

public:
    static constexpr int kSchemaVersion = 1;

    Ledger();
    ~Ledger();
    Ledger(const Ledger &) = delete;
    Ledger &operator=(const Ledger &) = delete;

    // Opens the ledger and brings its schema to the current version (a new SQLite file
    // is made). A station role on PostgreSQL cannot make the schema: an administrator
    // runs `zelvo-cli ledger init` first.
    bool open(const QString &address, QString *error);
    void close();
    bool isOpen() const;
    bool isPostgres() const { return address_.postgres; }
    QString shownAddress() const { return address_.shown; }
    int schemaVersion(QString *error);
    QSqlDatabase database() const;

    // PostgreSQL: lets role reserve numbers and append records, and nothing else.
    bool grantStation(const QString &role, QString *error);

    bool addCounterPool(const QString &name, qint64 start, qint64 step, const QString &format,
                        const QString &onFail, QString *error);
    // Adds column (from 0) of every row of a CSV file as the list's next items; a first
    // row that is a header is named by header. Answers the rows added.
    int importList(const QString &name, const QString &csvPath, int column, bool header,
                   const QString &format, const QString &onFail, QString *error);
    bool pools(QVector<LedgerPoolInfo> *out, QString *error);
    // Creates the counter pool when missing (for --serial-start); leaves one alone.
    bool ensureCounterPool(const QString &name, qint64 start, qint64 step, const QString &format,
                           QString *error);

    // Read-only: the value the chip uid would get from pool now: its own (rework) when it
    // holds one (own), else the skip-th next value (skip values are taken by others
    // first). False with error when the pool is missing or a list has no value left.
    bool preview(const QString &uid, const QString &pool, int skip, LedgerValue *value, bool *own,
                 QString *error);
    // Checks that the ledger takes writes and has every pool, and changes nothing.
    bool checkPools(const QStringList &pools, QString *error);

    qint64 beginRun(const LedgerRun &run, int leaseSeconds, QString *error);
    bool renewLease(qint64 runId, int leaseSeconds, QString *error);
    bool endRun(qint64 runId, const QString &state, QString *error);
    // Marks the units of runs whose station died (its process is gone on this host, or
    // its lease ran out) interrupted and keeps their items for their chips. Answers the
    // units marked, or -1.
    int reconcile(QString *error);

    // The unit's result ("started", "passed", ...); empty (with error) when it cannot be read.
    QString unitResult(qint64 unitId, QString *error);
    // A "started" unit of run for probe.
    qint64 startUnit(qint64 runId, const LedgerRun &run, const QString &probe, QString *error);
    // Reserves one item of each pool for the unit's chip (uid): the chip's committed value
    // again (rework) unless newNumber, else the next one. All or nothing.
    bool reserve(qint64 unitId, const QString &uid, const QStringList &pools, bool newNumber,
                 QVector<LedgerValue> *values, QString *error);
    // Finishes a started unit: result "passed" commits its items, "failed" releases or
    // voids them (the pool's setting), "interrupted" keeps them for the chip. fields holds
    // uid, crc, serial, data, probe, exit_code, reason, rework, seconds and
    // t_connect..t_data. A unit finished before stays as it is (changed = false). False
    // only on error.
    bool finishUnit(qint64 unitId, const QString &result, const QJsonObject &fields, bool *changed,
                    QString *error);

private:
    bool migrate(QString *error);
    bool begin(QString *error);
    bool commit(QString *error);
    void rollback();
    bool fail(const QString &what, const QString &driverText, QString *error);
    qint64 insert(const QString &sql, const QVariantList &values, QString *error);

    LedgerAddress address_;
    QString connection_;
};

} // namespace production
