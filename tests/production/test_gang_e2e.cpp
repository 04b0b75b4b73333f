// Gang programming end to end: the command line against a simulated installation with
// several probes, each with its own chip and state, through the real probe code path.
#include "SerialNumberStore.h"
#include "log_lines.h"
#include "sim_bench.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace
{

using prodtest::logLines;
using prodtest::readAll;

const QString kCli = QStringLiteral(ZELVO_CLI);
const QString kTool = QStringLiteral(ZELVO_SIM_TOOL);
constexpr quint32 kFirst = 600100001;
constexpr quint32 kFlash = 0x08000000;
constexpr quint32 kSerialAt = 0x08003FFC; // the last word of the Zelvo32M0A's flash

using prodtest::intelHex;
using prodtest::pattern;
using prodtest::writeAll;

bool tool(const QStringList &args, QString *out = nullptr)
{
    return prodtest::tool(kTool, args, out);
}

using prodtest::CliRun;

class GangE2E : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QString sim, fw;
    QByteArray image;
    QVector<quint32> probes;

    // An installation with `count` probes, each with a Zelvo32M0A in a state of its own.
    void make(int count)
    {
        ASSERT_TRUE(tmp.isValid());
        sim = tmp.filePath("sim");
        QString out;
        ASSERT_TRUE(tool({"create", sim, "--chip", "Zelvo32M0A", "--devices", "200"}, &out))
            << out.toStdString();
        probes = {kFirst};
        for (int i = 1; i < count; ++i) {
            const quint32 sn = kFirst + quint32(i);
            ASSERT_TRUE(tool({"add-probe", sim, "--serial", QString::number(sn)}, &out))
                << out.toStdString();
            probes << sn;
        }
        // Different chip states: erased, old firmware, an old number at the number's place.
        for (int i = 0; i < count; ++i) {
            const QString sn = QString::number(probes[i]);
            const QString old = tmp.filePath("old" + sn + ".bin");
            ASSERT_TRUE(writeAll(old, pattern(0x800 * (i % 3 + 1), 77 + quint32(i))));
            if (i % 2) {
                ASSERT_TRUE(tool({"load", sim, "0x08000000", old, "--serial", sn}));
            }
            if (i % 3 == 2) {
                const QString number = tmp.filePath("number" + sn + ".bin");
                ASSERT_TRUE(writeAll(number, "OLD!"));
                ASSERT_TRUE(
                    tool({"load", sim, QString::number(kSerialAt), number, "--serial", sn}));
            }
        }
        image = pattern(0x3000, 5);
        fw = tmp.filePath("fw.hex");
        ASSERT_TRUE(writeAll(fw, intelHex(image, kFlash)));
    }

    QStringList common() const { return {"-d", "Zelvo32M0A", "--jlink-dir", sim}; }

    QProcess *start(const QStringList &args) { return prodtest::startCli(kCli, args, tmp.path()); }
    // Started in the bench's folder, so a file may be given as a user types it there.
    QProcess *startInBench(const QStringList &args)
    {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", tmp.filePath("cfg"));
        env.insert("ZELVO_PROFILE_DIR", tmp.filePath("profile"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(tmp.path());
        p->start(kCli, args);
        return p;
    }

    CliRun finish(QProcess *p, int timeoutMs = 240000) { return prodtest::finishCli(p, timeoutMs); }

    CliRun cli(const QStringList &args) { return finish(start(args)); }

    QByteArray dump(quint32 sn, quint32 addr, int size)
    {
        const QString out = tmp.filePath(QString("dump-%1.bin").arg(sn));
        EXPECT_TRUE(tool({"dump", sim, QString::number(addr), QString::number(size), out,
                          "--serial", QString::number(sn)}));
        return readAll(out);
    }

    static QString list(const QVector<quint32> &v)
    {
        QStringList s;
        for (quint32 x : v)
            s << QString::number(x);
        return s.join(',');
    }
};

// The ids of this process's children whose command line holds every one of the words.
QVector<qint64> childrenWith(qint64 parent, const QList<QByteArray> &words)
{
    QVector<qint64> out;
    for (const QString &e : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok)
            continue;
        const QByteArray stat = readAll("/proc/" + e + "/stat");
        const int close = stat.lastIndexOf(')');
        const QList<QByteArray> f = stat.mid(close + 2).split(' ');
        if (f.size() < 2 || f[1].toLongLong() != parent)
            continue;
        const QList<QByteArray> argv = readAll("/proc/" + e + "/cmdline").split('\0');
        bool all = true;
        for (const QByteArray &w : words)
            all &= argv.contains(w);
        if (all)
            out << pid;
    }
    return out;
}

} // namespace

