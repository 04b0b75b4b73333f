// The binding, the worker and the patch against freshly made simulated installations: the
// real code path, loading the simulated probe library exactly as the vendor's.
#include "../support/jlink_db_view.h"
#include "../support/patch_support.h"
#include "../support/sim_support.h"
#include "../support/test_support.h"
#include "debug_tool/debugertool.h"
#include "jlink_dll/ujlinkuse.h"
#include "jlink_patch/jlinkpatch.h"
#include "usr_def.h"

#include <QElapsedTimer>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <pugixml.hpp>
#include <sstream>

using namespace simsupport;
using namespace testsupport;

namespace
{

QString g_root;    // temporary folder of this test program
QString g_sim;     // simulated installation, patched
QString g_raw;     // simulated installation, never patched
QString g_fault;   // patched installation for the read-fault tests only (the simulator
                   // counts the bytes before an injected fault over the library's life)
QString g_cfgUser; // registry stand-in, per user
QString g_cfgSys;  // registry stand-in, machine-wide

// Sets attributes of SimTarget.xml; the library reads it at its next call.
void setSimTarget(const QString &sim, const char *element, const char *attr, const QString &value)
{
    const QString path = sim + "/SimTarget.xml";
    QString text = QString::fromUtf8(readAll(path));
    const QRegularExpression re(QStringLiteral("(<%1\\b[^>]*\\b%2=\")[^\"]*(\")")
                                    .arg(QLatin1String(element), QLatin1String(attr)));
    ASSERT_TRUE(re.match(text).hasMatch()) << element << "@" << attr;
    text.replace(re, QStringLiteral("\\1") + value + QStringLiteral("\\2"));
    ASSERT_TRUE(writeAll(path, text.toUtf8()));
}

class SimEnvironment : public ::testing::Environment
{
public:
    QTemporaryDir tmp;
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        g_root = tmp.path();
        g_sim = g_root + "/sim";
        g_raw = g_root + "/raw";
        g_fault = g_root + "/fault";
        g_cfgUser = g_root + "/cfg-user";
        g_cfgSys = g_root + "/cfg-system";
        QString out;
        ASSERT_TRUE(
            runSimtool({"create", g_sim, "--chip", "Zelvo32M0A", "--config-home", g_cfgUser}, &out))
            << out.toStdString();
        ASSERT_TRUE(runSimtool({"create", g_raw, "--chip", "Zelvo32M0A"}, &out))
            << out.toStdString();
        ASSERT_TRUE(runSimtool({"create", g_fault, "--chip", "Zelvo32M0A"}, &out))
            << out.toStdString();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, g_cfgUser);
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, g_cfgSys);

        // The maker's support goes into the first installation the way the programmer
        // installs it: from the run-time tree as working folder.
        ASSERT_NO_FATAL_FAILURE(patchInstallations({g_sim, g_fault}));
        usr_def::jlink_install_path() = g_sim;
    }
};

// Collects everything a binding or worker reports, in order.
struct Reports {
    QStringList err, msg, own;
    void watch(UJlinkUse *b)
    {
        QObject::connect(b, &UJlinkUse::err_out, [this](const QString &t) { err << t; });
        QObject::connect(b, &UJlinkUse::msg_out, [this](const QString &t) { msg << t; });
    }
    void watch(DebugerTool *t)
    {
        QObject::connect(t, &DebugerTool::err_out, [this](const QString &s) { err << s; });
        QObject::connect(t, &DebugerTool::msg_out, [this](const QString &s) { msg << s; });
        QObject::connect(t, &DebugerTool::si_connect,
                         [this](const QString &s) { own << "C:" + s; });
        QObject::connect(t, &DebugerTool::si_reset, [this](const QString &s) { own << "R:" + s; });
        QObject::connect(t, &DebugerTool::si_readEnd,
                         [this](int ok) { own << QString("E%1").arg(ok); });
        QObject::connect(t, &DebugerTool::si_readProgress,
                         [this](int n, int d) { own << QString("P%1/%2").arg(n).arg(d); });
    }
};

