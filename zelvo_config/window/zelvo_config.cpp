// Construction of the main window in its start-up order, language choice, restart,
// close and drag and drop.
#include "zelvo_config.h"

#include "production/ProductionPage.h"

#include "TargetSession.h"

#include "MessageCatalog.h"
#include "MoCatalog/UMoCatalog.h"
#include "ProcessCtl/UProcessControl.h"
#include "TimeFun/TimeFun.h"
#include "debug_tool/debugertool.h"
#include "jlink_dll/ujlinkuse.h"
#include "jlink_patch/DeviceSupport.h"
#include "jlink_patch/jlinkpatch.h"
#include "mcc_vessa/mcc_vessa.h"
#include "online_update/Updater_compare.h"
#include "udata_show/UDataBrowser.h"
#include "ui_mainUI.h"
#include "umsg_box/uinfo.h"
#include "user_locale.h"
#include "usetting/usetting.h"
#include "usr_def.h"
#include "zelvo32_inf/ZelvoUsrOpt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTimer>
#include <QTimerEvent>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include <clocale>

static void initZelvoConfigResources()
{
    Q_INIT_RESOURCE(zelvo_config);
}

namespace
{
// Notices when a part of the start-up (ours or a component's) asks the process to end.
// With the real process control nothing runs after that; with a stand-in the
// construction stops there.
class ExitWatch : public UProcessControl
{
public:
    ExitWatch() : m_inner(&UProcessControl::instance()) { UProcessControl::setInstance(this); }
    ~ExitWatch() override { UProcessControl::setInstance(m_inner); }
    Result startDetached(const QString &program, const QStringList &args, const QString &workingDir,
                         bool discardOutput) override
    {
        return m_inner->startDetached(program, args, workingDir, discardOutput);
    }
    Result openWithDesktop(const QString &path) override { return m_inner->openWithDesktop(path); }
    void exitNow(int code) override
    {
        exited = true;
        m_inner->exitNow(code);
    }
    bool exited = false;

private:
    UProcessControl *m_inner;
};
} // namespace

