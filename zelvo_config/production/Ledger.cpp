#include "Ledger.h"

#include "FieldFormat.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

namespace production
{

namespace
{

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The schema, step by step: step N brings a ledger from version N-1 to N. %ID% is the
// driver's auto-numbered key.
const char *const kSchema1[] = {
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE runs (id %ID%, station TEXT NOT NULL, host TEXT NOT NULL, pid BIGINT NOT NULL,"
    " operator TEXT NOT NULL, lot TEXT NOT NULL, tool_version TEXT NOT NULL,"
    " device TEXT NOT NULL, file TEXT NOT NULL, sha256 TEXT NOT NULL,"
    " started_ms BIGINT NOT NULL, lease_ms BIGINT NOT NULL, finished_ms BIGINT,"
    " state TEXT NOT NULL)",
    "CREATE TABLE units (id %ID%, run_id BIGINT NOT NULL REFERENCES runs(id),"
    " station TEXT NOT NULL, operator TEXT NOT NULL, lot TEXT NOT NULL,"
    " tool_version TEXT NOT NULL, device TEXT NOT NULL, probe TEXT NOT NULL,"
    " uid TEXT NOT NULL DEFAULT '', file TEXT NOT NULL, sha256 TEXT NOT NULL,"
    " crc TEXT NOT NULL DEFAULT '', serial TEXT NOT NULL DEFAULT '',"
    " data TEXT NOT NULL DEFAULT '{}', result TEXT NOT NULL, exit_code INTEGER,"
    " reason TEXT NOT NULL DEFAULT '', rework INTEGER NOT NULL DEFAULT 0,"
    " t_connect DOUBLE PRECISION, t_erase DOUBLE PRECISION, t_program DOUBLE PRECISION,"
    " t_verify DOUBLE PRECISION, t_data DOUBLE PRECISION, seconds DOUBLE PRECISION,"
    " started_ms BIGINT NOT NULL, finished_ms BIGINT)",
    "CREATE INDEX units_run ON units (run_id)",
    "CREATE INDEX units_uid ON units (uid)",
    "CREATE TABLE pools (name TEXT PRIMARY KEY, kind TEXT NOT NULL, format TEXT NOT NULL,"
    " next_value BIGINT NOT NULL, step BIGINT NOT NULL, on_fail TEXT NOT NULL,"
    " created_ms BIGINT NOT NULL)",
    "CREATE TABLE items (id %ID%, pool TEXT NOT NULL REFERENCES pools(name),"
    " seq BIGINT NOT NULL, value TEXT NOT NULL, state TEXT NOT NULL, uid TEXT,"
    " unit_id BIGINT, station TEXT, reason TEXT NOT NULL DEFAULT '', changed_ms BIGINT,"
    " UNIQUE (pool, seq))",
    "CREATE INDEX items_free ON items (pool, state, seq)",
    "CREATE INDEX items_uid ON items (pool, uid)",
};

// History cannot be rewritten: a finished unit or run never changes, a committed item
// only becomes void (a chip that got a new number), nothing is deleted.
const char *const kGuardsSqlite[] = {
    "CREATE TRIGGER units_keep BEFORE UPDATE ON units WHEN OLD.result <> 'started'"
    " BEGIN SELECT RAISE(ABORT, 'a finished unit record cannot be changed'); END",
    "CREATE TRIGGER runs_keep BEFORE UPDATE ON runs WHEN OLD.state <> 'running'"
    " BEGIN SELECT RAISE(ABORT, 'a finished run record cannot be changed'); END",
    "CREATE TRIGGER items_keep BEFORE UPDATE ON items WHEN OLD.state IN ('committed', 'void')"
    " AND NOT (OLD.state = 'committed' AND NEW.state = 'void')"
    " BEGIN SELECT RAISE(ABORT, 'a used item cannot be changed'); END",
    "CREATE TRIGGER units_nodelete BEFORE DELETE ON units"
    " BEGIN SELECT RAISE(ABORT, 'ledger records cannot be deleted'); END",
    "CREATE TRIGGER items_nodelete BEFORE DELETE ON items"
    " BEGIN SELECT RAISE(ABORT, 'ledger records cannot be deleted'); END",
    "CREATE TRIGGER runs_nodelete BEFORE DELETE ON runs"
    " BEGIN SELECT RAISE(ABORT, 'ledger records cannot be deleted'); END",
};

const char *const kGuardsPostgres[] = {
    "CREATE FUNCTION zelvo_keep_units() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " IF TG_OP = 'DELETE' THEN RAISE EXCEPTION 'ledger records cannot be deleted'; END IF;"
    " IF OLD.result <> 'started' THEN"
    "  RAISE EXCEPTION 'a finished unit record cannot be changed'; END IF;"
    " RETURN NEW; END $$",
    "CREATE FUNCTION zelvo_keep_runs() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " IF TG_OP = 'DELETE' THEN RAISE EXCEPTION 'ledger records cannot be deleted'; END IF;"
    " IF OLD.state <> 'running' THEN"
    "  RAISE EXCEPTION 'a finished run record cannot be changed'; END IF;"
    " RETURN NEW; END $$",
    "CREATE FUNCTION zelvo_keep_items() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " IF TG_OP = 'DELETE' THEN RAISE EXCEPTION 'ledger records cannot be deleted'; END IF;"
    " IF OLD.state IN ('committed', 'void')"
    "  AND NOT (OLD.state = 'committed' AND NEW.state = 'void') THEN"
    "  RAISE EXCEPTION 'a used item cannot be changed'; END IF;"
    " RETURN NEW; END $$",
    "CREATE TRIGGER units_keep BEFORE UPDATE OR DELETE ON units"
    " FOR EACH ROW EXECUTE FUNCTION zelvo_keep_units()",
    "CREATE TRIGGER runs_keep BEFORE UPDATE OR DELETE ON runs"
    " FOR EACH ROW EXECUTE FUNCTION zelvo_keep_runs()",
    "CREATE TRIGGER items_keep BEFORE UPDATE OR DELETE ON items"
    " FOR EACH ROW EXECUTE FUNCTION zelvo_keep_items()",
};

bool processGone(const QString &host, qint64 pid)
{
#ifdef Q_OS_UNIX
    if (host != QSysInfo::machineHostName() || pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#else
    Q_UNUSED(host)
    Q_UNUSED(pid)
    return false;
#endif
}

} // namespace

bool LedgerAddress::parse(const QString &text, LedgerAddress *out, QString *error)
{
    *out = LedgerAddress();
    if (text.isEmpty()) {
        *error = Ledger::tr("The ledger address is empty");
        return false;
    }
    if (!text.startsWith(QLatin1String("postgresql://")) &&
        !text.startsWith(QLatin1String("postgres://"))) {
        out->file = text;
        out->shown = text;
        return true;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        *error = Ledger::tr("The ledger address is not a valid postgresql:// address");
        return false;
    }
    if (!url.password().isEmpty()) {
        *error = Ledger::tr("The ledger address must not hold the password: put it in "
                            "PGPASSFILE, ~/.pgpass, a service file or PGPASSWORD");
        return false;
    }
    out->postgres = true;
    out->user = url.userName();
    out->host = url.host();
    out->port = url.port(-1);
    out->database = url.path().mid(1);
    QStringList options;
    const QUrlQuery query(url);
    for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
        static const QStringList known = {
            QStringLiteral("sslmode"),         QStringLiteral("sslrootcert"),
            QStringLiteral("sslcert"),         QStringLiteral("sslkey"),
            QStringLiteral("service"),         QStringLiteral("host"),
            QStringLiteral("connect_timeout"), QStringLiteral("application_name")};
        if (!known.contains(item.first) || item.second.contains(QLatin1Char(';')) ||
            item.second.contains(QLatin1Char('\'')) || item.second.contains(QLatin1Char(' '))) {
            *error = Ledger::tr("The ledger address has an option %1 that is not supported")
                         .arg(item.first);
            return false;
        }
        if (item.first == QLatin1String("host"))
            out->host = item.second;
        else
            options << item.first + QLatin1Char('=') + item.second;
    }
    if (!query.hasQueryItem(QStringLiteral("connect_timeout")))
        options << QStringLiteral("connect_timeout=10");
    out->connectOptions = options.join(QLatin1Char(';'));
    QUrl shown = url;
    shown.setPassword(QString());
    out->shown = shown.toString();
    return true;
}

Ledger::Ledger() = default;

Ledger::~Ledger()
{
    close();
}

QSqlDatabase Ledger::database() const
{
    return QSqlDatabase::database(connection_, false);
}

bool Ledger::isOpen() const
{
    return !connection_.isEmpty() && database().isOpen();
}

void Ledger::close()
{
    if (connection_.isEmpty())
        return;
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
    connection_.clear();
}

bool Ledger::fail(const QString &what, const QString &driverText, QString *error)
{
    *error = tr("The ledger %1: %2: %3").arg(address_.shown, what, driverText.trimmed());
    return false;
}

bool Ledger::open(const QString &address, QString *error)
{
    close();
    if (!LedgerAddress::parse(address, &address_, error))
        return false;
    const QString driver = address_.postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = tr("The Qt SQL driver %1 is not installed (Debian: %2)")
                     .arg(driver, address_.postgres ? QStringLiteral("libqt5sql5-psql")
                                                    : QStringLiteral("libqt5sql5-sqlite"));
        return false;
    }
    connection_ = QStringLiteral("zelvo-ledger-") + QUuid::createUuid().toString(QUuid::Id128);
    // Every handle of the connection is gone before a failed one is removed.
    const bool opened = [&]() {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection_);
        if (address_.postgres) {
            if (!address_.host.isEmpty())
                db.setHostName(address_.host);
            if (address_.port > 0)
                db.setPort(address_.port);
            db.setDatabaseName(address_.database);
            db.setUserName(address_.user);
            db.setConnectOptions(address_.connectOptions);
        } else {
            db.setDatabaseName(address_.file);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=60000"));
        }
        if (!db.open()) {
            return fail(tr("cannot open it"), db.lastError().text(), error);
        }
        QSqlQuery q(db);
        const QStringList setup =
            address_.postgres ? QStringList{QStringLiteral("SET lock_timeout = '60s'"),
                                            QStringLiteral("SET statement_timeout = '120s'")}
                              : QStringList{QStringLiteral("PRAGMA journal_mode = WAL"),
                                            QStringLiteral("PRAGMA synchronous = FULL"),
                                            QStringLiteral("PRAGMA foreign_keys = ON")};
        for (const QString &s : setup) {
            if (!q.exec(s)) {
                return fail(tr("cannot set it up"), q.lastError().text(), error);
            }
        }
        q.finish();
        return migrate(error);
    }();
    if (!opened)
        close();
    return opened;
}

