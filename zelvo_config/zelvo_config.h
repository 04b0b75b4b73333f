#pragma once

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QStringList>
#include <QVector>

#include "jlink_dll/jlink_dev_info.h"

class DebugerTool;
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
class UMoTranslator;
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
//   zelvo_config_optmcc.cpp   option-byte and multi-core configuration commands
//   zelvo_config_ramrun.cpp   programming through the flash algorithm run in target RAM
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
    void restartZelvoConfig();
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

    // --- firmware files ------------------------------------------------------------------
    void open_spec_file(const QString &path);

    Ui::mainUI *form() const { return ui; }
    JLinkPatch *jlinkPatch() const { return m_jlinkPatch; }
    ZelvoUsrOpt *usrOpt() const { return m_usrOpt; }
    Mcc_Vessa *mccVessa() const { return m_mccVessa; }
    DebugerTool *debuger() const { return m_debuger; }
    UsrSetting *usrSetting() const { return m_usrSetting; }
    UsettingWindow *settingWindow() const { return m_settingWindow; }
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
    QCheckBox *cB_UpdateUsrOptAfterProgram = nullptr;
    QCheckBox *cB_DataEdit = nullptr;

    // Window state.
    int winWidthOld = 0;
    QSysInfo::Endian mcu_endian = QSysInfo::LittleEndian; // byte order of target data
    quint32 flashLimitAddrStart = 0;
    quint32 flashLimitAddrEnd = 0;
    quint32 flashLimitSizeByte = 0;
    QString current_sel_mcu;
    QStringList chip_name_list;
    DevInfoMap dev_info;
    QStringList firmwareHistoryList;
    bool isChineseLanguage = false;
    bool udebugerReadEnd = false;
    int udebugerReadErr = 0;
    int udebugerProgressTotalNum = 0;

    // How often the width timer has asked the data browser to lay itself out again.
    int dataBrowserRelayouts() const { return m_dataBrowserRelayouts; }
    int widthTimerId() const { return m_widthTimerId; }
    const QList<QTranslator *> &installedTranslators() const { return m_installed; }
    UMoTranslator *messageCatalog() const { return m_msgCatalog; }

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

private:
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

    Ui::mainUI *ui;
    UsrSetting *m_usrSetting = nullptr;
    JLinkPatch *m_jlinkPatch = nullptr;
    ZelvoUsrOpt *m_usrOpt = nullptr;
    Mcc_Vessa *m_mccVessa = nullptr;
    UJlinkUse *m_jlinkStartup = nullptr;
    DebugerTool *m_debuger = nullptr;
    QMetaObject::Connection m_bankLink;
    UsettingWindow *m_settingWindow = nullptr;
    QTranslator *m_trMainUi = nullptr;
    QTranslator *m_trQt = nullptr;
    QTranslator *m_trUsrSetting = nullptr;
    UMoTranslator *m_msgCatalog = nullptr;
    QList<QTranslator *> m_installed;
    QString m_localeName;
    int m_widthTimerId = 0;
    int m_dataBrowserRelayouts = 0;
    bool m_startupEnded = false;
};
