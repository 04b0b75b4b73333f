// The J-Link installation patch against a vendor-style installation folder made here:
// other vendors' entries and rows must come out untouched, the maker's exactly once.
#include "../support/jlink_db_view.h"
#include "../support/unwritable.h"
#include "jlink_patch/jlinkpatch.h"
#include "usr_def.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

using namespace testsupport;

namespace
{

const char *kVendorDb = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<DataBase>
  <!-- Acme devices -->
  <Device>
    <ChipInfo Vendor="Acme" Name="ACM100" WorkRAMAddr="0x20000000" WorkRAMSize="0x2000" Core="JLINK_CORE_CORTEX_M4" />
    <FlashBankInfo Name="Internal Flash" BaseAddr="0x0" MaxSize="0x40000" Loader="Devices/Acme/ACM100.FLM" LoaderType="FLASH_ALGO_TYPE_OPEN" />
  </Device>
  <Device>
    <ChipInfo Vendor="Beta &amp; Co" Name="BT7" Core="JLINK_CORE_CORTEX_M0" />
    <FlashBankInfo Name="Flash" BaseAddr="0x08000000" MaxSize="0x8000" />
  </Device>
</DataBase>
)XML";

// What an earlier installation and other tools may have left: a comment banner, an entry
// of an older maker naming, and a foreign entry with a line that names Zelvo32.
const char *kEarlierInstall = R"XML(
  <!-- ======================= -->
  <!-- ZelvoSemi devices        -->
  <!-- ======================= -->
  <Device>
    <ChipInfo Vendor="ZelvoSemi (old)" Name="Zelvo32OLD" Core="JLINK_CORE_CORTEX_M0" />
    <FlashBankInfo Name="Main Flash" BaseAddr="0x08000000" MaxSize="0x1000" />
  </Device>
  <Device>
    <ChipInfo Vendor="Gamma" Name="GX2" Core="JLINK_CORE_CORTEX_M3" />
    <Note Text="pin compatible with Zelvo32M0A" />
    <FlashBankInfo Name="Flash" BaseAddr="0x0" MaxSize="0x1000" />
  </Device>
</DataBase>
)XML";

const QByteArray kVendorFlashCsv = "Acme ACM100,Internal Flash,0x0,0x40000\r\n"
                                   "\"Beta, Co BT7\",Flash,0x08000000,0x8000\r\n"
                                   "Gamma G1,\"say \"\"hi\"\"\",1,2\r\n";
const QByteArray kOldMakerRow = "ZelvoSemi Zelvo32OLD,Main Flash,0x08000000,0x1000\r\n";
const QByteArray kVendorMcuCsv = "Acme ACM100,Cortex-M4,0x20000000,0x2000\r\n"
                                 "Beta BT7,Cortex-M0,0x20000000,0x800\r\n";

bool setMtime(const QString &path, time_t sec, long nsec)
{
    struct timespec ts[2] = {{sec, nsec}, {sec, nsec}};
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0) == 0;
}

class PatchTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QString work, inst, oldCwd;
    QStringList errors;
    std::unique_ptr<JLinkPatch> patch;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        oldCwd = QDir::currentPath();
        work = tmp.path() + "/work";
        inst = tmp.path() + "/jlink";
        ASSERT_TRUE(
            copyTree(distDir() + "/zelvo_config/jlink_patch", work + "/zelvo_config/jlink_patch"));
        // The algorithm images may not be built yet; the copy step needs something to copy.
        const QString algos = work + "/zelvo_config/jlink_patch/Devices/ZelvoSemi";
        if (!QFileInfo::exists(algos + "/Zelvo32M0A_16.FLM"))
            writeAll(algos + "/Zelvo32M0A_16.FLM", "stand-in");
        ASSERT_TRUE(writeAll(work + "/Updater.xml", readAll(distDir() + "/Updater.xml")));
        ASSERT_TRUE(writeAll(inst + "/JLinkDevices.xml", kVendorDb));
        ASSERT_TRUE(writeAll(inst + "/Devices/Acme/ACM100.FLM", "acme"));
        ASSERT_TRUE(writeAll(inst + "/ETC/JFlash/Flash.csv", kVendorFlashCsv));
        ASSERT_TRUE(writeAll(inst + "/ETC/JFlash/MCU.csv", kVendorMcuCsv));
        ASSERT_TRUE(QDir::setCurrent(work));
        usr_def::jlink_install_path().clear();
        patch = std::make_unique<JLinkPatch>();
        QObject::connect(patch.get(), &JLinkPatch::errOut,
                         [this](const QString &t) { errors << t; });
        patch->initJlinkInstallPath(inst);
    }
    void TearDown() override { QDir::setCurrent(oldCwd); }

    QString patchFile(const QString &rel) const
    {
        return work + "/zelvo_config/jlink_patch/" + rel;
    }
    QByteArray makerRows(const QString &csv) const { return readAll(patchFile("JFlash/" + csv)); }
    void addEarlierInstall()
    {
        QByteArray db = kVendorDb;
        db.replace("</DataBase>\n", kEarlierInstall);
        ASSERT_TRUE(writeAll(inst + "/JLinkDevices.xml", db));
        ASSERT_TRUE(writeAll(inst + "/Devices/ZelvoSemi/stale.FLM", "old"));
        ASSERT_TRUE(writeAll(inst + "/ETC/JFlash/Flash.csv", kVendorFlashCsv + kOldMakerRow));
    }
};

} // namespace

