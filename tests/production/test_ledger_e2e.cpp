// The ledger end to end: stations (separate gang processes, each with its own simulated
// installation of several probes) on one SQLite or PostgreSQL ledger at once; a station
// killed mid-run; the database stopped mid-run; rework; a list of values across stations;
// records that cannot be written program nothing; the password shown nowhere.
#include "log_lines.h"
#include "pg_server.h"
#include "sim_bench.h"
#include "sql_rows.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace
{

using prodtest::logLines;
using prodtest::readAll;

const QString kCli = QStringLiteral(ZELVO_CLI);
const QString kTool = QStringLiteral(ZELVO_SIM_TOOL);
constexpr quint32 kFlash = 0x08000000;
constexpr quint32 kSerialAt = 0x08003FFC;
constexpr quint32 kMacAt = 0x08003FF0;
const char *const kPassword = "Stn-Pw-4711";

bool tool(const QStringList &args, QString *out = nullptr)
{
    return prodtest::tool(kTool, args, out);
}

prodtest::PgServer *server()
{
    return prodtest::PgServer::shared();
}

int g_database = 0;

using prodtest::CliRun;

// One station: its own simulated installation with `probes` probes and its own profile.
struct Station {
    QString dir, sim, name;
    QVector<quint32> probes;
};

class LedgerE2E : public ::testing::TestWithParam<bool>
{
protected:
    QTemporaryDir tmp;
    QString admin;   // the administrator's ledger address
    QString station; // the stations' address (the station role on PostgreSQL)
    QString fw, macs;
    QByteArray image;
    QString dbName;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        if (GetParam()) {
            if (!server())
                GTEST_SKIP() << "no PostgreSQL server could be started";
            dbName = QStringLiteral("line%1").arg(++g_database);
            QString out;
            ASSERT_TRUE(server()->psql("CREATE DATABASE " + dbName, &out)) << out.toStdString();
            ASSERT_TRUE(server()->psql(
                QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE "
                               "rolname = 'station') THEN CREATE ROLE station LOGIN "
                               "PASSWORD '%1'; END IF; END $$")
                    .arg(kPassword),
                &out))
                << out.toStdString();
            admin = server()->adminUrl(dbName);
            station = server()->tcpUrl("station", dbName);
            CliRun r = cli({"ledger", "init", "--ledger", admin, "--station-role", "station"});
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
        } else {
            admin = station = tmp.filePath("line.db");
        }
        CliRun r = cli(
            {"pool", "add", "serial", "--counter", "1000", "--format", "u32le", "--ledger", admin});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        macs = tmp.filePath("macs.csv");
        QByteArray csv = "mac\n";
        for (int i = 0; i < 64; ++i)
            csv += QByteArray("02:5A:00:00:00:") +
                   QByteArray::number(i, 16).rightJustified(2, '0') + "\n";
        ASSERT_TRUE(prodtest::writeAll(macs, csv));
        r = cli({"pool", "import", "mac", macs, "--header", "--format", "hex", "--on-fail", "void",
                 "--ledger", admin});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        image = prodtest::pattern(0x3000, 9);
        fw = tmp.filePath("fw.hex");
        ASSERT_TRUE(prodtest::writeAll(fw, prodtest::intelHex(image, kFlash)));
    }

    Station makeStation(const QString &name, int count, quint32 firstSerial)
    {
        Station s;
        s.name = name;
        s.dir = tmp.filePath(name);
        s.sim = s.dir + "/sim";
        QString out;
        EXPECT_TRUE(tool({"create", s.sim, "--chip", "Zelvo32M0A", "--devices", "200"}, &out))
            << out.toStdString();
        // Each station's probes have serial numbers (and so chips and UIDs) of their own;
        // the first probe of an installation gets a UID of the station's own.
        for (int i = 1; i < count; ++i) {
            const quint32 sn = firstSerial + quint32(i);
            EXPECT_TRUE(tool({"add-probe", s.sim, "--serial", QString::number(sn)}, &out))
                << out.toStdString();
        }
        s.probes << 600100001;
        for (int i = 1; i < count; ++i)
            s.probes << firstSerial + quint32(i);
        QString target = QString::fromUtf8(readAll(s.sim + "/SimTarget.xml"));
        const int at = target.indexOf("UID=\"") + 5;
        target.replace(at, 8, QString::number(firstSerial, 16).rightJustified(8, '0').toUpper());
        EXPECT_TRUE(prodtest::writeAll(s.sim + "/SimTarget.xml", target.toUtf8()));
        return s;
    }

    QProcess *start(const QStringList &args, const QString &home = QString())
    {
        QProcessEnvironment env;
        env.insert("PGPASSWORD", kPassword);
        return prodtest::startCli(kCli, args, home.isEmpty() ? tmp.path() : home, env);
    }

    CliRun finish(QProcess *p) { return prodtest::finishCli(p); }

    CliRun cli(const QStringList &args) { return finish(start(args)); }

    QStringList stationArgs(const Station &s, const QStringList &more = {}) const
    {
        return QStringList{"program",     fw,
                           "-d",          "Zelvo32M0A",
                           "--jlink-dir", s.sim,
                           "--probes",    "all",
                           "--ledger",    station,
                           "--station",   s.name,
                           "--operator",  "op-" + s.name,
                           "--lot",       "LOT-1",
                           "--serial-at", QString::number(kSerialAt),
                           "--log",       s.dir + "/targets.jsonl"} +
               more;
    }

    QProcess *startStation(const Station &s, const QStringList &more = {})
    {
        return start(stationArgs(s, more), s.dir);
    }

    QByteArray dump(const Station &s, quint32 sn, quint32 addr, int size)
    {
        const QString out = s.dir + QString("/dump-%1.bin").arg(sn);
        EXPECT_TRUE(tool({"dump", s.sim, QString::number(addr), QString::number(size), out,
                          "--serial", QString::number(sn)}));
        return readAll(out);
    }

    static quint32 le32(const QByteArray &b)
    {
        return quint8(b[0]) | quint8(b[1]) << 8 | quint8(b[2]) << 16 | quint32(quint8(b[3])) << 24;
    }

    // Rows of a query on the ledger (as the administrator).
    QVector<QStringList> rows(const QString &sql)
    {
        return prodtest::sqlRows(
            GetParam() ? "QPSQL" : "QSQLITE",
            [this](QSqlDatabase &db) {
                if (GetParam()) {
                    db.setHostName(server()->dir.path());
                    db.setPort(server()->port);
                    db.setUserName("admin");
                    db.setDatabaseName(dbName);
                } else {
                    db.setDatabaseName(admin);
                }
            },
            sql);
    }

    QString one(const QString &sql)
    {
        const QVector<QStringList> r = rows(sql);
        return r.isEmpty() ? QString() : r[0].value(0);
    }
};