int Ledger::schemaVersion(QString *error)
{
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'"))) {
        fail(tr("cannot read the schema version"), q.lastError().text(), error);
        return -1;
    }
    return q.next() ? q.value(0).toInt() : 0;
}

bool Ledger::begin(QString *error)
{
    QSqlDatabase db = database();
    if (address_.postgres) {
        if (!db.transaction())
            return fail(tr("cannot begin a transaction"), db.lastError().text(), error);
        return true;
    }
    // Takes the write lock at once, so two writers never deadlock on an upgrade.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(tr("cannot begin a transaction"), q.lastError().text(), error);
    return true;
}

bool Ledger::commit(QString *error)
{
    QSqlDatabase db = database();
    if (address_.postgres) {
        if (!db.commit()) {
            const QString why = db.lastError().text();
            db.rollback();
            return fail(tr("cannot commit"), why, error);
        }
        return true;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QString why = q.lastError().text();
        rollback();
        return fail(tr("cannot commit"), why, error);
    }
    return true;
}

void Ledger::rollback()
{
    QSqlDatabase db = database();
    if (address_.postgres) {
        db.rollback();
        return;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral("ROLLBACK"));
}

bool Ledger::migrate(QString *error)
{
    QSqlDatabase db = database();
    const bool fresh = !db.tables().contains(QStringLiteral("meta"));
    int version = 0;
    if (!fresh) {
        version = schemaVersion(error);
        if (version < 0)
            return false;
    }
    if (version > kSchemaVersion) {
        *error = tr("The ledger %1 has schema version %2, newer than this program's %3")
                     .arg(address_.shown)
                     .arg(version)
                     .arg(kSchemaVersion);
        return false;
    }
    if (version == kSchemaVersion)
        return true;
    if (!begin(error))
        return false;
    QSqlQuery q(db);
    auto run = [&](const char *sql) {
        QString text = QString::fromLatin1(sql);
        text.replace(QLatin1String("%ID%"), address_.postgres
                                                ? QLatin1String("BIGSERIAL PRIMARY KEY")
                                                : QLatin1String("INTEGER PRIMARY KEY"));
        if (q.exec(text))
            return true;
        const QString why = q.lastError().text();
        q.finish();
        rollback();
        fail(tr("cannot create the schema (an administrator runs zelvo-cli ledger init)"), why,
             error);
        return false;
    };
    if (version < 1) {
        for (const char *s : kSchema1) {
            if (!run(s))
                return false;
        }
        if (address_.postgres) {
            for (const char *s : kGuardsPostgres) {
                if (!run(s))
                    return false;
            }
        } else {
            for (const char *s : kGuardsSqlite) {
                if (!run(s))
                    return false;
            }
        }
        if (!run("INSERT INTO meta (key, value) VALUES ('schema_version', '0')"))
            return false;
    }
    // Later versions add their steps here, each from the version before.
    q.prepare(QStringLiteral("UPDATE meta SET value = ? WHERE key = 'schema_version'"));
    q.addBindValue(QString::number(kSchemaVersion));
    if (!q.exec()) {
        const QString why = q.lastError().text();
        q.finish();
        rollback();
        return fail(tr("cannot record the schema version"), why, error);
    }
    q.finish();
    return commit(error);
}