TEST_F(PatchTest, InitRefusesMissingFolder)
{
    JLinkPatch p;
    QStringList errs;
    QObject::connect(&p, &JLinkPatch::errOut, [&](const QString &t) { errs << t; });
    const QString before = usr_def::jlink_install_path();
    p.initJlinkInstallPath(tmp.path() + "/nowhere");
    EXPECT_EQ(p.installPath(), "");
    EXPECT_EQ(usr_def::jlink_install_path(), before);
    ASSERT_EQ(errs.size(), 1);
    EXPECT_EQ(errs[0], tmp.path() + "/nowhere does not exist!");
    EXPECT_EQ(patch->installPath(), inst);
    EXPECT_EQ(usr_def::jlink_install_path(), inst);
}

TEST_F(PatchTest, FirstInstallationAddsMakerSupportAndLeavesVendorContent)
{
    const DbView before = viewDb(inst + "/JLinkDevices.xml");
    ASSERT_EQ(before.foreign.size(), 2);

    EXPECT_EQ(patch->zelvoJlinkPatch(true, true), 1) << errors.join("\n").toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    const QByteArray db = readAll(inst + "/JLinkDevices.xml");
    EXPECT_TRUE(db.startsWith("<DataBase>")) << db.left(60).constData();
    const DbView after = viewDb(inst + "/JLinkDevices.xml");
    EXPECT_EQ(after.foreign, before.foreign);
    EXPECT_EQ(after.maker, makerDevices());
    // The vendor's comment stays.
    EXPECT_TRUE(db.contains("<!-- Acme devices -->"));

    EXPECT_EQ(listTree(inst + "/Devices/ZelvoSemi"), listTree(patchFile("Devices/ZelvoSemi")));
    EXPECT_EQ(listTree(inst + "/Devices/Acme"), QStringList({"ACM100.FLM"}));

    EXPECT_EQ(readAll(inst + "/ETC/JFlash/Flash.csv"), kVendorFlashCsv + makerRows("Flash.csv"));
    EXPECT_EQ(readAll(inst + "/ETC/JFlash/MCU.csv"), kVendorMcuCsv + makerRows("MCU.csv"));

    // The stamp is recorded: the next start has nothing to do, and touches nothing.
    const QString stamp = JLinkPatch::patchStampOf("zelvo_config/jlink_patch");
    pugi::xml_document st;
    ASSERT_TRUE(st.load_file((inst + "/ZelvoConfigUpdater.xml").toUtf8().constData()));
    EXPECT_EQ(
        QString::fromUtf8(
            st.select_node("//Zelvo_Config/UpdaterModifyTime").node().attribute("time").value()),
        stamp);
    EXPECT_EQ(patch->checkPatchVer(), qMakePair(0, QString()));
    const QByteArray dbNow = readAll(inst + "/JLinkDevices.xml");
    const QByteArray csvNow = readAll(inst + "/ETC/JFlash/Flash.csv");
    EXPECT_EQ(patch->zelvoJlinkPatch(true, true), 0);
    EXPECT_EQ(readAll(inst + "/JLinkDevices.xml"), dbNow);
    EXPECT_EQ(readAll(inst + "/ETC/JFlash/Flash.csv"), csvNow);
}