// The process ids of parent's children (from /proc).
QVector<qint64> childrenOf(qint64 parent)
{
    QVector<qint64> out;
    for (const QString &e : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok)
            continue;
        const QByteArray stat = readAll("/proc/" + e + "/stat");
        const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 1 && f[1].toLongLong() == parent)
            out << pid;
    }
    return out;
}

bool alive(qint64 pid)
{
    const QByteArray stat = readAll("/proc/" + QString::number(pid) + "/stat");
    if (stat.isEmpty())
        return false;
    return stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

// The probe's chip takes its real flash times, scale times over (each call at most 2 s).
void slow(const Station &s, quint32 sn, int scale = 100)
{
    ASSERT_TRUE(tool({"fault", s.sim, "timing", "1", "--serial", QString::number(sn)}));
    const QString path = sn == s.probes[0]
                             ? s.sim + "/SimTarget.xml"
                             : s.sim + "/probes/" + QString::number(sn) + "/SimTarget.xml";
    QString target = QString::fromUtf8(readAll(path));
    target.replace("Scale=\"1\"", QString("Scale=\"%1\"").arg(scale));
    ASSERT_TRUE(prodtest::writeAll(path, target.toUtf8()));
}

} // namespace

// Four stations of eight probes at once, three runs each: every chip gets one number and
// one list row, the later runs are rework and give them back, the ledger matches the chips.
TEST_P(LedgerE2E, FourStationsOfEightShareOneLedger)
{
    QVector<Station> stations;
    for (int i = 0; i < 4; ++i)
        stations << makeStation(QString("station%1").arg(i + 1), 8, 600200001 + quint32(i) * 100);
    for (int run = 0; run < 3; ++run) {
        std::vector<QProcess *> ps;
        for (const Station &s : stations)
            ps.push_back(startStation(s, {"--field", QString("mac@%1").arg(kMacAt)}));
        for (size_t i = 0; i < ps.size(); ++i) {
            const CliRun r = finish(ps[i]);
            EXPECT_EQ(r.code, 0) << "run " << run << " " << r.out.toStdString()
                                 << r.err.toStdString();
            EXPECT_TRUE(r.out.contains("8 of 8 targets passed")) << r.out.toStdString();
        }
    }
    QSet<quint32> numbers;
    QSet<QByteArray> macsSeen;
    for (const Station &s : stations) {
        for (quint32 sn : s.probes) {
            const quint32 n = le32(dump(s, sn, kSerialAt, 4));
            EXPECT_GE(n, 1000u);
            EXPECT_LT(n, 1032u);
            numbers.insert(n);
            const QByteArray mac = dump(s, sn, kMacAt, 6);
            macsSeen.insert(mac);
            EXPECT_EQ(dump(s, sn, kFlash, image.size()), image);
            // The ledger's rows of this probe: three passed units, same number, same row.
            const QVector<QStringList> units =
                rows(QString("SELECT serial, result, station, operator, lot, uid, data, "
                             "t_program, sha256 FROM units WHERE probe = '%1' AND station = '%2' "
                             "ORDER BY id")
                         .arg(sn)
                         .arg(s.name));
            ASSERT_EQ(units.size(), 3) << sn;
            for (const QStringList &u : units) {
                EXPECT_EQ(u[0], QString::number(n));
                EXPECT_EQ(u[1], "passed");
                EXPECT_EQ(u[2], s.name);
                EXPECT_EQ(u[3], "op-" + s.name);
                EXPECT_EQ(u[4], "LOT-1");
                EXPECT_EQ(u[5].size(), 24);
                const QJsonObject data = QJsonDocument::fromJson(u[6].toUtf8()).object();
                EXPECT_EQ(QByteArray::fromHex(data.value("mac").toString().remove(':').toLatin1()),
                          mac);
                EXPECT_FALSE(u[7].isEmpty()) << "step time";
                EXPECT_EQ(u[8].size(), 64);
            }
        }
        const QVector<QJsonObject> lines = logLines(s.dir + "/targets.jsonl");
        EXPECT_EQ(lines.size(), 24);
        for (const QJsonObject &l : lines) {
            EXPECT_EQ(l.value("station").toString(), s.name);
            EXPECT_FALSE(QJsonDocument(l).toJson().contains(kPassword));
        }
    }
    EXPECT_EQ(numbers.size(), 32) << "no number twice";
    EXPECT_EQ(macsSeen.size(), 32) << "no list row twice";
    EXPECT_EQ(one("SELECT COUNT(*) FROM items WHERE pool = 'serial' AND state = 'committed'"),
              "32");
    EXPECT_EQ(one("SELECT COUNT(*) FROM items WHERE pool = 'serial'"), "32");
    // The list's first 32 rows, in order, and no other.
    EXPECT_EQ(one("SELECT MAX(seq) FROM items WHERE pool = 'mac' AND state = 'committed'"), "31");
    EXPECT_EQ(one("SELECT COUNT(*) FROM items WHERE pool = 'mac' AND state = 'free'"), "32");
    EXPECT_EQ(one("SELECT COUNT(*) FROM units WHERE rework = 1"), "64");
    EXPECT_EQ(one("SELECT COUNT(*) FROM runs WHERE state = 'finished'"), "12");

    // The report of the lot: 32 sites, one chip each, three passed attempts.
    const QString html = tmp.filePath("lot.html"), csv = tmp.filePath("lot.csv");
    const CliRun rep = cli(
        {"report", "--ledger", admin, "--lot", "LOT-1", "--csv", csv, "--html", html, "--json"});
    ASSERT_EQ(rep.code, 0) << rep.err.toStdString();
    const QJsonArray sites =
        QJsonDocument::fromJson(rep.out.toUtf8()).object().value("sites").toArray();
    ASSERT_EQ(sites.size(), 32);
    for (const QJsonValue &v : sites) {
        const QJsonObject site = v.toObject();
        EXPECT_EQ(site.value("units").toInt(), 1);
        EXPECT_EQ(site.value("attempts").toInt(), 3);
        EXPECT_DOUBLE_EQ(site.value("yield").toDouble(), 1.0);
        EXPECT_GT(
            site.value("steps").toObject().value("program").toObject().value("worst").toDouble(),
            0.0);
    }
    EXPECT_EQ(readAll(csv).count('\n'), 33);
    EXPECT_TRUE(readAll(html).contains("<svg"));
    EXPECT_TRUE(cli({"report", "--ledger", admin, "--lot", "NONE", "--json"})
                    .out.contains("\"sites\": [\n    ]"));
    // Rendered by a headless Chromium where one is installed.
    for (const char *browser : {"chromium", "chromium-browser"}) {
        const QString exe = QStandardPaths::findExecutable(browser);
        if (exe.isEmpty())
            continue;
        QProcess c;
        const QString shot = tmp.filePath("lot.png");
        c.start(exe, {"--headless", "--no-sandbox", "--disable-gpu", "--screenshot=" + shot,
                      "--window-size=1024,768", QUrl::fromLocalFile(html).toString()});
        ASSERT_TRUE(c.waitForFinished(120000));
        EXPECT_TRUE(readAll(shot).startsWith("\x89PNG"));
        break;
    }
}