TEST_F(GangE2E, EightProbesOneFailsTheSummaryNamesIt)
{
    ASSERT_NO_FATAL_FAILURE(make(8));
    const quint32 bad = probes[4];
    ASSERT_TRUE(tool({"fault", sim, "program-fails-at", "1", "--serial", QString::number(bad)}));
    const QString log = tmp.filePath("targets.jsonl");
    CliRun r =
        cli(QStringList{"program", fw, "--probes", "all", "-j", "8", "--log", log} + common());
    EXPECT_EQ(r.code, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("7 of 8 targets passed")) << r.out.toStdString();
    const QString summary = r.out.section('\n', -2);
    EXPECT_TRUE(summary.contains(QString("probe %1").arg(bad))) << summary.toStdString();
    for (quint32 sn : probes) {
        if (sn != bad) {
            EXPECT_FALSE(summary.contains(QString("probe %1").arg(sn))) << sn;
        }
    }
    const QVector<QJsonObject> lines = logLines(log);
    ASSERT_EQ(lines.size(), 8);
    QSet<QString> uids;
    for (const QJsonObject &l : lines) {
        const quint32 sn = l.value("probe").toString().toUInt();
        EXPECT_EQ(l.value("result").toString(), sn == bad ? "failed" : "passed") << sn;
        // The failed target's line says why, in the probe library's words.
        if (sn == bad) {
            EXPECT_TRUE(l.value("error").toString().contains("ProgramPage(0x08000000) failed"))
                << l.value("error").toString().toStdString();
        }
        EXPECT_EQ(l.value("device").toString(), "Zelvo32M0A");
        uids.insert(l.value("uid").toString());
        if (sn != bad) {
            EXPECT_EQ(dump(sn, kFlash, image.size()), image) << sn;
        }
    }
    EXPECT_EQ(uids.size(), 8) << "every probe has its own chip";
}