TEST_F(PatchTest, ReinstallationReplacesTheEarlierCopyOnly)
{
    ASSERT_EQ(patch->zelvoJlinkPatch(true, true), 1);
    const DbView first = viewDb(inst + "/JLinkDevices.xml");
    ASSERT_TRUE(writeAll(inst + "/Devices/ZelvoSemi/stale.FLM", "old"));

    // Another time stamp of the version list (another copy of the same installation, or a
    // data update that left the device support alone) installs nothing.
    ASSERT_TRUE(setMtime("Updater.xml", 1800000000, 250000000));
    EXPECT_EQ(patch->checkPatchVer().first, 0);
    // An update that changes the device support does.
    ASSERT_TRUE(
        writeAll(patchFile("JFlash/MCU.csv"),
                 readAll(patchFile("JFlash/MCU.csv")) + "ZelvoSemi Zelvo32NEW,Cortex-M0,0,0\r\n"));
    ASSERT_EQ(patch->checkPatchVer().first, 1);
    EXPECT_EQ(patch->zelvoJlinkPatch(true, true), 1) << errors.join("\n").toStdString();

    const DbView second = viewDb(inst + "/JLinkDevices.xml");
    EXPECT_EQ(second.foreign, first.foreign);
    EXPECT_EQ(second.maker, makerDevices());
    EXPECT_FALSE(QFileInfo::exists(inst + "/Devices/ZelvoSemi/stale.FLM"));
    EXPECT_EQ(readAll(inst + "/ETC/JFlash/Flash.csv"), kVendorFlashCsv + makerRows("Flash.csv"));
    EXPECT_EQ(readAll(inst + "/ETC/JFlash/MCU.csv"), kVendorMcuCsv + makerRows("MCU.csv"));
    EXPECT_EQ(patch->checkPatchVer().first, 0);
}

TEST_F(PatchTest, LineCleaningRemovesBannersAndZelvoLines)
{
    addEarlierInstall();
    EXPECT_EQ(patch->clearZelvoDevicesInJlinkDriver(), 1) << errors.join("\n").toStdString();
    const QByteArray db = readAll(inst + "/JLinkDevices.xml");
    EXPECT_FALSE(db.contains("ZelvoSemi")) << db.constData();
    EXPECT_FALSE(db.contains("Zelvo32")) << db.constData();
    EXPECT_FALSE(db.contains("=====")) << "the whole three-line banner goes";
    const DbView v = viewDb(inst + "/JLinkDevices.xml");
    ASSERT_EQ(v.foreign.size(), 3);
    // The foreign entry keeps everything but the line that named Zelvo32.
    EXPECT_TRUE(v.foreign[2].contains("Name=\"GX2\""));
    EXPECT_TRUE(v.foreign[2].contains("FlashBankInfo"));
    EXPECT_FALSE(v.foreign[2].contains("Note"));
    EXPECT_TRUE(v.maker.isEmpty());
    // The old algorithm folder stays until the copy step swaps the new one in.
    EXPECT_EQ(readAll(inst + "/Devices/ZelvoSemi/stale.FLM"), "old");
    EXPECT_TRUE(QFileInfo::exists(inst + "/Devices/Acme/ACM100.FLM"));

    // The CSV step drops the old maker row and adds the current ones.
    patch->updateZelvoInfInCsvFiles();
    EXPECT_EQ(readAll(inst + "/ETC/JFlash/Flash.csv"), kVendorFlashCsv + makerRows("Flash.csv"));
}

TEST_F(PatchTest, CleaningThatWouldBreakTheXmlKeepsTheFile)
{
    // Another vendor's entry whose start tag names Zelvo32: cutting that line would leave
    // its end tag unmatched.
    QByteArray db = kVendorDb;
    db.replace("</DataBase>\n", "  <Device Note=\"second source for Zelvo32M0A\">\n"
                                "    <ChipInfo Vendor=\"Delta\" Name=\"D1\" />\n"
                                "    <FlashBankInfo Name=\"Flash\" />\n"
                                "  </Device>\n</DataBase>\n");
    ASSERT_TRUE(writeAll(inst + "/JLinkDevices.xml", db));
    EXPECT_EQ(patch->zelvoJlinkPatch(true, true), -1);
    EXPECT_EQ(readAll(inst + "/JLinkDevices.xml"), db) << errors.join("\n").toStdString();
    ASSERT_GE(errors.size(), 2);
    EXPECT_TRUE(errors.last().startsWith("Failed to clear Zelvo device information"));
    EXPECT_FALSE(QFileInfo::exists(inst + "/ZelvoConfigUpdater.xml"));
    EXPECT_EQ(patch->checkPatchVer().first, 1) << "the next start tries again";
}

TEST_F(PatchTest, WithoutDatabaseThePatchDatabaseIsCopiedWhole)
{
    QFile::remove(inst + "/JLinkDevices.xml");
    EXPECT_EQ(patch->zelvoJlinkPatch(false, true), 1) << errors.join("\n").toStdString();
    EXPECT_EQ(readAll(inst + "/JLinkDevices.xml"), readAll(patchFile("JLinkDevices.xml")));
    EXPECT_EQ(viewDb(inst + "/JLinkDevices.xml").maker, makerDevices());
}

