// Production jobs end to end: a signed job over a bench of simulated probes, refused jobs
// that leave every chip as it was, and the plan for targets in different states. The chips
// are checked by the simulator's own dumps; the keys are made here with minisign.
#include "probe_bench.h"
#include "sql_rows.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <csignal>
#include <zlib.h>

namespace
{

using prodtest::BenchRun;
using prodtest::logLines;
using prodtest::pattern;
using prodtest::readAll;
using prodtest::writeAll;

constexpr quint32 kFlash = 0x08000000;
constexpr quint32 kOptions = 0x1FFFF800;
constexpr quint32 kSerialAt = 0x08003FFC;

class JobE2E : public prodtest::SimBench
{
protected:
    QByteArray image;

    // The firmware and a job around it; extra keys go into the job's object.
    QString writeJob(const QString &name, const QJsonObject &extra = {})
    {
        if (image.isEmpty()) {
            image = pattern(0x1800, 3);
            EXPECT_TRUE(writeAll(path("fw.bin"), image));
        }
        QJsonObject job{
            {"zelvo_job", 1},
            {"device", "Zelvo32M0A"},
            {"firmware",
             QJsonArray{QJsonObject{
                 {"file", "fw.bin"},
                 {"addr", "0x08000000"},
                 {"sha256",
                  QString::fromLatin1(
                      QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex())}}}},
            {"options", QJsonObject{{"IWDG_RLD", "0x5A"}}},
            {"serial",
             QJsonObject{{"at", "0x08003FFC"}, {"start", 1000}, {"state", "serial.json"}}},
            {"lock", "Level 1"},
            {"steps", QJsonArray{"erase", "program", "verify", "options", "lock", "run"}}};
        // An extra key with null takes the key out.
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (it.value().isNull())
                job.remove(it.key());
            else
                job.insert(it.key(), it.value());
        }
        EXPECT_TRUE(writeAll(path(name), QJsonDocument(job).toJson()));
        return path(name);
    }
    bool makeKey()
    {
        const BenchRun r = run(QStringLiteral(ZELVO_MINISIGN),
                               {"-G", "-W", "-p", path("job.pub"), "-s", path("job.key")});
        EXPECT_EQ(r.code, 0) << r.all();
        return r.code == 0;
    }
    BenchRun sign(const QString &job)
    {
        return cli({"job", "sign", job, "--key", path("job.key")});
    }

    // Every chip's flash and option area.
    QVector<QByteArray> chips()
    {
        QVector<QByteArray> out;
        for (quint32 sn : probes)
            out << dump(sn, kFlash, 0x4000) + dump(sn, kOptions, 0x10);
        return out;
    }
};

TEST_F(JobE2E, ASignedJobOverEightProbesWithNumbersOptionsAndTheLock)
{
    ASSERT_NO_FATAL_FAILURE(make(8));
    ASSERT_TRUE(makeKey());
    const QString job = writeJob("line.zjob");
    BenchRun r = sign(job);
    ASSERT_EQ(r.code, 0) << r.all();
    const QString log = path("line.jsonl");
    r = cli({"job", "run", job, "--probes", "all", "--require-signed", "--job-key", path("job.pub"),
             "--log", log});
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_TRUE(r.out.contains("8 of 8 targets passed")) << r.all();

    const QByteArray jobHash =
        QCryptographicHash::hash(readAll(job), QCryptographicHash::Sha256).toHex();
    const QVector<QJsonObject> lines = logLines(log);
    ASSERT_EQ(lines.size(), 8);
    QSet<quint32> numbers;
    for (const QJsonObject &l : lines) {
        const quint32 sn = l.value("probe").toString().toUInt();
        SCOPED_TRACE(sn);
        EXPECT_EQ(l.value("result").toString(), "passed")
            << l.value("error").toString().toStdString();
        EXPECT_EQ(l.value("job_sha256").toString().toLatin1(), jobHash);
        const quint32 n = quint32(l.value("serial_number").toInt());
        numbers.insert(n);
        // The chip: the image, its number at its place, the option, and Level 1.
        QByteArray expect = image + QByteArray(0x4000 - image.size(), char(0xFF));
        for (int i = 0; i < 4; ++i)
            expect[int(kSerialAt - kFlash) + i] = char(quint8(n >> (8 * i)));
        EXPECT_EQ(dump(sn, kFlash, 0x4000).toHex(), expect.toHex());
        // The record as a gang program writes it: the standard CRC-32 of what was written
        // (as zlib computes it), the firmware's hash, the tool and station, step times.
        const auto crc = quint32(
            crc32(0, reinterpret_cast<const Bytef *>(expect.constData()), uInt(expect.size())));
        EXPECT_EQ(l.value("crc").toString(),
                  "0x" + QString::number(crc, 16).rightJustified(8, '0').toUpper());
        EXPECT_EQ(l.value("sha256").toString(),
                  QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
        EXPECT_FALSE(l.value("tool_version").toString().isEmpty());
        EXPECT_FALSE(l.value("station").toString().isEmpty());
        for (const QJsonValue &v : l.value("steps").toArray())
            EXPECT_TRUE(v.toObject().value("seconds").isDouble())
                << v.toObject().value("step").toString().toStdString();
        const QByteArray opt = dump(sn, kOptions, 0x18);
        ASSERT_EQ(opt.size(), 0x18);
        EXPECT_EQ(quint8(opt[0x10]), 0x5A);
        EXPECT_NE(quint8(opt[0]), 0xA5) << "read protection Level 1";
        QStringList steps;
        for (const QJsonValue &v : l.value("steps").toArray())
            steps << v.toObject().value("step").toString();
        EXPECT_EQ(steps.join(','), "connect,program,verify,serial,options,lock,run");
    }
    EXPECT_EQ(numbers, (QSet<quint32>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007}));
}