TEST_F(GangE2E, AKilledChildStillGetsItsLogLine)
{
    ASSERT_NO_FATAL_FAILURE(make(8));
    // One slow target, so it is still running when it is killed.
    const quint32 slow = probes[2];
    ASSERT_TRUE(tool({"fault", sim, "timing", "1", "--serial", QString::number(slow)}));
    QString target = readAll(sim + "/probes/" + QString::number(slow) + "/SimTarget.xml");
    target.replace("Scale=\"1\"", "Scale=\"100\"");
    ASSERT_TRUE(
        writeAll(sim + "/probes/" + QString::number(slow) + "/SimTarget.xml", target.toUtf8()));
    const QString log = tmp.filePath("targets.jsonl");
    // The file as a user types it, relative to the folder the command runs in.
    ASSERT_EQ(QFileInfo(fw).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
    QProcess *gang = startInBench(
        QStringList{"program", QFileInfo(fw).fileName(), "--probes", list(probes), "--log", log} +
        common());
    ASSERT_TRUE(gang->waitForStarted(30000));
    QVector<qint64> victim;
    for (int i = 0; i < 600 && victim.isEmpty(); ++i) {
        QThread::msleep(50);
        victim = childrenWith(gang->processId(), {"--probe", QByteArray::number(slow)});
    }
    ASSERT_EQ(victim.size(), 1);
    QThread::msleep(300);
    ::kill(pid_t(victim[0]), SIGKILL);
    const CliRun r = finish(gang);
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    const QVector<QJsonObject> lines = logLines(log);
    ASSERT_EQ(lines.size(), 8);
    int failed = 0;
    for (const QJsonObject &l : lines) {
        // Every line, the killed child's too, has the same keys and the absolute file.
        EXPECT_EQ(l.value("command").toString(), "program");
        EXPECT_EQ(l.value("file").toString(), QFileInfo(fw).absoluteFilePath());
        for (const char *k : {"command", "probe", "device", "uid", "file", "crc", "serial_number",
                              "result", "exit_code", "error", "seconds", "steps"}) {
            EXPECT_TRUE(l.contains(QLatin1String(k))) << k;
        }
        if (l.value("result").toString() != "passed") {
            ++failed;
            EXPECT_EQ(l.value("probe").toString(), QString::number(slow));
        }
    }
    EXPECT_EQ(failed, 1);
}

TEST_F(GangE2E, TwoGangRunsAtOnceHandOutSixteenNumbers)
{
    ASSERT_NO_FATAL_FAILURE(make(16));
    const QString state = tmp.filePath("serial.json");
    const QString log = tmp.filePath("targets.jsonl");
    const QStringList serial = {"--serial-at",    QString::number(kSerialAt),
                                "--serial-start", "1000",
                                "--serial-state", state,
                                "--log",          log};
    QProcess *a =
        start(QStringList{"program", fw, "--probes", list(probes.mid(0, 8))} + serial + common());
    QProcess *b = start(QStringList{"program", fw, "--probes", list(probes.mid(8, 8)), "-j", "4"} +
                        serial + common());
    const CliRun ra = finish(a), rb = finish(b);
    const QVector<QJsonObject> lines = logLines(log);
    ASSERT_EQ(lines.size(), 16) << ra.out.toStdString() << ra.err.toStdString()
                                << rb.out.toStdString() << rb.err.toStdString();
    QSet<quint32> numbers;
    for (const QJsonObject &l : lines) {
        const quint32 sn = l.value("probe").toString().toUInt();
        const quint32 n = quint32(l.value("serial_number").toDouble());
        numbers.insert(n);
        EXPECT_GE(n, 1000u);
        EXPECT_LT(n, 1016u);
        EXPECT_EQ(l.value("result").toString(), "passed")
            << sn << " " << l.value("error").toString().toStdString();
        const QByteArray word = dump(sn, kSerialAt, 4);
        ASSERT_EQ(word.size(), 4);
        const quint32 got = quint8(word[0]) | quint8(word[1]) << 8 | quint8(word[2]) << 16 |
                            quint32(quint8(word[3])) << 24;
        EXPECT_EQ(got, n) << "probe " << sn;
    }
    EXPECT_EQ(numbers.size(), 16);
    QString err;
    EXPECT_EQ(production::SerialNumberStore::next(state, &err), 1016);
    EXPECT_EQ(ra.code, 0) << ra.out.toStdString() << ra.err.toStdString();
    EXPECT_EQ(rb.code, 0) << rb.out.toStdString() << rb.err.toStdString();
}

TEST_F(GangE2E, OneTargetTakesItsNumberAndWritesItsLogLine)
{
    ASSERT_NO_FATAL_FAILURE(make(2));
    const QString state = tmp.filePath("serial.json");
    const QString log = tmp.filePath("targets.jsonl");
    const QString second = QString::number(probes[1]);
    CliRun r =
        cli(QStringList{"program", fw, "--probe", second, "--serial-at", QString::number(kSerialAt),
                        "--serial-start", "7", "--serial-state", state, "--log", log, "--json"} +
            common());
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(doc.value("probe").toString(), second);
    EXPECT_EQ(doc.value("serial_number").toInt(), 7);
    EXPECT_EQ(dump(probes[1], kSerialAt, 4), QByteArray("\x07\x00\x00\x00", 4));
    EXPECT_EQ(dump(probes[0], kSerialAt, 4), QByteArray(4, '\xFF')) << "the other probe's chip";
    QVector<QJsonObject> lines = logLines(log);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].value("serial_number").toInt(), 7);
    EXPECT_EQ(lines[0].value("crc").toString(), doc.value("crc").toString());
    QStringList steps;
    for (const QJsonValue &v : lines[0].value("steps").toArray())
        steps << v.toObject().value("step").toString();
    EXPECT_TRUE(steps.contains("serial")) << steps.join(',').toStdString();

    // Firmware data at the number's place is never overwritten; the number is still used up.
    r = cli(QStringList{"program", fw, "--probe", second, "--serial-at",
                        QString::number(kFlash + 0x10), "--serial-start", "7", "--serial-state",
                        state, "--log", log} +
            common());
    EXPECT_EQ(r.code, 1);
    lines = logLines(log);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].value("result").toString(), "failed");
    EXPECT_EQ(lines[1].value("serial_number").toInt(), 8);
    EXPECT_TRUE(lines[1].value("error").toString().contains("has data at the serial number"))
        << lines[1].value("error").toString().toStdString();
    QString err;
    EXPECT_EQ(production::SerialNumberStore::next(state, &err), 9);

    // A probe that is not there.
    r = cli(QStringList{"program", fw, "--probes", "1234"} + common());
    EXPECT_EQ(r.code, 4) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("1234")) << r.out.toStdString();
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
