// Every target command of the command line on every probe of a bench: erase, verify,
// options set and mcc set with --probes run one child per probe like program, with the
// table, the summary and the log; the commands of one target refuse --probes.
#include "probe_bench.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace
{

using prodtest::BenchRun;
using prodtest::logLines;
using prodtest::pattern;
using prodtest::writeAll;

constexpr quint32 kFlash = 0x08000000;
constexpr quint32 kOptions = 0x1FFFF800;

class EveryProbe : public prodtest::SimBench
{
};

TEST_F(EveryProbe, EraseVerifyAndOptionsSetActOnEveryProbe)
{
    ASSERT_NO_FATAL_FAILURE(make(3));
    const QByteArray fw = pattern(0x800, 9);
    ASSERT_TRUE(writeAll(path("fw.bin"), fw));
    for (quint32 sn : probes)
        ASSERT_TRUE(load(sn, kFlash, fw));

    // verify: the third chip is erased first, so it alone fails with a mismatch.
    ASSERT_TRUE(load(probes[2], kFlash, QByteArray(0x800, char(0xFF))));
    BenchRun r = cli({"verify", "fw.bin", "--addr", "0x08000000", "--probes", "all"});
    EXPECT_EQ(r.code, 5) << r.all();
    EXPECT_TRUE(r.out.contains("2 of 3 targets passed")) << r.all();
    const QString summary = r.out.section('\n', -2);
    EXPECT_TRUE(summary.contains(QString("probe %1").arg(probes[2]))) << r.all();
    EXPECT_FALSE(summary.contains(QString("probe %1").arg(probes[0]))) << r.all();

    // erase: every chip, each with its log line.
    const QString log = path("line.jsonl");
    r = cli({"erase", "--probes", "all", "--log", log});
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_TRUE(r.out.contains("3 of 3 targets passed")) << r.all();
    for (quint32 sn : probes)
        EXPECT_EQ(dump(sn, kFlash, 0x800), QByteArray(0x800, char(0xFF))) << sn;
    QVector<QJsonObject> lines = logLines(log);
    ASSERT_EQ(lines.size(), 3);
    QStringList logged;
    for (const QJsonObject &l : lines) {
        logged << l.value("probe").toString();
        EXPECT_EQ(l.value("result").toString(), "passed");
    }
    logged.sort();
    EXPECT_EQ(logged, (QStringList{"600100001", "600100002", "600100003"}));

    // options set: every chip gets the value; one that does not fit reaches no chip.
    r = cli({"options", "set", "IWDG_RLD=0x5A", "--probes", "600100001,600100003", "-j", "1"});
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_EQ(dump(probes[0], kOptions + 0x10, 1).toHex(), "5a");
    EXPECT_EQ(dump(probes[1], kOptions + 0x10, 1).toHex(), "ff") << "not listed";
    EXPECT_EQ(dump(probes[2], kOptions + 0x10, 1).toHex(), "5a");
    QVector<QByteArray> before;
    for (quint32 sn : probes)
        before << dump(sn, kOptions, 0x18);
    r = cli({"options", "set", "IWDG_RLD=0x100", "--probes", "all"});
    EXPECT_EQ(r.code, 2) << r.all();
    EXPECT_TRUE(r.out.contains("0 of 3 targets passed")) << r.all();
    EXPECT_TRUE(r.out.contains("IWDG_RLD takes a value from 0x0 to 0xff")) << r.all();
    for (int i = 0; i < probes.size(); ++i)
        EXPECT_EQ(dump(probes[i], kOptions, 0x18).toHex(), before[i].toHex()) << probes[i];
}

TEST_F(EveryProbe, MccSetActsOnEveryProbe)
{
    ASSERT_NO_FATAL_FAILURE(make(2, "Zelvo32V103"));
    const BenchRun r =
        cli({"mcc", "set", "CORE0_FLASH_OFFSET=0x10", "--probes", "all"}, "Zelvo32V103");
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_TRUE(r.out.contains("2 of 2 targets passed")) << r.all();
    for (quint32 sn : probes) {
        const QByteArray w = dump(sn, 0x1FFFF050, 4);
        ASSERT_EQ(w.size(), 4);
        const quint32 v = quint8(w[0]) | quint8(w[1]) << 8 | quint8(w[2]) << 16;
        EXPECT_EQ(v & 0xFFFFFu, 0x10u) << sn;
    }
}

TEST_F(EveryProbe, CommandsOfOneTargetRefuseProbes)
{
    ASSERT_NO_FATAL_FAILURE(make(2));
    struct Case {
        QStringList args;
        const char *error;
    };
    const Case cases[] = {
        {{"info", "--probes", "all"}, "--probes applies to program, erase, verify"},
        {{"uid", "--probes", "all"}, "--probes applies to program, erase, verify"},
        {{"reset", "--probes", "all"}, "--probes applies to program, erase, verify"},
        {{"options", "show", "--probes", "all"}, "--probes applies to program, erase, verify"},
        {{"read", "Main Flash", "0x08000000", "16", "-o", "x.bin", "--probes", "all"},
         "--probes applies to program, erase, verify"},
        {{"erase", "--serial-start", "5", "--probes", "all"},
         "--serial-start applies to program only"},
        {{"erase", "-j", "2"}, "-j applies to --probes only"},
    };
    const QByteArray before = dump(probes[1], kFlash, 0x100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const BenchRun r = cli(c.args);
        EXPECT_EQ(r.code, 2) << r.all();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.error))) << r.all();
    }
    EXPECT_EQ(dump(probes[1], kFlash, 0x100), before);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