// A station's parent killed mid-run takes its children with it; the next run reconciles
// and the interrupted chip gets its number back.
TEST_P(LedgerE2E, AKilledStationProgramsNothingMoreAndIsReconciled)
{
    const Station s = makeStation("killed", 4, 600300001);
    const quint32 victim = s.probes[2];
    ASSERT_NO_FATAL_FAILURE(slow(s, victim));
    QProcess *gang = startStation(s);
    ASSERT_TRUE(gang->waitForStarted(30000));
    // Until the slow target's unit has its number.
    bool reserved = false;
    for (int i = 0; i < 1200 && !reserved; ++i) {
        QThread::msleep(50);
        reserved = one(QString("SELECT COUNT(*) FROM units u JOIN items i ON i.unit_id = u.id "
                               "WHERE u.probe = '%1' AND i.state = 'reserved'")
                           .arg(victim)) == "1";
    }
    ASSERT_TRUE(reserved);
    const QVector<qint64> children = childrenOf(gang->processId());
    EXPECT_FALSE(children.isEmpty());
    for (qint64 c : children) {
        const QByteArray argv = readAll("/proc/" + QString::number(c) + "/cmdline");
        EXPECT_TRUE(argv.contains("--ledger-unit")) << argv.constData();
        EXPECT_FALSE(argv.contains(kPassword)) << "the password in the process list";
    }
    ::kill(pid_t(gang->processId()), SIGKILL);
    const CliRun r = finish(gang);
    EXPECT_EQ(r.code, -1);
    for (qint64 c : children) {
        bool gone = false;
        for (int i = 0; i < 600 && !gone; ++i) {
            gone = !alive(c);
            if (!gone)
                QThread::msleep(50);
        }
        EXPECT_TRUE(gone) << "child " << c << " outlived its parent";
    }
    const QByteArray before = dump(s, victim, kFlash, image.size());
    QThread::msleep(1500);
    EXPECT_EQ(dump(s, victim, kFlash, image.size()), before) << "nothing programs after the kill";
    EXPECT_EQ(one(QString("SELECT result FROM units WHERE probe = '%1'").arg(victim)), "started");

    // The next run: the killed run's units are interrupted, the chip's number kept for it.
    ASSERT_TRUE(tool({"fault", s.sim, "timing", "0", "--serial", QString::number(victim)}));
    const QString kept = one(QString("SELECT i.value FROM items i JOIN units u ON u.id = "
                                     "i.unit_id WHERE u.probe = '%1'")
                                 .arg(victim));
    const CliRun again = finish(startStation(s));
    EXPECT_EQ(again.code, 0) << again.out.toStdString() << again.err.toStdString();
    EXPECT_EQ(one(QString("SELECT result FROM units WHERE probe = '%1' ORDER BY id").arg(victim)),
              "interrupted");
    EXPECT_EQ(le32(dump(s, victim, kSerialAt, 4)), kept.toUInt());
    EXPECT_EQ(one("SELECT COUNT(*) FROM runs WHERE state = 'running'"), "0");
    EXPECT_EQ(one("SELECT COUNT(*) FROM items WHERE pool = 'serial' AND state NOT IN "
                  "('committed', 'released', 'void', 'kept')"),
              "0");
    QSet<QString> numbers;
    for (const QStringList &row : rows("SELECT value FROM items WHERE pool = 'serial'"))
        numbers.insert(row[0]);
    EXPECT_EQ(numbers.size(), 4 + 0) << "four chips, four numbers";
}