// Runs one background read to its end (bounded) and delivers its queued reports.
void readAndWait(DebugerTool &tool, quint32 addr, int count)
{
    tool.read_target_memory(addr, count);
    QElapsedTimer t;
    t.start();
    while (tool.isRunning() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(tool.wait(30000));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

const QString kScriptRel = "Devices/ZelvoSemi/Zelvo32V103N205.JLinkScript";

} // namespace

TEST(Search, RegistryStandInVersionsAndStandardFolder)
{
    const QString userIni = g_cfgUser + "/SEGGER/J-Link.ini";
    const QByteArray written = readAll(userIni);
    ASSERT_FALSE(written.isEmpty());
    auto setVersion = [](const QString &cfg, const QString &path, int version) {
        QSettings s(cfg + "/SEGGER/J-Link.ini", QSettings::IniFormat);
        s.setValue("InstallPath", path);
        s.setValue("CurrentVersion", version);
        s.sync();
    };
    struct Case {
        const char *what;
        int userVersion;   // 0: no per-user key
        int systemVersion; // 0: no machine-wide key
        QString expected;
    };
    const Case cases[] = {
        {"tool's per-user key", -1, 0, g_sim},
        {"per-user 60000", 60000, 0, g_sim},
        {"per-user 59999, machine-wide 60000", 59999, 60000, g_raw},
        {"both 59999", 59999, 59999, QString()},
    };
    for (const Case &c : cases) {
        QFile::remove(userIni);
        QFile::remove(g_cfgSys + "/SEGGER/J-Link.ini");
        if (c.userVersion == -1)
            writeAll(userIni, written);
        else if (c.userVersion > 0)
            setVersion(g_cfgUser, g_sim, c.userVersion);
        if (c.systemVersion > 0)
            setVersion(g_cfgSys, g_raw, c.systemVersion);
        usr_def::jlink_install_path().clear();
        UJlinkUse::standard_install_dir() = g_root + "/no-standard-folder";
        BoxCloser closer;
        UJlinkUse b;
        EXPECT_EQ(b.jlink_install_path, c.expected) << c.what;
        EXPECT_EQ(b.jlink_arm_dll != nullptr, !c.expected.isEmpty()) << c.what;
        EXPECT_TRUE(closer.boxes.isEmpty()) << c.what;
    }

    // No key names a usable folder: the standard folder, with the library's own version.
    QFile::remove(userIni);
    QFile::remove(g_cfgSys + "/SEGGER/J-Link.ini");
    usr_def::jlink_install_path().clear();
    UJlinkUse::standard_install_dir() = g_sim;
    {
        BoxCloser closer;
        UJlinkUse b;
        const QPair<QString, QString> found = b.get_jlink_driver_install_path();
        EXPECT_EQ(found.first, g_sim);
        EXPECT_GE(found.second.toInt(), 60000);
        ASSERT_NE(b.jlink_arm_dll, nullptr);
        EXPECT_EQ(found.second.toUInt(), b.jlink_arm_dll->JLINKARM_GetDLLVersion());
    }
    UJlinkUse::standard_install_dir() = g_root + "/no-standard-folder";
    writeAll(userIni, written);
    usr_def::jlink_install_path() = g_sim;
}

TEST(Binding, LoadsEveryFunctionAndListsThePatchedDevices)
{
    UJlinkUse b;
    ASSERT_NE(b.jlink_arm_dll, nullptr);
    EXPECT_TRUE(b.jlink_arm_dll->missing.isEmpty())
        << b.jlink_arm_dll->missing.join(",").toStdString();
    const VendorDevices d = b.find_dev_list_of_vender(g_sim + "/JLinkDevices.xml", "ZelvoSemi");
    EXPECT_EQ(d.chip_name_list, QStringList({"Zelvo32M0A", "Zelvo32V103", "Zelvo32V103N205"}));
    EXPECT_EQ(d.dev_info["Zelvo32M0A"].flash_list.size(), 3);
    // Nothing of the maker in the untouched installation.
    const VendorDevices raw = b.find_dev_list_of_vender(g_raw + "/JLinkDevices.xml", "ZelvoSemi");
    EXPECT_TRUE(raw.chip_name_list.isEmpty());
}

TEST(Binding, ConnectIsRefusedBeforeThePatch)
{
    usr_def::jlink_install_path() = g_raw;
    UJlinkUse b;
    usr_def::jlink_install_path() = g_sim;
    Reports r;
    r.watch(&b);
    const int rc = b.connect_device("Zelvo32M0A", "SWD", 4000);
    EXPECT_LT(rc, 0);
    EXPECT_TRUE(r.err.join("|").contains("Unknown device")) << r.err.join("|").toStdString();
    b.close_jlink();
}

TEST(Binding, ConnectsToEachBankOfTheM0A)
{
    UJlinkUse b;
    Reports r;
    r.watch(&b);
    const long long writesBefore = simCalls(g_sim, "WriteU32");
    for (const char *dev : {"Zelvo32M0A", "Zelvo32M0A-OPT", "Zelvo32M0A-EEPROM"}) {
        EXPECT_EQ(b.connect_device(dev, "SWD", 4000), 1) << dev << r.err.join("|").toStdString();
        EXPECT_TRUE(b.is_halted()) << dev;
    }
    // Halt after reset goes through DHCSR and DEMCR: three writes per connect.
    EXPECT_EQ(simCalls(g_sim, "WriteU32") - writesBefore, 9);
    // Speed 0 is the library's automatic speed; JTAG is available too.
    EXPECT_EQ(b.connect_device("Zelvo32M0A", "JTAG", 0, 1), 1);
    EXPECT_EQ(b.reset_chip(false), true);
    EXPECT_EQ(b.reset_chip(true), true);
    EXPECT_TRUE(b.is_halted());
    EXPECT_FALSE(b.getCoreID().isEmpty());
    EXPECT_TRUE(r.err.isEmpty()) << r.err.join("|").toStdString();
    b.close_jlink();
    EXPECT_EQ(b.is_connected_mcu(), 0);
}

TEST(Binding, InterfaceMaskAndScriptPath)
{
    UJlinkUse b;
    Reports r;
    r.watch(&b);
    // The simulated probe offers JTAG and SWD, not cJTAG.
    EXPECT_EQ(b.connect_device("Zelvo32M0A", "cJTAG", 4000), -1);
    EXPECT_EQ(r.msg, QStringList({QStringLiteral("当前调试器不支持cJTAG!")}));
    EXPECT_EQ(b.interfaceSupport & 0x83u, 0x03u);
    EXPECT_EQ(b.ifInterfaceAvailable("swd"), qMakePair(true, 1));
    EXPECT_EQ(b.ifInterfaceAvailable("jtag"), qMakePair(true, 0));
    EXPECT_EQ(b.ifInterfaceAvailable("SPI"), qMakePair(false, 0));

    const QString missing = g_root + "/none.JLinkScript";
    EXPECT_EQ(b.connect_device("Zelvo32M0A", "SWD", 4000, 0, missing), -1);
    EXPECT_EQ(r.err, QStringList({"Jlink script file not found: " + missing + "!"}));
    b.close_jlink();
}

TEST(Binding, CompareAndVerifyModesDownloadAndReadBack)
{
    UJlinkUse b;
    Reports r;
    r.watch(&b);
    ASSERT_EQ(b.connect_device("Zelvo32M0A", "SWD", 4000), 1);
    const long long execBefore = simCalls(g_sim, "ExecCommand");
    EXPECT_FALSE(b.SetCompareMode(4));
    EXPECT_EQ(simCalls(g_sim, "ExecCommand"), execBefore) << "nothing is sent";
    EXPECT_TRUE(b.SetCompareMode(2));
    EXPECT_TRUE(b.SetVerifyDownload(8));
    EXPECT_EQ(simCalls(g_sim, "ExecCommand"), execBefore + 2);

    QByteArray image(512, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + 3) & 0xFF);
    const QString file = g_root + "/image.bin";
    ASSERT_TRUE(writeAll(file, image));
    EXPECT_EQ(b.download_file(file, 0x08000000), 1) << r.err.join("|").toStdString();
    const QPair<int, QByteArray> back = b.read_memory(0x08000000, image.size());
    ASSERT_EQ(back.first, 1);
    EXPECT_EQ(back.second, image);

    const QByteArray ram = "0123456789abcdef";
    EXPECT_EQ(b.write_mem(0x20000100, ram.size(), ram), qMakePair(true, int(ram.size())));
    EXPECT_EQ(b.read_memory(0x20000100, ram.size()).second, ram);
    // A count beyond the bytes given is refused before the library sees it.
    EXPECT_EQ(b.write_mem(0x20000100, 64, ram), qMakePair(false, 0));
    b.close_jlink();
}

