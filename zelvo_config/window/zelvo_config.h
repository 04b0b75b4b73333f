#pragma once

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <QVector>

#include "BankImages.h"
#include "FirmwareFile.h"
#include "jlink_dll/jlink_dev_info.h"

#include <atomic>
#include <functional>
#include <memory>

class DebugerTool;
namespace zcore
{
class SessionQuestions;
class SessionReports;
class TargetSession;
} // namespace zcore
class JLinkPatch;
class Mcc_Vessa;
class UJlinkUse;
class ZelvoUsrOpt;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTranslator;
class UsrSetting;
class UsettingWindow;
class OnlineUpdate;
class UMoTranslator;
class UDataBrowser;
class QObject;
namespace Ui
{
class mainUI;
}

// The main window of the programmer. Its work is split over several files by concern:
//   zelvo_config.cpp          construction (start-up order), language, restart, close, drops
//   zelvo_config_log.cpp      the message log
//   zelvo_config_menu.cpp     menus, help dialogs, Tools page, language switch
//   zelvo_config_connect.cpp  probe, interface, speed and reset-type selectors; connection
//   zelvo_config_memory.cpp   device and memory-bank lists; read, erase, program
//   zelvo_config_firmware.cpp firmware files, history, cache, merge page
//   zelvo_config_optmcc.cpp   option-byte commands
//   zelvo_config_mcc.cpp      multi-core configuration commands
//   zelvo_config_update.cpp   the start-up update check and the start of the Updater
//   zelvo_config_ramrun.cpp   programming through the flash algorithm run in target RAM;
//                             the continuous programming test
//   zelvo_config_progress.cpp the stage and bytes of a long operation beside the bar
class McuProgrammer : public QMainWindow
{
    Q_OBJECT
public:
    explicit McuProgrammer(QWidget *parent = nullptr);
    ~McuProgrammer() override;

    // --- message log -------------------------------------------------------------------
    void msg_show(const QString &text, bool newParagraph = true);
    void err_show(const QString &text);
    void jlinkPatchErrShow(const QString &text);
    void ZelvoUsrOptErrShow(const QString &text);
    void ZelvoUsrOptMsgShow(const QString &text);
    void debug_msg_show(const QString &text);
    void debug_err_show(const QString &text);

    // --- process -----------------------------------------------------------------------
    // Starts the program file anew and ends this process; when the new process cannot be
    // started, logs why and returns false (this process goes on).
    bool restartZelvoConfig();
    static bool is_writeable(const QString &path);
    // True once start-up has asked the process to end or restart; the rest of the
    // construction is skipped (only reachable when the process control is a stand-in).
    bool startupEnded() const { return m_startupEnded; }

    // --- connection (filled by the connection commands) ---------------------------------
    int disconnectTargetMcu();
    int if_target_mcu_connected();

    // --- language ----------------------------------------------------------------------
    // A locale name that names Chinese: the Windows form ("Chinese (Simplified)_China.936")
    // and the POSIX form ("zh_CN.UTF-8").
    static bool localeIsChinese(const QString &localeName);
    static QString systemLocaleName();

    // The part of a version history shown to the user: the text before "---------".
    static QString updateHistoryText(const QString &fileText);

    Ui::mainUI *form() const { return ui; }
    JLinkPatch *jlinkPatch() const { return m_jlinkPatch; }
    ZelvoUsrOpt *usrOpt() const { return m_usrOpt; }
    Mcc_Vessa *mccVessa() const { return m_mccVessa; }
    DebugerTool *debuger() const { return m_debuger; }
    // The target operations' shared logic; the window gives it its read and dialogs.
    zcore::TargetSession &session() const { return *m_session; }
    UsrSetting *usrSetting() const { return m_usrSetting; }
    UsettingWindow *settingWindow() const { return m_settingWindow; }
    OnlineUpdate *onlineUpdate() const { return m_onlineUpdate; }