bool Ledger::grantStation(const QString &role, QString *error)
{
    if (!address_.postgres) {
        *error = tr("Station roles exist on PostgreSQL ledgers only");
        return false;
    }
    for (const QChar c : role) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 127) {
            *error = tr("The role name %1 may hold only letters, digits and _").arg(role);
            return false;
        }
    }
    QSqlDatabase db = database();
    QSqlQuery q(db);
    const QString r = db.driver()->escapeIdentifier(role, QSqlDriver::TableName);
    const QStringList grants = {
        QStringLiteral("REVOKE ALL ON meta, runs, units, pools, items FROM %1"),
        QStringLiteral("GRANT SELECT ON meta, runs, units, pools, items TO %1"),
        QStringLiteral("GRANT INSERT, UPDATE ON runs, units, items TO %1"),
        QStringLiteral("GRANT UPDATE (next_value) ON pools TO %1"),
        QStringLiteral("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO %1"),
    };
    for (const QString &g : grants) {
        if (!q.exec(g.arg(r)))
            return fail(tr("cannot grant the station role %1").arg(role), q.lastError().text(),
                        error);
    }
    return true;
}

qint64 Ledger::insert(const QString &sql, const QVariantList &values, QString *error)
{
    QSqlQuery q(database());
    q.prepare(address_.postgres ? sql + QLatin1String(" RETURNING id") : sql);
    for (const QVariant &v : values) {
        // Texts never go in as NULL: the columns are NOT NULL.
        const bool nullText = v.type() == QVariant::String && v.toString().isNull();
        q.addBindValue(nullText ? QVariant(QStringLiteral("")) : v);
    }
    if (!q.exec()) {
        fail(tr("cannot write"), q.lastError().text(), error);
        return -1;
    }
    if (address_.postgres)
        return q.next() ? q.value(0).toLongLong() : -1;
    return q.lastInsertId().toLongLong();
}