// SIGTERM stops the station: every target recorded, the one in flight interrupted in the
// ledger with its number kept for its chip, the run itself interrupted.
TEST_P(LedgerE2E, AStoppedStationRecordsEveryTarget)
{
    const Station s = makeStation("stopped-station", 2, 600700001);
    const quint32 victim = s.probes[1];
    ASSERT_NO_FATAL_FAILURE(slow(s, victim));
    QProcess *gang = startStation(s);
    bool reserved = false;
    for (int i = 0; i < 1200 && !reserved; ++i) {
        QThread::msleep(50);
        reserved = one(QString("SELECT COUNT(*) FROM units u JOIN items i ON i.unit_id = u.id "
                               "WHERE u.probe = '%1' AND i.state = 'reserved'")
                           .arg(victim)) == "1" &&
                   one(QString("SELECT result FROM units WHERE probe = '%1'").arg(s.probes[0])) ==
                       "passed";
    }
    ASSERT_TRUE(reserved) << "the slow target in flight, the other one done";
    ::kill(pid_t(gang->processId()), SIGTERM);
    const CliRun r = finish(gang);
    EXPECT_EQ(r.code, 128 + SIGTERM) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("INTERRUPTED")) << r.out.toStdString();
    EXPECT_EQ(one(QString("SELECT result FROM units WHERE probe = '%1'").arg(victim)),
              "interrupted");
    EXPECT_EQ(one(QString("SELECT i.state FROM items i JOIN units u ON u.id = i.unit_id "
                          "WHERE u.probe = '%1'")
                      .arg(victim)),
              "kept");
    EXPECT_EQ(one("SELECT state FROM runs"), "interrupted");
    const QVector<QJsonObject> lines = logLines(s.dir + "/targets.jsonl");
    ASSERT_EQ(lines.size(), 2);
    for (const QJsonObject &l : lines) {
        const bool slowOne = l.value("probe").toString() == QString::number(victim);
        EXPECT_EQ(l.value("result").toString(), slowOne ? "interrupted" : "passed");
    }
}