    // --- update check ------------------------------------------------------------------
    void watchIsUpdate();
    void getUpdateData();
    void runUpdate();
    // The start-up check runs once the window is shown, its transfers in the event loop,
    // so a slow or dead server delays nothing; true once it has ended.
    bool updateCheckEnded() const { return m_updateCheckEnded; }
    QComboBox *cbbTargetMcuSel = nullptr;
    QComboBox *cbbDebugerSel = nullptr;
    QComboBox *cbbDbgInterfaceSel = nullptr;
    QComboBox *cbbDebugInterfaceSpeed = nullptr;
    QComboBox *cbbResetType = nullptr;
    QLabel *lbResetType = nullptr;

    // Flash Data page controls.
    QRadioButton *rB_x1 = nullptr;
    QRadioButton *rB_x2 = nullptr;
    QRadioButton *rB_x4 = nullptr;
    QLineEdit *lineEdit_gotoAddr = nullptr;
    QPushButton *pushButton_go = nullptr;
    QPushButton *pushButton_clearData = nullptr;
    QCheckBox *cB_EraseUsrOptBeforeProgram = nullptr;
    QCheckBox *checkBox_UpdateOptAfterProgramInFlashData = nullptr;
    QCheckBox *cB_DataEdit = nullptr;

    // Window state.
    int winWidthOld = 0;
    QSysInfo::Endian mcu_endian = QSysInfo::LittleEndian; // byte order of target data
    quint32 flashLimitAddrStart = 0;
    quint32 flashLimitAddrEnd = 0;
    quint32 flashLimitSizeByte = 0;
    QString current_sel_mcu;
    // The maker's devices of the installation, shared with the target session.
    VendorDevices m_devices;
    QStringList &chip_name_list = m_devices.chip_name_list;
    DevInfoMap &dev_info = m_devices.dev_info;
    QStringList firmwareHistoryList;
    bool isChineseLanguage = false;
    bool udebugerReadEnd = false;
    int udebugerReadErr = 0;
    int udebugerProgressTotalNum = 0;
    // The longest wait for a read of `bytes` at `speedKhz` (0: automatic speed), in ms:
    // several times the wire time, so a slow but healthy read is never cut off.
    static qint64 readWaitBoundMs(qint64 bytes, int speedKhz);
    // Above 0: the read wait's bound in ms, in place of the one the speed gives.
    qint64 readWaitLimitMs = 0;

    // How often the width timer has asked the data browser to lay itself out again.
    int dataBrowserRelayouts() const { return m_dataBrowserRelayouts; }
    int widthTimerId() const { return m_widthTimerId; }
    const QList<QTranslator *> &installedTranslators() const { return m_installed; }
    UMoTranslator *messageCatalog() const { return m_msgCatalog; }

    // --- Connection, memory, firmware and option-byte commands ---------------------------
    // (zelvo_config_connect.cpp, zelvo_config_memory.cpp, zelvo_config_firmware.cpp and the
    // option-byte half of zelvo_config_optmcc.cpp)

    // Modal questions of these commands, replaceable so that tests answer them.
    struct MainJobDialogs {
        // A file to open, or empty.
        std::function<QString(const QString &caption, const QString &dir, const QString &filter)>
            openFile;
        // (path, chosen filter); an empty path when cancelled.
        std::function<QPair<QString, QString>(const QString &caption, const QString &dir,
                                              const QString &filters)>
            saveFile;
        // 1 for the first button, 0 otherwise.
        std::function<int(const QString &title, const QString &text)> askYesNo;
        // One-button information box.
        std::function<void(const QString &title, const QString &text)> info;
        // (accepted, text) of a one-line input with a pattern.
        std::function<QPair<bool, QString>(const QString &title, const QString &prompt,
                                           const QString &defaultText, const QString &pattern,
                                           const QString &example)>
            inputLine;
    };
    MainJobDialogs dialogs;