McuProgrammer::McuProgrammer(QWidget *parent) : QMainWindow(parent), ui(new Ui::mainUI)
{
    initZelvoConfigResources();
    ExitWatch exitWatch;

    // 1. The form, at its minimum size.
    ui->setupUi(this);
    resize(minimumSize());

    // 2. Window state and the tool-bar selectors.
    winWidthOld = 0;
    cbbTargetMcuSel = new QComboBox(this);
    cbbTargetMcuSel->setObjectName(QStringLiteral("cbbTargetMcuSel"));
    cbbDebugerSel = new QComboBox(this);
    cbbDebugerSel->setObjectName(QStringLiteral("cbbDebugerSel"));
    cbbDbgInterfaceSel = new QComboBox(this);
    cbbDbgInterfaceSel->setObjectName(QStringLiteral("cbbDbgInterfaceSel"));
    cbbDebugInterfaceSpeed = new QComboBox(this);
    cbbDebugInterfaceSpeed->setObjectName(QStringLiteral("cbbDebugInterfaceSpeed"));
    cbbResetType = new QComboBox(this);
    cbbResetType->setObjectName(QStringLiteral("cbbResetType"));
    lbResetType = new QLabel(tr("Reset type"), this);
    lbResetType->setObjectName(QStringLiteral("lbResetType"));

    // 3. User settings; without them the program cannot go on.
    m_usrSetting = new UsrSetting(true, this);
    if (m_usrSetting->hasError) {
        // No translation is loaded yet: the texts stay English.
        infoBox(QStringLiteral("Error"), QStringLiteral("Failed to initialize user profile!"),
                QStringLiteral("Yes"), QIcon(QStringLiteral(":/img/img/提示.png")), true);
        endProcess(0);
        return;
    }

    // 4. Translators and the user's locale.
    m_trMainUi = new QTranslator(this);
    m_trQt = new QTranslator(this);
    m_trUsrSetting = new QTranslator(this);
    m_localeName = systemLocaleName();

    // 5. Language.
    chooseLanguage();
    // Said only now, in the chosen language.
    if (!m_usrSetting->damagedFileCopy.isEmpty())
        err_show(tr("The user settings file %1 was damaged (%2). It was kept as %3 and "
                    "replaced by the template.")
                     .arg(m_usrSetting->settingFilePath(), m_usrSetting->damageReason,
                          m_usrSetting->damagedFileCopy));

    // 6. Patcher.
    m_jlinkPatch = new JLinkPatch(true, this);
    connect(m_jlinkPatch, &JLinkPatch::errOut, this, &McuProgrammer::jlinkPatchErrShow);
    connect(m_jlinkPatch, &JLinkPatch::msgOut, this, [this](const QString &t) { msg_show(t); });

    // 7. Option-bytes editor.
    m_usrOpt = new ZelvoUsrOpt(isChineseLanguage, false);
    connect(m_usrOpt, &ZelvoUsrOpt::msgOut, this, &McuProgrammer::ZelvoUsrOptMsgShow);
    connect(m_usrOpt, &ZelvoUsrOpt::errOut, this, &McuProgrammer::ZelvoUsrOptErrShow);

    // 8. Multi-core editor on its page.
    m_mccVessa = new Mcc_Vessa(QString());
    m_mccVessa->isChineseLanguage = isChineseLanguage;
    connect(m_mccVessa, &Mcc_Vessa::errOut, this, [this](const QString &t) { err_show(t); });
    connect(m_mccVessa, &Mcc_Vessa::msgOut, this, [this](const QString &t) { msg_show(t); });
    auto *mccLayout = new QVBoxLayout(ui->tab_MutiCore);
    mccLayout->setObjectName(QStringLiteral("vly_tabMutiCore"));
    mccLayout->addWidget(m_mccVessa);

    // 9. Start-up J-Link binding: finds the installation and loads the library.
    chip_name_list.clear();
    dev_info.clear();
    m_jlinkStartup = new UJlinkUse(this);
    if (exitWatch.exited) {
        m_startupEnded = true;
        return;
    }
    // Its reports during the installation step and the device list reach the log.
    connect(m_jlinkStartup, &UJlinkUse::err_out, this, [this](const QString &t) { err_show(t); });
    connect(m_jlinkStartup, &UJlinkUse::msg_out, this, [this](const QString &t) { msg_show(t); });
    // The library was there but not loaded: said at construction, before anything listened.
    const QString loadError = m_jlinkStartup->libraryLoadError();
    if (!loadError.isEmpty()) {
        err_show(loadError);
        infoBox(tr("JLink"), loadError, tr("Yes"), QIcon(QStringLiteral(":/img/img/提示.png")),
                false);
    }

    // 10. Installation and patch step.
    if (!loadJLinkDll())
        return;

    // 11. Device selector, then the probe, interface, speed and reset-type selectors.
    initMcuSelectComboBox();
    init_debuger_sel_combobox();
    init_debug_interface_sel_combobox();
    updateResetTypeCbb();

    // 12. Read hand-shake, data browser and the Flash Data page controls.
    udebugerReadEnd = false;
    udebugerReadErr = 0;
    udebugerProgressTotalNum = 0;
    initMainJob(); // the data browser and the commands' dialogs
    createFlashPageControls();

    // 13. Multi-core parameters, user manual and About box.
    connect(ui->l2_action_help_UsrManuals, &QAction::triggered, this,
            &McuProgrammer::openUserManual);
    connect(ui->actionAbout_Zelvo_Config_B, &QAction::triggered, this, &McuProgrammer::showAbout);

    // 14. Worker, with its own binding for every target operation.
    m_debuger = new DebugerTool(this);
    initSession();

    // 15. Layout, tool bar and pages.
    finishLayout();

    // 16. Log context menu.
    addLogContextMenu();

    // 17. Bank selector and the first bank-list update (none without a device: there is no
    // description to load for an empty name).
    linkBankSelector(true);
    if (!chip_name_list.isEmpty())
        getFlashBankList();

    // 18. Remaining actions; debug actions off until connected.
    connectActions();
    connectMainJobActions();
    initRamRunAndMcc();
    setDebugButtonsEnable(false);

    // 19. Width timer, validators, drops.
    m_widthTimerId = startTimer(30);
    attachValidators();
    setAcceptDrops(true);

    // 20. Worker reports; the progress bar. Its msg_out carries the reason a connection
    // was refused (an interface the probe does not support).
    connect(m_debuger, &DebugerTool::si_connect, this, &McuProgrammer::debug_msg_show);
    connect(m_debuger, &DebugerTool::si_reset, this, &McuProgrammer::debug_msg_show);
    connect(m_debuger, &DebugerTool::msg_out, this, &McuProgrammer::debug_msg_show);
    connect(m_debuger, &DebugerTool::err_out, this, &McuProgrammer::debug_err_show);
    ui->pB_read->setRange(0, 100);
    ui->pB_read->setValue(0);

    // 21. Firmware history (firmware files).
    loadFirmwareLoadHistory();

    // 22. Saved selections.
    restoreSavedSelections();

    // 23. The Production page, a window of its own (Debug > Production...).
    QAction *production = ui->menu_debug->addAction(tr("Production..."));
    production->setObjectName(QStringLiteral("actionProduction"));
    connect(production, &QAction::triggered, this, [this]() {
        auto *page = findChild<ProductionPage *>();
        if (!page) {
            page = new ProductionPage(this);
            page->setWindowFlags(Qt::Window);
            page->resize(820, 520);
            // Operator mode with a job loaded: the editing pages are locked.
            connect(page, &ProductionPage::editingLockChanged, this, [this](bool locked) {
                ui->tabWidgetProgram->setEnabled(!locked);
                ui->actionSettings_T->setEnabled(!locked);
            });
        }
        page->show();
        page->raise();
    });

    // 24. Settings window.
    m_settingWindow = new UsettingWindow(tr("Setting"), windowIcon());
    connect(ui->actionSettings_T, &QAction::triggered, m_settingWindow, &QWidget::show);
    connect(m_settingWindow, &UsettingWindow::msgOut, this,
            [this](const QString &t) { msg_show(t); });
    if (!m_settingWindow->damagedFileCopy.isEmpty())
        err_show(tr("The update settings file %1 was damaged (%2). It was kept as %3 and "
                    "replaced by the template.")
                     .arg(usr_def::updaterSettingFilePath(), m_settingWindow->damageReason,
                          m_settingWindow->damagedFileCopy));

    // 25. Update check, once the window is shown; it may start the Updater and close the
    // window.
    m_updateCheckWanted = OnlineUpdate::startupCheckEnabled();
}

