// The production ledger on SQLite and on a real PostgreSQL server of the test's own: the
// value formats, reservations by UID and every way a value ends, list pools, records that
// cannot be rewritten (also by the stations' role), reconciliation of dead stations,
// schema versions, and many processes reserving at once.
#include "FieldFormat.h"
#include "Ledger.h"
#include "LedgerReport.h"
#include "TextTable.h"
#include "pg_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace production;

namespace
{

const QString kHelper = QStringLiteral(ZELVO_PRODUCTION_HELPER);
const QString kUnits = QStringLiteral(ZELVO_LEDGER_UNITS);

TEST(FieldFormat, EncodesCountersAndListRows)
{
    struct Case {
        const char *format;
        quint64 value;
        const char *hex; // expected bytes; nullptr: refused
    };
    const Case cases[] = {
        {"u32le", 0x12345678, "78563412"},
        {"u32be", 0x12345678, "12345678"},
        {"u64le", 0x0102030405060708ull, "0807060504030201"},
        {"u64be", 0x0102030405060708ull, "0102030405060708"},
        {"u32le", 0x100000000ull, nullptr},
        {"dec:6", 1234, "303031323334"}, // "001234"
        {"dec:3", 1234, nullptr},        // too wide
        {"hex:4", 0xBEEF, "42454546"},   // "BEEF"
        {"bcd:3", 123456, "123456"},
        {"bcd:2", 42, "0042"},
        {"bcd:2", 123456, nullptr},
        {"dec", 1, nullptr}, // no width
        {"u32le:4", 1, nullptr},
        {"float", 1, nullptr},
    };
    for (const Case &c : cases) {
        QByteArray out;
        QString err;
        const bool ok = FieldFormat::encodeNumber(c.format, c.value, &out, &err);
        EXPECT_EQ(ok, c.hex != nullptr) << c.format << " " << c.value;
        if (c.hex && ok) {
            EXPECT_EQ(out.toHex(), QByteArray(c.hex)) << c.format;
        }
        if (!ok) {
            EXPECT_FALSE(err.isEmpty());
        }
    }
    QByteArray out;
    QString err;
    ASSERT_TRUE(FieldFormat::encodeText("hex", "00:1A-2b 3C", &out, &err));
    EXPECT_EQ(out.toHex(), QByteArray("001a2b3c"));
    EXPECT_FALSE(FieldFormat::encodeText("hex", "00:1", &out, &err)) << "half a byte";
    EXPECT_FALSE(FieldFormat::encodeText("hex", "zz", &out, &err));
    ASSERT_TRUE(FieldFormat::encodeText("ascii", "KEY-7", &out, &err));
    EXPECT_EQ(out, QByteArray("KEY-7"));
    EXPECT_FALSE(FieldFormat::check("u32le", false, &err)) << "not a list format";
}

TEST(LedgerAddress, PasswordsStayOutAndOptionsAreChecked)
{
    LedgerAddress a;
    QString err;
    EXPECT_FALSE(LedgerAddress::parse("postgresql://st:secret@db.local:5433/line", &a, &err));
    EXPECT_FALSE(err.contains("secret"));
    ASSERT_TRUE(
        LedgerAddress::parse("postgresql://st@127.0.0.1:5433/line?sslmode=verify-full", &a, &err));
    EXPECT_TRUE(a.postgres);
    EXPECT_EQ(a.user, "st");
    EXPECT_EQ(a.port, 5433);
    EXPECT_EQ(a.database, "line");
    EXPECT_TRUE(a.connectOptions.contains("sslmode=verify-full"));
    EXPECT_FALSE(LedgerAddress::parse("postgresql://st@h/db?sslmode=require;options=x", &a, &err));
    EXPECT_FALSE(LedgerAddress::parse("postgresql://st@h/db?options=-cfoo", &a, &err));
    ASSERT_TRUE(LedgerAddress::parse("line.db", &a, &err));
    EXPECT_FALSE(a.postgres);
}

// One PostgreSQL server for the whole program; each test gets a database of its own.
prodtest::PgServer *server()
{
    return prodtest::PgServer::shared();
}

int g_database = 0;

class LedgerTest : public ::testing::TestWithParam<bool>
{
protected:
    QTemporaryDir tmp;
    QString address;
    Ledger ledger;
    LedgerRun run;
    QString dbName;