TEST(Binding, WriteIsRefusedWhileAnotherCallIsInsideTheLibrary)
{
    UJlinkUse b;
    ASSERT_EQ(b.connect_device("Zelvo32M0A", "SWD", 4000), 1);
    QVector<QPair<bool, int>> attempts;
    QVector<bool> inUse;
    // The error handler runs inside the library call: a write from there must not enter.
    QObject::connect(
        &b, &UJlinkUse::err_out, &b,
        [&] {
            inUse << b.is_jlink_in_use();
            attempts << b.write_mem(0x20000000, 4, "abcd");
        },
        Qt::DirectConnection);
    b.runCommand("device = NoSuchDevice");
    ASSERT_FALSE(attempts.isEmpty());
    EXPECT_EQ(attempts[0], qMakePair(false, 0));
    EXPECT_TRUE(inUse[0]);
    EXPECT_FALSE(b.is_jlink_in_use());
    QObject::disconnect(&b, &UJlinkUse::err_out, nullptr, nullptr);
    EXPECT_EQ(b.connect_device("Zelvo32M0A", "SWD", 4000), 1);
    EXPECT_EQ(b.write_mem(0x20000000, 4, "abcd"), qMakePair(true, 4));
    b.close_jlink();
}

TEST(Binding, DualCoreDevicesIncludingTheN205)
{
    ASSERT_TRUE(runSimtool({"attach", g_sim, "--chip", "Zelvo32V103"}));
    UJlinkUse b;
    Reports r;
    r.watch(&b);
    b.close_jlink(); // the next open sees the newly attached chip
    for (const char *dev : {"Zelvo32V103", "Zelvo32V103-OPT", "Zelvo32V103-MCC"})
        EXPECT_EQ(b.connect_device(dev, "SWD", 4000), 1) << dev << r.err.join("|").toStdString();
    const long long writes = simCalls(g_sim, "WriteU32");
    const long long resets = simCalls(g_sim, "Reset");
    EXPECT_EQ(b.connect_device("Zelvo32V103N205", "SWD", 4000, 0, g_sim + "/" + kScriptRel), 1)
        << r.err.join("|").toStdString();
    EXPECT_EQ(simCalls(g_sim, "WriteU32"), writes) << "no Cortex-M debug registers on the N205";
    EXPECT_GE(simCalls(g_sim, "Reset") - resets, 1) << "the N205 is reset into halt";
    EXPECT_TRUE(b.is_halted());
    b.close_jlink();
    ASSERT_TRUE(runSimtool({"attach", g_sim, "--chip", "Zelvo32M0A"}));
}