void McuProgrammer::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_updateCheckWanted) {
        m_updateCheckWanted = false;
        QTimer::singleShot(0, this, &McuProgrammer::startupUpdateCheck);
    }
}

void McuProgrammer::startupUpdateCheck()
{
    m_onlineUpdate = new OnlineUpdate(windowIcon(), this);
    for (const QString &why : m_onlineUpdate->refusals)
        err_show(why);
    watchIsUpdate();
    m_updateCheckEnded = true;
}

McuProgrammer::~McuProgrammer()
{
    // The session closes its connection as it goes; the log is no longer there to tell.
    if (m_debuger)
        QObject::disconnect(m_debuger, nullptr, this, nullptr);
    m_session.reset();
    delete m_settingWindow;
    delete m_usrOpt;
    delete m_mccVessa;
    delete ui;
}

bool McuProgrammer::loadJLinkDll()
{
    const QPair<QString, QString> found = m_jlinkStartup->get_jlink_driver_install_path();
    const QString folder = found.first;
    if (folder.isEmpty()) {
        m_jlinkPatch->debug_inf(tr("Error"), tr("No JLink driver above 6.0 found!"));
        endProcess(0);
        return false;
    }
    m_jlinkPatch->initJlinkInstallPath(folder);
    msg_show(tr("JLink %1, Install Path: %2").arg(found.second, folder));

    const QString devicesXml = QDir(folder).filePath(usr_def::jlinkDevicesXmlName);
    const zcore::SupportCheck support = zcore::checkDeviceSupport(*m_jlinkPatch, folder);
    if (support.kind == zcore::SupportCheck::NoPermission) {
        m_jlinkPatch->debug_inf(tr("Error"), tr("No permission to modify %1, <br>please re-run "
                                                "this software as an administrator!")
                                                 .arg(support.deniedPath));
        endProcess(0);
        return false;
    }
    if (support.kind == zcore::SupportCheck::Install) {
        // A stamp of an earlier installation: this is an update or a reinstall.
        const bool earlier = m_jlinkPatch->hasPatchStamp();
        if (m_jlinkPatch->zelvoJlinkPatch(support.databaseExists) == 1) {
            m_jlinkPatch->debug_inf(
                tr("Info"),
                earlier ? tr("The Zelvo JLink device support has changed and has been installed "
                             "again,<br>click [Yes] to restart this software!")
                        : tr("This is your first time to run this software, <br>The Zelvo "
                             "JLink patch has been successfully installed,<br>click [Yes] to "
                             "restart this software!"));
            if (restartZelvoConfig())
                return false;
            // Not restarted: the patch is in place, so this process reads the new list.
        } else {
            m_jlinkPatch->debug_inf(
                tr("Error"),
                tr("Failed to install the JLink patch, You can try the following methods:<br>1. "
                   "Re-run this software as an administrator <br>2. Install manually: [File] "
                   "--> [Install JLink patch]<br>If the fault persists after multiple "
                   "attempts, reinstall the software!"));
        }
    }
    const VendorDevices devs =
        m_jlinkStartup->find_dev_list_of_vender(devicesXml, QStringLiteral("ZelvoSemi"));
    chip_name_list = devs.chip_name_list;
    dev_info = devs.dev_info;
    return true;
}