TEST_F(JobE2E, RefusedJobsLeaveEveryChipAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(make(3));
    ASSERT_TRUE(makeKey());
    for (quint32 sn : probes)
        ASSERT_TRUE(load(sn, kFlash, pattern(0x400, sn)));
    const QVector<QByteArray> before = chips();

    struct Case {
        const char *name;
        std::function<void(const QString &job)> spoil;
        const char *error;
    };
    const Case cases[] = {
        {"altered job",
         [this](const QString &job) {
             QByteArray t = readAll(job);
             t.replace("0x5A", "0x5B");
             writeAll(job, t);
         },
         "signature does not match"},
        {"altered firmware",
         [this](const QString &) {
             QByteArray t = readAll(path("fw.bin"));
             t[100] = char(t[100] ^ 1);
             writeAll(path("fw.bin"), t);
         },
         "its SHA-256 differs"},
        {"signed job with a value wider than its field",
         [this](const QString &job) {
             QByteArray t = readAll(job);
             t.replace("0x5A", "0x100");
             writeAll(job, t);
             sign(job);
         },
         "IWDG_RLD takes a value from 0x0 to 0xff (8 bits)"},
        {"unsigned job", [](const QString &job) { QFile::remove(job + ".minisig"); },
         "runs signed jobs only"},
        {"signed by another key",
         [this](const QString &job) {
             run(QStringLiteral(ZELVO_MINISIGN),
                 {"-G", "-W", "-p", path("other.pub"), "-s", path("other.key")});
             cli({"job", "sign", job, "--key", path("other.key")});
         },
         "signed by another key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        image.clear();
        const QString job = writeJob("line.zjob");
        ASSERT_EQ(sign(job).code, 0);
        c.spoil(job);
        const BenchRun r = cli({"job", "run", job, "--probes", "all", "--require-signed",
                                "--job-key", path("job.pub"), "--log", path("line.jsonl")});
        EXPECT_EQ(r.code, 2) << r.all();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.error))) << r.all();
        EXPECT_EQ(chips(), before);
        EXPECT_TRUE(readAll(path("line.jsonl")).isEmpty()) << "no target was started";
        EXPECT_FALSE(QFile::exists(path("serial.json"))) << "no number was taken";
    }

    // The station's saved setting asks for signatures just like --require-signed.
    image.clear();
    const QString job = writeJob("line.zjob");
    QFile::remove(job + ".minisig");
    EXPECT_EQ(cli({"job", "station", "require-signed", "on"}).code, 0);
    BenchRun r = cli({"job", "run", job, "--probes", "all"});
    EXPECT_EQ(r.code, 2) << r.all();
    EXPECT_TRUE(r.err.contains("runs signed jobs only")) << r.all();
    EXPECT_EQ(chips(), before);
}