TEST(Binding, MissingEntryPointsFailTheirOperationsByName)
{
    // The simulated library without the download, chip-erase and read entry points: their
    // stand-ins would answer 0, which the callers read as success.
    const QString dir = g_root + "/lacking";
    QString out;
    ASSERT_TRUE(runSimtool({"create", dir, "--chip", "Zelvo32M0A", "--lib",
                            qEnvironmentVariable("ZELVO_LACKING_JLINK")},
                           &out))
        << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(patchInstallations({dir}));
    usr_def::jlink_install_path() = dir;
    DebugerTool tool;
    usr_def::jlink_install_path() = g_sim;
    Reports r;
    r.watch(&tool);
    ASSERT_NE(tool.jlink->jlink_arm_dll, nullptr);
    QStringList missing = tool.jlink->jlink_arm_dll->missing;
    missing.sort();
    ASSERT_EQ(missing, QStringList({"JLINKARM_ReadMem", "JLINK_DownloadFile", "JLINK_EraseChip"}));
    // Everything a connection needs is there.
    ASSERT_EQ(tool.connect_target_mcu("Zelvo32M0A", 4000), 1) << r.err.join("|").toStdString();
    const QString version = jlink::versionText(tool.jlink->jlink_arm_dll->JLINKARM_GetDLLVersion());
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d\\d[a-z]?$").match(version).hasMatch())
        << version.toStdString();

    const QString file = g_root + "/lacking.bin";
    ASSERT_TRUE(writeAll(file, QByteArray(256, '\x5A')));
    const struct {
        const char *function;
        std::function<bool()> failed;
    } cases[] = {
        {"JLINK_DownloadFile", [&] { return tool.down_file(file, 0x08000000) == -1; }},
        {"JLINK_EraseChip", [&] { return tool.erase_target_mcu() == -1; }},
        {"JLINKARM_ReadMem",
         [&] {
             readAndWait(tool, 0x08000000, 64);
             return r.own.contains("E0") && !r.own.contains("E1") && !tool.recDatas();
         }},
    };
    for (const auto &c : cases) {
        r.err.clear();
        r.own.clear();
        EXPECT_TRUE(c.failed()) << c.function;
        EXPECT_EQ(r.err, QStringList({QStringLiteral("JLink:The JLink library %1 (version %2) "
                                                     "has no function %3!")
                                          .arg(tool.jlink->jlink_arm_dll->fileName(), version,
                                               QLatin1String(c.function))}))
            << c.function;
    }
    EXPECT_TRUE(tool.jlink->jlink_arm_dll->fileName().startsWith(dir));
    tool.disconnect_target_mcu();
}