    void SetUp() override
    {
        if (GetParam()) {
            if (!server())
                GTEST_SKIP() << "no PostgreSQL server could be started";
            dbName = QStringLiteral("ledger%1").arg(++g_database);
            QString out;
            ASSERT_TRUE(server()->psql("CREATE DATABASE " + dbName, &out)) << out.toStdString();
            address = server()->adminUrl(dbName);
        } else {
            address = tmp.filePath("ledger.db");
        }
        QString err;
        ASSERT_TRUE(ledger.open(address, &err)) << err.toStdString();
        run.station = "st1";
        run.host = "host-a";
        run.pid = 1;
        run.toolVersion = "1.5.0.0";
        run.device = "Zelvo32M0A";
        run.file = "fw.hex";
    }

    qint64 unit(qint64 runId)
    {
        QString err;
        const qint64 u = ledger.startUnit(runId, run, "600100001", &err);
        EXPECT_GE(u, 0) << err.toStdString();
        return u;
    }

    QString take(qint64 runId, const QString &uid, const QString &pool, qint64 *unitId,
                 bool newNumber = false)
    {
        *unitId = unit(runId);
        QVector<LedgerValue> v;
        QString err;
        if (!ledger.reserve(*unitId, uid, {pool}, newNumber, &v, &err))
            return "error: " + err;
        return v.value(0).value;
    }

    void end(qint64 unitId, const char *result)
    {
        bool changed = false;
        QString err;
        ASSERT_TRUE(ledger.finishUnit(unitId, result, {{"reason", QString("why %1").arg(result)}},
                                      &changed, &err))
            << err.toStdString();
        EXPECT_TRUE(changed);
    }