    // The Multi-Cores page and programming with chip erase, supplied by the multi-core and
    // RAM-runner commands. Unset: the page has no branch, and chip-erase programming fails.
    struct PageHooks {
        std::function<bool()> readMultiCores;
        std::function<int(int rememberedIndex)> programMultiCores;
        std::function<int(quint32 addr, int count, const QByteArray &bytes)> programWithChipErase;
    };
    PageHooks pageHooks;

    UDataBrowser *dataBrowser() const { return m_dataBrowser; }
    QString debuger_file_path; // the firmware file last loaded
    // The data of other banks that the file shown also holds (main flash and EEPROM in one
    // file): Program writes them through their own banks after the browser's data.
    QVector<zcore::BankImage> otherBankImages;

    // connection and control
    void connectTargetMcu();
    QPair<bool, int> getDbgSpeed();
    void resetTargetMcuSlot();
    void resetAndHaltTarget();
    void HaltMcu();
    void LetTargetMcuRun();
    bool read_chip_uid();
    // The UID text: bytes from the last to the first, two upper-case digits and a blank each.
    static QString uidText(const QByteArray &uid);

    // memory
    int switch_flash_sel_combobox(const QString &bankName);
    QPair<bool, QByteArray> udebuger_read_memory(quint32 addr, int count);
    void updateReadProgress(int total, int done);
    void debuger_read_end(int ok);
    bool readFromAddr();
    // 1 erased, 0 no option-bytes bank, -1 not connected or the erase failed, -2 the user
    // kept the read protection (the question before its removal).
    int erase_current_page();
    // The memories that removing the read protection erases ("Main Flash, EEPROM").
    QString readProtectionLosses() const;
    // Asks before the read protection is removed; false (and logged) when the user says No.
    bool confirmReadProtectionRemoval(const QString &lost);
    int programFromAddr();
    void dis_format_change();
    void goto_addr_in_data_browser();
    void move_to_flash_contents_begin();
    // The page showing: "Flash Data", "Option Bytes", "Multi-Cores", or another page's text.
    QString currentPageName() const;
    // True while a target operation started by the user runs; another one is refused.
    bool targetOperationRunning() const { return m_targetBusy; }
    // Runs a user-started target operation unless another one is running (then it is
    // refused with a log line and false is returned).
    bool runTargetOperation(const std::function<void()> &op);
    // Writes the scratch file handed to the probe library; false with a logged error.
    bool writeTmpFirmware(const QByteArray &bytes);

    // firmware files
    bool open_spec_file(const QString &path);
    // Keeps the selected bank's part of a file whose data lie in several banks of the device
    // and gives the other banks' parts; false (reported) when the data do not fit the banks.
    bool takeBankPart(zcore::FirmwareImage *img, QVector<zcore::BankImage> *others);
    void open_hex_bin_file();
    void openHistoryFirmware(const QString &path);
    bool checkHexByAddr(const QString &path, quint64 allowedStart, quint64 allowedEnd);
    QPair<int, QString> bin_hex_file_to_pure_hex_str(const QString &path);
    QPair<int, QString> merge_files();
    void saveDisDataToFile();
    void makeSpecValueDatas();
    // (ok, bytes) of a generator input such as "0x12 0x34, 3"; false for malformed input.
    static QPair<bool, QByteArray> specValueData(const QString &input, QString *patternText);
    void loadFirmwareLoadHistory();
    void updateFrimwareLoadHistory(bool clear, const QString &path);
    void removeFilePathFromFirmwareLoadHistory(const QString &path);
    QPair<bool, QString> firstFirmwareLoadHistory();
    void updateFirmwareHistoryListMenu();
    void clearFirmwareHistoryListMenu();
    QStringList readFirmwareHistory(bool *ok = nullptr);
    void openFirmwareCacheDir();
    void clearCacheFile();
    void loadCacheFirmware();
    void getMergeFileInfo(QObject *loadButton);
    void merge_files_and_save();
    void merge_files_and_program_target_mcu();