TEST(Binding, ListsSelectsAndReportsTheOpenProbe)
{
    const QString multi = g_root + "/multi";
    QString out;
    ASSERT_TRUE(runSimtool({"create", multi, "--chip", "Zelvo32M0A", "--devices", "50"}, &out))
        << out.toStdString();
    ASSERT_TRUE(runSimtool({"add-probe", multi, "--serial", "1002", "--chip", "Zelvo32V103"}));
    // More probes than the first listing call has records for.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(runSimtool({"add-probe", multi, "--serial", QString::number(2000 + i)}));
    usr_def::jlink_install_path() = multi;
    UJlinkUse b;
    usr_def::jlink_install_path() = g_sim;
    Reports r;
    r.watch(&b);

    const QVector<JLinkProbeInfo> probes = b.list_probes();
    ASSERT_EQ(probes.size(), 13);
    EXPECT_EQ(probes[0].serial, 600100001u);
    EXPECT_EQ(probes[1].serial, 1002u);
    EXPECT_EQ(probes[12].serial, 2010u);
    EXPECT_EQ(probes[12].product, "J-Link");
    EXPECT_EQ(b.probe_serial(), -1);

    ASSERT_TRUE(b.select_probe(2003));
    ASSERT_EQ(b.open_jlink(), 1);
    EXPECT_EQ(b.probe_serial(), 2003);
    EXPECT_TRUE(b.select_probe(2003)) << "the open probe itself";
    EXPECT_EQ(b.probe_serial(), 2003);
    // Choosing another probe ends the connection to the open one.
    ASSERT_TRUE(b.select_probe(1002));
    EXPECT_EQ(b.is_connected_mcu(), 0);
    ASSERT_EQ(b.open_jlink(), 1);
    EXPECT_EQ(b.probe_serial(), 1002);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.join("|").toStdString();
    EXPECT_FALSE(b.select_probe(4242));
    EXPECT_TRUE(r.err.join("|").contains("4242")) << r.err.join("|").toStdString();
    b.close_jlink();

    // The library's reason for a failed open is kept for the caller.
    ASSERT_TRUE(b.select_probe(2005));
    ASSERT_TRUE(runSimtool({"fault", multi, "unplugged", "1", "--serial", "2005"}));
    EXPECT_EQ(b.open_jlink(), 0);
    EXPECT_TRUE(b.last_open_error.contains("No J-Link found")) << b.last_open_error.toStdString();
    ASSERT_TRUE(b.select_probe(600100001));
    EXPECT_EQ(b.open_jlink(), 1);
    EXPECT_TRUE(b.last_open_error.isEmpty());
    b.close_jlink();
}

TEST(Patch, InstallTwiceIntoTheSimulatedVendorDatabase)
{
    // A copy of the untouched installation: its database holds thousands of other
    // vendors' entries.
    const QString inst = g_root + "/patch-copy";
    ASSERT_TRUE(copyTree(g_raw, inst));
    const DbView before = viewDb(inst + "/JLinkDevices.xml");
    ASSERT_GT(before.foreign.size(), 1000);
    ASSERT_TRUE(before.maker.isEmpty());
    const QByteArray flashCsv = readAll(inst + "/ETC/JFlash/Flash.csv");
    const QByteArray mcuCsv = readAll(inst + "/ETC/JFlash/MCU.csv");
    ASSERT_FALSE(flashCsv.isEmpty());

    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(distDir()));
    const QByteArray makerFlash = readAll("zelvo_config/jlink_patch/JFlash/Flash.csv");
    const QByteArray makerMcu = readAll("zelvo_config/jlink_patch/JFlash/MCU.csv");
    for (int round = 0; round < 2; ++round) {
        JLinkPatch patch;
        QStringList errs;
        QObject::connect(&patch, &JLinkPatch::errOut, [&](const QString &t) { errs << t; });
        patch.initJlinkInstallPath(inst);
        ASSERT_EQ(patch.zelvoJlinkPatch(true, false), 1) << errs.join("\n").toStdString();
        const DbView after = viewDb(inst + "/JLinkDevices.xml");
        EXPECT_EQ(after.foreign, before.foreign) << "round " << round;
        EXPECT_EQ(after.maker, makerDevices()) << "round " << round;
        EXPECT_EQ(patch.getDeviceCore("Zelvo32V103N205"), "JLINK_CORE_RISC_V");
        EXPECT_EQ(readAll(inst + "/ETC/JFlash/Flash.csv"), flashCsv + makerFlash);
        EXPECT_EQ(readAll(inst + "/ETC/JFlash/MCU.csv"), mcuCsv + makerMcu);
        EXPECT_EQ(listTree(inst + "/Devices/ZelvoSemi"),
                  listTree("zelvo_config/jlink_patch/Devices/ZelvoSemi"));
        EXPECT_TRUE(errs.isEmpty()) << errs.join("\n").toStdString();
    }
    QDir::setCurrent(old);
}

