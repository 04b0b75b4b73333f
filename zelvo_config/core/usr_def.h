#pragma once

#include "UpdateList/UUpdateList.h"

#include <QString>
#include <QStringList>
#include <QVector>

// Paths and constants of the programmer. One place owns each of them.
// Relative paths are taken from the working directory, which the program sets to its
// own folder at start, so they resolve wherever it was launched from.
namespace usr_def
{

inline const QString SoftWareVersion = QStringLiteral("1.5.0.0");

inline const QString mcu_opt_des_link_file_path =
    QStringLiteral("./zelvo_config/config/xml/mcu_inf_link.xml");
inline const QString mcu_opt_des_files_dir = QStringLiteral("./zelvo_config/config/xml");
inline const QString alPreBinPath = QStringLiteral("./zelvo_config/config/flm/preFLM.bin");
inline const QString updaterSettingSampleFilePath =
    QStringLiteral("zelvo_config/config/updater/settings.json");
inline const QString usrSettingFileTmp = QStringLiteral("./zelvo_config/config/setting.xml");
// The program files ("Updater.exe" and "zelvo_config.exe" on Windows, the run-time tree's
// "Updater" and "zelvo-config" elsewhere) are named once, in UProgramNames, because the
// Updater and the version-list rules need them too.
inline const QString updaterExePath = UProgramNames::updater;
inline const QString programExeName = UProgramNames::programmer;
inline const QString updaterXmlPath = UProgramNames::updateList;

// The maker's device support for the J-Link installation, shipped beside the programmer.
inline const QString jlink_patch_dir = QStringLiteral("./zelvo_config/jlink_patch");
inline const QString jlinkDevicesXmlName = QStringLiteral("JLinkDevices.xml");
inline const QString zelvoPatchStampFileName = QStringLiteral("ZelvoConfigUpdater.xml");
// Vendor name of the maker's entries in the J-Link device database.
inline const QString zelvoJlinkVendor = QStringLiteral("ZelvoSemi");

// Qt translation files and the message catalogue of the programmer's own texts.
inline const QString translateDir =
    QStringLiteral("./zelvo_config/translate/locale/zh_CN/LC_MESSAGES");
inline const QString trMainUiFile = translateDir + QStringLiteral("/tr_mainUI");
inline const QString trQtFile = translateDir + QStringLiteral("/qt_zh_CN");
inline const QString trUsrSettingFile = translateDir + QStringLiteral("/tr_usrSetting");
inline const QString msgCatalogDomain = QStringLiteral("tr_zelvo_config");
inline const QString msgCatalogLanguage = QStringLiteral("zh_CN");

// Documents of the Help menu, one per language where they are written in one.
inline const QString docDir = QStringLiteral("./zelvo_config/doc");
inline const QString licenceFile = docDir + QStringLiteral("/License.txt");
inline const QString updateHistoryFileEn = docDir + QStringLiteral("/UpdateHistory_en.txt");
inline const QString updateHistoryFileZh = docDir + QStringLiteral("/UpdateHistory_zh_cn.txt");
inline const QString userManualFileEn = docDir + QStringLiteral("/UserManual_en.pdf");
inline const QString userManualFileZh = docDir + QStringLiteral("/UserManual_zh_cn.pdf");

// The maker's web address shown in the About box.
inline const QString makerWebAddress = QStringLiteral("https://www.zelvosemi.com");

// The maker's sibling tools started from the Tools page (serial ISP, HEX file, DFU, motor
// parameters), relative to the working directory.
#ifdef Q_OS_WIN
inline const QStringList siblingTools = {
    QStringLiteral(".\\Sirvane.exe"), QStringLiteral(".\\Quentra.exe"),
    QStringLiteral(".\\Dovrel.exe"), QStringLiteral(".\\Mortanel.exe")};
#else
inline const QStringList siblingTools = {QStringLiteral("./Sirvane"), QStringLiteral("./Quentra"),
                                         QStringLiteral("./Dovrel"), QStringLiteral("./Mortanel")};
#endif

constexpr qint64 SecondsOneWeek = 604800;
constexpr int firmwareLoadPaths_main_showNum = 10;

// J-Link installation folder, found at start-up and read everywhere else.
QString &jlink_install_path();

// Whether the developers' console lines ("[ msg ] vjlink: ...") are written: only with the
// environment variable ZELVO_VERBOSE set to anything but "0" (the command line's -v sets
// it too). Users see the log, not the terminal.
bool &consoleDiagnostics();

// The folder of the program file (where the message catalogue is looked for). Tests that
// run the window from a test binary point it at the run-time tree.
QString &program_dir();

// Per-user data folder: home + "\AppData\Zelvo\Zelvo Config" on Windows, the generic
// data location + "/Zelvo/Zelvo Config" elsewhere.
QString tmpFirmwareDir();
QString tmpFirmwareFile();        // tmpFirmwareDir() + "/tmpFirmware.bin"
QString updaterSettingFilePath(); // tmpFirmwareDir() + "/config/updater/settings.json"
QString firmwareLoadPaths_main(); // tmpFirmwareDir() + "/firmwareLoadHistoryOfZelvoConfig.init"
QString usrSettingFile();         // tmpFirmwareDir() + "/usrSetting.xml"

// Speed selector entries, index 0 to 16 (not sorted: "25MHz" stands before "23MHz").
const QStringList &JLinkDbgSpeeds();

struct ResetTypeEntry {
    QString text;
    QString tooltip;
};
const QVector<ResetTypeEntry> &ResetTypesCORTEX_M();
const QVector<ResetTypeEntry> &ResetTypesRISC_V();

} // namespace usr_def