// The database stopped hard while targets are in flight: they fail with a clear error,
// nothing unverified is recorded as passed, and the next run goes on.
TEST_P(LedgerE2E, TheDatabaseStoppedMidRun)
{
    if (!GetParam())
        GTEST_SKIP() << "a server to stop is PostgreSQL's";
    const Station s = makeStation("stopped", 3, 600400001);
    for (quint32 sn : s.probes)
        ASSERT_NO_FATAL_FAILURE(slow(s, sn, 4));
    QProcess *gang = startStation(s);
    bool reserved = false;
    for (int i = 0; i < 1200 && !reserved; ++i) {
        QThread::msleep(50);
        reserved =
            one("SELECT COUNT(*) FROM items WHERE pool = 'serial' AND state = 'reserved'") == "3";
    }
    ASSERT_TRUE(reserved);
    ASSERT_TRUE(server()->stop("immediate"));
    const CliRun r = finish(gang);
    QString out;
    ASSERT_TRUE(server()->startServer(&out)) << out.toStdString();
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.out.contains("0 of 3 targets passed")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("ledger")) << r.out.toStdString();
    EXPECT_EQ(one("SELECT COUNT(*) FROM units WHERE result = 'passed'"), "0");
    for (quint32 sn : s.probes)
        ASSERT_TRUE(tool({"fault", s.sim, "timing", "0", "--serial", QString::number(sn)}));
    const CliRun again = finish(startStation(s));
    EXPECT_EQ(again.code, 0) << again.out.toStdString() << again.err.toStdString();
    EXPECT_EQ(one("SELECT COUNT(*) FROM units WHERE result = 'passed'"), "3");
    EXPECT_EQ(one("SELECT COUNT(*) FROM items WHERE pool = 'serial' AND state = 'committed'"), "3");
    EXPECT_EQ(one("SELECT COUNT(*) FROM items WHERE pool = 'serial'"), "3")
        << "the chips kept their numbers";
}