namespace
{

class WorkerTest : public ::testing::Test
{
protected:
    std::unique_ptr<DebugerTool> tool;
    Reports r;
    QString sim = g_sim;
    void SetUp() override
    {
        usr_def::jlink_install_path() = sim;
        tool = std::make_unique<DebugerTool>();
        usr_def::jlink_install_path() = g_sim;
        r.watch(tool.get());
        ASSERT_EQ(tool->connect_target_mcu("Zelvo32M0A", 4000), 1) << r.err.join("|").toStdString();
        r.own.clear();
    }
    void TearDown() override
    {
        tool->disconnect_target_mcu();
        setSimTarget(sim, "Faults", "ReadFailAfterBytes", "-1");
    }
    // Reconnects, so that a byte count of a fault starts from a fresh open.
    void reopen()
    {
        tool->disconnect_target_mcu();
        ASSERT_EQ(tool->connect_target_mcu("Zelvo32M0A", 4000), 1);
        r.own.clear();
    }
};

class FaultWorkerTest : public WorkerTest
{
protected:
    FaultWorkerTest() { sim = g_fault; }
};

} // namespace

TEST_F(WorkerTest, OneChunkAndTwoChunks)
{
    readAndWait(*tool, 0x08000000, 4096);
    EXPECT_EQ(r.own, QStringList({"P4096/4096", "E1", "P4096/4096"}));
    ASSERT_TRUE(tool->recDatas().has_value());
    EXPECT_EQ(tool->recDatas()->size(), 4096);
    EXPECT_EQ(*tool->recDatas(), tool->jlink->read_memory(0x08000000, 4096).second);

    r.own.clear();
    readAndWait(*tool, 0x08000000, 4097);
    EXPECT_EQ(r.own, QStringList({"P4097/4096", "P4097/4097", "E1", "P4097/4097"}));
    EXPECT_EQ(tool->rDataBytesCnt, 4097);
    EXPECT_EQ(*tool->recDatas(), tool->jlink->read_memory(0x08000000, 4097).second);
}

TEST_F(FaultWorkerTest, FailureInTheSecondChunk)
{
    setSimTarget(sim, "Faults", "ReadFailAfterBytes", "4096");
    reopen();
    readAndWait(*tool, 0x08000000, 10000);
    EXPECT_EQ(r.own, QStringList({"P10000/4096", "E0", "P10000/4096"}));
    EXPECT_EQ(tool->rDataBytesCnt, 4096);
    ASSERT_TRUE(tool->recDatas().has_value());
    EXPECT_EQ(tool->recDatas()->size(), 4096);
    ASSERT_FALSE(r.err.isEmpty());
    EXPECT_TRUE(r.err.last().startsWith("JLink:")) << r.err.last().toStdString();
}

TEST_F(FaultWorkerTest, ProgressOffAndSignalsOff)
{
    tool->signal_process_en = false;
    readAndWait(*tool, 0x08000000, 5000);
    EXPECT_EQ(r.own, QStringList({"E1"}));
    tool->signal_process_en = true;

    // Signals off: no reports of the worker's own, but the library's errors still come.
    setSimTarget(sim, "Faults", "ReadFailAfterBytes", "100");
    reopen();
    tool->signal_en = false;
    r.err.clear();
    readAndWait(*tool, 0x08000000, 5000);
    tool->reset_mcu(true);
    tool->halt(false);
    EXPECT_TRUE(r.own.isEmpty()) << r.own.join(",").toStdString();
    EXPECT_FALSE(r.err.isEmpty());
    tool->signal_en = true;
}