void McuProgrammer::endProcess(int code)
{
    m_startupEnded = true;
    UProcessControl::instance().exitNow(code);
}

int McuProgrammer::infoBox(const QString &title, const QString &text, const QString &button,
                           const QIcon &windowIcon, bool withHintPicture)
{
    UInfo box(false, button, QStringLiteral("取消"), this);
    box.setWindowIcon(windowIcon);
    if (withHintPicture)
        box.set_img(QPixmap(QStringLiteral(":/img/img/提示.png")), 80, 80);
    return box.ushow(title, text);
}

// --- language --------------------------------------------------------------------------

QString McuProgrammer::systemLocaleName()
{
#ifdef Q_OS_WIN
    // Nothing sets the C library's locale from the user's settings here: the user's
    // interface language stands for it.
    const QString ui = uilocale::userUiLocaleName();
    if (!ui.isEmpty())
        return ui;
#endif
    // Qt has already set the process locale from the environment. A locale that is not
    // installed leaves the C locale, so the environment's own name is taken then: a
    // Chinese user still gets Chinese on a machine without the zh_CN locale.
    const char *name = std::setlocale(LC_ALL, nullptr);
    const QString s = name ? QString::fromLocal8Bit(name) : QString();
    const bool cLocale =
        s == QLatin1String("C") || s.startsWith(QLatin1String("C.")) || s == QLatin1String("POSIX");
    if (!s.isEmpty() && !cLocale)
        return s;
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString v = qEnvironmentVariable(var);
        if (!v.isEmpty())
            return v;
    }
    return s;
}

bool McuProgrammer::localeIsChinese(const QString &localeName)
{
    return localeName.contains(QLatin1String("Chinese")) ||
           localeName.startsWith(QLatin1String("zh"), Qt::CaseInsensitive);
}

void McuProgrammer::chooseLanguage()
{
    const QString lang = m_usrSetting->language;
    if (lang == QLatin1String("en")) {
        isChineseLanguage = false;
    } else if (lang == QLatin1String("zh_cn")) {
        isChineseLanguage = true;
    } else if (localeIsChinese(m_localeName)) {
        isChineseLanguage = true;
        m_usrSetting->changeLanguage(QStringLiteral("zh_cn"));
    } else {
        isChineseLanguage = false;
        m_usrSetting->changeLanguage(QStringLiteral("en"));
    }
    if (isChineseLanguage)
        loadChinese();
    // English: no catalogue, every text shows as its English identifier.
}