    QString itemState(const QString &pool, const QString &value)
    {
        QSqlQuery q(ledger.database());
        q.prepare("SELECT state FROM items WHERE pool = ? AND value = ?");
        q.addBindValue(pool);
        q.addBindValue(value);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.next() ? q.value(0).toString() : QString();
    }
};

TEST_P(LedgerTest, EveryNumberIsCommittedReleasedVoidOrKept)
{
    QString err;
    ASSERT_TRUE(ledger.addCounterPool("serial", 1000, 1, "u32le", "release", &err))
        << err.toStdString();
    ASSERT_TRUE(ledger.addCounterPool("burned", 50, 10, "dec:4", "void", &err));
    EXPECT_FALSE(ledger.addCounterPool("serial", 1, 1, "u32le", "release", &err)) << "twice";
    EXPECT_FALSE(ledger.addCounterPool("bad name", 1, 1, "u32le", "release", &err));
    const qint64 runId = ledger.beginRun(run, 60, &err);
    ASSERT_GE(runId, 0) << err.toStdString();
    qint64 a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(take(runId, "UIDA", "serial", &a), "1000");
    end(a, "passed");
    EXPECT_EQ(take(runId, "UIDB", "serial", &b), "1001");
    end(b, "failed"); // released: handed out again
    EXPECT_EQ(itemState("serial", "1001"), "released");
    EXPECT_EQ(take(runId, "UIDC", "serial", &c), "1001");
    end(c, "passed");
    // Rework: the chip's own number again, then a new one that voids the old.
    EXPECT_EQ(take(runId, "UIDA", "serial", &d), "1000");
    end(d, "passed");
    EXPECT_EQ(take(runId, "UIDA", "serial", &d, true), "1002");
    end(d, "passed");
    EXPECT_EQ(itemState("serial", "1000"), "void");
    EXPECT_EQ(itemState("serial", "1002"), "committed");
    // The end unknown: kept for that chip, not for another.
    EXPECT_EQ(take(runId, "UIDE", "serial", &d), "1003");
    end(d, "interrupted");
    EXPECT_EQ(take(runId, "UIDF", "serial", &d), "1004");
    end(d, "failed");
    EXPECT_EQ(take(runId, "UIDE", "serial", &d), "1003");
    end(d, "passed");
    // A void pool never hands a failed value out again.
    EXPECT_EQ(take(runId, "UIDA", "burned", &d), "50");
    end(d, "failed");
    EXPECT_EQ(take(runId, "UIDA", "burned", &d), "60");
    end(d, "passed");
    EXPECT_EQ(itemState("burned", "50"), "void");
    // A finished unit is left alone; one without a UID gets nothing.
    bool changed = true;
    ASSERT_TRUE(ledger.finishUnit(d, "failed", {}, &changed, &err));
    EXPECT_FALSE(changed);
    const qint64 e = unit(runId);
    QVector<LedgerValue> v;
    EXPECT_FALSE(ledger.reserve(e, "", {"serial"}, false, &v, &err));
    EXPECT_FALSE(ledger.reserve(e, "UIDG", {"nosuchpool"}, false, &v, &err));
    EXPECT_TRUE(err.contains("nosuchpool")) << err.toStdString();

    // Every number handed out is accounted for.
    QVector<LedgerPoolInfo> pools;
    ASSERT_TRUE(ledger.pools(&pools, &err));
    ASSERT_EQ(pools.size(), 2);
    const LedgerPoolInfo &serial = pools[1];
    EXPECT_EQ(serial.name, "serial");
    EXPECT_EQ(serial.next, 1005);
    EXPECT_EQ(serial.states.value("committed"), 3); // 1001 1002 1003
    EXPECT_EQ(serial.states.value("void"), 1);      // 1000
    EXPECT_EQ(serial.states.value("released"), 1);  // 1004
    int total = 0;
    for (int n : serial.states)
        total += n;
    EXPECT_EQ(total, 5);
}

TEST_P(LedgerTest, AListHandsOutEachRowOnceInOrder)
{
    const QString csv = tmp.filePath("macs.csv");
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("index,mac\n1,00:1A:2B:00:00:01\n2,\"00:1A:2B:00:00:02\"\n\n3,00:1A:2B:00:00:03\n");
    f.close();
    QString err;
    EXPECT_EQ(ledger.importList("mac", csv, 1, true, "hex", "void", &err), 3) << err.toStdString();
    EXPECT_EQ(ledger.importList("mac", csv, 1, true, "ascii", "void", &err), -1) << "other format";
    EXPECT_EQ(ledger.importList("bad", csv, 0, false, "hex", "void", &err), -1) << "header as hex";
    const qint64 runId = ledger.beginRun(run, 60, &err);
    qint64 u = 0;
    EXPECT_EQ(take(runId, "U1", "mac", &u), "00:1A:2B:00:00:01");
    end(u, "passed");
    EXPECT_EQ(take(runId, "U2", "mac", &u), "00:1A:2B:00:00:02");
    end(u, "failed"); // void: this key is never used again
    EXPECT_EQ(take(runId, "U3", "mac", &u), "00:1A:2B:00:00:03");
    end(u, "passed");
    EXPECT_TRUE(take(runId, "U4", "mac", &u).contains("no unused value left"));
    EXPECT_EQ(take(runId, "U1", "mac", &u), "00:1A:2B:00:00:01") << "rework";
}

TEST_P(LedgerTest, FinishedRecordsCannotBeRewritten)
{
    QString err;
    ASSERT_TRUE(ledger.addCounterPool("serial", 1, 1, "u32le", "release", &err));
    const qint64 runId = ledger.beginRun(run, 60, &err);
    qint64 u = 0;
    EXPECT_EQ(take(runId, "UIDA", "serial", &u), "1");
    end(u, "passed");
    QSqlQuery q(ledger.database());
    const char *refused[] = {
        "UPDATE units SET result = 'failed' WHERE result = 'passed'",
        "UPDATE items SET state = 'released' WHERE state = 'committed'",
        "DELETE FROM units",
        "DELETE FROM items",
    };
    for (const char *sql : refused) {
        EXPECT_FALSE(q.exec(sql)) << sql;
    }
    ASSERT_TRUE(q.exec("SELECT result FROM units WHERE id = " + QString::number(u)));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "passed");
}