qint64 Ledger::beginRun(const LedgerRun &run, int leaseSeconds, QString *error)
{
    const qint64 now = nowMs();
    return insert(QStringLiteral("INSERT INTO runs (station, host, pid, operator, lot, "
                                 "tool_version, device, file, sha256, started_ms, lease_ms, state) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'running')"),
                  {run.station, run.host, run.pid, run.operatorName, run.lot, run.toolVersion,
                   run.device, run.file, run.sha256, now, now + qint64(leaseSeconds) * 1000},
                  error);
}

bool Ledger::renewLease(qint64 runId, int leaseSeconds, QString *error)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE runs SET lease_ms = ? WHERE id = ? AND state = 'running'"));
    q.addBindValue(nowMs() + qint64(leaseSeconds) * 1000);
    q.addBindValue(runId);
    if (!q.exec())
        return fail(tr("cannot renew the run's lease"), q.lastError().text(), error);
    return true;
}

bool Ledger::endRun(qint64 runId, const QString &state, QString *error)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral(
        "UPDATE runs SET state = ?, finished_ms = ? WHERE id = ? AND state = 'running'"));
    q.addBindValue(state);
    q.addBindValue(nowMs());
    q.addBindValue(runId);
    if (!q.exec())
        return fail(tr("cannot finish the run"), q.lastError().text(), error);
    return true;
}