void McuProgrammer::loadChinese()
{
    struct Item {
        QTranslator *tr;
        QString file;
        const char *missing;
    };
    const Item items[] = {
        {m_trMainUi, usr_def::trMainUiFile, QT_TR_NOOP("can not find tr_mainUI.qm!")},
        {m_trQt, usr_def::trQtFile, QT_TR_NOOP("can not find qt_zh_CN.qm!")},
        {m_trUsrSetting, usr_def::trUsrSettingFile, QT_TR_NOOP("can not find tr_usrSetting.qm!")},
    };
    for (const Item &it : items) {
        if (it.tr->load(it.file)) {
            QCoreApplication::installTranslator(it.tr);
            m_installed << it.tr;
            if (it.tr == m_trMainUi)
                retranslateWindow();
        } else {
            err_show(tr(it.missing));
        }
    }
    retranslateWindow();
    // The program's own texts come last: a missing window file is reported as written.
    installMessageCatalog();
    // Texts set in code before the catalogue was there.
    retranslateWindow();
}

void McuProgrammer::installMessageCatalog()
{
    // A missing catalogue silently leaves the English texts.
    if (UMoTranslator *cat = zcore::loadMessageCatalog(this)) {
        QCoreApplication::installTranslator(cat);
        m_installed << cat;
        m_msgCatalog = cat;
    }
}

void McuProgrammer::retranslateWindow()
{
    ui->retranslateUi(this);
    // Created before the language was chosen.
    if (lbResetType)
        lbResetType->setText(tr("Reset type"));
}

// --- process ---------------------------------------------------------------------------

bool McuProgrammer::is_writeable(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() && fi.isWritable();
}

bool McuProgrammer::restartZelvoConfig()
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    msg_show(tr("restart ") + program);
    usrDelayMs(1000);
    // Ending first would leave the user with no program at all when the start fails.
    const UProcessControl::Result started =
        UProcessControl::instance().startDetached(program, {}, QDir::currentPath());
    if (!started.ok) {
        err_show(tr("Failed to restart %1: %2! Please start it again yourself.")
                     .arg(program, started.error));
        return false;
    }
    endProcess(0);
    return true;
}

void McuProgrammer::closeEvent(QCloseEvent *event)
{
    if (if_target_mcu_connected() == 1)
        disconnectTargetMcu();
    event->accept();
    UProcessControl::instance().exitNow(0);
}

// --- drag and drop ---------------------------------------------------------------------

void McuProgrammer::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
}

void McuProgrammer::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasUrls() || data->urls().isEmpty()) {
        err_show(tr("File format error: Catalog file is not a *. bin or *. hex file!"));
        return;
    }
    const QString path = data->urls().first().toLocalFile();
    emit fileDropped(path);
    open_spec_file(path);
}

// --- timer -----------------------------------------------------------------------------

void McuProgrammer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_widthTimerId) {
        QMainWindow::timerEvent(event);
        return;
    }
    if (width() != winWidthOld) {
        winWidthOld = width();
        relayoutDataBrowser();
    }
}

// --- layout ----------------------------------------------------------------------------

void McuProgrammer::createFlashPageControls()
{
    rB_x1 = new QRadioButton(QStringLiteral("x1"), this);
    rB_x1->setObjectName(QStringLiteral("rB_x1"));
    rB_x2 = new QRadioButton(QStringLiteral("x2"), this);
    rB_x2->setObjectName(QStringLiteral("rB_x2"));
    rB_x4 = new QRadioButton(QStringLiteral("x4"), this);
    rB_x4->setObjectName(QStringLiteral("rB_x4"));
    rB_x1->setChecked(true);
    lineEdit_gotoAddr = new QLineEdit(this);
    lineEdit_gotoAddr->setObjectName(QStringLiteral("lineEdit_gotoAddr"));
    lineEdit_gotoAddr->setFixedSize(100, 25);
    pushButton_go = new QPushButton(tr("&Go"), this);
    pushButton_go->setObjectName(QStringLiteral("pushButton_go"));
    pushButton_go->setFixedSize(64, 25);
    pushButton_clearData = new QPushButton(tr("Clear Data"), this);
    pushButton_clearData->setObjectName(QStringLiteral("pushButton_clearData"));
    pushButton_clearData->setFixedSize(120, 25);
    pushButton_clearData->setIcon(QIcon(QStringLiteral(":/icons/icons/clear.svg")));
    pushButton_clearData->setToolTip(tr("Clear the contents of firmware window."));
    cB_EraseUsrOptBeforeProgram = new QCheckBox(tr("Erase UsrOPT before programming"), this);
    cB_EraseUsrOptBeforeProgram->setObjectName(QStringLiteral("cB_EraseUsrOptBeforeProgram"));
    checkBox_UpdateOptAfterProgramInFlashData =
        new QCheckBox(tr("Update UsrOPT after programming"), this);
    checkBox_UpdateOptAfterProgramInFlashData->setObjectName(
        QStringLiteral("checkBox_UpdateOptAfterProgramInFlashData"));
    checkBox_UpdateOptAfterProgramInFlashData->setToolTip(
        tr("Make sure the [Option Bytes] page is configured before programming if enabled "
           "this feature!"));
    cB_DataEdit = new QCheckBox(tr("Data Edit(&E)"), this);
    cB_DataEdit->setObjectName(QStringLiteral("cB_DataEdit"));
}