TEST_F(JobE2E, ThePlanForTargetsInDifferentStates)
{
    ASSERT_NO_FATAL_FAILURE(make(3));
    // erased | half of the image already there | read-protected | another chip
    ASSERT_TRUE(tool({"add-probe", sim, "--serial", "600100004", "--chip", "Zelvo32V103"}));
    probes << 600100004;
    const QString job = writeJob("line.zjob", QJsonObject{{"unlock", true}});
    // The second chip: the first 3 KB of the image, then 1 KB of other data.
    const QByteArray other = pattern(0x400, 99);
    ASSERT_TRUE(load(probes[1], kFlash, image.left(0xC00) + other));
    ASSERT_TRUE(tool({"set-rdp", sim, "1", "--serial", QString::number(probes[2])}));
    const QVector<QByteArray> before = chips();

    const BenchRun r = cli({"job", "plan", job, "--probes", "all", "--json"});
    EXPECT_EQ(r.code, 1) << r.all(); // the other chip is stopped
    const QJsonArray targets =
        QJsonDocument::fromJson(r.out.toUtf8()).object().value("targets").toArray();
    ASSERT_EQ(targets.size(), 4) << r.all();
    QMap<QString, QJsonObject> plan;
    for (const QJsonValue &t : targets)
        plan[t.toObject().value("probe").toString()] = t.toObject().value("plan").toObject();
    // What the plan programs: the image, erased up to the number, the number 1000..1003.
    auto equalTo = [this](const QByteArray &chip, quint32 number) {
        QByteArray want = image + QByteArray(0x4000 - image.size(), char(0xFF));
        for (int i = 0; i < 4; ++i)
            want[int(kSerialAt - kFlash) + i] = char(quint8(number >> (8 * i)));
        const QByteArray have = chip + QByteArray(0x4000 - chip.size(), char(0xFF));
        qint64 n = 0;
        for (int i = 0; i < want.size(); ++i)
            n += want[i] == have[i] ? 1 : 0;
        return n;
    };
    struct Expect {
        const char *probe;
        qint64 equal;
        bool sectors, massErase;
        const char *stopped;
    };
    const Expect expect[] = {
        {"600100001", equalTo(QByteArray(), 1000), false, false, ""},
        {"600100002", equalTo(image.left(0xC00) + other, 1001), true, false, ""},
        {"600100003", equalTo(QByteArray(), 1002), false, true, ""},
        {"600100004", 0, false, false, "Another chip"},
    };
    for (const Expect &e : expect) {
        SCOPED_TRACE(e.probe);
        const QJsonObject p = plan.value(e.probe);
        if (*e.stopped) {
            EXPECT_TRUE(p.value("stopped").toString().contains(e.stopped, Qt::CaseInsensitive))
                << p.value("stopped").toString().toStdString();
            continue;
        }
        EXPECT_EQ(p.value("stopped").toString(), "");
        EXPECT_EQ(p.value("mass_erase").toBool(), e.massErase);
        EXPECT_EQ(p.value("read_protection").toString(), e.massErase ? "Level 1" : "Level 0");
        const QJsonObject prog = p.value("program").toArray().at(0).toObject();
        EXPECT_EQ(prog.value("bytes").toInt(), 0x4000);
        EXPECT_EQ(qint64(prog.value("equal").toDouble()), e.equal);
        // Only the sectors holding the other data need erasing.
        const QJsonArray sectors = p.value("erase").toObject().value("sectors").toArray();
        EXPECT_EQ(!sectors.isEmpty(), e.sectors);
        for (const QJsonValue &v : sectors) {
            const quint32 at = v.toString().toUInt(nullptr, 16);
            EXPECT_GE(at, kFlash + 0x800) << v.toString().toStdString();
            EXPECT_LT(at, kFlash + 0x1000) << v.toString().toStdString();
        }
        EXPECT_EQ(p.value("serial_number").toInt(), 1000 + (e.probe[8] - '1'));
        EXPECT_EQ(p.value("lock").toString(), "Level 1");
        EXPECT_EQ(p.value("options").toArray().at(0).toObject().value("new").toString(), "0x5A");
    }
    EXPECT_EQ(chips(), before) << "a plan writes nothing";
    EXPECT_FALSE(QFile::exists(path("serial.json"))) << "a plan takes no number";
}