int Ledger::reconcile(QString *error)
{
    QSqlQuery q(database());
    if (!q.exec(
            QStringLiteral("SELECT id, host, pid, lease_ms FROM runs WHERE state = 'running'"))) {
        fail(tr("cannot read the runs"), q.lastError().text(), error);
        return -1;
    }
    QVector<qint64> dead;
    const qint64 now = nowMs();
    while (q.next()) {
        if (q.value(3).toLongLong() < now ||
            processGone(q.value(1).toString(), q.value(2).toLongLong()))
            dead << q.value(0).toLongLong();
    }
    q.finish();
    int marked = 0;
    for (qint64 run : dead) {
        QSqlQuery u(database());
        u.prepare(QStringLiteral("SELECT id FROM units WHERE run_id = ? AND result = 'started'"));
        u.addBindValue(run);
        if (!u.exec()) {
            fail(tr("cannot read the units"), u.lastError().text(), error);
            return -1;
        }
        QVector<qint64> units;
        while (u.next())
            units << u.value(0).toLongLong();
        u.finish();
        for (qint64 unit : units) {
            bool changed = false;
            const QJsonObject why{{QStringLiteral("reason"),
                                   tr("the station's run ended without finishing this target")}};
            if (!finishUnit(unit, QStringLiteral("interrupted"), why, &changed, error))
                return -1;
            marked += changed ? 1 : 0;
        }
        if (!endRun(run, QStringLiteral("interrupted"), error))
            return -1;
    }
    return marked;
}

QString Ledger::unitResult(qint64 unitId, QString *error)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT result FROM units WHERE id = ?"));
    q.addBindValue(unitId);
    if (!q.exec() || !q.next()) {
        fail(tr("cannot read the unit"), q.lastError().text(), error);
        return QString();
    }
    return q.value(0).toString();
}

qint64 Ledger::startUnit(qint64 runId, const LedgerRun &run, const QString &probe, QString *error)
{
    return insert(QStringLiteral("INSERT INTO units (run_id, station, operator, lot, tool_version, "
                                 "device, probe, file, sha256, result, started_ms) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'started', ?)"),
                  {runId, run.station, run.operatorName, run.lot, run.toolVersion, run.device,
                   probe, run.file, run.sha256, nowMs()},
                  error);
}

