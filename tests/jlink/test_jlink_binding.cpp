// The J-Link binding's installation search (registry stand-in) and device list, without a
// probe library.
#include "../support/test_support.h"
#include "ProcessCtl/UProcessControl.h"
#include "jlink_dll/JLinkInstallation.h"
#include "jlink_dll/ujlinkuse.h"
#include "usr_def.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

using namespace testsupport;

namespace
{

// Records exits instead of ending the test.
class RecordingProcessControl : public UProcessControl
{
public:
    QVector<int> exits;
    void exitNow(int code) override { exits << code; }
};

class SearchTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    RecordingProcessControl process;
    QVector<int> &exits = process.exits;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp.filePath("user"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, tmp.filePath("system"));
        UJlinkUse::standard_install_dir() = tmp.filePath("opt/SEGGER/JLink");
        UProcessControl::setInstance(&process);
        usr_def::jlink_install_path().clear();
    }
    void TearDown() override
    {
        UProcessControl::setInstance(nullptr);
        usr_def::jlink_install_path().clear();
    }

    // An installation folder; with `lib` a placeholder library file is put in.
    QString folder(const QString &name, bool lib = true)
    {
        const QString dir = tmp.filePath(name);
        QDir().mkpath(dir);
        if (lib)
            writeAll(QDir(dir).filePath(jlink::libraryFileName()), "not a library");
        return dir;
    }
    void key(bool user, const QVariant &path, const QVariant &version)
    {
        QSettings s(QSettings::IniFormat, user ? QSettings::UserScope : QSettings::SystemScope,
                    "SEGGER", "J-Link");
        if (path.isValid())
            s.setValue("InstallPath", path);
        if (version.isValid())
            s.setValue("CurrentVersion", version);
        s.sync();
    }
};

} // namespace