    // option bytes
    QPair<bool, QByteArray> read_opt_contents();
    int isMcuReadProtected();
    // The session's read-protection guard with the window's hint: true (the hint logged) when
    // protection hides the target's memory.
    bool refuseReadProtected();
    int updateUsrOptUi();
    int writeOptBytesFromUi();
    // 1 when the option area was programmed with image (of the area's size, from the session's
    // write), -1 otherwise (reported in the log).
    int writeUsrOptBytesContents(const QByteArray &image);
    // The option bytes erased through their bank: 1 done (or tried), 0 no such bank, -2
    // the user kept the read protection.
    int usr_opt_bytes_erase();
    // 1 when nothing was asked for or the option bytes were written, -1 otherwise.
    int programUsrOptionWordAfterFlashProgramming(int previousIndex);
    void message_to_unlock_read_protection();
    // Edit menu: check or uncheck every write-protection bit of the option-bytes page.
    void wrpr_bits_select_all();
    void wrpr_bits_unselect_all();

    // RAM runner, multi-core and continuous test
    // (zelvo_config_ramrun.cpp, zelvo_config_mcc.cpp)
    bool ProgramPagesWithChipErase(quint32 start, int count, const QByteArray &bytes);
    void continuous_op_test();
    void tabMccShow();
    void tabMccHide();
    QPair<int, QByteArray> readMccContents();
    int disMccBytesUi();
    void loadMccParameters();
    void saveCurrentmccParameters();
    // The Multi-Cores branches of Read and Program.
    bool readMultiCoresPage();
    int programMultiCoresPage(int rememberedIndex);
    // Writes the scratch file and downloads it to the MCC area through its own bank.
    int downloadMccBytes(const QByteArray &bytes, quint32 addr);