void McuProgrammer::finishLayout()
{
    setWindowIcon(QIcon(QStringLiteral(":/icons/icons/app.svg")));
    setWindowTitle(tr("Zelvo Config"));
    ui->cB_runAfterWrite->setChecked(true);

    // Flash Data page: the control row above the data browser.
    auto *flashLayout = new QVBoxLayout(ui->tab_Flash);
    flashLayout->setObjectName(QStringLiteral("vly_tabFlash"));
    flashLayout->setSpacing(5);
    flashLayout->setContentsMargins(0, 5, 0, 0);
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("hly_flashControls"));
    row->setContentsMargins(5, 0, 5, 0);
    row->addWidget(rB_x1);
    row->addWidget(rB_x2);
    row->addWidget(rB_x4);
    row->addWidget(lineEdit_gotoAddr);
    row->addWidget(pushButton_go);
    row->addWidget(pushButton_clearData);
    row->addStretch();
    row->addWidget(cB_EraseUsrOptBeforeProgram);
    row->addWidget(checkBox_UpdateOptAfterProgramInFlashData);
    row->addWidget(cB_DataEdit);
    flashLayout->addLayout(row);
    flashLayout->addWidget(m_dataBrowser, 1);

    // Option Bytes page: the option-bytes editor.
    auto *optLayout = new QVBoxLayout(ui->tab_OptionBytes);
    optLayout->setObjectName(QStringLiteral("ly_tabOptionBytes"));
    optLayout->setSpacing(6);
    optLayout->setContentsMargins(0, 5, 0, 0);
    optLayout->addWidget(m_usrOpt);

    buildToolBar();

    ui->chkMergeFile1->setChecked(true);
    ui->chkMergeFile2->setChecked(true);

    // Tools page: one picture button per sibling tool, normal, hover and pressed pictures.
    const struct {
        QPushButton *btn;
        const char *picture;
    } tools[] = {{ui->btnToolSirvane, "sirvane"},
                 {ui->btnToolQuentra, "quentra"},
                 {ui->btnToolDovrel, "dovrel"},
                 {ui->btnToolMortanel, "mortanel"}};
    for (const auto &t : tools) {
        const QString base = QStringLiteral(":/icons/icons/tool_%1_").arg(QLatin1String(t.picture));
        t.btn->setStyleSheet(
            QStringLiteral("QPushButton { border: none; border-image: url(%1normal.svg); }"
                           "QPushButton:hover { border-image: url(%1hover.svg); }"
                           "QPushButton:pressed { border-image: url(%1pressed.svg); }")
                .arg(base));
    }
    ui->btnToolSirvane->setToolTip(tr("Open the uart ISP tool."));
    ui->btnToolQuentra->setToolTip(tr("Open the hex file parsing tool."));
    ui->btnToolDovrel->setToolTip(tr("Open the DFU tool."));

    ui->tabWidgetProgram->setCurrentIndex(0);
    ui->tabWidgetProgram->setTabEnabled(2, false);
}