// Rework gives a chip its number back, --new-number a new one; a ledger or a log that
// cannot be written programs nothing.
TEST_P(LedgerE2E, ReworkAndRecordsThatCannotBeWritten)
{
    const Station s = makeStation("rework", 2, 600500001);
    CliRun r = finish(startStation(s, {"--json"}));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(kPassword));
    const quint32 first = le32(dump(s, s.probes[0], kSerialAt, 4));
    r = finish(startStation(s));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(le32(dump(s, s.probes[0], kSerialAt, 4)), first);
    // The table names the number each chip got from the ledger.
    EXPECT_TRUE(r.out.contains("Number")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QString("  %1  ").arg(first))) << r.out.toStdString();
    r = finish(start(stationArgs(s, {"--new-number"}), s.dir));
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const quint32 renewed = le32(dump(s, s.probes[0], kSerialAt, 4));
    EXPECT_GE(renewed, 1002u);
    EXPECT_EQ(one(QString("SELECT state FROM items WHERE value = '%1'").arg(first)), "void");

    // Nothing programmed when the records cannot be written.
    ASSERT_TRUE(tool({"factory-reset", s.sim, "--serial", QString::number(s.probes[1])}));
    const QByteArray erased = dump(s, s.probes[1], kFlash, 16);
    QStringList args = stationArgs(s);
    args[args.indexOf("--log") + 1] = tmp.filePath("no/such/folder/log");
    r = finish(start(args, s.dir));
    EXPECT_EQ(r.code, 6) << r.err.toStdString();
    args = stationArgs(s);
    args[args.indexOf("--ledger") + 1] =
        GetParam() ? "postgresql://station@127.0.0.1:1/none" : tmp.filePath("no/such/ledger.db");
    r = finish(start(args, s.dir));
    EXPECT_EQ(r.code, 6) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("ledger")) << r.err.toStdString();
    EXPECT_EQ(dump(s, s.probes[1], kFlash, 16), erased);
}

// Values in other banks: a BCD counter in the EEPROM and a list row in the user-data
// option bytes, read back from the chip's own state.
TEST_P(LedgerE2E, ValuesGoToTheEepromAndTheUserDataOptionBytes)
{
    const Station s = makeStation("banks", 2, 600600001);
    CliRun r = cli(
        {"pool", "add", "lotno", "--counter", "123456", "--format", "bcd:4", "--ledger", admin});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString keys = tmp.filePath("keys.csv");
    ASSERT_TRUE(prodtest::writeAll(keys, "5AA5\nC33C\n"));
    r = cli({"pool", "import", "key", keys, "--format", "hex", "--ledger", admin});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = finish(startStation(s, {"--field", "lotno@0x0C000020", "--field", "key@UsrDatas"}));
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    QSet<QByteArray> got;
    for (quint32 sn : s.probes) {
        const QByteArray bcd = dump(s, sn, 0x0C000020, 4);
        got.insert(bcd.toHex());
        // The option area keeps each user-data byte with its complement beside it.
        const QByteArray opt = dump(s, sn, 0x1FFFF804, 4);
        ASSERT_EQ(opt.size(), 4);
        const QByteArray key = QByteArray().append(opt[0]).append(opt[2]).toHex().toUpper();
        EXPECT_TRUE(key == "5AA5" || key == "C33C") << key.constData();
        EXPECT_EQ(quint8(opt[1]), quint8(~quint8(opt[0])));
        got.insert(key);
    }
    EXPECT_EQ(got, QSet<QByteArray>({"00123456", "00123457", "5AA5", "C33C"}));
    // The word does not fit two option bytes: refused, nothing recorded as passed.
    r = cli({"pool", "add", "word", "--counter", "1", "--format", "u32le", "--ledger", admin});
    r = finish(startStation(s, {"--field", "word@UsrDatas"}));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains("has no room")) << r.out.toStdString();
    // Released, so handed out again (the second target may have had the first one's again).
    EXPECT_EQ(one("SELECT COUNT(*) FROM items WHERE pool = 'word' AND state <> 'released'"), "0");
    EXPECT_NE(one("SELECT COUNT(*) FROM items WHERE pool = 'word'"), "0");
}

INSTANTIATE_TEST_SUITE_P(Backends, LedgerE2E, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "PostgreSQL" : "SQLite");
                         });

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