TEST_F(SearchTest, VersionRuleAndFallbackToTheMachineWideKey)
{
    struct Case {
        const char *what;
        QVariant userPath, userVer, sysPath, sysVer;
        QString expected; // folder name, or empty
    };
    const QString u = folder("user-jlink");
    const QString m = folder("machine-jlink");
    const QString gone = tmp.filePath("removed");
    const Case cases[] = {
        {"per-user 60000", u, 60000, m, 79000, u},
        {"per-user 59999 falls back", u, 59999, m, 60000, m},
        {"per-user folder missing falls back", gone, 70000, m, 70000, m},
        {"per-user without version falls back", u, QVariant(), m, 61000, m},
        {"machine-wide too old", QVariant(), QVariant(), m, 59999, QString()},
        {"machine-wide folder missing", QVariant(), QVariant(), gone, 70000, QString()},
    };
    for (const Case &c : cases) {
        QFile::remove(tmp.filePath("user/SEGGER/J-Link.ini"));
        QFile::remove(tmp.filePath("system/SEGGER/J-Link.ini"));
        key(true, c.userPath, c.userVer);
        key(false, c.sysPath, c.sysVer);
        usr_def::jlink_install_path().clear();
        BoxCloser closer;
        UJlinkUse b;
        EXPECT_EQ(usr_def::jlink_install_path(), c.expected) << c.what;
        EXPECT_EQ(b.jlink_install_path, c.expected) << c.what;
        EXPECT_TRUE(closer.boxes.isEmpty()) << c.what << ": readable keys show no box";
        const QPair<QString, QString> again = b.get_jlink_driver_install_path();
        EXPECT_EQ(again.first, c.expected) << c.what;
        if (!c.expected.isEmpty()) {
            const QVariant v = c.expected == u ? c.userVer : c.sysVer;
            EXPECT_EQ(again.second, v.toString()) << c.what;
        }
    }
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(SearchTest, InstallationLookupForBothFronts)
{
    using L = zcore::InstallationLookup;
    const QString withLib = folder("with-lib");
    const QString noLib = folder("no-lib", false);
    const QString gone = tmp.filePath("gone");
    struct Case {
        const char *what;
        QVariant keyPath; // the machine-wide key's folder, or none
        QString given;    // the folder the user named, or none
        L::Kind kind;
        QString path;
    };
    const Case cases[] = {
        {"registry names a folder with the library", withLib, QString(), L::Found, withLib},
        {"registry names a folder without it", noLib, QString(), L::NoLibrary, noLib},
        {"nothing anywhere", QVariant(), QString(), L::NotFound, QString()},
        {"the named folder wins over the registry", withLib, noLib, L::NoLibrary, noLib},
        {"a named folder that is not there", withLib, gone, L::NotFound, QString()},
    };
    for (const Case &c : cases) {
        QFile::remove(tmp.filePath("system/SEGGER/J-Link.ini"));
        key(false, c.keyPath, c.keyPath.isValid() ? QVariant(70000) : QVariant());
        const L got = zcore::findInstallation(c.given);
        EXPECT_EQ(got.kind, c.kind) << c.what;
        EXPECT_EQ(got.path, c.path) << c.what;
        if (c.kind == L::NotFound) {
            // Where it looked: the named folder alone, or every place of the search.
            const QStringList looked =
                c.given.isEmpty() ? UJlinkUse::searchedPlaces() : QStringList{c.given};
            EXPECT_EQ(got.looked, looked) << c.what;
            EXPECT_TRUE(c.given.isEmpty() || !looked.contains(UJlinkUse::standard_install_dir()))
                << c.what;
        }
    }
    // The standard folder comes after the registry only when its library can be loaded:
    // a placeholder file is not an installation.
    QFile::remove(tmp.filePath("system/SEGGER/J-Link.ini"));
    folder("opt/SEGGER/JLink");
    EXPECT_EQ(zcore::findInstallation().kind, L::NotFound);
    EXPECT_TRUE(zcore::findInstallation().looked.contains(UJlinkUse::standard_install_dir()));
}

TEST(UserFolders, RelativeOnesNameFoldersOfTheStartFolder)
{
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"), oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", "cfg");
    qputenv("XDG_DATA_HOME", "/abs/data");
    zcore::anchorUserFolders("/start/here");
    EXPECT_EQ(qgetenv("XDG_CONFIG_HOME"), QByteArray("/start/here/cfg"));
    EXPECT_EQ(qgetenv("XDG_DATA_HOME"), QByteArray("/abs/data"));
    for (const auto &[name, value] :
         {std::make_pair("XDG_CONFIG_HOME", oldConfig), std::make_pair("XDG_DATA_HOME", oldData)}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

TEST_F(SearchTest, NoKeyAtAllShowsTheErrorBox)
{
    BoxCloser closer;
    UJlinkUse b;
    EXPECT_TRUE(b.jlink_install_path.isEmpty());
    EXPECT_EQ(b.jlink_arm_dll, nullptr);
    ASSERT_EQ(closer.boxes.size(), 1);
    EXPECT_EQ(closer.boxes[0].title, "JLink error");
    EXPECT_EQ(closer.boxes[0].text, "No valid JLink drive detected!");
    // Unloaded: the library operations refuse without crashing.
    EXPECT_EQ(b.connect_device("Zelvo32M0A", "SWD", 4000), 0);
    EXPECT_EQ(b.read_memory(0x08000000, 16).first, -1);
    EXPECT_EQ(b.write_mem(0x20000000, 1, "x"), qMakePair(false, 0));
    EXPECT_FALSE(b.is_halted());
    EXPECT_EQ(b.download_file("x.bin", 0x08000000), -1);
}

TEST_F(SearchTest, FolderWithoutLibraryEndsTheProgram)
{
    key(false, folder("empty-jlink", false), 70000);
    BoxCloser closer;
    UJlinkUse b;
    EXPECT_EQ(exits, QVector<int>({1}));
    ASSERT_EQ(closer.boxes.size(), 1);
    EXPECT_EQ(closer.boxes[0].title, "JLink");
    EXPECT_EQ(closer.boxes[0].text, "JLinkARM.dll not foun!");
}

TEST_F(SearchTest, KnownPathIsKeptWithoutSearching)
{
    const QString known = folder("known");
    key(false, folder("other"), 70000);
    usr_def::jlink_install_path() = known;
    UJlinkUse b;
    EXPECT_EQ(b.jlink_install_path, known);
    EXPECT_EQ(usr_def::jlink_install_path(), known);
}

namespace
{

class DeviceListTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QStringList errs;
    std::unique_ptr<UJlinkUse> b;

    void SetUp() override
    {
        usr_def::jlink_install_path() = tmp.path();
        writeAll(tmp.filePath(jlink::libraryFileName()), "x");
        b = std::make_unique<UJlinkUse>();
        QObject::connect(b.get(), &UJlinkUse::err_out, [this](const QString &t) { errs << t; });
    }
    void TearDown() override { usr_def::jlink_install_path().clear(); }

    QString db(const QByteArray &devices)
    {
        const QString p = tmp.filePath("JLinkDevices.xml");
        writeAll(p, "<DataBase>\n" + devices + "</DataBase>\n");
        return p;
    }
    static QByteArray entry(const char *vendor, const char *name, const char *core = "C",
                            const char *bank = "Main Flash")
    {
        QByteArray e = QByteArray("<Device><ChipInfo Vendor=\"") + vendor + "\" Name=\"" + name +
                       "\" Core=\"" + core +
                       "\" WorkRAMAddr=\"0x20000000\" WorkRAMSize=\"0x1000\"/>";
        if (bank)
            e += QByteArray("<FlashBankInfo Name=\"") + bank +
                 "\" BaseAddr=\"0x08000000\" MaxSize=\"0x4000\"/>";
        return e + "</Device>\n";
    }
};

} // namespace

TEST_F(DeviceListTest, DevicesAndBanksInFileOrder)
{
    const QString p =
        db(entry("ZelvoSemi", "A", "CORE_A", "Main Flash") + entry("Other", "X", "CORE_X") +
           entry("ZelvoSemi", "A-x", "CORE_AX", "optbytes") +
           entry("ZelvoSemi", "B-y", "CORE_B", "EEPROM") + entry("ZelvoSemi Old", "C") +
           entry("ZelvoSemi", "A-MCC-2", "C", "Mcc Flash"));
    const VendorDevices d = b->find_dev_list_of_vender(p, "ZelvoSemi");
    EXPECT_TRUE(errs.isEmpty());
    EXPECT_EQ(d.chip_name_list, QStringList({"A"}));
    ASSERT_EQ(d.dev_info.keys(), QStringList({"A", "B"}));
    const DevInfoRecord &a = d.dev_info["A"];
    EXPECT_EQ(a.mcu_name, "A");
    EXPECT_EQ(a.core, "CORE_A");
    EXPECT_EQ(a.ram_addr, "0x20000000");
    EXPECT_EQ(a.ram_size, "0x1000");
    ASSERT_EQ(a.flash_list.size(), 3);
    EXPECT_EQ(a.flash_list[0].flash_name, "Main Flash");
    EXPECT_EQ(a.flash_list[0].chip_name, "A");
    EXPECT_EQ(a.flash_list[0].addr, "0x08000000");
    EXPECT_EQ(a.flash_list[0].size, "0x4000");
    EXPECT_EQ(a.flash_list[1].flash_name, "optbytes");
    EXPECT_EQ(a.flash_list[1].chip_name, "A-x");
    EXPECT_EQ(a.flash_list[2].chip_name, "A-MCC-2");
    const DevInfoRecord &bb = d.dev_info["B"];
    EXPECT_EQ(bb.core, "CORE_B");
    ASSERT_EQ(bb.flash_list.size(), 1);
    EXPECT_EQ(bb.flash_list[0].chip_name, "B-y");
}

TEST_F(DeviceListTest, FailuresGiveEmptyResults)
{
    struct Case {
        const char *what;
        QByteArray content; // empty: no file
        QString error;      // expected report, empty: none
    };
    const QString path = tmp.filePath("JLinkDevices.xml");
    const Case cases[] = {
        {"missing", QByteArray(), "Can not find " + path + "!"},
        {"entry without FlashBankInfo",
         "<DataBase>\n" + entry("ZelvoSemi", "A") + entry("ZelvoSemi", "Z", "C", nullptr) +
             "</DataBase>\n",
         "[FlashBankInfo] field is None in [Z]!"},
        {"no entry of the vendor", "<DataBase>\n" + entry("Other", "A") + "</DataBase>\n", ""},
    };
    for (const Case &c : cases) {
        QFile::remove(path);
        if (!c.content.isEmpty())
            writeAll(path, c.content);
        errs.clear();
        const VendorDevices d = b->find_dev_list_of_vender(path, "ZelvoSemi");
        EXPECT_TRUE(d.chip_name_list.isEmpty()) << c.what;
        EXPECT_TRUE(d.dev_info.isEmpty()) << c.what;
        if (c.error.isEmpty()) {
            EXPECT_TRUE(errs.isEmpty()) << c.what;
        } else {
            EXPECT_EQ(errs, QStringList({c.error})) << c.what;
        }
    }
}

TEST_F(DeviceListTest, ShippedPatchDatabaseListsTheMakersDevices)
{
    const QString p = distDir() + "/zelvo_config/jlink_patch/JLinkDevices.xml";
    const VendorDevices d = b->find_dev_list_of_vender(p, "ZelvoSemi");
    EXPECT_EQ(d.chip_name_list, QStringList({"Zelvo32M0A", "Zelvo32V103", "Zelvo32V103N205"}));
    ASSERT_TRUE(d.dev_info.contains("Zelvo32V103"));
    QStringList banks;
    for (const FlashBankRecord &r : d.dev_info["Zelvo32V103"].flash_list)
        banks << r.flash_name + "=" + r.chip_name;
    EXPECT_EQ(banks, QStringList({"Main Flash=Zelvo32V103", "optbytes=Zelvo32V103-OPT",
                                  "Mcc Flash=Zelvo32V103-MCC"}));
    EXPECT_EQ(d.dev_info["Zelvo32V103N205"].core, "JLINK_CORE_RISC_V");
    EXPECT_EQ(d.dev_info["Zelvo32M0A"].flash_list.size(), 3);
}

TEST_F(DeviceListTest, ReportsGoToTheConsoleWhenSignalsAreOff)
{
    b->signal_en = false;
    b->find_dev_list_of_vender(tmp.filePath("none.xml"), "ZelvoSemi");
    EXPECT_TRUE(errs.isEmpty());
    EXPECT_FALSE(b->SetCompareMode(4));
    b->signal_en = true;
    EXPECT_FALSE(b->SetCompareMode(4));
    EXPECT_FALSE(b->SetVerifyDownload(9));
    EXPECT_FALSE(b->SetVerifyDownload(-1));
    ASSERT_EQ(errs.size(), 3);
    EXPECT_EQ(errs[0], "Error in setting the comparison mode parameter. The input parameter is 4, "
                       "and the allowed parameter is 0~3.");
    EXPECT_EQ(errs[1], "Error setting the verification mode parameter. The input parameter is 9, "
                       "and the allowed parameters are 0~8.");
}

namespace
{

// End of the last loadable segment in the file, as readelf reads the program headers.
qint64 loadableEndByReadelf(const QString &path)
{
    QProcess p;
    p.start("readelf", {"-lW", path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    qint64 end = -1;
    const QRegularExpression load("^\\s*LOAD\\s+0x([0-9a-f]+)\\s+0x[0-9a-f]+\\s+0x[0-9a-f]+\\s+"
                                  "0x([0-9a-f]+)",
                                  QRegularExpression::MultilineOption);
    auto it = load.globalMatch(QString::fromLatin1(p.readAllStandardOutput()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        end = qMax(end,
                   m.captured(1).toLongLong(nullptr, 16) + m.captured(2).toLongLong(nullptr, 16));
    }
    return end;
}

} // namespace

TEST_F(SearchTest, LibraryFileIsCheckedBeforeTheLoaderMapsIt)
{
    const QString lib = qEnvironmentVariable("ZELVO_UNRESOLVED_LIBRARY");
    const QByteArray whole = readAll(lib);
    ASSERT_GT(whole.size(), 1000) << lib.toStdString();
    const qint64 end = loadableEndByReadelf(lib);
    ASSERT_GT(end, 64);
    ASSERT_LE(end, whole.size());
    QByteArray otherClass = whole;
    otherClass[4] = char(otherClass.at(4) == 2 ? 1 : 2);
    QByteArray otherOrder = whole;
    otherOrder[5] = char(otherOrder.at(5) == 1 ? 2 : 1);
    const struct {
        const char *what;
        QByteArray content;
        const char *why; // null: accepted
    } cases[] = {
        {"whole", whole, nullptr},
        {"ends with its last loadable segment", whole.left(int(end)), nullptr},
        {"one byte short of it", whole.left(int(end) - 1), "truncated"},
        {"half", whole.left(whole.size() / 2), "truncated"},
        {"header only", whole.left(64), "program header table"},
        {"inside the header", whole.left(40), "ELF header"},
        {"empty", QByteArray(), "not an ELF file"},
        {"text", "not a library", "not an ELF file"},
        {"other word size", otherClass, "word size"},
        {"other byte order", otherOrder, "byte order"},
    };
    const QString path = tmp.filePath("check/libjlinkarm.so");
    for (const auto &c : cases) {
        writeAll(path, c.content);
        QString why;
        EXPECT_EQ(jlink::checkLibraryFile(path, &why), c.why == nullptr) << c.what;
        if (c.why) {
            EXPECT_TRUE(why.contains(QLatin1String(c.why))) << c.what << ": " << why.toStdString();
        }
    }

    // The binding refuses a damaged file without handing it to the loader, and keeps the
    // reason for the window; a file the loader refuses keeps the loader's reason.
    const struct {
        const char *what;
        QByteArray content;
        QString error, reason;
    } loads[] = {
        {"truncated", whole.left(int(end) - 1),
         tmp.filePath("jl/libjlinkarm.so") + " is damaged and was not loaded: ", "truncated"},
        {"unresolved symbol", whole, "Failed to load " + tmp.filePath("jl/libjlinkarm.so") + ": ",
         "zelvo_symbol_no_library_defines"},
    };
    for (const auto &c : loads) {
        usr_def::jlink_install_path() = tmp.filePath("jl");
        writeAll(tmp.filePath("jl/libjlinkarm.so"), c.content);
        BoxCloser closer;
        UJlinkUse b;
        EXPECT_EQ(b.jlink_arm_dll, nullptr) << c.what;
        EXPECT_TRUE(b.libraryLoadError().startsWith(c.error))
            << c.what << ": " << b.libraryLoadError().toStdString();
        EXPECT_TRUE(b.libraryLoadError().contains(c.reason))
            << c.what << ": " << b.libraryLoadError().toStdString();
        QString why;
        EXPECT_FALSE(zcore::libraryLoaded(b, &why)) << c.what;
        EXPECT_EQ(why, b.libraryLoadError()) << c.what;
        EXPECT_TRUE(closer.boxes.isEmpty()) << c.what << ": the window shows it";
        EXPECT_TRUE(exits.isEmpty()) << c.what;
    }
}

TEST(LibraryVersion, WrittenAsTheVendorWritesIt)
{
    EXPECT_EQ(jlink::versionText(78200), "7.82");
    EXPECT_EQ(jlink::versionText(78202), "7.82b");
    EXPECT_EQ(jlink::versionText(60000), "6.00");
    EXPECT_EQ(jlink::versionText(69801), "6.98a");
    EXPECT_EQ(jlink::versionText(70527), "7.05.27");
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
