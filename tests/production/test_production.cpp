// Serial numbers from a shared state file, serial numbers in images, the target log with
// several writers, and the gang runner against a stand-in child program.
#include "GangCommand.h"
#include "GangRunner.h"
#include "SerialNumberStore.h"
#include "TargetLog.h"
#include "log_lines.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace production;

namespace
{

using prodtest::logLines;
using prodtest::readAll;

const QString kHelper = QStringLiteral(ZELVO_PRODUCTION_HELPER);

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Starts several helper processes at once and waits (bounded) for all of them.
QVector<QByteArray> runTogether(const QVector<QStringList> &argLists)
{
    std::vector<std::unique_ptr<QProcess>> ps;
    for (const QStringList &a : argLists) {
        ps.push_back(std::make_unique<QProcess>());
        ps.back()->start(kHelper, a);
    }
    QVector<QByteArray> out;
    for (auto &p : ps) {
        EXPECT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
        out << p->readAllStandardOutput();
    }
    return out;
}

class Production : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QString path(const char *name) const { return tmp.filePath(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(Production, SerialNumbersContinueFromTheStateFile)
{
    SerialPlan plan;
    plan.start = 1000;
    plan.step = 3;
    QVector<quint32> n;
    QString err;
    ASSERT_TRUE(SerialNumberStore::take(plan, 4, &n, &err)) << err.toStdString();
    EXPECT_EQ(n, QVector<quint32>({1000, 1003, 1006, 1009})) << "no state file: this run only";

    plan.stateFile = path("serial.json");
    ASSERT_TRUE(SerialNumberStore::take(plan, 2, &n, &err)) << err.toStdString();
    EXPECT_EQ(n, QVector<quint32>({1000, 1003}));
    ASSERT_TRUE(SerialNumberStore::take(plan, 2, &n, &err));
    EXPECT_EQ(n, QVector<quint32>({1006, 1009}));
    EXPECT_EQ(SerialNumberStore::next(plan.stateFile, &err), 1012);
    // A higher start moves on; a lower one never goes back to numbers handed out.
    plan.start = 5000;
    ASSERT_TRUE(SerialNumberStore::take(plan, 1, &n, &err));
    EXPECT_EQ(n, QVector<quint32>({5000}));
    plan.start = 1;
    ASSERT_TRUE(SerialNumberStore::take(plan, 1, &n, &err));
    EXPECT_EQ(n, QVector<quint32>({5003}));
    EXPECT_FALSE(QFile::exists(plan.stateFile + ".lock")) << "the lock is released";
}

TEST_F(Production, SerialNumberStateThatCannotBeTrustedHandsOutNothing)
{
    SerialPlan plan;
    plan.stateFile = path("serial.json");
    QVector<quint32> n;
    QString err;
    const struct {
        const char *content;
    } damaged[] = {{"{\"next_serial_number\": 12"},
                   {"{\"next_serial_number\": \"12\"}"},
                   {"{\"next_serial_number\": -4}"},
                   {"{\"next_serial_number\": 1.5}"},
                   {"{}"},
                   {""}};
    for (const auto &d : damaged) {
        writeAll(plan.stateFile, d.content);
        err.clear();
        EXPECT_FALSE(SerialNumberStore::take(plan, 1, &n, &err)) << d.content;
        EXPECT_TRUE(n.isEmpty());
        EXPECT_TRUE(err.contains("damaged")) << err.toStdString();
        EXPECT_EQ(readAll(plan.stateFile), QByteArray(d.content)) << "left as it was";
    }
    // The last numbers of 32 bits, then none.
    writeAll(plan.stateFile, "{\"next_serial_number\": 4294967294}");
    ASSERT_TRUE(SerialNumberStore::take(plan, 2, &n, &err)) << err.toStdString();
    EXPECT_EQ(n, QVector<quint32>({4294967294u, 4294967295u}));
    EXPECT_FALSE(SerialNumberStore::take(plan, 1, &n, &err));
    EXPECT_TRUE(err.contains("used up")) << err.toStdString();
    // A step that passes the last number leaves the state used up, not damaged.
    writeAll(plan.stateFile, "{\"next_serial_number\": 4294967280}");
    plan.step = 0x20;
    ASSERT_TRUE(SerialNumberStore::take(plan, 1, &n, &err)) << err.toStdString();
    EXPECT_EQ(n, QVector<quint32>({4294967280u}));
    err.clear();
    EXPECT_FALSE(SerialNumberStore::take(plan, 1, &n, &err));
    EXPECT_TRUE(err.contains("used up")) << err.toStdString();
    plan.step = 0;
    EXPECT_FALSE(SerialNumberStore::take(plan, 1, &n, &err));
}

TEST_F(Production, ProcessesTakingNumbersAtOnceNeverShareOne)
{
    const QString state = path("serial.json");
    QVector<QStringList> runs;
    for (int i = 0; i < 8; ++i)
        runs << QStringList{"take", state, "100", "1", "5"};
    QSet<QByteArray> seen;
    for (const QByteArray &out : runTogether(runs)) {
        for (const QByteArray &l : out.trimmed().split('\n'))
            seen.insert(l);
    }
    EXPECT_EQ(seen.size(), 40);
    QString err;
    EXPECT_EQ(SerialNumberStore::next(state, &err), 140);
    for (int v = 100; v < 140; ++v)
        EXPECT_TRUE(seen.contains(QByteArray::number(v))) << v;
}

TEST_F(Production, SerialNumberGoesIntoTheImageLittleEndian)
{
    struct Case {
        const char *what;
        int imageSize;
        quint32 addr;
        quint64 bankEnd;
        bool ok;
        int sizeAfter;
    } cases[] = {
        {"inside, erased", 0x100, 0x080000F0, 0x08004000, true, 0x100},
        {"the last word of the image", 0x100, 0x080000FC, 0x08004000, true, 0x100},
        {"across the image end", 0x100, 0x080000FE, 0x08004000, true, 0x102},
        {"past the end, gap filled", 0x100, 0x08000200, 0x08004000, true, 0x204},
        {"the last word of the bank", 0x100, 0x08003FFC, 0x08004000, true, 0x4000},
        {"past the bank", 0x100, 0x08003FFD, 0x08004000, false, 0x100},
        {"below the image", 0x100, 0x07FFFFFC, 0x08004000, false, 0x100},
        {"over firmware data", 0x100, 0x08000010, 0x08004000, false, 0x100},
        {"at the top of the address space", 0x100, 0xFFFFFFFE, 0x100000000ull, false, 0x100},
    };
    for (const Case &c : cases) {
        QByteArray image(c.imageSize, char(0xFF));
        image.replace(0, 0x20, QByteArray(0x20, 'A')); // firmware data
        const QByteArray before = image;
        QString err;
        EXPECT_EQ(placeSerialNumber(image, 0x08000000, c.addr, 0x11223344, c.bankEnd, &err), c.ok)
            << c.what;
        EXPECT_EQ(image.size(), c.sizeAfter) << c.what;
        if (!c.ok) {
            EXPECT_EQ(image, before) << c.what;
            EXPECT_FALSE(err.isEmpty()) << c.what;
            continue;
        }
        const int at = int(c.addr - 0x08000000);
        EXPECT_EQ(image.mid(at, 4), QByteArray("\x44\x33\x22\x11", 4)) << c.what;
        EXPECT_EQ(image.left(0x20), before.left(0x20)) << c.what;
        for (int i = 0x20; i < image.size(); ++i) {
            if (i < at || i >= at + 4) {
                ASSERT_EQ(quint8(image[i]), 0xFF) << c.what << " at " << i;
            }
        }
    }
}

TEST_F(Production, LogLinesStayWholeWithSeveralWriters)
{
    const QString log = path("targets.jsonl");
    QString err;
    ASSERT_TRUE(TargetLog::append(log, QJsonObject{{"probe", "1"}, {"result", "passed"}}, &err));
    const QVector<QJsonObject> first = logLines(log);
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(readAll(log).startsWith("{\"time\":\"")) << "the time comes first";
    EXPECT_EQ(first[0].value("probe").toString(), "1");
    const QDateTime t = QDateTime::fromString(first[0].value("time").toString(), Qt::ISODateWithMs);
    EXPECT_TRUE(t.isValid());
    EXPECT_LT(qAbs(t.secsTo(QDateTime::currentDateTimeUtc())), 300);

    QVector<QStringList> runs;
    for (int i = 0; i < 8; ++i)
        runs << QStringList{"log", log, "40", QString::number(i)};
    runTogether(runs);
    const QVector<QJsonObject> all = logLines(log);
    EXPECT_EQ(all.size(), 1 + 8 * 40);
    QMap<QString, int> perWriter;
    for (const QJsonObject &o : all.mid(1))
        perWriter[o.value("tag").toString()]++;
    EXPECT_EQ(perWriter.size(), 8);
    for (int n : perWriter)
        EXPECT_EQ(n, 40);

    EXPECT_FALSE(TargetLog::append(tmp.path() + "/no/such/folder/log", QJsonObject(), &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST_F(Production, GangRunsEveryProbeAndNamesTheFailedOnes)
{
    GangOptions o;
    o.program = kHelper;
    o.childArgs = QStringList{"program", "fw.hex", "-d", "Zelvo32M0A"};
    o.probes = {17, 11, 12, 13, 14, 66, 16, 77, 18};
    o.jobs = 3;
    o.serialNumbers = true;
    o.serialPlan.start = 500;
    o.serialPlan.stateFile = path("serial.json");
    o.logPath = path("targets.jsonl");
    o.file = "fw.hex";
    o.device = "Zelvo32M0A";
    qputenv("ZPROD_TRACE", path("trace.jsonl").toLocal8Bit());
    qputenv("ZPROD_DELAY_MS", "150");
    QVector<GangTarget> t;
    QString err;
    ASSERT_TRUE(GangRunner::run(o, &t, &err)) << err.toStdString();
    qunsetenv("ZPROD_TRACE");
    qunsetenv("ZPROD_DELAY_MS");
    ASSERT_EQ(t.size(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(t[i].probe, o.probes[i]);
        EXPECT_EQ(t[i].serialNumber, 500 + i);
        const bool shouldPass =
            o.probes[i] != 13 && o.probes[i] != 66 && o.probes[i] != 77 && o.probes[i] != 17;
        EXPECT_EQ(t[i].passed, shouldPass) << o.probes[i];
    }
    EXPECT_EQ(t[3].exitCode, 1);
    EXPECT_EQ(t[7].exitCode, 4);
    EXPECT_EQ(t[5].record.value("exit_code").toInt(), -1);
    EXPECT_TRUE(t[5].record.value("error").toString().contains("probe 66")) << "killed child";
    EXPECT_TRUE(t[7].record.value("error").toString().contains("cannot reach the probe library"));
    EXPECT_EQ(t[1].record.value("serial_number").toInt(), 501);
    // A "passed" that ends with a bad exit code is recorded as failed, with the reason.
    EXPECT_EQ(t[0].record.value("result").toString(), "failed");
    EXPECT_EQ(t[0].exitCode, 1);
    EXPECT_TRUE(t[0].record.value("error").toString().contains("exit code 1: LeakSanitizer"))
        << t[0].record.value("error").toString().toStdString();

    // Exactly one whole line per target, the killed one included.
    const QVector<QJsonObject> lines = logLines(o.logPath);
    ASSERT_EQ(lines.size(), 9);
    QSet<QString> probes;
    for (const QJsonObject &l : lines) {
        probes.insert(l.value("probe").toString());
        EXPECT_TRUE(l.contains("time") && l.contains("result") && l.contains("steps") &&
                    l.contains("serial_number") && l.contains("file"));
    }
    EXPECT_EQ(probes.size(), 9);
    QString err2;
    EXPECT_EQ(SerialNumberStore::next(o.serialPlan.stateFile, &err2), 509);

    // Never more than three children at once, and they did overlap (the killed child and
    // the one without a document trace no end, so they are left out).
    int now = 0, most = 0;
    for (const QJsonObject &e : logLines(path("trace.jsonl"))) {
        const QString event = e.value("event").toString();
        if (event.endsWith(" 66") || event.endsWith(" 77"))
            continue;
        now += event.startsWith("start") ? 1 : -1;
        most = qMax(most, now);
    }
    EXPECT_LE(most, 3);
    EXPECT_GE(most, 2);

    const QString table = GangRunner::table(t);
    EXPECT_EQ(table.count('\n'), 10);
    EXPECT_TRUE(table.contains("5A454C564F00103200000011")) << table.toStdString();
    EXPECT_TRUE(table.contains("FAILED"));
    const QString summary = GangRunner::summary(t);
    EXPECT_TRUE(summary.startsWith("5 of 9 targets passed")) << summary.toStdString();
    for (const char *failed : {"probe 13", "probe 66", "probe 77", "probe 17"})
        EXPECT_TRUE(summary.contains(failed)) << failed;
    EXPECT_FALSE(summary.contains("probe 11"));
    EXPECT_EQ(GangRunner::exitCode(t), 1);
}

TEST_F(Production, GangExitCodeAndChildArguments)
{
    auto target = [](bool passed, int code) {
        GangTarget t;
        t.passed = passed;
        t.exitCode = code;
        return t;
    };
    EXPECT_EQ(GangRunner::exitCode({target(true, 0), target(true, 0)}), 0);
    EXPECT_EQ(GangRunner::exitCode({target(true, 0), target(false, 5)}), 5);
    EXPECT_EQ(GangRunner::exitCode({target(false, 5), target(false, 5)}), 5);
    EXPECT_EQ(GangRunner::exitCode({target(false, 5), target(false, 3)}), 1);
    EXPECT_EQ(GangRunner::exitCode({target(false, -1)}), 1);
    EXPECT_EQ(GangRunner::exitCode({}), 0);

    GangOptions o;
    o.childArgs = QStringList{"program", "fw.hex", "--verify"};
    EXPECT_EQ(GangRunner::childArguments(o, 42, -1),
              QStringList({"program", "fw.hex", "--verify", "--probe", "42", "--json"}));
    EXPECT_EQ(GangRunner::childArguments(o, 42, 7),
              QStringList({"program", "fw.hex", "--verify", "--probe", "42", "--json",
                           "--serial-number", "7"}));
}

TEST_F(Production, GangStopsAChildThatNeverEndsAndOneThatCannotStart)
{
    GangOptions o;
    o.program = kHelper;
    o.childArgs = QStringList{"program", "fw.hex"};
    o.probes = {99, 11};
    o.childTimeoutMs = 1500;
    o.logPath = path("targets.jsonl");
    QVector<GangTarget> t;
    QString err;
    ASSERT_TRUE(GangRunner::run(o, &t, &err));
    ASSERT_EQ(t.size(), 2);
    EXPECT_FALSE(t[0].passed);
    EXPECT_TRUE(t[0].record.value("error").toString().contains("did not end within 1.5 s"))
        << t[0].record.value("error").toString().toStdString();
    // Stopped when its time was up, not before (a coarse timer fires up to 5 % early).
    EXPECT_GE(t[0].record.value("seconds").toDouble(), 1.5);
    EXPECT_EQ(t[0].record.value("command").toString(), "program");
    EXPECT_TRUE(t[1].passed);
    EXPECT_EQ(logLines(o.logPath).size(), 2);

    o.program = tmp.path() + "/no-such-program";
    o.probes = {11};
    ASSERT_TRUE(GangRunner::run(o, &t, &err));
    EXPECT_FALSE(t[0].passed);
    EXPECT_EQ(logLines(o.logPath).size(), 3);

    // Serial numbers that cannot be had start nothing.
    o.serialNumbers = true;
    o.serialPlan.stateFile = path("damaged.json");
    writeAll(o.serialPlan.stateFile, "garbage");
    EXPECT_FALSE(GangRunner::run(o, &t, &err));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(logLines(o.logPath).size(), 3);
}

namespace
{
// Waits (bounded) until the trace holds n lines starting with prefix.
bool waitForTrace(const QString &trace, const char *prefix, int n)
{
    for (int i = 0; i < 1200; ++i) {
        int found = 0;
        for (const QJsonObject &e : logLines(trace))
            found += e.value("event").toString().startsWith(QLatin1String(prefix)) ? 1 : 0;
        if (found >= n)
            return true;
        QThread::msleep(25);
    }
    return false;
}

int traceCount(const QString &trace, const char *prefix)
{
    int found = 0;
    for (const QJsonObject &e : logLines(trace))
        found += e.value("event").toString().startsWith(QLatin1String(prefix)) ? 1 : 0;
    return found;
}
} // namespace

// A gang parent that dies takes its children with it; a stopped one stops them and records
// every target; records that cannot be written start nothing.
TEST_F(Production, GangChildrenNeverOutliveTheirParent)
{
    const QString trace = path("trace.jsonl");
    const QString log = path("targets.jsonl");
    struct Case {
        int sig;
        int code; // the parent's exit code, -1 for a killed parent
    };
    for (const Case c :
         {Case{SIGKILL, -1}, Case{SIGTERM, 128 + SIGTERM}, Case{SIGINT, 128 + SIGINT}}) {
        QFile::remove(trace);
        QFile::remove(log);
        QProcess parent;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZPROD_TRACE", trace);
        env.insert("ZPROD_DELAY_MS", "4000");
        parent.setProcessEnvironment(env);
        // Two at a time: two running, two waiting when the signal comes.
        parent.start(kHelper, {"gang", log, "2", "11", "12", "14", "16"});
        ASSERT_TRUE(parent.waitForStarted(30000));
        ASSERT_TRUE(waitForTrace(trace, "start", 2)) << c.sig;
        ::kill(pid_t(parent.processId()), c.sig);
        ASSERT_TRUE(parent.waitForFinished(60000));
        if (c.code >= 0) {
            EXPECT_EQ(parent.exitStatus(), QProcess::NormalExit) << c.sig;
            EXPECT_EQ(parent.exitCode(), c.code) << c.sig;
        } else {
            EXPECT_EQ(parent.exitStatus(), QProcess::CrashExit);
        }
        // Past the children's own time: none of them finished its work.
        QThread::msleep(5000);
        EXPECT_EQ(traceCount(trace, "end"), 0) << "a child outlived its parent, signal " << c.sig;
        EXPECT_EQ(traceCount(trace, "start"), 2) << c.sig;
        if (c.code < 0) {
            EXPECT_TRUE(logLines(log).isEmpty());
            continue;
        }
        const QVector<QJsonObject> lines = logLines(log);
        ASSERT_EQ(lines.size(), 4) << "every target recorded, signal " << c.sig;
        for (const QJsonObject &l : lines) {
            EXPECT_EQ(l.value("result").toString(), "interrupted");
            EXPECT_TRUE(
                l.value("error").toString().contains(c.sig == SIGTERM ? "SIGTERM" : "SIGINT"))
                << l.value("error").toString().toStdString();
        }
    }

    // A log that cannot be written: nothing starts, and the exit code says why.
    QFile::remove(trace);
    QProcess parent;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZPROD_TRACE", trace);
    parent.setProcessEnvironment(env);
    parent.start(kHelper, {"gang", path("no/such/folder/log"), "2", "11", "12"});
    ASSERT_TRUE(parent.waitForFinished(60000));
    EXPECT_EQ(parent.exitCode(), 6);
    EXPECT_TRUE(parent.readAllStandardError().contains("Cannot write the log"));
    EXPECT_EQ(traceCount(trace, "start"), 0);
}

namespace
{
struct CommandRun {
    int code = -1;
    QString out, err;
};

CommandRun runCommand(const QStringList &args, const QVector<quint32> &onHost = {11, 12})
{
    CommandRun r;
    QTextStream out(&r.out), err(&r.err);
    auto lister = [onHost](QVector<quint32> *probes, QString *) {
        *probes = onHost;
        return true;
    };
    r.code = GangCommand::run(args, kHelper, lister, out, err);
    return r;
}
} // namespace

TEST_F(Production, CommandRefusesBadProductionOptions)
{
    const QStringList bad[] = {
        {"fw.hex", "--probes", "1,x"},
        {"fw.hex", "--probes", "1,1"},
        {"fw.hex", "--probes", "0"},
        {"fw.hex", "--probes", "1", "-j", "0"},
        {"fw.hex", "--probes", "1", "-jx"},
        {"fw.hex", "-j", "2"},
        {"fw.hex", "--probes", "1", "--probe", "2"},
        {"fw.hex", "--probes", "1", "--serial-start", "5"},
        {"fw.hex", "--probes", "1", "--serial-state", "s.json", "--serial-at", "0x08003FFC"},
        {"fw.hex", "--probes", "1", "--serial-at", "0x08003FFC"},
        {"fw.hex", "--probes", "1", "--serial-at", "0x08003FFC", "--serial-start", "5",
         "--serial-step", "0"},
        {"fw.hex", "--probes", "1", "--serial-number", "5"},
        {"--probes", "1"},
        {"fw.hex", "--probes"},
    };
    for (const QStringList &args : bad) {
        const CommandRun r = runCommand(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << "one clear line: " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_EQ(runCommand({"fw.hex", "--probes", "all"}, {}).code, 4) << "no probe on the host";
    EXPECT_TRUE(GangCommand::owns({"fw.hex", "--probes=all"}));
    EXPECT_TRUE(GangCommand::owns({"fw.hex", "-j4"}));
    EXPECT_TRUE(GangCommand::owns({"fw.hex", "--log", "x"}));
    EXPECT_FALSE(GangCommand::owns({"fw.hex", "--verify", "--probe", "3", "--serial-at", "0x0"}));
}

TEST_F(Production, CommandRunsAChildPerProbeWithItsOwnOptions)
{
    const QString log = path("targets.jsonl");
    const QString state = path("serial.json");
    CommandRun r = runCommand({"fw.hex", "-d", "Zelvo32M0A", "--probes", "11,13,14", "-j2",
                               "--verify", "--serial-at", "0x08003FFC", "--serial-start=10",
                               "--serial-state", state, "--log", log});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains("2 of 3 targets passed")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("probe 13")) << r.out.toStdString();
    const QVector<QJsonObject> lines = logLines(log);
    ASSERT_EQ(lines.size(), 3);
    const QStringList argv0 = lines[0].value("argv").toVariant().toStringList();
    EXPECT_EQ(argv0, QStringList({"program", "fw.hex", "-d", "Zelvo32M0A", "--verify",
                                  "--serial-at", "0x08003FFC", "--probe",
                                  lines[0].value("probe").toString(), "--json", "--serial-number",
                                  QString::number(lines[0].value("serial_number").toInt())}));
    QSet<int> numbers;
    for (const QJsonObject &l : lines)
        numbers.insert(l.value("serial_number").toInt());
    EXPECT_EQ(numbers, QSet<int>({10, 11, 12}));

    // All probes of the host, with one JSON document.
    r = runCommand({"fw.hex", "--probes", "all", "--json"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(doc.value("passed").toInt(), 2);
    EXPECT_EQ(doc.value("failed").toInt(), 0);
    // The keys every command's document has.
    EXPECT_EQ(doc.value("command").toString(), "program");
    EXPECT_EQ(doc.value("result").toString(), "passed");
    EXPECT_EQ(doc.value("exit_code").toInt(), 0);
    EXPECT_TRUE(doc.contains("error") && doc.value("error").toString().isEmpty());
    ASSERT_EQ(doc.value("targets").toArray().size(), 2);
    EXPECT_EQ(doc.value("targets").toArray()[1].toObject().value("probe").toString(), "12");

    // One target with a log line: the child's own document, the probe as given.
    r = runCommand({"fw.hex", "--probe", "15", "--log", log, "--json"});
    EXPECT_EQ(r.code, 5) << "the child's exit code";
    const QJsonObject one = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(one.value("probe").toString(), "15");
    EXPECT_EQ(one.value("argv").toVariant().toStringList(),
              QStringList({"program", "fw.hex", "--probe", "15", "--json"}));
    EXPECT_EQ(logLines(log).size(), 4);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace
{
// The table's words in Chinese, as the catalogue gives them.
class ChineseWords : public QTranslator
{
public:
    QString translate(const char *, const char *text, const char *, int) const override
    {
        static const QHash<QString, QString> words = {
            {"Probe", "探针"},  {"UID", "UID"},    {"CRC", "CRC"},     {"Number", "序号"},
            {"Result", "结果"}, {"Seconds", "秒"}, {"passed", "通过"}, {"FAILED", "失败"}};
        return words.value(QString::fromUtf8(text));
    }
    bool isEmpty() const override { return false; }
};

// Terminal columns of a line (wide characters take two).
int columnOf(const QString &line, int index)
{
    int col = 0;
    for (int i = 0; i < index; ++i)
        col += line[i].unicode() >= 0x2E80 ? 2 : 1;
    return col;
}
} // namespace

TEST(GangTable, ChineseColumnsLineUpOnATerminal)
{
    ChineseWords zh;
    QCoreApplication::installTranslator(&zh);
    QVector<GangTarget> targets(2);
    targets[0].probe = 600100001;
    targets[0].record = QJsonObject{{"uid", "5A454C564F00103200000001"}, {"crc", "0x1234ABCD"}};
    targets[0].passed = true;
    targets[0].seconds = 1.5;
    targets[1].probe = 7;
    targets[1].seconds = 12.25;
    const QStringList lines = GangRunner::table(targets).split('\n', Qt::SkipEmptyParts);
    QCoreApplication::removeTranslator(&zh);
    ASSERT_EQ(lines.size(), 3);
    ASSERT_TRUE(lines[0].startsWith(QStringLiteral("探针"))) << lines[0].toStdString();
    // The CRC column and the line's end (the seconds, right-aligned) at one column.
    const int crc = columnOf(lines[0], lines[0].indexOf("CRC"));
    EXPECT_EQ(columnOf(lines[1], lines[1].indexOf("0x1234ABCD")), crc)
        << lines.join('|').toStdString();
    const int end = columnOf(lines[0], lines[0].size());
    for (const QString &l : lines)
        EXPECT_EQ(columnOf(l, l.size()), end) << lines.join('|').toStdString();
}