// The erase kind auto over a fresh chip and one holding other firmware: the plan names
// each target's choice and writes nothing; the run erases as planned (the mass erase also
// clears the other firmware's bytes past the image) and both chips hold the image.
TEST_F(JobE2E, AutoEraseChoosesPerTargetAndThePlanSaysWhich)
{
    ASSERT_NO_FATAL_FAILURE(make(2));
    const QString job =
        writeJob("auto.zjob", QJsonObject{{"serial", QJsonValue()},
                                          {"lock", QJsonValue()},
                                          {"options", QJsonValue()},
                                          {"erase", "auto"},
                                          {"steps", QJsonArray{"erase", "program", "verify"}}});
    const QByteArray other = pattern(0x2000, 77);
    ASSERT_TRUE(load(probes[1], kFlash, other));
    const QVector<QByteArray> before = chips();

    BenchRun r = cli({"job", "plan", job, "--probes", "all", "--json"});
    ASSERT_EQ(r.code, 0) << r.all();
    QMap<QString, QJsonObject> erase;
    for (const QJsonValue &t :
         QJsonDocument::fromJson(r.out.toUtf8()).object().value("targets").toArray())
        erase[t.toObject().value("probe").toString()] =
            t.toObject().value("plan").toObject().value("erase").toObject();
    const QString fresh = QString::number(probes[0]), used = QString::number(probes[1]);
    EXPECT_EQ(erase[fresh].value("kind").toString(), "auto");
    EXPECT_EQ(erase[fresh].value("choice").toString(), "sectors");
    EXPECT_TRUE(erase[fresh].value("sectors").toArray().isEmpty());
    EXPECT_TRUE(erase[fresh].value("reason").toString().startsWith("Erase: 0 of 48 sectors"))
        << r.all();
    EXPECT_EQ(erase[used].value("choice").toString(), "mass");
    EXPECT_TRUE(erase[used].value("reason").toString().startsWith("Erase: one mass erase"))
        << r.all();
    r = cli({"job", "plan", job, "--probes", "all"});
    ASSERT_EQ(r.code, 0) << r.all();
    EXPECT_TRUE(r.out.contains("erase (auto, sectors): Erase: 0 of 48 sectors")) << r.all();
    EXPECT_TRUE(r.out.contains("erase (auto, mass): Erase: one mass erase of")) << r.all();
    EXPECT_EQ(chips(), before) << "a plan writes nothing";

    r = cli({"job", "run", job, "--probes", "all", "--log", path("line.jsonl")});
    ASSERT_EQ(r.code, 0) << r.all();
    EXPECT_TRUE(r.out.contains("2 of 2 targets passed")) << r.all();
    const QByteArray want = image + QByteArray(0x4000 - image.size(), char(0xFF));
    for (quint32 sn : probes)
        EXPECT_EQ(dump(sn, kFlash, 0x4000).toHex(), want.toHex()) << sn;
    QMap<QString, QString> said;
    for (const QJsonObject &l : logLines(path("line.jsonl"))) {
        EXPECT_EQ(l.value("result").toString(), "passed")
            << l.value("error").toString().toStdString();
        said[l.value("probe").toString()] = l.value("erase").toString();
    }
    EXPECT_TRUE(said[fresh].startsWith("Erase: 0 of 48 sectors")) << said[fresh].toStdString();
    EXPECT_TRUE(said[used].startsWith("Erase: one mass erase")) << said[used].toStdString();
}

// Rows of a query on a SQLite ledger.
QVector<QStringList> sqliteRows(const QString &file, const QString &sql)
{
    return prodtest::sqlRows(
        "QSQLITE", [&file](QSqlDatabase &db) { db.setDatabaseName(file); }, sql);
}