TEST_F(PatchTest, WithoutDatabaseAnExistingAlgorithmFolderFailsTheCopy)
{
    QFile::remove(inst + "/JLinkDevices.xml");
    ASSERT_TRUE(writeAll(inst + "/Devices/ZelvoSemi/stale.FLM", "old"));
    EXPECT_EQ(patch->zelvoJlinkPatch(false, true), -1);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.last().startsWith("Copying algorithm file failed: "));
    EXPECT_FALSE(QFileInfo::exists(inst + "/ZelvoConfigUpdater.xml"));
}

TEST_F(PatchTest, StampCases)
{
    const QString stampFile = inst + "/ZelvoConfigUpdater.xml";
    const QString stamp = JLinkPatch::patchStampOf("zelvo_config/jlink_patch");
    ASSERT_FALSE(stamp.isEmpty());
    struct Case {
        const char *what;
        QByteArray content; // empty: no stamp file
        int expected;
    };
    const QByteArray same =
        "<a><Zelvo_Config><UpdaterModifyTime time=\"" + stamp.toUtf8() + "\"/></Zelvo_Config></a>";
    const Case cases[] = {
        {"no stamp file", "", 1},
        {"no Zelvo_Config", "<a><Other/></a>", 1},
        {"no UpdaterModifyTime", "<a><Zelvo_Config/></a>", 1},
        {"other time", "<a><Zelvo_Config><UpdaterModifyTime time=\"1.5\"/></Zelvo_Config></a>", 1},
        {"same time", same, 0},
        {"unreadable", "<a><Zelvo_Config>", 0},
    };
    for (const Case &c : cases) {
        QFile::remove(stampFile);
        if (!c.content.isEmpty()) {
            ASSERT_TRUE(writeAll(stampFile, c.content));
        }
        const QPair<int, QString> r = patch->checkPatchVer();
        EXPECT_EQ(r.first, c.expected) << c.what;
        EXPECT_EQ(r.second, c.expected == 1 ? stamp : QString()) << c.what;
    }
}

TEST_F(PatchTest, NoUpdaterXmlMeansNoInstallation)
{
    QFile::remove("Updater.xml");
    EXPECT_EQ(patch->checkPatchVer(), qMakePair(0, QString()));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "Updater.xml not found!");
    EXPECT_EQ(patch->zelvoJlinkPatch(true, true), 0);
    EXPECT_EQ(readAll(inst + "/JLinkDevices.xml"), QByteArray(kVendorDb));
}

TEST_F(PatchTest, EmptyInstallationPathShowsTheErrorBox)
{
    JLinkPatch p;
    BoxCloser closer;
    EXPECT_EQ(p.checkPatchVer(), qMakePair(-1, QString()));
    EXPECT_EQ(p.setPatchVer("1.0"), -1);
    EXPECT_EQ(p.clearZelvoDevicesInJlinkDriver(), -1);
    ASSERT_EQ(closer.boxes.size(), 3);
    for (const auto &b : closer.boxes) {
        EXPECT_EQ(b.title, "Zelvo JLink patch error");
        EXPECT_EQ(b.text, "No valid JLink drive detected!");
    }
}

TEST_F(PatchTest, StampIsTheHashOfThePatchFolderAsPythonComputesIt)
{
    const char *script =
        "import hashlib,os,sys\n"
        "root=sys.argv[1]; files=[]\n"
        "for d,_,fs in os.walk(root):\n"
        "    files += [os.path.relpath(os.path.join(d,f),root).encode() for f in fs]\n"
        "h=hashlib.sha256()\n"
        "for rel in sorted(files):\n"
        "    data=open(os.path.join(root.encode(),rel),'rb').read()\n"
        "    h.update(rel+b'\\0'+str(len(data)).encode()+b'\\0'+data)\n"
        "print('sha256:'+h.hexdigest())\n";
    const auto python = [&] {
        QProcess py;
        py.start("python3", {"-c", script, "zelvo_config/jlink_patch"});
        EXPECT_TRUE(py.waitForFinished(30000));
        return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    };
    const QString first = JLinkPatch::patchStampOf("zelvo_config/jlink_patch");
    EXPECT_EQ(first, python());
    // Time stamps do not count; a renamed or changed file does.
    ASSERT_TRUE(setMtime(patchFile("JFlash/Flash.csv"), 1600000000, 1));
    EXPECT_EQ(JLinkPatch::patchStampOf("zelvo_config/jlink_patch"), first);
    ASSERT_TRUE(QFile::rename(patchFile("JFlash/Flash.csv"), patchFile("JFlash/Flash2.csv")));
    const QString renamed = JLinkPatch::patchStampOf("zelvo_config/jlink_patch");
    EXPECT_NE(renamed, first);
    EXPECT_EQ(renamed, python());
    EXPECT_EQ(JLinkPatch::patchStampOf("zelvo_config/nowhere"), QString());
}