bool Ledger::finishUnit(qint64 unitId, const QString &result, const QJsonObject &fields,
                        bool *changed, QString *error)
{
    *changed = false;
    if (!begin(error))
        return false;
    QSqlDatabase db = database();
    QSqlQuery q(db);
    auto bad = [&](const QString &what) {
        const QString why = q.lastError().text();
        q.finish();
        rollback();
        return fail(what, why, error);
    };
    q.prepare(QStringLiteral("SELECT result FROM units WHERE id = ?"));
    q.addBindValue(unitId);
    if (!q.exec())
        return bad(tr("cannot read the unit"));
    if (!q.next() || q.value(0).toString() != QLatin1String("started")) {
        q.finish();
        rollback();
        return true; // finished before (by its own process, or never started here)
    }
    q.finish();
    // The unit's items: committed, released, voided or kept.
    q.prepare(QStringLiteral("SELECT i.id, p.on_fail, i.pool, i.uid FROM items i "
                             "JOIN pools p ON p.name = i.pool "
                             "WHERE i.unit_id = ? AND i.state = 'reserved'"));
    q.addBindValue(unitId);
    if (!q.exec())
        return bad(tr("cannot read the unit's items"));
    struct Item {
        qint64 id;
        QString onFail, pool, uid;
    };
    QVector<Item> items;
    while (q.next())
        items.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                      q.value(3).toString()});
    q.finish();
    const QString reason = fields.value(QLatin1String("reason")).toString();
    for (const Item &item : items) {
        QString state;
        if (result == QLatin1String("passed"))
            state = QStringLiteral("committed");
        else if (result == QLatin1String("interrupted"))
            state = QStringLiteral("kept");
        else
            state = item.onFail == QLatin1String("void") ? QStringLiteral("void")
                                                         : QStringLiteral("released");
        if (state == QLatin1String("committed")) {
            // A chip that got a new value (--new-number) gives its old one up.
            q.prepare(QStringLiteral("UPDATE items SET state = 'void', reason = ?, changed_ms = ? "
                                     "WHERE pool = ? AND uid = ? AND state = 'committed' "
                                     "AND id <> ?"));
            q.addBindValue(tr("replaced by a new value for the same chip"));
            q.addBindValue(nowMs());
            q.addBindValue(item.pool);
            q.addBindValue(item.uid);
            q.addBindValue(item.id);
            if (!q.exec())
                return bad(tr("cannot update the unit's items"));
        }
        q.prepare(state == QLatin1String("released")
                      ? QStringLiteral("UPDATE items SET state = ?, uid = NULL, unit_id = NULL, "
                                       "reason = ?, changed_ms = ? WHERE id = ?")
                      : QStringLiteral("UPDATE items SET state = ?, reason = ?, changed_ms = ? "
                                       "WHERE id = ?"));
        q.addBindValue(state);
        q.addBindValue(state == QLatin1String("committed") || reason.isNull() ? QStringLiteral("")
                                                                              : reason);
        q.addBindValue(nowMs());
        q.addBindValue(item.id);
        if (!q.exec())
            return bad(tr("cannot update the unit's items"));
    }
    auto text = [&](const char *key) { return fields.value(QLatin1String(key)).toString(); };
    auto number = [&](const char *key) {
        const QJsonValue v = fields.value(QLatin1String(key));
        return v.isDouble() ? QVariant(v.toDouble()) : QVariant(QVariant::Double);
    };
    QString sql = QStringLiteral("UPDATE units SET result = ?, reason = ?, exit_code = ?, "
                                 "seconds = ?, t_connect = ?, t_erase = ?, t_program = ?, "
                                 "t_verify = ?, t_data = ?, finished_ms = ?");
    QVariantList values = {result,
                           reason.isNull() ? QStringLiteral("") : reason,
                           fields.contains(QLatin1String("exit_code"))
                               ? QVariant(fields.value(QLatin1String("exit_code")).toInt())
                               : QVariant(QVariant::Int),
                           number("seconds"),
                           number("t_connect"),
                           number("t_erase"),
                           number("t_program"),
                           number("t_verify"),
                           number("t_data"),
                           nowMs()};
    // The fields the target's own process knows; kept as they are when absent.
    for (const char *key : {"uid", "crc", "serial", "data", "probe"}) {
        if (fields.contains(QLatin1String(key))) {
            sql += QStringLiteral(", %1 = ?").arg(QLatin1String(key));
            values << text(key);
        }
    }
    if (fields.contains(QLatin1String("rework"))) {
        sql += QStringLiteral(", rework = ?");
        values << fields.value(QLatin1String("rework")).toInt();
    }
    q.prepare(sql + QStringLiteral(" WHERE id = ? AND result = 'started'"));
    for (const QVariant &v : values)
        q.addBindValue(v);
    q.addBindValue(unitId);
    if (!q.exec())
        return bad(tr("cannot finish the unit"));
    q.finish();
    if (!commit(error))
        return false;
    *changed = true;
    return true;
}

} // namespace production