TEST_P(LedgerTest, ADeadStationsUnitsAreInterruptedAndTheirNumbersKept)
{
    QString err;
    ASSERT_TRUE(ledger.addCounterPool("serial", 1, 1, "u32le", "release", &err));
    // A process of this host that has ended.
    QProcess gone;
    gone.start(kHelper, {"nothing"});
    ASSERT_TRUE(gone.waitForFinished(30000));
    run.host = QSysInfo::machineHostName();
    run.pid = gone.processId() ? gone.processId() : 999999;
    LedgerRun dead = run;
    dead.pid = 0x7FFFFFF0; // no such process
    const qint64 runId = ledger.beginRun(dead, 3600, &err);
    qint64 u = 0;
    EXPECT_EQ(take(runId, "UIDA", "serial", &u), "1");
    // A live station's run with a lease: left alone.
    LedgerRun live = run;
    live.pid = QCoreApplication::applicationPid();
    const qint64 liveRun = ledger.beginRun(live, 3600, &err);
    qint64 w = 0;
    EXPECT_EQ(take(liveRun, "UIDB", "serial", &w), "2");
    // Another host's run whose lease ran out.
    LedgerRun far = run;
    far.host = "elsewhere";
    const qint64 farRun = ledger.beginRun(far, 0, &err);
    qint64 x = 0;
    EXPECT_EQ(take(farRun, "UIDC", "serial", &x), "3");
    EXPECT_EQ(ledger.reconcile(&err), 2) << err.toStdString();
    EXPECT_EQ(itemState("serial", "1"), "kept");
    EXPECT_EQ(itemState("serial", "2"), "reserved");
    EXPECT_EQ(itemState("serial", "3"), "kept");
    EXPECT_EQ(take(liveRun, "UIDA", "serial", &u), "1") << "the chip gets its number back";
    EXPECT_EQ(ledger.reconcile(&err), 0);
}

TEST_P(LedgerTest, ANewerSchemaIsRefused)
{
    QString err;
    EXPECT_EQ(ledger.schemaVersion(&err), Ledger::kSchemaVersion);
    QSqlQuery q(ledger.database());
    ASSERT_TRUE(q.exec("UPDATE meta SET value = '99' WHERE key = 'schema_version'"));
    Ledger again;
    EXPECT_FALSE(again.open(address, &err));
    EXPECT_TRUE(err.contains("newer")) << err.toStdString();
}