    // --- progress of long operations (zelvo_config_progress.cpp) -------------------------
    // The bar at done of total (busy when total is 0) and the stage with the bytes beside
    // it; stage is the probe library's stage text ("Erase", "Program", "Verify", ...).
    void showStageProgress(const QString &stage, qint64 done, qint64 total);
    // The stage beside the bar alone, the bar as it is.
    void showStageText(const QString &stage, qint64 done, qint64 total);
    // Cancel of the running operation (the status bar's button): the operation stops at
    // its next chunk or page where the probe library lets it, and says in the log what
    // state the target is left in. Asked from the worker thread too.
    void requestCancel();
    bool cancelRequested() const { return m_cancelRequested.load(); }
    // The operation stopped for the cancel (its own log line says where).
    void cancelHonoured() { m_cancelHonoured = true; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // The start of an operation: an empty bar and no stage text.
    void resetStageProgress();
    // The end of an operation: the stage text goes, a busy bar shows full.
    void endStageProgress();
    // The text beside the bar ("Program: 1024 / 4096 bytes"); empty when idle.
    QString stageProgressText() const;
    // The translated name of a stage text of the probe library.
    static QString stageName(const QString &stage);
    // The stage the read progress counts for: "Read", or the step of the RAM runner that
    // reads ("Compare", "Verify").
    QString readStage = QStringLiteral("Read");

signals:
    // A file dropped on the window, handed to the firmware loader.
    void fileDropped(const QString &path);

public slots:
    void setDebugButtonsEnable(bool enable);

protected:
    void timerEvent(QTimerEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void startupUpdateCheck();
    // start-up
    void chooseLanguage();
    void loadChinese();
    void installMessageCatalog();
    void retranslateWindow();
    void createFlashPageControls();
    void finishLayout();
    void buildToolBar();
    void connectActions();
    void attachValidators();
    void restoreSavedSelections();
    bool loadJLinkDll();
    void endProcess(int code);
    int infoBox(const QString &title, const QString &text, const QString &button,
                const QIcon &windowIcon, bool withHintPicture);

    // log
    void appendLog(const QString &color, const QString &prefix, const QString &text);
    // The last line appended, as asked for and as shown, and how often it was asked for.
    QString m_lastLogKey;
    QString m_lastLogShown;
    int m_lastLogRepeats = 0;
    void addLogContextMenu();

    // menus and help
    void changeLanguageTo(const QString &language);
    void showAbout();
    void showAboutQt();
    void showLicence();
    void showUpdateHistory();
    void openUserManual();
    void startSiblingTool(int index);
    int textBox(const QString &title, const QString &text, const QString &icon);
    int aboutBox(const QString &title, const QString &text);

    // connection
    void init_debuger_sel_combobox();
    void init_debug_interface_sel_combobox();
    void updateResetTypeCbb();

    // memory
    bool initMcuSelectComboBox();
    void getFlashBankList();
    void getFlashBankInfo();
    void linkBankSelector(bool link);
    void installJLinkPatchFromMenu();
    void relayoutDataBrowser();

    // --- Connection, memory, firmware and option-byte commands ---------------------------
    void initMainJob();
    void connectMainJobActions();
    void createDataBrowser();
    void setDefaultDialogs();
    void setConnectActionState(bool connected, const QString &text);
    void restoreBankSelection(int index);
    // Read on a page with a bank of its own (option bytes, MCC area): switches to that bank,
    // refreshes the page from the chip and logs the outcome, then shows the earlier bank.
    bool readBankPage(const QString &bank, const std::function<int()> &updatePage,
                      const QString &doneText, const QString &failText);
    QString bankChipName(bool first) const;
    const FlashBankRecord *selectedBankRecord(bool first) const;
    bool firmwareFileBytes(const QString &path, QByteArray *bytes);
    QPair<int, QByteArray> mergeFilesBytes();
    bool writeFileAtomically(const QString &path, const QByteArray &bytes);
    bool writeFirmwareHistory(const QStringList &lines);
    int programFlashDataPage(int rememberedIndex);
    // Programs otherBankImages, each through its bank, then connects the selected bank again.
    bool programOtherBanks();
    int programOptionBytesPage(int rememberedIndex);
    UDataBrowser *m_dataBrowser = nullptr;
    bool m_targetBusy = false;
    // Set by Erase on the Option Bytes page until the page has been read from the chip.
    bool m_optPageNeedsRead = false;
    // True (with a logged error) while the page must be read before it is written.
    bool optionPageReadRequired();
    // The debug actions' state as the connection wants it; while an operation runs they
    // show disabled and get it back at its end.
    bool m_debugActionsWanted = false;
    void applyDebugActionsState();
    void initStageProgress();
    QLabel *m_stageLabel = nullptr;
    QPushButton *m_cancelButton = nullptr;
    std::atomic<bool> m_cancelRequested{false};
    std::atomic<bool> m_cancelHonoured{false};

    // RAM runner, multi-core and continuous test
    void initRamRunAndMcc();

    Ui::mainUI *ui;
    UsrSetting *m_usrSetting = nullptr;
    JLinkPatch *m_jlinkPatch = nullptr;
    ZelvoUsrOpt *m_usrOpt = nullptr;
    Mcc_Vessa *m_mccVessa = nullptr;
    UJlinkUse *m_jlinkStartup = nullptr;
    DebugerTool *m_debuger = nullptr;
    std::unique_ptr<zcore::SessionQuestions> m_questions;
    std::unique_ptr<zcore::SessionReports> m_reports;
    std::unique_ptr<zcore::TargetSession> m_session;
    void initSession();
    // The session's option model, as the page's description gives it.
    void syncSessionOptions();
    QMetaObject::Connection m_bankLink;
    UsettingWindow *m_settingWindow = nullptr;
    OnlineUpdate *m_onlineUpdate = nullptr;
    QTranslator *m_trMainUi = nullptr;
    QTranslator *m_trQt = nullptr;
    QTranslator *m_trUsrSetting = nullptr;
    UMoTranslator *m_msgCatalog = nullptr;
    QList<QTranslator *> m_installed;
    QString m_localeName;
    int m_widthTimerId = 0;
    int m_dataBrowserRelayouts = 0;
    bool m_startupEnded = false;
    bool m_updateCheckWanted = false;
    bool m_updateCheckEnded = false;
};