TEST_F(PatchTest, SetPatchVerKeepsOtherContentOrFallsBackToTemplate)
{
    const QString stampFile = inst + "/ZelvoConfigUpdater.xml";
    ASSERT_TRUE(writeAll(stampFile,
                         "<r><keep x=\"1\"/><Zelvo_Config><UpdaterModifyTime time=\"old\"/>"
                         "</Zelvo_Config></r>"));
    EXPECT_EQ(patch->setPatchVer("123.5"), 1);
    QByteArray s = readAll(stampFile);
    EXPECT_TRUE(s.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")) << s.constData();
    EXPECT_TRUE(s.contains("<keep x=\"1\" />"));
    EXPECT_TRUE(s.contains("time=\"123.5\""));
    EXPECT_TRUE(s.contains("\n  <UpdaterModifyTime")) << "one space per level";

    // A stamp file of another shape is replaced by the template.
    ASSERT_TRUE(writeAll(stampFile, "<r><other/></r>"));
    EXPECT_EQ(patch->setPatchVer("7.25"), 1);
    s = readAll(stampFile);
    EXPECT_FALSE(s.contains("<other"));
    EXPECT_TRUE(s.contains("Written by Zelvo Config")) << "the template's comment stays";
    EXPECT_TRUE(s.contains("time=\"7.25\""));

    // Without a template there is nothing to write.
    QFile::remove(stampFile);
    QFile::remove(patchFile("ZelvoConfigUpdater.xml"));
    EXPECT_EQ(patch->setPatchVer("8.0"), -1);
    EXPECT_FALSE(QFileInfo::exists(stampFile));
}

TEST_F(PatchTest, DeviceLookups)
{
    QByteArray db = kVendorDb;
    db.replace(
        "</DataBase>\n",
        "  <Device><ChipInfo Vendor=\"ZelvoSemi\" Name=\"Zelvo32M0A\" Core=\"X\"/></Device>\n"
        "  <Device><ChipInfo Vendor=\"ZelvoSemi\" Name=\"Zelvo32M0A\" "
        "Core=\"JLINK_CORE_CORTEX_M0\"/><FlashBankInfo Name=\"Main Flash\"/></Device>\n"
        "  <Device><ChipInfo Vendor=\"ZelvoSemi\" Name=\"NoCore\"/><FlashBankInfo/></Device>\n"
        "  <Device><FlashBankInfo/></Device>\n"
        "  <Device><ChipInfo Name=\"AfterBroken\" Core=\"C\"/><FlashBankInfo/></Device>\n"
        "</DataBase>\n");
    ASSERT_TRUE(writeAll(inst + "/JLinkDevices.xml", db));

    // The entry without FlashBankInfo is passed over even though its name matches.
    EXPECT_EQ(patch->getDeviceCore("Zelvo32M0A"), "JLINK_CORE_CORTEX_M0");
    EXPECT_TRUE(JLinkPatch::ARM_CORTEX_CORES.contains(patch->getDeviceCore("Zelvo32M0A")));
    EXPECT_EQ(patch->getDeviceCore("ACM100"), "JLINK_CORE_CORTEX_M4");
    EXPECT_TRUE(errors.isEmpty());

    // Exact case only: no entry matches, so the search runs on into the entry without
    // ChipInfo and stops there with an error.
    errors.clear();
    EXPECT_FALSE(patch->getDeviceSoup("zelvo32m0a"));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], "[ChipInfo] not found in 5th [Device]!");

    errors.clear();
    EXPECT_EQ(patch->getDeviceCore("NoCore"), "");
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], "[Core] not found in [ChipInfo] tag of NoCore!");

    errors.clear();
    EXPECT_FALSE(patch->getDeviceSoup("AfterBroken"));
    EXPECT_EQ(errors.size(), 2);

    EXPECT_EQ(JLinkPatch::ARM_CORTEX_CORES,
              QStringList({"JLINK_CORE_CORTEX_M0", "JLINK_CORE_CORTEX_M1", "JLINK_CORE_CORTEX_M3",
                           "JLINK_CORE_CORTEX_M4", "JLINK_CORE_CORTEX_M7", "JLINK_CORE_CORTEX_M23",
                           "JLINK_CORE_CORTEX_M33"}));
}

