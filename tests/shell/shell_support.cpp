#include "shell_fixture.h"

#include "jlink_dll/ujlinkuse.h"
#include "jlink_patch/jlinkpatch.h"
#include "online_update/Updater_compare.h"
#include "usr_def.h"

#include "../support/sim_support.h"

#include <QSettings>

#include <QFile>
#include <QFileInfo>

#include <clocale>

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

namespace
{
const QByteArray kVendorDb =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<DataBase>\n"
    "  <Device>\n"
    "    <ChipInfo Vendor=\"Acme\" Name=\"ACM100\" Core=\"JLINK_CORE_CORTEX_M4\"/>\n"
    "    <FlashBankInfo Name=\"Internal Flash\" BaseAddr=\"0x0\" "
    "MaxSize=\"0x10000\" Loader=\"Devices/Acme/ACM100.FLM\"/>\n"
    "  </Device>\n"
    "</DataBase>\n";
} // namespace

void JLinkInstallation::registerPath(const QString &path, int version)
{
    QSettings reg(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("SEGGER"),
                  QStringLiteral("J-Link"));
    reg.clear();
    if (!path.isEmpty()) {
        reg.setValue(QStringLiteral("InstallPath"), path);
        reg.setValue(QStringLiteral("CurrentVersion"), version);
    }
    reg.sync();
}

bool JLinkInstallation::create(const QString &path)
{
    dir = path;
    if (!qEnvironmentVariable("ZELVO_SIMTOOL").isEmpty()) {
        QString out;
        if (!simsupport::runSimtool({QStringLiteral("create"), path, QStringLiteral("--chip"),
                                     QStringLiteral("Zelvo32M0A")},
                                    &out, 60000)) {
            ADD_FAILURE() << out.toStdString();
            return false;
        }
    } else {
        writeAll(path + QStringLiteral("/JLinkDevices.xml"), kVendorDb);
        writeAll(path + QStringLiteral("/Devices/Acme/ACM100.FLM"), "acme");
        writeAll(path + QStringLiteral("/ETC/JFlash/Flash.csv"), "Acme,ACM100,Internal,0x0\r\n");
        writeAll(path + QStringLiteral("/ETC/JFlash/MCU.csv"), "Acme,ACM100,Cortex-M4,LE\r\n");
        writeAll(path + QStringLiteral("/libjlinkarm.so"), QByteArray()); // does not load
    }
    registerPath(path);
    return true;
}

bool JLinkInstallation::patch()
{
    JLinkPatch p(false);
    p.initJlinkInstallPath(dir);
    const int r = p.zelvoJlinkPatch(true);
    usr_def::jlink_install_path().clear();
    return r == 1;
}

const JLinkInstallation &ShellTest::sharedInstallation()
{
    static QTemporaryDir dir;
    static JLinkInstallation inst;
    if (inst.dir.isEmpty()) {
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(distDir()); // the patcher reads the patch folder from there
        JLinkInstallation made;
        if (made.create(dir.path() + QStringLiteral("/jlink")) && made.patch())
            inst = made;
        QDir::setCurrent(cwd);
    }
    return inst;
}

void ShellTest::resetInstallationSearch()
{
    usr_def::jlink_install_path().clear();
    UJlinkUse::standard_install_dir() = QStringLiteral("/nonexistent/SEGGER/JLink");
}

int runShellTests(int argc, char **argv)
{
    // The registry stand-in lives below the configuration folder, which Qt reads once.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    // The locale tests choose the user's locale through the environment; keep the C
    // library's own locale neutral so a developer's locale does not decide for them.
    std::setlocale(LC_ALL, "C");
    usr_def::program_dir() = QString::fromLocal8Bit(qgetenv("ZELVO_DIST_DIR"));
    // The run-time tree names the maker's real update server; the update tests bring
    // their own server and turn the check on again.
    OnlineUpdate::startupCheckEnabled() = false;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