// A job whose serial number comes from a counter pool of a SQLite ledger and whose MAC
// address from a CSV list into the EEPROM: the plan names the pools and the values they
// would give, the run gives each chip its own, the ledger's rows match the chips, and a
// reworked board gets its values back.
TEST_F(JobE2E, ALedgerJobTakesTheSerialNumberAndAListFromThePools)
{
    constexpr quint32 kEeprom = 0x0C000010;
    ASSERT_NO_FATAL_FAILURE(make(3));
    const QString ledger = path("line.db");
    BenchRun r = cli({"ledger", "init", "--ledger", ledger});
    ASSERT_EQ(r.code, 0) << r.all();
    r = cli(
        {"pool", "add", "serial", "--counter", "5000", "--format", "u32le", "--ledger", ledger});
    ASSERT_EQ(r.code, 0) << r.all();
    ASSERT_TRUE(writeAll(path("macs.csv"), "mac\n02:00:00:00:00:A1\n02:00:00:00:00:A2\n"
                                           "02:00:00:00:00:A3\n02:00:00:00:00:A4\n"));
    r = cli({"pool", "import", "mac", path("macs.csv"), "--header", "--format", "hex", "--ledger",
             ledger});
    ASSERT_EQ(r.code, 0) << r.all();
    // A job on the ledger's pools, without the counter of its own and the lock.
    auto ledgerJob = [this](const QString &name, const QJsonArray &fields) {
        return writeJob(name, QJsonObject{{"serial", QJsonValue()},
                                          {"lock", QJsonValue()},
                                          {"ledger", "line.db"},
                                          {"fields", fields},
                                          {"steps", QJsonArray{"erase", "program", "verify",
                                                               "options", "run"}}});
    };
    const QString job = ledgerJob("ledger.zjob", {"serial@0x08003FFC", "mac@0x0C000010"});
    const QByteArray jobHash =
        QCryptographicHash::hash(readAll(job), QCryptographicHash::Sha256).toHex();
    auto count = [&](const char *sql) { return sqliteRows(ledger, sql).value(0).value(0); };

    // The plan: each target's pools, places and next values, nothing taken.
    r = cli({"job", "plan", job, "--probes", "all", "--json"});
    ASSERT_EQ(r.code, 0) << r.all();
    const QJsonArray planned =
        QJsonDocument::fromJson(r.out.toUtf8()).object().value("targets").toArray();
    ASSERT_EQ(planned.size(), 3) << r.all();
    for (int i = 0; i < 3; ++i) {
        const QJsonArray fields =
            planned[i].toObject().value("plan").toObject().value("fields").toArray();
        ASSERT_EQ(fields.size(), 2) << r.all();
        EXPECT_EQ(fields[0].toObject().value("pool").toString(), "serial");
        EXPECT_EQ(fields[0].toObject().value("place").toString(), "0x08003FFC");
        EXPECT_EQ(fields[0].toObject().value("value").toString(), QString::number(5000 + i));
        EXPECT_EQ(fields[1].toObject().value("pool").toString(), "mac");
        EXPECT_EQ(fields[1].toObject().value("place").toString(), "0x0C000010");
        EXPECT_EQ(fields[1].toObject().value("value").toString(),
                  QString("02:00:00:00:00:A%1").arg(i + 1));
    }
    r = cli({"job", "plan", job, "--probes", "all"});
    ASSERT_EQ(r.code, 0) << r.all();
    EXPECT_TRUE(r.out.contains("field serial at 0x08003FFC: 5002 (next)")) << r.all();
    EXPECT_TRUE(r.out.contains("field mac at 0x0C000010: 02:00:00:00:00:A1 (next)")) << r.all();
    EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE state <> 'free'"), "0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM units"), "0");

    r = cli({"job", "run", job, "--probes", "all", "--log", path("line.jsonl"), "--lot", "L7"});
    ASSERT_EQ(r.code, 0) << r.all();
    EXPECT_TRUE(r.out.contains("3 of 3 targets passed")) << r.all();
    QMap<QString, QPair<quint32, QString>> byUid; // the values each chip got
    for (const QJsonObject &l : logLines(path("line.jsonl"))) {
        const quint32 sn = l.value("probe").toString().toUInt();
        SCOPED_TRACE(sn);
        ASSERT_EQ(l.value("result").toString(), "passed")
            << l.value("error").toString().toStdString();
        EXPECT_EQ(l.value("verify").toString(), "crc");
        const quint32 n = quint32(l.value("serial_number").toInt());
        const QString mac = l.value("data").toObject().value("mac").toString();
        byUid[l.value("uid").toString()] = {n, mac};
        // The chip holds both values where the job puts them.
        const QByteArray number = dump(sn, kSerialAt, 4);
        ASSERT_EQ(number.size(), 4);
        EXPECT_EQ(quint32(quint8(number[0]) | quint8(number[1]) << 8 | quint8(number[2]) << 16 |
                          quint32(quint8(number[3])) << 24),
                  n);
        EXPECT_EQ(dump(sn, kEeprom, 6).toHex(':').toUpper(), mac.toLatin1());
        EXPECT_EQ(dump(sn, kFlash, image.size()), image);
    }
    ASSERT_EQ(byUid.size(), 3);
    // The ledger's units are the chips: passed, with the job's hash and their values.
    const QVector<QStringList> units = sqliteRows(
        ledger, "SELECT uid, serial, data, result, sha256, file, lot, rework FROM units");
    ASSERT_EQ(units.size(), 3);
    QSet<quint32> numbers;
    for (const QStringList &u : units) {
        SCOPED_TRACE(u.join(' ').toStdString());
        ASSERT_TRUE(byUid.contains(u[0]));
        EXPECT_EQ(u[1].toUInt(), byUid[u[0]].first);
        EXPECT_EQ(QJsonDocument::fromJson(u[2].toUtf8()).object().value("mac").toString(),
                  byUid[u[0]].second);
        EXPECT_EQ(u[3], "passed");
        EXPECT_EQ(u[4].toLatin1(), jobHash);
        EXPECT_EQ(u[5], job);
        EXPECT_EQ(u[6], "L7");
        EXPECT_EQ(u[7], "0");
        numbers.insert(u[1].toUInt());
    }
    EXPECT_EQ(numbers, (QSet<quint32>{5000, 5001, 5002}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE state = 'committed'"), "6");

    // Rework: the second board again gets its own number and MAC address, and the plan
    // says so beforehand.
    const QString again = QString::number(probes[1]);
    r = cli({"job", "plan", job, "--probes", again});
    ASSERT_EQ(r.code, 0) << r.all();
    QString uid;
    for (const QJsonObject &l : logLines(path("line.jsonl")))
        if (l.value("probe").toString() == again)
            uid = l.value("uid").toString();
    ASSERT_TRUE(byUid.contains(uid));
    EXPECT_TRUE(r.out.contains(
        QString("field serial at 0x08003FFC: %1 (the chip's own)").arg(byUid[uid].first)))
        << r.all();
    ASSERT_TRUE(load(probes[1], kFlash, pattern(0x400, 5))); // the board came back changed
    r = cli({"job", "run", job, "--probes", again, "--log", path("line.jsonl")});
    ASSERT_EQ(r.code, 0) << r.all();
    const QJsonObject reworked = logLines(path("line.jsonl")).value(3);
    EXPECT_EQ(reworked.value("uid").toString(), uid);
    EXPECT_EQ(quint32(reworked.value("serial_number").toInt()), byUid[uid].first);
    EXPECT_EQ(reworked.value("data").toObject().value("mac").toString(), byUid[uid].second);
    EXPECT_EQ(dump(probes[1], kFlash, image.size()), image);
    EXPECT_EQ(count("SELECT rework FROM units ORDER BY id DESC LIMIT 1"), "1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE state <> 'free'"), "6") << "no new value";

    // A ledger without the job's pool, or none at all: refused before any target.
    r = cli({"ledger", "init", "--ledger", path("empty.db")});
    ASSERT_EQ(r.code, 0) << r.all();
    const QVector<QByteArray> before = chips();
    for (const QString &other : {path("empty.db"), path("none.db")}) {
        SCOPED_TRACE(other.toStdString());
        r = cli({"job", "run", job, "--probes", "all", "--ledger", other});
        EXPECT_EQ(r.code, 6) << r.all();
        EXPECT_TRUE(
            r.err.contains(other == path("empty.db") ? "has no pool serial" : "does not exist"))
            << r.all();
    }
    EXPECT_EQ(chips(), before);
    EXPECT_FALSE(QFile::exists(path("none.db")));

    // A value that does not fit its place fails the target and goes back to its pool.
    ASSERT_EQ(
        cli({"pool", "add", "word", "--counter", "1", "--format", "u32le", "--ledger", ledger})
            .code,
        0);
    const QString tight = ledgerJob("tight.zjob", {"serial@0x08003FFC", "word@UsrDatas"});
    r = cli({"job", "run", tight, "--probes", QString::number(probes[2])});
    EXPECT_EQ(r.code, 1) << r.all();
    EXPECT_TRUE(QString::fromStdString(r.all()).contains("has no room")) << r.all();
    EXPECT_EQ(count("SELECT state FROM items WHERE pool = 'word'"), "released");
    EXPECT_EQ(count("SELECT result FROM units ORDER BY id DESC LIMIT 1"), "failed");
}

// The station's loop records each board it runs in the job's ledger.
TEST_F(JobE2E, TheLoopRecordsEachBoardInTheLedger)
{
    ASSERT_NO_FATAL_FAILURE(make(1));
    const QString ledger = path("line.db");
    ASSERT_EQ(cli({"ledger", "init", "--ledger", ledger}).code, 0);
    ASSERT_EQ(
        cli({"pool", "add", "serial", "--counter", "70", "--format", "u32le", "--ledger", ledger})
            .code,
        0);
    const QString job =
        writeJob("ledger.zjob", QJsonObject{{"serial", QJsonValue()},
                                            {"ledger", "line.db"},
                                            {"fields", QJsonArray{"serial@0x08003FFC"}}});
    QProcess station;
    prepare(station);
    station.start(cliPath(), {"job", "run", job, "--probes", "all", "--loop", "-d", "Zelvo32M0A",
                              "--jlink-dir", sim});
    ASSERT_TRUE(station.waitForStarted(30000));
    QString out;
    for (int i = 0; i < 1200 && !out.contains("PASS"); ++i) {
        station.waitForReadyRead(100);
        out += QString::fromUtf8(station.readAllStandardOutput());
    }
    ASSERT_TRUE(out.contains(QString("probe %1: PASS serial 70").arg(probes[0])))
        << out.toStdString();
    ::kill(pid_t(station.processId()), SIGINT);
    ASSERT_TRUE(station.waitForFinished(120000));
    EXPECT_EQ(station.exitCode(), 0);
    EXPECT_EQ(dump(probes[0], kSerialAt, 4), QByteArray::fromHex("46000000"));
    EXPECT_EQ(sqliteRows(ledger, "SELECT serial, result FROM units"),
              (QVector<QStringList>{{"70", "passed"}}));
    EXPECT_EQ(sqliteRows(ledger, "SELECT state FROM runs"), (QVector<QStringList>{{"finished"}}));
}

TEST_F(JobE2E, TheLoopRunsEachBoardPutOnAFixtureUntilCtrlC)
{
    ASSERT_NO_FATAL_FAILURE(make(2));
    const QString job = writeJob("line.zjob");
    const QString b = QString::number(probes[1]);
    ASSERT_TRUE(tool({"detach", sim, "--serial", b})); // the second fixture starts empty
    QProcess station;
    prepare(station);
    station.start(cliPath(), {"job", "run", job, "--probes", "all", "--loop", "--log",
                              path("line.jsonl"), "-d", "Zelvo32M0A", "--jlink-dir", sim});
    ASSERT_TRUE(station.waitForStarted(30000));
    QString out;
    // Waits (bounded) until the station has printed text.
    auto seen = [&](const QString &text) {
        for (int i = 0; i < 1200 && !out.contains(text); ++i) {
            station.waitForReadyRead(100);
            out += QString::fromUtf8(station.readAllStandardOutput());
        }
        return out.contains(text);
    };
    ASSERT_TRUE(seen(QString("probe %1: PASS").arg(probes[0]))) << out.toStdString();
    // A board on the empty fixture; then the first board swapped for a new one (the station
    // sees the empty fixture or the new board's UID).
    ASSERT_TRUE(tool({"factory-reset", sim, "--serial", b}));
    ASSERT_TRUE(tool({"attach", sim, "--chip", "Zelvo32M0A", "--serial", b}));
    ASSERT_TRUE(seen(QString("probe %1: PASS").arg(b))) << out.toStdString();
    const QString a = QString::number(probes[0]);
    ASSERT_TRUE(tool({"detach", sim, "--serial", a}));
    ASSERT_TRUE(tool({"factory-reset", sim, "--serial", a}));
    ASSERT_TRUE(
        tool({"attach", sim, "--chip", "Zelvo32M0A", "--uid", QString(24, 'C'), "--serial", a}));
    ASSERT_TRUE(seen("3 passed, 0 failed, yield 100.0%")) << out.toStdString();

    ::kill(pid_t(station.processId()), SIGINT);
    ASSERT_TRUE(station.waitForFinished(120000));
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(station.readAllStandardError()).contains("Stopped: 3 passed"));
    const QVector<QJsonObject> lines = logLines(path("line.jsonl"));
    ASSERT_EQ(lines.size(), 3);
    QSet<int> numbers;
    for (const QJsonObject &l : lines)
        numbers.insert(l.value("serial_number").toInt());
    EXPECT_EQ(numbers, (QSet<int>{1000, 1001, 1002}));
    // The last boards hold their numbers.
    EXPECT_EQ(dump(probes[0], kSerialAt, 4), QByteArray::fromHex("ea030000"));
    EXPECT_EQ(dump(probes[1], kSerialAt, 4), QByteArray::fromHex("e9030000"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