TEST_F(PatchTest, LookupsWithoutMatchOrDatabase)
{
    EXPECT_FALSE(patch->getDeviceSoup("Zelvo32M0A"));
    EXPECT_TRUE(errors.isEmpty()) << "no match is not an error";

    struct Case {
        const char *what;
        QByteArray content;
        QString firstError;
    };
    const Case cases[] = {
        {"missing", QByteArray(), inst + "/JLinkDevices.xml does not exist!"},
        {"not xml", "<DataBase><Device>", ""},
        {"no DataBase", "<Other/>", "[DataBase] tag not found in file!"},
        {"no Device", "<DataBase/>", "[Device] tag not found in [DataBase]!"},
    };
    for (const Case &c : cases) {
        QFile::remove(inst + "/JLinkDevices.xml");
        if (!c.content.isEmpty())
            writeAll(inst + "/JLinkDevices.xml", c.content);
        errors.clear();
        EXPECT_EQ(patch->getDeviceCore("Zelvo32M0A"), "") << c.what;
        ASSERT_EQ(errors.size(), 2) << c.what;
        if (!c.firstError.isEmpty()) {
            EXPECT_EQ(errors[0], c.firstError) << c.what;
        }
        EXPECT_EQ(errors[1], "File: " + inst + "/JLinkDevices.xml!") << c.what;
    }
}

TEST_F(PatchTest, WriteFailureLeavesTheOriginalIntact)
{
    const QString dbPath = inst + "/JLinkDevices.xml";
    const QString csvPath = inst + "/ETC/JFlash/MCU.csv";
    const QByteArray db = readAll(dbPath);
    {
        Unwritable lock(dbPath);
        Unwritable lockCsv(csvPath);
        if (!lock.ok || !lockCsv.ok)
            GTEST_SKIP() << "cannot make a file unwritable here";
        EXPECT_EQ(patch->zelvoJlinkPatch(true, true), -1);
        EXPECT_EQ(readAll(dbPath), db);
        ASSERT_EQ(errors.size(), 2) << errors.join("\n").toStdString();
        EXPECT_TRUE(errors[0].startsWith("Failed to write data to file " + dbPath + ": "))
            << errors[0].toStdString();
        EXPECT_EQ(errors[1], "Failed to clear Zelvo device information in the original drive "
                             "directory!");

        // Adding the entries fails the same way on the document's write.
        errors.clear();
        EXPECT_FALSE(patch->updateJLinkDevicesXml());
        EXPECT_EQ(readAll(dbPath), db);
        ASSERT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
        EXPECT_TRUE(errors[0].startsWith("Failed to write data to file " + dbPath + ": "))
            << errors[0].toStdString();

        // The CSV step reports its own failure and leaves the table as it was.
        errors.clear();
        patch->updateZelvoInfInCsvFiles();
        EXPECT_EQ(readAll(csvPath), kVendorMcuCsv);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith("Failed to write data to file " + csvPath));
        EXPECT_EQ(readAll(inst + "/ETC/JFlash/Flash.csv"),
                  kVendorFlashCsv + makerRows("Flash.csv"));
    }
    EXPECT_TRUE(QDir(inst).entryList({"*.xml.*", "*.csv.*"}, QDir::Files).isEmpty())
        << "no temporary files are left behind";
}

TEST_F(PatchTest, MalformedOrMissingCsvTablesAreReportedAndKept)
{
    const QByteArray broken = "Acme,\"unterminated,1,2\r\n";
    ASSERT_TRUE(writeAll(inst + "/ETC/JFlash/Flash.csv", broken));
    QFile::remove(inst + "/ETC/JFlash/MCU.csv");
    patch->updateZelvoInfInCsvFiles();
    EXPECT_EQ(readAll(inst + "/ETC/JFlash/Flash.csv"), broken);
    EXPECT_FALSE(QFileInfo::exists(inst + "/ETC/JFlash/MCU.csv"));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith("Failed to parse " + inst + "/ETC/JFlash/Flash.csv"));
    EXPECT_EQ(errors[1], inst + "/ETC/JFlash/MCU.csv does not exist!");

    // A patch table that cannot be read leaves the vendor's maker rows alone too.
    ASSERT_TRUE(writeAll(inst + "/ETC/JFlash/Flash.csv", kVendorFlashCsv + kOldMakerRow));
    QFile::remove(patchFile("JFlash/Flash.csv"));
    errors.clear();
    patch->updateZelvoInfInCsvFiles();
    EXPECT_EQ(readAll(inst + "/ETC/JFlash/Flash.csv"), kVendorFlashCsv + kOldMakerRow);
}

