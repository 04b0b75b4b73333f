// zelvo-cli's target commands end to end against the simulator.
#include "cli_fixture.h"

#include <QRegularExpression>
#include <QSet>

#include <zlib.h>

#include <memory>
#include <vector>

namespace
{

class Cli : public CliTest
{
};

// srec_cat's reading of a HEX file as a binary image from its lowest address.
QByteArray srecImage(CliTest &t, const QString &hex, quint32 base)
{
    const QString out = t.path(QStringLiteral("srec.bin"));
    QFile::remove(out);
    const CliRun r =
        t.runProgram(CliTest::srecCat(), {hex, QStringLiteral("-intel"), QStringLiteral("-offset"),
                                          QStringLiteral("-0x%1").arg(base, 0, 16),
                                          QStringLiteral("-o"), out, QStringLiteral("-binary")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    return CliTest::readAll(out);
}

// A HEX file written by srec_cat from bytes at an address.
QString srecHex(CliTest &t, const QString &name, const QByteArray &data, quint32 addr)
{
    const QString bin = t.path(name + QStringLiteral(".src.bin"));
    const QString hex = t.path(name);
    EXPECT_TRUE(CliTest::writeAll(bin, data));
    const CliRun r =
        t.runProgram(CliTest::srecCat(), {bin, QStringLiteral("-binary"), QStringLiteral("-offset"),
                                          QStringLiteral("0x%1").arg(addr, 0, 16),
                                          QStringLiteral("-o"), hex, QStringLiteral("-intel")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    return hex;
}

quint32 zlibCrc(const QByteArray &d)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(d.constData()), uInt(d.size())));
}

#define REQUIRE_SREC()                                                                             \
    do {                                                                                           \
        if (srecCat().isEmpty())                                                                   \
            GTEST_SKIP() << "srec_cat is not installed";                                           \
    } while (0)

TEST_F(Cli, ProgramAHexAndReadItBackAsSrecCatReadsTheSource)
{
    REQUIRE_SREC();
    const QByteArray data = pattern(0x2345, 1);
    const QString hex = srecHex(*this, QStringLiteral("app.hex"), data, 0x08000400);
    const CliRun p = cliOn({QStringLiteral("program"), hex, QStringLiteral("--verify")});
    EXPECT_EXIT_CODE(p, 0);
    const QByteArray source = srecImage(*this, hex, 0x08000400);
    ASSERT_EQ(source, data);

    // Read back to both file kinds; srec_cat reads the HEX one like the source.
    const CliRun rb = cliOn({QStringLiteral("read"), QStringLiteral("Main Flash"),
                             QStringLiteral("0x08000400"), QString::number(data.size()),
                             QStringLiteral("-o"), path(QStringLiteral("back.bin"))});
    EXPECT_EXIT_CODE(rb, 0);
    EXPECT_EQ(readAll(path(QStringLiteral("back.bin"))), source);
    const CliRun rh = cliOn({QStringLiteral("read"), QStringLiteral("Main Flash"),
                             QStringLiteral("0x08000400"), QString::number(data.size()),
                             QStringLiteral("-o"), path(QStringLiteral("back.hex"))});
    EXPECT_EXIT_CODE(rh, 0);
    EXPECT_EQ(srecImage(*this, path(QStringLiteral("back.hex")), 0x08000400), source);
    EXPECT_EQ(dump(0x08000400, data.size()), source);
}

TEST_F(Cli, ProgressBarOnlyOnATerminal)
{
    const QByteArray data = pattern(0x4000, 9);
    ASSERT_TRUE(writeAll(path(QStringLiteral("app.bin")), data));
    const QStringList args{QStringLiteral("-d"), chip(), QStringLiteral("program"),
                           path(QStringLiteral("app.bin")), QStringLiteral("--verify")};
    const CliRun plain = cli(args);
    EXPECT_EXIT_CODE(plain, 0);
    EXPECT_FALSE(plain.err.contains(QLatin1Char('\r'))) << plain.err.toStdString();
    EXPECT_FALSE(plain.err.contains("KiB/s")) << plain.err.toStdString();
    // On a pseudo terminal (python's pty module runs the program on one): the bar with
    // the bytes and the rate. Other data, so that its sectors are written again.
    ASSERT_TRUE(writeAll(path(QStringLiteral("app.bin")), pattern(0x4000, 10)));
    const CliRun tty =
        runProgram(QStringLiteral("python3"),
                   QStringList{QStringLiteral("-c"),
                               QStringLiteral("import pty, sys; pty.spawn(sys.argv[1:])"),
                               qEnvironmentVariable("ZELVO_CLI")} +
                       args);
    EXPECT_EXIT_CODE(tty, 0);
    EXPECT_TRUE(tty.out.contains(QStringLiteral("%1/%1 B").arg(data.size())))
        << tty.out.toStdString();
    EXPECT_TRUE(tty.out.contains("KiB/s")) << tty.out.toStdString();
    // One bar per stage, each named; none for the few bytes of the ID or a status register.
    EXPECT_TRUE(tty.out.contains(QStringLiteral("Program  ["))) << tty.out.toStdString();
    EXPECT_TRUE(tty.out.contains(QStringLiteral("Verify   ["))) << tty.out.toStdString();
    EXPECT_FALSE(tty.out.contains(QStringLiteral("12/12 B"))) << tty.out.toStdString();
    EXPECT_FALSE(tty.out.contains(QStringLiteral("4/4 B"))) << tty.out.toStdString();
    // One line per stage: a finished bar ends its line, and no stage has two.
    QStringList stages;
    for (const QString &line : tty.out.split(QLatin1Char('\n'))) {
        if (!line.contains(QStringLiteral("] ")))
            continue;
        const QString stage = line.trimmed().section(QLatin1Char(' '), 0, 0);
        EXPECT_FALSE(stages.contains(stage))
            << stage.toStdString() << ": " << tty.out.toStdString();
        stages << stage;
    }
    EXPECT_TRUE(stages.contains(QStringLiteral("Program")) &&
                stages.contains(QStringLiteral("Verify")))
        << tty.out.toStdString();
}

TEST_F(Cli, ProgramDocumentForTheGangRunner)
{
    const QByteArray data = pattern(0x1000, 2);
    const QString bin = path(QStringLiteral("app.bin"));
    ASSERT_TRUE(writeAll(bin, data));
    const CliRun r =
        cliOn({QStringLiteral("program"), bin, QStringLiteral("--verify"), QStringLiteral("--json"),
               QStringLiteral("--serial-number"), QStringLiteral("4660"),
               QStringLiteral("--serial-at"), QStringLiteral("0x08001800")});
    EXPECT_EXIT_CODE(r, 0);
    const QJsonObject doc = r.json();
    ASSERT_FALSE(doc.isEmpty()) << r.out.toStdString();
    EXPECT_EQ(doc.value("result").toString(), "passed");
    EXPECT_EQ(doc.value("exit_code").toInt(), 0);
    EXPECT_EQ(doc.value("device").toString(), "Zelvo32M0A");
    EXPECT_EQ(doc.value("file").toString(), bin);
    EXPECT_EQ(doc.value("serial_number").toInt(), 4660);
    EXPECT_EQ(doc.value("error").toString(), "");
    EXPECT_EQ(doc.value("uid").toString().size(), 24);
    EXPECT_TRUE(doc.value("seconds").isDouble());
    // The image written: the file, erased bytes up to the number, the number LE.
    QByteArray image = data + QByteArray(0x800, char(0xFF));
    image += QByteArray::fromHex("34120000");
    EXPECT_EQ(doc.value("crc").toString(), QStringLiteral("0x%1")
                                               .arg(zlibCrc(image), 8, 16, QLatin1Char('0'))
                                               .toUpper()
                                               .replace("0X", "0x"));
    QStringList steps;
    for (const QJsonValue &s : doc.value("steps").toArray()) {
        steps << s.toObject().value("step").toString();
        EXPECT_TRUE(s.toObject().value("ok").toBool()) << steps.last().toStdString();
    }
    EXPECT_EQ(steps, QStringList({"connect", "program", "verify", "serial"}));
    EXPECT_EQ(dump(0x08000000, image.size()), image);
}

TEST_F(Cli, ProgramWithChipEraseThroughTheRamRunner)
{
    // Something elsewhere in the flash that the chip erase must remove.
    ASSERT_TRUE(writeAll(path(QStringLiteral("old.bin")), pattern(0x400, 3)));
    ASSERT_TRUE(simtool({QStringLiteral("load"), jlink, QStringLiteral("0x08003000"),
                         path(QStringLiteral("old.bin"))}));
    const QByteArray data = pattern(0x900, 4);
    ASSERT_TRUE(writeAll(path(QStringLiteral("app.bin")), data));
    const CliRun r = cliOn({QStringLiteral("program"), path(QStringLiteral("app.bin")),
                            QStringLiteral("--chip-erase"), QStringLiteral("--verify"),
                            QStringLiteral("--json")});
    EXPECT_EXIT_CODE(r, 0);
    QStringList steps;
    for (const QJsonValue &s : r.json().value("steps").toArray())
        steps << s.toObject().value("step").toString();
    EXPECT_EQ(steps, QStringList({"connect", "erase", "program", "verify"}));
    EXPECT_EQ(dump(0x08000000, data.size()), data);
    EXPECT_EQ(dump(0x08003000, 0x400), QByteArray(0x400, char(0xFF)));
}

TEST_F(Cli, EraseAutoChoosesByEstimatedTimeAndSkipsBlankSectors)
{
    // The Zelvo32M0A: 128-byte sectors, 20 ms a sector erase, 80 ms a mass erase.
    const QString app = path(QStringLiteral("app.bin"));
    const QString old = path(QStringLiteral("old.bin"));
    auto program = [&](const QString &addr) {
        return cliOn({QStringLiteral("program"), app, QStringLiteral("--addr"), addr,
                      QStringLiteral("--erase"), QStringLiteral("auto"), QStringLiteral("--json")});
    };
    auto load = [&](const QString &addr, const QByteArray &data) {
        ASSERT_TRUE(writeAll(old, data));
        ASSERT_TRUE(simtool({QStringLiteral("load"), jlink, addr, old}));
    };
    const QByteArray data = pattern(0x900, 5);
    ASSERT_TRUE(writeAll(app, data));

    // A fresh chip: every sector blank, nothing erased.
    CliRun r = program(QStringLiteral("0x08000000"));
    EXPECT_EXIT_CODE(r, 0);
    EXPECT_TRUE(r.json().value("erase").toString().startsWith("Erase: 0 of 18 sectors"))
        << r.out.toStdString();
    EXPECT_EQ(dump(0x08000000, data.size()), data);
    // The same again: nothing to erase or program, found by the sectors' CRCs on the
    // target without reading them.
    ASSERT_TRUE(simtool({QStringLiteral("stats"), jlink, QStringLiteral("--clear")}));
    r = program(QStringLiteral("0x08000000"));
    EXPECT_EXIT_CODE(r, 0);
    EXPECT_EQ(r.json().value("erase").toString(),
              QStringLiteral("Erase: none, the flash holds the data already."));
    const QString stats =
        runProgram(qEnvironmentVariable("ZELVO_SIMTOOL"), {QStringLiteral("stats"), jlink}).out;
    const QRegularExpressionMatch read =
        QRegularExpression(QStringLiteral("bytes_read=(\\d+)")).match(stats);
    ASSERT_TRUE(read.hasMatch()) << stats.toStdString();
    EXPECT_LT(read.captured(1).toInt(), data.size() / 4) << stats.toStdString();

    // Eight sectors of other data (160 ms of sector erases): one mass erase instead, which
    // also clears what lies outside the image.
    load(QStringLiteral("0x08000000"), pattern(0x400, 6));
    load(QStringLiteral("0x08003000"), pattern(0x100, 7));
    r = program(QStringLiteral("0x08000000"));
    EXPECT_EXIT_CODE(r, 0);
    EXPECT_TRUE(r.json().value("erase").toString().startsWith("Erase: one mass erase"))
        << r.out.toStdString();
    EXPECT_EQ(dump(0x08000000, data.size()), data);
    EXPECT_EQ(dump(0x08003000, 0x100), QByteArray(0x100, char(0xFF)));

    // Two sectors of other data (40 ms): those two are erased; the bytes of the first
    // sector below the image and the data elsewhere are kept.
    ASSERT_TRUE(simtool({QStringLiteral("factory-reset"), jlink}));
    const QByteArray before = pattern(0x100, 8);
    load(QStringLiteral("0x08000000"), before);
    load(QStringLiteral("0x08003000"), pattern(0x100, 7));
    r = program(QStringLiteral("0x08000040"));
    EXPECT_EXIT_CODE(r, 0);
    EXPECT_TRUE(r.json().value("erase").toString().startsWith("Erase: 2 of 19 sectors"))
        << r.out.toStdString();
    EXPECT_EQ(dump(0x08000000, 0x40), before.left(0x40));
    EXPECT_EQ(dump(0x08000040, data.size()), data);
    EXPECT_EQ(dump(0x08003000, 0x100), pattern(0x100, 7));

    // The kinds given wrong.
    EXPECT_EXIT_CODE(
        cliOn({QStringLiteral("program"), app, QStringLiteral("--erase"), QStringLiteral("bank")}),
        2);
    EXPECT_EXIT_CODE(cliOn({QStringLiteral("program"), app, QStringLiteral("--erase"),
                            QStringLiteral("auto"), QStringLiteral("--chip-erase")}),
                     2);
}

// One counter of the simulator's statistics.
qint64 simStat(CliTest &t, const QString &key)
{
    const QString stats =
        t.runProgram(qEnvironmentVariable("ZELVO_SIMTOOL"), {QStringLiteral("stats"), t.jlink}).out;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^%1=(\\d+)$").arg(QRegularExpression::escape(key)),
                           QRegularExpression::MultilineOption)
            .match(stats);
    EXPECT_TRUE(m.hasMatch()) << key.toStdString() << ": " << stats.toStdString();
    return m.captured(1).toLongLong();
}

TEST_F(Cli, RamRunnerLoadsItsAlgorithmOnceToPlanProgramAndVerify)
{
    // What one load of the algorithm writes: a CRC verify (of a fresh chip, which differs)
    // loads it once and writes nothing else but a word per call.
    const QByteArray data = pattern(0x4000, 11);
    const QString app = path(QStringLiteral("app.bin"));
    ASSERT_TRUE(writeAll(app, data));
    ASSERT_TRUE(simtool({QStringLiteral("stats"), jlink, QStringLiteral("--clear")}));
    EXPECT_EXIT_CODE(cliOn({QStringLiteral("verify"), app, QStringLiteral("--addr"),
                            QStringLiteral("0x08000000")}),
                     5);
    const qint64 load = simStat(*this, QStringLiteral("bytes_written"));
    ASSERT_GT(load, 0);

    struct Case {
        const char *name;
        QStringList args;
    };
    const QVector<Case> cases = {
        // Other firmware: the sectors' CRCs plan one mass erase; the programming and the
        // CRC verify use the algorithm loaded for the plan.
        {"erase auto", {QStringLiteral("--erase"), QStringLiteral("auto")}},
        {"chip erase", {QStringLiteral("--chip-erase"), QStringLiteral("--verify")}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeAll(path(QStringLiteral("old.bin")), pattern(0x4000, 12)));
        ASSERT_TRUE(simtool({QStringLiteral("load"), jlink, QStringLiteral("0x08000000"),
                             path(QStringLiteral("old.bin"))}));
        ASSERT_TRUE(simtool({QStringLiteral("stats"), jlink, QStringLiteral("--clear")}));
        const CliRun r = cliOn(QStringList{QStringLiteral("program"), app, QStringLiteral("--addr"),
                                           QStringLiteral("0x08000000")} +
                               c.args);
        EXPECT_EXIT_CODE(r, 0);
        EXPECT_EQ(dump(0x08000000, data.size()), data) << c.name;
        // The image once and the algorithm once (with a few words for the CRC calls).
        const qint64 written = simStat(*this, QStringLiteral("bytes_written"));
        EXPECT_GE(written, data.size() + load - 64) << c.name;
        EXPECT_LE(written, data.size() + load + 64) << c.name;
    }
}

TEST_F(Cli, ReadProtectedTargetExitsWith3)
{
    ASSERT_TRUE(simtool({QStringLiteral("set-rdp"), jlink, QStringLiteral("1")}));
    ASSERT_TRUE(writeAll(path(QStringLiteral("app.bin")), pattern(0x100, 5)));
    for (const QStringList &args :
         {QStringList{QStringLiteral("program"), path(QStringLiteral("app.bin"))},
          QStringList{QStringLiteral("read"), QStringLiteral("Main Flash"),
                      QStringLiteral("0x08000000"), QStringLiteral("256"), QStringLiteral("-o"),
                      path(QStringLiteral("x.bin"))},
          QStringList{QStringLiteral("verify"), path(QStringLiteral("app.bin"))},
          QStringList{QStringLiteral("options"), QStringLiteral("set"),
                      QStringLiteral("RDP=Level 0")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun r = cliOn(args + QStringList{QStringLiteral("--json")});
        EXPECT_EXIT_CODE(r, 3);
        EXPECT_EQ(r.json().value("exit_code").toInt(), 3);
        EXPECT_FALSE(r.json().value("error").toString().isEmpty());
    }
    // The protection stays until it is removed on purpose (which erases the flash).
    EXPECT_NE(dump(0x1FFFF800, 2), QByteArray::fromHex("aa55"));
    const CliRun u = cliOn({QStringLiteral("options"), QStringLiteral("set"),
                            QStringLiteral("RDP=Level 0"), QStringLiteral("--unlock")});
    EXPECT_EXIT_CODE(u, 0);
    EXPECT_EQ(dump(0x1FFFF800, 2), QByteArray::fromHex("aa55")); // Level 0
    EXPECT_EXIT_CODE(cliOn({QStringLiteral("program"), path(QStringLiteral("app.bin"))}), 0);
}

TEST_F(Cli, VerifyMismatchExitsWith5)
{
    const QByteArray data = pattern(0x800, 6);
    ASSERT_TRUE(writeAll(path(QStringLiteral("a.bin")), data));
    QByteArray other = data;
    other[0x456] = char(other[0x456] ^ 0x10);
    ASSERT_TRUE(writeAll(path(QStringLiteral("b.bin")), other));
    EXPECT_EXIT_CODE(cliOn({QStringLiteral("program"), path(QStringLiteral("a.bin"))}), 0);
    EXPECT_EXIT_CODE(cliOn({QStringLiteral("verify"), path(QStringLiteral("a.bin"))}), 0);
    const CliRun r = cliOn({QStringLiteral("verify"), path(QStringLiteral("b.bin"))});
    EXPECT_EXIT_CODE(r, 5);
    EXPECT_TRUE(r.err.contains("0x08000456")) << r.err.toStdString();
}

TEST_F(Cli, AFailingPageFailsTheProgramStep)
{
    ASSERT_TRUE(simtool(
        {QStringLiteral("fault"), jlink, QStringLiteral("program-fails-at"), QStringLiteral("1")}));
    ASSERT_TRUE(writeAll(path(QStringLiteral("a.bin")), pattern(0x400, 7)));
    const CliRun r = cliOn({QStringLiteral("program"), path(QStringLiteral("a.bin")),
                            QStringLiteral("--verify"), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(r, 1);
    const QJsonObject doc = r.json();
    EXPECT_EQ(doc.value("result").toString(), "failed");
    // The library's reason comes with the step's text, on stderr and in the document.
    EXPECT_EQ(doc.value("error").toString(),
              "Failed to program!: Flash loader ProgramPage(0x08000000) failed, result 1");
    const QJsonArray steps = doc.value("steps").toArray();
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[1].toObject().value("step").toString(), "program");
    EXPECT_FALSE(steps[1].toObject().value("ok").toBool());
}

// A Level 2 chip locks the debugger out: every target command says so with the library's
// reason and exits 3, never 1 with a bare "Failed to connect".
TEST_F(Cli, Level2ChipExitsWith3AndSaysWhy)
{
    ASSERT_TRUE(simtool({QStringLiteral("set-rdp"), jlink, QStringLiteral("2")}));
    ASSERT_TRUE(writeAll(path(QStringLiteral("app.bin")), pattern(0x100, 5)));
    for (const QStringList &args :
         {QStringList{QStringLiteral("info")}, QStringList{QStringLiteral("uid")},
          QStringList{QStringLiteral("reset")},
          QStringList{QStringLiteral("program"), path(QStringLiteral("app.bin"))},
          QStringList{QStringLiteral("erase"), QStringLiteral("--chip")},
          QStringList{QStringLiteral("options"), QStringLiteral("set"),
                      QStringLiteral("RDP=Level 0"), QStringLiteral("--unlock")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun r = cliOn(args + QStringList{QStringLiteral("--json")});
        EXPECT_EXIT_CODE(r, 3);
        const QString error = r.json().value("error").toString();
        EXPECT_TRUE(error.contains("read protection level 2")) << error.toStdString();
        EXPECT_TRUE(r.err.contains("read protection level 2")) << r.err.toStdString();
    }
}

// Erasing a bank of a Level 1 chip is refused as read-protected; erasing the whole chip
// removes the protection (its option area goes first) and erases everything.
TEST_F(Cli, EraseOfAProtectedChip)
{
    ASSERT_TRUE(simtool({QStringLiteral("set-rdp"), jlink, QStringLiteral("1")}));
    const CliRun bank = cliOn({QStringLiteral("erase")});
    EXPECT_EXIT_CODE(bank, 3);
    EXPECT_TRUE(bank.err.contains("read-protected")) << bank.err.toStdString();
    EXPECT_EXIT_CODE(cliOn({QStringLiteral("erase"), QStringLiteral("--chip")}), 0);
    EXPECT_EQ(dump(0x1FFFF800, 2), QByteArray::fromHex("aa55")); // Level 0
    EXPECT_EQ(dump(0x08000000, 0x100), QByteArray(0x100, char(0xFF)));
}

// A description of another chip than the one attached: the library's reason is the error.
TEST_F(Cli, WrongChipSaysWhichIsAttached)
{
    const CliRun r = cli({QStringLiteral("-d"), QStringLiteral("Zelvo32V103"),
                          QStringLiteral("uid"), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(r, 1);
    EXPECT_TRUE(
        r.json().value("error").toString().contains("does not match the attached Zelvo32M0A"))
        << r.out.toStdString();
}

TEST_F(Cli, NoLibraryOrNoProbeExitsWith4)
{
    QDir().mkpath(path(QStringLiteral("empty")));
    const CliRun noLib = cliOn(
        {QStringLiteral("info"), QStringLiteral("--jlink-dir"), path(QStringLiteral("empty"))});
    EXPECT_EXIT_CODE(noLib, 4);
    EXPECT_EQ(noLib.err.count('\n'), 1) << noLib.err.toStdString();
    // The registry names nothing and there is no standard folder.
    QFile::remove(cfg + QStringLiteral("/SEGGER/J-Link.ini"));
    const CliRun none = cliOn({QStringLiteral("uid")});
    EXPECT_EXIT_CODE(none, 4);
    // It says where it looked.
    EXPECT_TRUE(none.err.contains(QStringLiteral("Looked in %1/SEGGER/J-Link.ini").arg(cfg)))
        << none.err.toStdString();
    EXPECT_TRUE(none.err.contains(QStringLiteral("/opt/SEGGER/JLink"))) << none.err.toStdString();
    ASSERT_TRUE(simtool({QStringLiteral("registry"), jlink, QStringLiteral("--config-home"), cfg}));
    ASSERT_TRUE(simtool(
        {QStringLiteral("fault"), jlink, QStringLiteral("unplugged"), QStringLiteral("1")}));
    EXPECT_EXIT_CODE(cliOn({QStringLiteral("uid")}), 4);
    EXPECT_EXIT_CODE(cli({QStringLiteral("probes")}), 4);
    // The installation's devices need no probe.
    EXPECT_EXIT_CODE(cli({QStringLiteral("devices")}), 0);
}

TEST_F(Cli, ARelativeConfigFolderIsTheStartingFoldersOne)
{
    // As the README's example: XDG_CONFIG_HOME relative to the folder the command runs in.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("cfg"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home.path());
    p.start(qEnvironmentVariable("ZELVO_CLI"),
            {QStringLiteral("-d"), chip(), QStringLiteral("uid")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed().size(), 24);
}

TEST_F(Cli, BadArgumentsGetOneLineAndExit2)
{
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("frobnicate")},
        {QStringLiteral("program")},
        {QStringLiteral("program"), QStringLiteral("--no-such-option"), QStringLiteral("x.hex")},
        {QStringLiteral("read"), QStringLiteral("Main Flash"), QStringLiteral("0x08000000")},
        {QStringLiteral("read"), QStringLiteral("Main Flash"), QStringLiteral("0x08000000"),
         QStringLiteral("16")},
        {QStringLiteral("read"), QStringLiteral("Main Flash"), QStringLiteral("zz"),
         QStringLiteral("16"), QStringLiteral("-o"), QStringLiteral("a.bin")},
        {QStringLiteral("read"), QStringLiteral("Main Flash"), QStringLiteral("0x08000000"),
         QStringLiteral("16"), QStringLiteral("-o"), QStringLiteral("a.txt")},
        {QStringLiteral("erase"), QStringLiteral("Main Flash"), QStringLiteral("--chip")},
        {QStringLiteral("options")},
        {QStringLiteral("options"), QStringLiteral("set"), QStringLiteral("RDP")},
        {QStringLiteral("options"), QStringLiteral("set"), QStringLiteral("NO_SUCH=1")},
        {QStringLiteral("options"), QStringLiteral("set"), QStringLiteral("RDP=Level 9")},
        {QStringLiteral("mcc"), QStringLiteral("frob")},
        {QStringLiteral("info"), QStringLiteral("--speed"), QStringLiteral("fast")},
        {QStringLiteral("info"), QStringLiteral("--interface"), QStringLiteral("USB")},
        {QStringLiteral("info"), QStringLiteral("-d"), QStringLiteral("NoSuchChip")},
        {QStringLiteral("uid"), QStringLiteral("--lang"), QStringLiteral("fr")},
        {QStringLiteral("merge"), QStringLiteral("out.bin"), QStringLiteral("a.bin")},
        {QStringLiteral("program"), QStringLiteral("a.bin"), QStringLiteral("--serial-at"),
         QStringLiteral("0x08001000")},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const QStringList full = args.contains(QStringLiteral("-d"))
                                     ? args
                                     : QStringList{QStringLiteral("-d"), chip()} + args;
        const CliRun r = cli(args.isEmpty() ? QStringList() : full);
        EXPECT_EXIT_CODE(r, 2);
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("zelvo-cli: ")) << r.err.toStdString();
    }
    // The exit codes are documented in the help.
    const CliRun help = cli({QStringLiteral("--help")});
    EXPECT_EXIT_CODE(help, 0);
    for (const char *t : {"0 done", "1 target operation failed", "2 usage", "3 read-protected",
                          "4 no probe library or no probe", "5 verify mismatch"})
        EXPECT_TRUE(help.out.simplified().contains(t)) << t;
}

TEST_F(Cli, InstallsTheDeviceSupportWithoutARestart)
{
    // A fresh simulated installation has the vendor's database only.
    const QString fresh = path(QStringLiteral("fresh"));
    ASSERT_TRUE(simtool({QStringLiteral("create"), fresh, QStringLiteral("--chip"), chip()}));
    const CliRun first = cliOn({QStringLiteral("uid"), QStringLiteral("--jlink-dir"), fresh});
    EXPECT_EXIT_CODE(first, 0);
    EXPECT_TRUE(first.err.contains("Installed the Zelvo device support into"))
        << first.err.toStdString();
    EXPECT_EQ(first.out.trimmed().size(), 24);
    const CliRun again = cliOn({QStringLiteral("uid"), QStringLiteral("--jlink-dir"), fresh});
    EXPECT_EXIT_CODE(again, 0);
    EXPECT_FALSE(again.err.contains("Installed")) << again.err.toStdString();
}

TEST_F(Cli, RunsStartedAtOnceOnAFreshInstallationInstallTheSupportOnce)
{
    const QString fresh = path(QStringLiteral("fresh"));
    ASSERT_TRUE(simtool({QStringLiteral("create"), fresh, QStringLiteral("--chip"), chip()}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), cfg);
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->setProcessEnvironment(env);
        runs.back()->setWorkingDirectory(home.path());
        runs.back()->start(qEnvironmentVariable("ZELVO_CLI"),
                           {QStringLiteral("devices"), QStringLiteral("--jlink-dir"), fresh});
    }
    int installed = 0;
    for (auto &p : runs) {
        ASSERT_TRUE(p->waitForFinished(120000));
        const QString err = QString::fromUtf8(p->readAllStandardError());
        EXPECT_EQ(p->exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(QString::fromUtf8(p->readAllStandardOutput()).contains("Zelvo32M0A"));
        installed += err.contains("Installed the Zelvo device support into") ? 1 : 0;
    }
    EXPECT_EQ(installed, 1);
}

TEST_F(Cli, InfoUidEraseAndReset)
{
    ASSERT_TRUE(simtool({QStringLiteral("stats"), jlink, QStringLiteral("--clear")}));
    const CliRun info = cliOn({QStringLiteral("info"), QStringLiteral("--json")});
    EXPECT_EXIT_CODE(info, 0);
    // One connection serves every read of info.
    const CliRun stats =
        runProgram(qEnvironmentVariable("ZELVO_SIMTOOL"), {QStringLiteral("stats"), jlink});
    EXPECT_TRUE(stats.out.contains(QStringLiteral("calls.Connect=1\n"))) << stats.out.toStdString();
    const QJsonObject doc = info.json();
    EXPECT_EQ(doc.value("read_protection").toString(), "Level 0");
    EXPECT_FALSE(doc.value("core_id").toString().isEmpty());
    QStringList banks;
    for (const QJsonValue &b : doc.value("banks").toArray())
        banks << b.toObject().value("name").toString();
    EXPECT_EQ(banks, QStringList({"Main Flash", "optbytes", "EEPROM"}));
    const CliRun uid = cliOn({QStringLiteral("uid")});
    EXPECT_EXIT_CODE(uid, 0);
    EXPECT_EQ(uid.out.trimmed(), doc.value("uid").toString());
    // Every target command's document has the keys of program's: which probe and chip.
    for (const QStringList &args :
         {QStringList{QStringLiteral("reset")}, QStringList{QStringLiteral("erase")},
          QStringList{QStringLiteral("options"), QStringLiteral("show")}}) {
        const CliRun r = cliOn(args + QStringList{QStringLiteral("--json")});
        EXPECT_EXIT_CODE(r, 0);
        const QJsonObject d = r.json();
        for (const char *key :
             {"command", "probe", "device", "uid", "result", "exit_code", "error"})
            EXPECT_TRUE(d.contains(QLatin1String(key)))
                << args.join(' ').toStdString() << ": " << key;
        EXPECT_EQ(d.value("probe").toString(), QStringLiteral("600100001"));
    }

    ASSERT_TRUE(writeAll(path(QStringLiteral("a.bin")), pattern(0x300, 8)));
    EXPECT_EXIT_CODE(cliOn({QStringLiteral("program"), path(QStringLiteral("a.bin"))}), 0);
    EXPECT_EXIT_CODE(cliOn({QStringLiteral("erase")}), 0);
    EXPECT_EQ(dump(0x08000000, 0x300), QByteArray(0x300, char(0xFF)));
    const CliRun halted = cliOn({QStringLiteral("reset"), QStringLiteral("--halt")});
    EXPECT_EXIT_CODE(halted, 0);
    EXPECT_EQ(halted.out.trimmed(), QStringLiteral("Reset Zelvo32M0A, the core is halted"));
    const CliRun runs = cliOn({QStringLiteral("reset")});
    EXPECT_EXIT_CODE(runs, 0);
    EXPECT_EQ(runs.out.trimmed(), QStringLiteral("Reset Zelvo32M0A, the core runs"));
}

TEST_F(Cli, ArgumentsAreCheckedBeforeTheProbeIsOpened)
{
    // No probe at all: an argument error still comes first, and names the bank's range.
    ASSERT_TRUE(simtool(
        {QStringLiteral("fault"), jlink, QStringLiteral("unplugged"), QStringLiteral("1")}));
    struct Case {
        const char *addr;
        const char *size;
    };
    for (const Case &c : {Case{"0x08003F00", "0x200"}, Case{"0x07000000", "0x10"}}) {
        const CliRun r =
            cliOn({QStringLiteral("read"), QStringLiteral("Main Flash"), QLatin1String(c.addr),
                   QLatin1String(c.size), QStringLiteral("-o"), path(QStringLiteral("r.bin"))});
        EXPECT_EXIT_CODE(r, 2);
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Main Flash (0x08000000 to 0x08003FFF)")))
            << r.err.toStdString();
    }
    const CliRun noBank =
        cliOn({QStringLiteral("read"), QStringLiteral("Nowhere"), QStringLiteral("0"),
               QStringLiteral("1"), QStringLiteral("-o"), path(QStringLiteral("r.bin"))});
    EXPECT_EXIT_CODE(noBank, 2);
    // A good read gets as far as the probe.
    const CliRun good =
        cliOn({QStringLiteral("read"), QStringLiteral("Main Flash"), QStringLiteral("0x08003F00"),
               QStringLiteral("0x100"), QStringLiteral("-o"), path(QStringLiteral("r.bin"))});
    EXPECT_EXIT_CODE(good, 4);
}

TEST_F(Cli, HelpOfEveryCommand)
{
    const CliRun all = cli({QStringLiteral("--help-all")});
    EXPECT_EXIT_CODE(all, 0);
    EXPECT_TRUE(all.out.contains(QStringLiteral("Exit codes"))) << all.out.toStdString();
    const CliRun general = cli({QStringLiteral("--help")});
    EXPECT_TRUE(general.out.contains(QStringLiteral("--serial-at <ADDR>")));
    for (const QStringList &args :
         {QStringList{QStringLiteral("program"), QStringLiteral("--help")},
          QStringList{QStringLiteral("help"), QStringLiteral("program")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun r = cli(args);
        EXPECT_EXIT_CODE(r, 0);
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: zelvo-cli [options] program FILE")))
            << r.out.toStdString();
        for (const char *o :
             {"--verify", "--serial-at <ADDR>", "--child-timeout", "--ledger", "--device"})
            EXPECT_TRUE(r.out.contains(QLatin1String(o))) << o;
        EXPECT_FALSE(r.out.contains(QStringLiteral("--confirm-level2"))) << "another command's";
        EXPECT_FALSE(r.out.contains(QStringLiteral("--serial-number")));
    }
    // Every option of the general help is in the help of some command.
    QSet<QString> listed, inCommands;
    const QRegularExpression optionName(QStringLiteral("^\\s+(?:-\\w, )?--([a-z0-9-]+)"),
                                        QRegularExpression::MultilineOption);
    for (auto it = optionName.globalMatch(general.out); it.hasNext();)
        listed.insert(it.next().captured(1));
    for (const char *c :
         {"devices", "probes", "info", "read", "erase", "program", "verify", "options", "mcc",
          "report", "pool", "ledger", "job", "uid", "reset", "convert", "merge", "crc"}) {
        const CliRun h = cli({QStringLiteral("help"), QLatin1String(c)});
        EXPECT_EXIT_CODE(h, 0);
        for (auto it = optionName.globalMatch(h.out); it.hasNext();)
            inCommands.insert(it.next().captured(1));
    }
    listed -= QSet<QString>{QStringLiteral("help"), QStringLiteral("help-all"),
                            QStringLiteral("version")};
    EXPECT_TRUE(listed.subtract(inCommands).isEmpty())
        << "options no command's help shows: "
        << QStringList(listed.values()).join(' ').toStdString();
    const CliRun unknown = cli({QStringLiteral("help"), QStringLiteral("frob")});
    EXPECT_EXIT_CODE(unknown, 2);
    // --serial-at alone names what it lacks in the user's terms.
    ASSERT_TRUE(writeAll(path(QStringLiteral("a.bin")), pattern(0x100, 1)));
    const CliRun serial = cliOn({QStringLiteral("program"), path(QStringLiteral("a.bin")),
                                 QStringLiteral("--serial-at"), QStringLiteral("0x08001000")});
    EXPECT_EXIT_CODE(serial, 2);
    EXPECT_EQ(serial.err.trimmed(),
              QStringLiteral("zelvo-cli: --serial-at needs --serial-start N"));
}

// The command line runs on Qt Core alone: a target command loads neither Qt GUI nor widgets
// (the dynamic loader's own record of what it opened, probe library included).
TEST_F(Cli, LoadsNoGuiLibrary)
{
    const QString prefix = path(QStringLiteral("ld-debug"));
    const CliRun info = runProgram(
        qEnvironmentVariable("ZELVO_CLI"), {QStringLiteral("-d"), chip(), QStringLiteral("info")},
        120000, {QStringLiteral("LD_DEBUG=files"), QStringLiteral("LD_DEBUG_OUTPUT=") + prefix});
    EXPECT_EXIT_CODE(info, 0);
    QByteArray record;
    for (const QFileInfo &f : QDir(home.path()).entryInfoList({QStringLiteral("ld-debug.*")}))
        record += readAll(f.filePath());
    ASSERT_TRUE(record.contains("libQt5Core.so")) << "no loader record";
    EXPECT_TRUE(record.contains("libjlinkarm.so")) << "the probe library was not loaded";
    EXPECT_FALSE(record.contains("libQt5Gui.so"));
    EXPECT_FALSE(record.contains("libQt5Widgets.so"));
}

TEST_F(Cli, MessagesInChineseFromTheCatalogue)
{
    const QStringList args{QStringLiteral("uid"), QStringLiteral("--jlink-dir"),
                           path(QStringLiteral("no-such-folder"))};
    const CliRun en = cliOn(args);
    EXPECT_TRUE(en.err.contains("No JLink driver above 6.0 found!")) << en.err.toStdString();
    const CliRun zh = cliOn(args + QStringList{QStringLiteral("--lang"), QStringLiteral("zh_CN")});
    EXPECT_EXIT_CODE(zh, 4);
    EXPECT_FALSE(zh.err.contains("No JLink driver")) << zh.err.toStdString();
    EXPECT_TRUE(zh.err.contains(QString::fromUtf8("未找到 6.0 以上版本的 JLink 驱动")))
        << zh.err.toStdString();
    const CliRun help =
        cli({QStringLiteral("--help"), QStringLiteral("--lang"), QStringLiteral("zh_CN")});
    EXPECT_TRUE(help.out.contains(QString::fromUtf8("退出码"))) << help.out.toStdString();

    // The language the window saved counts when none is given.
    const QString settings = home.filePath(QStringLiteral("data/Zelvo/Zelvo Config"));
    QDir().mkpath(settings);
    ASSERT_TRUE(writeAll(settings + QStringLiteral("/usrSetting.xml"),
                         "<?xml version=\"1.0\"?><Zelvo_Config><Setting><Language name=\"zh_cn\"/>"
                         "</Setting></Zelvo_Config>"));
    const CliRun saved = cliOn(args);
    EXPECT_TRUE(saved.err.contains(QString::fromUtf8("未找到 6.0 以上版本的 JLink 驱动")))
        << saved.err.toStdString();
}

} // namespace

TEST_F(Cli, ADamagedHexFileIsReportedOnce)
{
    const QString bad = path(QStringLiteral("bad.hex"));
    ASSERT_TRUE(writeAll(bad, ":10000000000102030405060708090A0B0C0D0E0F78\n:1000100zz\n"
                              ":00000001FF\n"));
    for (const QStringList &args : {QStringList{QStringLiteral("crc"), bad},
                                    QStringList{QStringLiteral("-q"), QStringLiteral("crc"), bad},
                                    QStringList{QStringLiteral("-q"), QStringLiteral("-d"), chip(),
                                                QStringLiteral("program"), bad}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun r = cli(args);
        EXPECT_NE(r.code, 0);
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("zelvo-cli: Failed to load %1: ").arg(bad)))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("line 2"))) << r.err.toStdString();
    }
}
