#include "usr_def.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace usr_def
{

QString &jlink_install_path()
{
    static QString path;
    return path;
}

bool &consoleDiagnostics()
{
    static bool on = [] {
        const QByteArray v = qgetenv("ZELVO_VERBOSE");
        return !v.isEmpty() && v != "0";
    }();
    return on;
}

QString &program_dir()
{
    static QString dir;
    if (dir.isEmpty() && QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    return dir;
}

QString tmpFirmwareDir()
{
#ifdef Q_OS_WIN
    return QDir::homePath() + QStringLiteral("\\AppData\\Zelvo\\Zelvo Config");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Zelvo/Zelvo Config");
#endif
}

QString tmpFirmwareFile()
{
    return tmpFirmwareDir() + QStringLiteral("/tmpFirmware.bin");
}

QString updaterSettingFilePath()
{
    return tmpFirmwareDir() + QStringLiteral("/config/updater/settings.json");
}

QString firmwareLoadPaths_main()
{
    return tmpFirmwareDir() + QStringLiteral("/firmwareLoadHistoryOfZelvoConfig.init");
}

QString usrSettingFile()
{
    return tmpFirmwareDir() + QStringLiteral("/usrSetting.xml");
}

const QStringList &JLinkDbgSpeeds()
{
    static const QStringList speeds = {
        QStringLiteral("Auto"),   QStringLiteral("5KHz"),   QStringLiteral("10KHz"),
        QStringLiteral("20KHz"),  QStringLiteral("50KHz"),  QStringLiteral("100KHz"),
        QStringLiteral("200KHz"), QStringLiteral("500KHz"), QStringLiteral("1MHz"),
        QStringLiteral("2MHz"),   QStringLiteral("3MHz"),   QStringLiteral("5MHz"),
        QStringLiteral("10MHz"),  QStringLiteral("20MHz"),  QStringLiteral("25MHz"),
        QStringLiteral("23MHz"),  QStringLiteral("50MHz")};
    return speeds;
}

const QVector<ResetTypeEntry> &ResetTypesCORTEX_M()
{
    static const QVector<ResetTypeEntry> table = {
        {QStringLiteral("0:Normal"),
         QStringLiteral("Resets core & peripherals via SYSRESETREQ & VECTRESET bit.")},
        {QStringLiteral("1:Core"), QStringLiteral("Resets the core only, not peripherals.")},
        {QStringLiteral("2:Reset Pin"),
         QStringLiteral("Resets core & peripherals using RESET pin.")},
        {QStringLiteral("3:Connect under Reset"),
         QStringLiteral("Halts RESET Pin low when connecting to core.")},
    };
    return table;
}

const QVector<ResetTypeEntry> &ResetTypesRISC_V()
{
    static const QVector<ResetTypeEntry> table = {
        {QStringLiteral("0:Normal"),
         QStringLiteral(
             "Reset core & peripherals using <ndmreset> bit in <dmcontrol> debug register.")},
        {QStringLiteral("1:Reset Pin"),
         QStringLiteral("Resets core & peripherals using RESET pin.")},
    };
    return table;
}

} // namespace usr_def