TEST_F(PatchTest, MenuActionInstallsAndAsksForRestart)
{
    QStringList msgs;
    QObject::connect(patch.get(), &JLinkPatch::msgOut, [&](const QString &t) { msgs << t; });
    BoxCloser closer;
    ASSERT_TRUE(writeAll(inst + "/ZelvoConfigUpdater.xml",
                         "<a><Zelvo_Config><UpdaterModifyTime time=\"" +
                             JLinkPatch::patchStampOf("zelvo_config/jlink_patch").toUtf8() +
                             "\"/></Zelvo_Config></a>"));
    // Forced: installs although the stamp is current.
    EXPECT_EQ(patch->jlink_patch_dialog(), 1) << errors.join("\n").toStdString();
    EXPECT_EQ(msgs, QStringList({"Start installing the latest Zelvo JLink patch file!",
                                 "JLink patch installed successfully!"}));
    ASSERT_EQ(closer.boxes.size(), 1);
    EXPECT_EQ(closer.boxes[0].title, "JLink patch tool");
    EXPECT_EQ(closer.boxes[0].text, "The JLink patch has been updated. The new patch version is "
                                    "1.5.0.0.<br>Click [Yes] to restart software.");
    EXPECT_EQ(viewDb(inst + "/JLinkDevices.xml").maker, makerDevices());
    EXPECT_EQ(patch->checkPatchVer().first, 0) << "the forced installation records the stamp";

    // Without a database to write, the action explains and does nothing.
    QFile::remove(inst + "/JLinkDevices.xml");
    closer.boxes.clear();
    EXPECT_EQ(patch->jlink_patch_dialog(), 0);
    ASSERT_EQ(closer.boxes.size(), 1);
    EXPECT_EQ(closer.boxes[0].title, "Error");
    EXPECT_TRUE(
        closer.boxes[0].text.startsWith("Unable to write to " + inst + "/JLinkDevices.xml."));
}

TEST_F(PatchTest, InterruptedAlgorithmSwapLeavesTheOldOrTheNewFolderWhole)
{
    const QString algos = inst + "/Devices/ZelvoSemi";
    const QStringList fresh = listTree(patchFile("Devices/ZelvoSemi"));
    const QStringList old = {"stale.FLM"};
    ASSERT_FALSE(fresh.contains("stale.FLM"));
    auto whole = [&](const QString &where) {
        const QStringList now = listTree(algos);
        if (now == old)
            return readAll(algos + "/stale.FLM") == "old";
        if (now != fresh)
            return false;
        for (const QString &f : fresh) {
            if (readAll(algos + "/" + f) != readAll(patchFile("Devices/ZelvoSemi/" + f))) {
                ADD_FAILURE() << where.toStdString() << ": " << f.toStdString() << " differs";
                return false;
            }
        }
        return true;
    };
    // Stop the installation at each point of the swap in turn, as a kill would.
    int point = 0;
    for (;; ++point) {
        ASSERT_LT(point, 200);
        for (const char *suffix : {"", ".new", ".old"})
            QDir(algos + suffix).removeRecursively();
        addEarlierInstall();
        QFile::remove(inst + "/ZelvoConfigUpdater.xml");
        int seen = 0;
        QString stoppedAt;
        patch->interruptionPoint = [&](const QString &p) {
            if (seen++ != point)
                return true;
            stoppedAt = p;
            return false;
        };
        const int r = patch->zelvoJlinkPatch(true, true);
        patch->interruptionPoint = nullptr;
        if (stoppedAt.isEmpty()) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(listTree(algos), fresh);
            break;
        }
        EXPECT_TRUE(whole(stoppedAt)) << "stopped at " << stoppedAt.toStdString() << ": "
                                      << listTree(algos).join(",").toStdString();
        EXPECT_EQ(patch->checkPatchVer().first, 1) << "the next start installs again";
        // The next start finishes the job and leaves nothing beside the folder.
        ASSERT_EQ(patch->zelvoJlinkPatch(true, true), 1) << stoppedAt.toStdString();
        EXPECT_EQ(listTree(algos), fresh) << stoppedAt.toStdString();
        EXPECT_FALSE(QFileInfo::exists(algos + ".new")) << stoppedAt.toStdString();
        EXPECT_FALSE(QFileInfo::exists(algos + ".old")) << stoppedAt.toStdString();
    }
    // Every file staged, then the swap itself.
    EXPECT_EQ(point, fresh.size() + 2);
}