TEST_F(WorkerTest, ZeroBytesAnswersAtOnceWithAFailedEnd)
{
    tool->read_target_memory(0x08000000, 0);
    EXPECT_FALSE(tool->isRunning());
    QElapsedTimer t;
    t.start();
    while (!r.own.contains("E0") && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(r.own, QStringList({"E0", "P0/0"}));
    EXPECT_FALSE(tool->recDatas().has_value());
    EXPECT_EQ(tool->rDataBytesCnt, 0);
}

TEST_F(WorkerTest, OperationsReportsAndHalt)
{
    EXPECT_TRUE(tool->reset_mcu(true));
    EXPECT_TRUE(tool->reset_mcu(false));
    EXPECT_EQ(r.own, QStringList({"R:Reset and halt mcu: Zelvo32M0A.",
                                  "R:Reset mcu with no halt: Zelvo32M0A."}));
    r.own.clear();
    tool->go();
    EXPECT_TRUE(tool->halt());
    EXPECT_TRUE(tool->is_halted());
    EXPECT_FALSE(tool->halt(false));
    EXPECT_EQ(r.own, QStringList({"R:debugger: Failed to halt mcu!"}));

    EXPECT_TRUE(tool->writeReg(0, 0x12345678));
    EXPECT_EQ(tool->readReg(0), qMakePair(true, quint32(0x12345678)));
    EXPECT_EQ(tool->is_connected(), 1);
    EXPECT_FALSE(tool->SetCompareMode(4));
    EXPECT_TRUE(tool->SetVerifyDownload(8));

    EXPECT_EQ(tool->set_debug_interface(DebugerTool::DEBUG_TOOL_JLINK, "swd"), -1);
    EXPECT_EQ(tool->debug_interface, "SWD");
    EXPECT_EQ(tool->set_debug_interface(DebugerTool::DEBUG_TOOL_JLINK, "cJTAG"), 1);
    EXPECT_EQ(tool->debug_interface, "cJTAG");
    tool->set_debug_interface(DebugerTool::DEBUG_TOOL_JLINK, "SWD");

    // Library errors reach the log with the "JLink:" prefix.
    r.own.clear();
    r.err.clear();
    EXPECT_LT(tool->connect_target_mcu("NoSuchDevice", 4000), 1);
    EXPECT_EQ(r.own, QStringList({"C:Connect to device: NoSuchDevice."}));
    ASSERT_FALSE(r.err.isEmpty());
    EXPECT_TRUE(r.err[0].startsWith("JLink:Unknown device")) << r.err[0].toStdString();
    EXPECT_EQ(tool->curMcuName, "NoSuchDevice");
}

// A download and an erase run on the worker thread; the stages the library reports arrive
// on the calling thread, in order, before the call returns there.
TEST_F(WorkerTest, DownloadAndEraseRunOnTheWorkerWithTheirStages)
{
    struct Stage {
        QString name;
        qint64 done, total;
        bool onCaller;
    };
    QVector<Stage> stages;
    QObject receiver;
    QObject::connect(tool.get(), &DebugerTool::si_stageProgress, &receiver,
                     [&](const QString &s, qint64 d, qint64 t) {
                         stages.push_back({s, d, t, QThread::currentThread() == qApp->thread()});
                     });
    QByteArray image(0x2000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 11 + (i >> 8)) & 0xFF);
    const QString file = g_root + "/stages.bin";
    ASSERT_TRUE(writeAll(file, image));
    struct {
        const char *name;
        int verify;
        QStringList order;
    } cases[] = {{"verified", 1, {"Erase", "Program", "Verify"}},
                 {"not verified", 0, {"Erase", "Program"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Erased first, so that every sector is programmed.
        stages.clear();
        EXPECT_EQ(tool->erase_target_mcu(), 1) << r.err.join("|").toStdString();
        ASSERT_EQ(stages.size(), 1);
        EXPECT_EQ(stages[0].name, "Erase");
        EXPECT_EQ(stages[0].total, 0) << "the library tells nothing while it erases";

        stages.clear();
        tool->SetVerifyDownload(c.verify);
        EXPECT_EQ(tool->down_file(file, 0x08000000), 1) << r.err.join("|").toStdString();
        // Busy at first, then the library's stages.
        ASSERT_FALSE(stages.isEmpty());
        EXPECT_EQ(stages[0].name, "Program");
        EXPECT_EQ(stages[0].total, 0);
        stages.removeFirst();
        QStringList order;
        for (int i = 0; i < stages.size(); ++i) {
            const Stage &s = stages[i];
            EXPECT_TRUE(s.onCaller);
            EXPECT_EQ(s.total, image.size());
            if (order.isEmpty() || order.last() != s.name)
                order << s.name;
            else
                EXPECT_GE(s.done, stages[i - 1].done) << s.name.toStdString();
        }
        EXPECT_EQ(order, c.order);
        ASSERT_FALSE(stages.isEmpty());
        EXPECT_EQ(stages.last().done, image.size());
        EXPECT_FALSE(tool->jobRunning());
        EXPECT_FALSE(tool->isRunning());
    }
    EXPECT_EQ(tool->jlink->read_memory(0x08000000, image.size()).second, image);
    tool->SetVerifyDownload(1);

    // The same data again: every sector already holds it, nothing is erased or programmed.
    stages.clear();
    EXPECT_EQ(tool->down_file(file, 0x08000000), 1);
    ASSERT_EQ(stages.size(), 1);
    EXPECT_EQ(stages[0].total, 0);
}

// A job that outlives its bound: the caller gets nothing and goes on, the worker stays
// busy and refuses the caller's library calls until the job has returned.
TEST_F(WorkerTest, AJobPastItsBoundKeepsTheWorkerBusyUntilItReturns)
{
    std::atomic<bool> release{false};
    QStringList timeouts; // the signal the command line shows even without -v
    QObject::connect(tool.get(), &DebugerTool::si_libraryTimeout,
                     [&timeouts](const QString &t) { timeouts << t; });
    const std::optional<int> late = tool->inWorker<int>(std::function<int()>([&release] {
                                                            QElapsedTimer t;
                                                            t.start();
                                                            while (!release && t.elapsed() < 10000)
                                                                QThread::msleep(5);
                                                            return 1;
                                                        }),
                                                        30);
    EXPECT_FALSE(late.has_value());
    ASSERT_FALSE(r.err.isEmpty());
    EXPECT_TRUE(r.err.last().startsWith("The probe library did not return within"))
        << r.err.last().toStdString();
    EXPECT_EQ(timeouts, QStringList{r.err.last()});
    EXPECT_TRUE(tool->jobRunning());
    EXPECT_EQ(tool->is_connected(), 0) << "refused while the job is inside the library";
    EXPECT_FALSE(tool->reset_mcu(true));
    EXPECT_EQ(tool->down_file(g_root + "/none.bin", 0x08000000), -1);
    EXPECT_FALSE(tool->inWorker<int>(std::function<int()>([] { return 2; }), 1000).has_value());
    EXPECT_TRUE(r.err.last().startsWith("The debugger is still busy"))
        << r.err.last().toStdString();

    release = true;
    ASSERT_TRUE(tool->wait(10000));
    EXPECT_FALSE(tool->jobRunning());
    EXPECT_EQ(tool->is_connected(), 1);

    // The next job's reports are delivered before its result returns.
    QStringList seen;
    QObject receiver;
    QObject::connect(tool.get(), &DebugerTool::si_reset, &receiver,
                     [&seen](const QString &t) { seen << t; });
    DebugerTool *t = tool.get();
    const std::optional<int> r2 = tool->inWorker<int>(std::function<int()>([t] {
                                                          EXPECT_TRUE(t->inWorkerThread());
                                                          emit t->si_reset("from the job");
                                                          return 7;
                                                      }),
                                                      5000);
    EXPECT_EQ(r2, std::optional<int>(7));
    EXPECT_EQ(seen, QStringList({"from the job"}));
}

TEST(Worker, OtherProbeKindDoesNothing)
{
    DebugerTool tool;
    Reports r;
    r.watch(&tool);
    tool.set_debug_interface(DebugerTool::DEBUG_TOOL_ZELVOLINK, "SWD");
    EXPECT_EQ(tool.connect_target_mcu("Zelvo32M0A", 4000), 0);
    EXPECT_FALSE(tool.reset_mcu());
    EXPECT_FALSE(tool.halt());
    EXPECT_EQ(tool.erase_target_mcu(), -1);
    EXPECT_FALSE(tool.SetCompareMode(1));
    EXPECT_EQ(tool.write_mem(0x20000000, 1, "x"), qMakePair(false, 0));
    EXPECT_EQ(r.own, QStringList({"C:Connect to device: Zelvo32M0A.",
                                  "R:Reset and halt mcu: Zelvo32M0A."}));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SimEnvironment);
    return RUN_ALL_TESTS();
}