void McuProgrammer::buildToolBar()
{
    QToolBar *bar = ui->toolBar_top;
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setMinimumHeight(35);
    bar->layout()->setSpacing(4);
    bar->addAction(ui->l2_action_file_open);
    bar->addAction(ui->l2_action_file_save);
    bar->addWidget(cbbTargetMcuSel);
    bar->addWidget(cbbDebugerSel);
    bar->addWidget(cbbDbgInterfaceSel);
    bar->addWidget(cbbDebugInterfaceSpeed);
    bar->addWidget(lbResetType);
    bar->addWidget(cbbResetType);
    bar->addAction(ui->l2_action_debug_connect);
    bar->addAction(ui->l2_action_debug_program);
    bar->addAction(ui->l2_action_debug_read_current_page);
    bar->addAction(ui->l2_action_debug_erase_chip);
    bar->addAction(ui->actionResetNoHalt);
}

void McuProgrammer::connectActions()
{
    connect(ui->actionzh_cn_C, &QAction::triggered, this,
            [this] { changeLanguageTo(QStringLiteral("zh_cn")); });
    connect(ui->actionen_E, &QAction::triggered, this,
            [this] { changeLanguageTo(QStringLiteral("en")); });
    connect(ui->l2_action_help_about_qt, &QAction::triggered, this, &McuProgrammer::showAboutQt);
    connect(ui->l2_action_help_license, &QAction::triggered, this, &McuProgrammer::showLicence);
    connect(ui->l2_action_help_VersionHistory_H, &QAction::triggered, this,
            &McuProgrammer::showUpdateHistory);
    connect(ui->l2_action_jlink_patch, &QAction::triggered, this,
            &McuProgrammer::installJLinkPatchFromMenu);
    connect(ui->l2_action_debug_SelectAllWrp_A, &QAction::triggered, this,
            &McuProgrammer::wrpr_bits_select_all);
    connect(ui->l2_action_debug_UnSelectAllWrp_U, &QAction::triggered, this,
            &McuProgrammer::wrpr_bits_unselect_all);
    const QPushButton *tools[] = {ui->btnToolSirvane, ui->btnToolQuentra, ui->btnToolDovrel,
                                  ui->btnToolMortanel};
    for (int i = 0; i < 4; ++i)
        connect(tools[i], &QPushButton::clicked, this, [this, i] { startSiblingTool(i); });
    // The target, firmware-file, option-byte and multi-core actions are connected by their
    // own command files.
}

void McuProgrammer::attachValidators()
{
    const QRegularExpression hex(QStringLiteral("(0x|0X)([a-fA-F0-9]{1,8})"));
    QLineEdit *fields[] = {ui->lineEdit_flashStartAddr, ui->lineEdit_flashSize, lineEdit_gotoAddr,
                           ui->leMergeOffset1,          ui->leMergeOffset2,     ui->leMergeOffset3,
                           ui->leMergeOffset4,          ui->leMergeOffset5};
    for (QLineEdit *f : fields)
        f->setValidator(new QRegularExpressionValidator(hex, f));
}

void McuProgrammer::restoreSavedSelections()
{
    const QString dev = m_usrSetting->devName;
    if (chip_name_list.isEmpty() || !chip_name_list.contains(dev))
        return;
    if (!dev.isEmpty()) {
        const int idx = cbbTargetMcuSel->findText(dev);
        if (idx >= 0)
            cbbTargetMcuSel->setCurrentIndex(idx); // a change runs the bank-list update
        getFlashBankList();
    }
    if (!m_usrSetting->debugTool.isEmpty()) {
        const int tool = cbbDebugerSel->findText(m_usrSetting->debugTool);
        if (tool >= 0)
            cbbDebugerSel->setCurrentIndex(tool);
        const int iface = cbbDbgInterfaceSel->findText(m_usrSetting->debugInterface);
        if (iface >= 0)
            cbbDbgInterfaceSel->setCurrentIndex(iface);
        bool ok = false;
        const int speed = m_usrSetting->debugInterfaceSpeed.toInt(&ok);
        // An index outside the list would leave no speed selected: take the default.
        if (!ok || speed < 0 || speed >= cbbDebugInterfaceSpeed->count())
            cbbDebugInterfaceSpeed->setCurrentIndex(11);
        else
            cbbDebugInterfaceSpeed->setCurrentIndex(speed);
    }
    // The reset type is not restored: the selector starts at its first entry.
}