TEST_F(PatchTest, KilledInstallationLeavesTheOldOrTheNewFolderWhole)
{
    // A child process installs over and over until it is killed at a random moment.
    addEarlierInstall();
    const QString algos = inst + "/Devices/ZelvoSemi";
    const QStringList fresh = listTree(patchFile("Devices/ZelvoSemi"));
    auto wholeAt = [&](const QString &dir) {
        const QStringList now = listTree(dir);
        if (now == QStringList({"stale.FLM"}))
            return readAll(dir + "/stale.FLM") == "old";
        if (now != fresh)
            return false;
        for (const QString &f : fresh) {
            if (readAll(dir + "/" + f) != readAll(patchFile("Devices/ZelvoSemi/" + f)))
                return false;
        }
        return true;
    };
    for (int round = 0; round < 16; ++round) {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setWorkingDirectory(work);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZELVO_PATCH_LOOP", inst);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        ASSERT_TRUE(child.waitForStarted(10000));
        // One installation done, and how long it took: the kill falls anywhere in the
        // next two.
        QByteArray line;
        QElapsedTimer t;
        t.start();
        while (!line.startsWith("installed") && t.elapsed() < 60000) {
            if (!child.canReadLine() && !child.waitForReadyRead(10000))
                break;
            line = child.readLine();
        }
        ASSERT_TRUE(line.startsWith("installed")) << "the child installs";
        const qint64 usec = qMax<qint64>(line.mid(10).trimmed().toLongLong(), 1);
        QThread::usleep(
            ulong(QRandomGenerator::global()->bounded(quint32(qMin<qint64>(2 * usec, 10000000)))));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        // Between the two renames of a two-step swap, the old folder is whole aside.
        const QString dir = QFileInfo::exists(algos) ? algos : algos + ".old";
        EXPECT_TRUE(wholeAt(dir)) << "round " << round << ": " << dir.toStdString() << ": "
                                  << listTree(dir).join(",").toStdString();
    }
    ASSERT_EQ(patch->zelvoJlinkPatch(true, false), 1) << errors.join("\n").toStdString();
    EXPECT_EQ(listTree(algos), fresh);
    EXPECT_FALSE(QFileInfo::exists(algos + ".new"));
    EXPECT_FALSE(QFileInfo::exists(algos + ".old"));
}

TEST_F(PatchTest, FolderLeftAsideByAnInterruptedSwapIsPutBack)
{
    // Between the two renames of a swap (where the system cannot exchange folders in one
    // step) the old folder is aside and a staged copy beside it.
    const struct {
        const char *what;
        bool databaseDamaged; // the installation then fails before the copy step
        QStringList expected;
    } cases[] = {
        {"installation completes", false, listTree(patchFile("Devices/ZelvoSemi"))},
        {"installation fails early", true, QStringList({"stale.FLM"})},
    };
    for (const auto &c : cases) {
        QDir(inst + "/Devices/ZelvoSemi").removeRecursively();
        QDir(inst + "/Devices/ZelvoSemi.new").removeRecursively();
        ASSERT_TRUE(writeAll(inst + "/Devices/ZelvoSemi.old/stale.FLM", "old"));
        ASSERT_TRUE(writeAll(inst + "/Devices/ZelvoSemi.new/half.FLM", "half"));
        ASSERT_TRUE(writeAll(inst + "/JLinkDevices.xml", c.databaseDamaged
                                                             ? QByteArray("<DataBase><Device>")
                                                             : QByteArray(kVendorDb)));
        QFile::remove(inst + "/ZelvoConfigUpdater.xml");
        EXPECT_EQ(patch->zelvoJlinkPatch(true, true), c.databaseDamaged ? -1 : 1) << c.what;
        EXPECT_EQ(listTree(inst + "/Devices/ZelvoSemi"), c.expected) << c.what;
        EXPECT_FALSE(QFileInfo::exists(inst + "/Devices/ZelvoSemi.old")) << c.what;
    }
}

TEST_F(PatchTest, ConsoleReportsWhenSignallingIsOff)
{
    JLinkPatch quiet(false);
    int emitted = 0;
    QObject::connect(&quiet, &JLinkPatch::errOut, [&] { ++emitted; });
    quiet.initJlinkInstallPath(tmp.path() + "/nowhere");
    EXPECT_EQ(emitted, 0);
}

// The child of the kill test: installs (forced) into the named installation until killed,
// a line with its duration in microseconds after each installation.
static int installUntilKilled(const QString &installation)
{
    JLinkPatch p(false);
    p.initJlinkInstallPath(installation);
    QElapsedTimer t;
    for (int i = 0; i < 100000; ++i) {
        t.start();
        if (p.zelvoJlinkPatch(true, false) != 1)
            return 1;
        std::printf("installed %lld\n", static_cast<long long>(t.nsecsElapsed() / 1000));
        std::fflush(stdout);
    }
    return 0;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("ZELVO_PATCH_LOOP"))
        return installUntilKilled(qEnvironmentVariable("ZELVO_PATCH_LOOP"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