// Processes reserving at once never get one number twice.
TEST_P(LedgerTest, ManyProcessesNeverShareANumber)
{
    QString err;
    ASSERT_TRUE(ledger.addCounterPool("serial", 1, 1, "u32le", "release", &err));
    std::vector<std::unique_ptr<QProcess>> ps;
    for (int i = 0; i < 8; ++i) {
        ps.push_back(std::make_unique<QProcess>());
        ps.back()->start(kUnits, {address, "25", QString("P%1").arg(i)});
    }
    QSet<QString> seen;
    for (auto &p : ps) {
        ASSERT_TRUE(p->waitForFinished(240000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
        for (const QByteArray &line : p->readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            EXPECT_FALSE(seen.contains(line)) << line.constData();
            seen.insert(line);
        }
    }
    EXPECT_EQ(seen.size(), 200);
    QVector<LedgerPoolInfo> pools;
    ASSERT_TRUE(ledger.pools(&pools, &err));
    EXPECT_EQ(pools.value(0).next, 201);
}

// The stations' role may reserve and append, but never change or delete what is finished.
TEST_P(LedgerTest, TheStationRoleCannotRewriteHistory)
{
    if (!GetParam())
        GTEST_SKIP() << "roles are PostgreSQL's";
    QString out, err;
    ASSERT_TRUE(server()->psql("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                               "'station') THEN CREATE ROLE station LOGIN PASSWORD 'st-pw-1'; "
                               "END IF; END $$",
                               &out))
        << out.toStdString();
    ASSERT_TRUE(ledger.grantStation("station", &err)) << err.toStdString();
    ASSERT_TRUE(ledger.addCounterPool("serial", 1, 1, "u32le", "release", &err));
    EXPECT_FALSE(ledger.grantStation("x; DROP TABLE units", &err));

    qputenv("PGPASSWORD", "st-pw-1");
    Ledger station;
    const bool opened = station.open(server()->tcpUrl("station", dbName), &err);
    qunsetenv("PGPASSWORD");
    ASSERT_TRUE(opened) << err.toStdString();
    EXPECT_FALSE(station.shownAddress().contains("st-pw-1"));
    const qint64 runId = station.beginRun(run, 60, &err);
    ASSERT_GE(runId, 0) << err.toStdString();
    const qint64 u = station.startUnit(runId, run, "1", &err);
    QVector<LedgerValue> v;
    ASSERT_TRUE(station.reserve(u, "UIDA", {"serial"}, false, &v, &err)) << err.toStdString();
    bool changed = false;
    ASSERT_TRUE(station.finishUnit(u, "passed", {}, &changed, &err)) << err.toStdString();
    QSqlQuery q(station.database());
    const char *refused[] = {
        "UPDATE units SET result = 'failed'",
        "DELETE FROM units",
        "DELETE FROM items",
        "DELETE FROM runs",
        "UPDATE pools SET step = 5",
        "DELETE FROM pools",
        "DROP TABLE units",
        "UPDATE meta SET value = '0'",
    };
    for (const char *sql : refused) {
        EXPECT_FALSE(q.exec(sql)) << sql;
        EXPECT_FALSE(q.lastError().text().isEmpty()) << sql;
    }
    EXPECT_FALSE(station.addCounterPool("mine", 1, 1, "u32le", "release", &err))
        << "pools are the administrator's";
    // TLS when the address asks for it: this server has none, so the connection is refused.
    qputenv("PGPASSWORD", "st-pw-1");
    Ledger tls;
    EXPECT_FALSE(tls.open(server()->tcpUrl("station", dbName) + "?sslmode=require", &err));
    qunsetenv("PGPASSWORD");
    EXPECT_TRUE(err.contains("SSL", Qt::CaseInsensitive)) << err.toStdString();
    // A wrong password is refused, and not shown.
    qputenv("PGPASSWORD", "wrong-pw");
    Ledger wrong;
    EXPECT_FALSE(wrong.open(server()->tcpUrl("station", dbName), &err));
    qunsetenv("PGPASSWORD");
    EXPECT_FALSE(err.contains("wrong-pw"));
}

// The report of a ledger with known units: yield, failures and times per site, the CSV,
// and an HTML page that parses as XML (checked by Python's parser) with its two charts.
TEST_P(LedgerTest, TheReportGivesYieldFailuresAndTimes)
{
    QString err;
    struct Unit {
        const char *station, *probe, *uid, *result, *lot;
        double program, total;
    };
    const Unit units[] = {
        {"st1", "p1", "A", "passed", "L1", 1.0, 1.5},
        {"st1", "p1", "B", "failed", "L1", 2.0, 2.5}, // first attempt failed
        {"st1", "p1", "B", "passed", "L1", 3.0, 3.5}, // rework
        {"st2", "p9", "C", "passed", "L1", 4.0, 4.5},
        {"st2", "p9", "D", "passed", "L2", 9.0, 9.5}, // another lot
    };
    for (const Unit &u : units) {
        run.station = u.station;
        run.lot = u.lot;
        const qint64 runId = ledger.beginRun(run, 60, &err);
        const qint64 id = ledger.startUnit(runId, run, u.probe, &err);
        ASSERT_GE(id, 0) << err.toStdString();
        bool changed = false;
        QJsonObject f{{"uid", u.uid},
                      {"t_program", u.program},
                      {"seconds", u.total},
                      {"t_connect", 0.1},
                      {"exit_code", 0}};
        if (QString(u.result) == "failed")
            f.insert("reason", "Verify failed at 0x08000400");
        ASSERT_TRUE(ledger.finishUnit(id, u.result, f, &changed, &err)) << err.toStdString();
    }
    LedgerReport report;
    ASSERT_TRUE(report.read(ledger, "L1", &err)) << err.toStdString();
    ASSERT_EQ(report.sites.size(), 2);
    const SiteReport &a = report.sites[0];
    EXPECT_EQ(a.station, "st1");
    EXPECT_EQ(a.units, 2);
    EXPECT_EQ(a.firstPass, 1);
    EXPECT_DOUBLE_EQ(a.yield(), 0.5);
    EXPECT_EQ(a.attempts, 3);
    EXPECT_EQ(a.failed, 1);
    EXPECT_EQ(a.reasons.value("Verify failed at 0x08000400"), 1);
    EXPECT_DOUBLE_EQ(LedgerReport::median(a.steps.value("program")), 2.0);
    EXPECT_DOUBLE_EQ(LedgerReport::worst(a.steps.value("total")), 3.5);
    EXPECT_EQ(report.sites[1].units, 1) << "lot L2 is left out";
    EXPECT_DOUBLE_EQ(report.sites[1].yield(), 1.0);

    // The printed table: every row ends in the same column (the figures are right-aligned).
    const QStringList text = report.text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(text.size(), 4) << report.text().toStdString(); // header, st1, its reason, st2
    EXPECT_EQ(text[2], "    1 x Verify failed at 0x08000400");
    EXPECT_EQ(displayWidth(text[0]), displayWidth(text[1])) << report.text().toStdString();
    EXPECT_EQ(displayWidth(text[0]), displayWidth(text[3])) << report.text().toStdString();
    EXPECT_EQ(text[1].indexOf("p1"), text[0].indexOf(LedgerReport::tr("Probe")));

    const QStringList csv = report.csv().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 3);
    EXPECT_TRUE(csv[1].startsWith("st1,p1,2,1,0.5000,3,1,")) << csv[1].toStdString();
    EXPECT_TRUE(csv[1].endsWith("Verify failed at 0x08000400=1")) << csv[1].toStdString();

    const QString page = tmp.filePath("report.html");
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(report.html("line.db").toUtf8());
    f.close();
    QProcess py;
    py.start("python3", {"-c",
                         "import sys, xml.etree.ElementTree as E\n"
                         "r = E.parse(sys.argv[1]).getroot()\n"
                         "n = '{http://www.w3.org/2000/svg}'\n"
                         "svgs = list(r.iter(n + 'svg'))\n"
                         "print(len(svgs), len(list(svgs[1].iter(n + 'rect'))),"
                         " any(e.get('src') or e.get('href') for e in r.iter()))",
                         page});
    ASSERT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.readAllStandardOutput().trimmed(), "2 20 False")
        << py.readAllStandardError().constData();
}

// Columns by the cells their texts take on a terminal: Chinese characters take two.
TEST(TextTable, AlignsByDisplayWidth)
{
    EXPECT_EQ(displayWidth("abc"), 3);
    EXPECT_EQ(displayWidth(QString::fromUtf8("工作站")), 6);
    EXPECT_EQ(displayWidth(QString::fromUtf8("良率 %")), 6);
    EXPECT_EQ(displayWidth(QString::fromUtf8("e\u0301")), 1); // a combining accent
    const QStringList lines = alignedRows(
        {{QString::fromUtf8("工作站"), QString::fromUtf8("良率")}, {"st1", "100.0 %"}, {"b", "5"}},
        {Align::Left, Align::Right});
    EXPECT_EQ(lines, QStringList({QString::fromUtf8("工作站     良率"), "st1     100.0 %",
                                  "b             5"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, LedgerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "PostgreSQL" : "SQLite");
                         });

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
