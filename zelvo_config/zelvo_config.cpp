// Construction of the main window in its start-up order, language choice, restart,
// close and drag and drop.
#include "zelvo_config.h"

#include "MoCatalog/UMoCatalog.h"
#include "ProcessCtl/UProcessControl.h"
#include "ui_mainUI.h"
#include "usetting/usetting.h"
#include "usr_def.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCompleter>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimerEvent>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include <clocale>

static void initZelvoConfigResources()
{
    Q_INIT_RESOURCE(zelvo_config);
}

McuProgrammer::McuProgrammer(QWidget *parent) : QMainWindow(parent), ui(new Ui::mainUI)
{
    initZelvoConfigResources();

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
        // No translation is loaded yet: the text stays English.
        infoBox(QStringLiteral("Error"), QStringLiteral("Failed to initialize user profile!"),
                QStringLiteral("Yes"));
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

    // 6.-8. Patcher, option-bytes editor and multi-core editor (probe access and
    //       description modules).

    // 9.-10. Start-up J-Link binding, installation and patch step.
    chip_name_list.clear();

    // 11. Device selector, then the probe, interface, speed and reset-type selectors.
    initMcuSelectComboBox();
    init_debuger_sel_combobox();
    init_debug_interface_sel_combobox();
    updateResetTypeCbb();

    // 12. Read hand-shake, data browser and the Flash Data page controls.
    udebugerReadEnd = false;
    udebugerReadErr = 0;
    udebugerProgressTotalNum = 0;
    createFlashPageControls();

    // 13. Multi-core parameters, user manual and About box.
    connect(ui->l2_action_help_UsrManuals, &QAction::triggered, this,
            &McuProgrammer::openUserManual);
    connect(ui->actionAbout_Zelvo_Config_B, &QAction::triggered, this,
            &McuProgrammer::showAbout);

    // 14. Worker (probe access module).

    // 15. Layout, tool bar and pages.
    finishLayout();

    // 16. Log context menu.
    addLogContextMenu();

    // 17. Bank selector and the first bank-list update.
    connect(ui->comboBox_flashSel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &McuProgrammer::getFlashBankInfo);
    getFlashBankList();

    // 18. Remaining actions; debug actions off until connected.
    connectActions();
    setDebugButtonsEnable(false);

    // 19. Width timer, validators, drops.
    m_widthTimerId = startTimer(30);
    attachValidators();
    setAcceptDrops(true);

    // 20. Worker signals (probe access module); the progress bar.
    ui->pB_read->setRange(0, 100);
    ui->pB_read->setValue(0);

    // 21. Firmware history (firmware files).

    // 22. Saved selections.
    restoreSavedSelections();

    // 23. Settings window.
    m_settingWindow = new UsettingWindow(tr("Setting"), windowIcon());
    m_settingWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(ui->actionSettings_T, &QAction::triggered, m_settingWindow, &QWidget::show);
    connect(m_settingWindow, &UsettingWindow::msgOut, this,
            [this](const QString &t) { msg_show(t); });

    // 24. The update check is not part of this build.
}

McuProgrammer::~McuProgrammer()
{
    delete m_settingWindow;
    delete ui;
}

void McuProgrammer::endProcess(int code)
{
    m_startupEnded = true;
    UProcessControl::instance().exitNow(code);
}

int McuProgrammer::infoBox(const QString &title, const QString &text, const QString &button)
{
    QDialog box(this);
    box.setWindowTitle(title);
    box.setWindowIcon(QIcon(QStringLiteral(":/img/img/提示.png")));
    auto *lay = new QVBoxLayout(&box);
    auto *row = new QHBoxLayout;
    auto *img = new QLabel(&box);
    img->setPixmap(QPixmap(QStringLiteral(":/img/img/提示.png"))
                       .scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    row->addWidget(img);
    auto *msg = new QLabel(text, &box);
    msg->setObjectName(QStringLiteral("lb_msg"));
    row->addWidget(msg, 1);
    lay->addLayout(row);
    auto *btn = new QPushButton(button.isEmpty() ? tr("Yes") : button, &box);
    btn->setObjectName(QStringLiteral("btn_yes"));
    btn->setFixedSize(100, 30);
    auto *brow = new QHBoxLayout;
    brow->addStretch();
    brow->addWidget(btn);
    lay->addLayout(brow);
    connect(btn, &QPushButton::clicked, &box, [&box] { box.done(1); });
    return box.exec() == 1 ? 1 : 0;
}

// --- language --------------------------------------------------------------------------

QString McuProgrammer::systemLocaleName()
{
    // Qt has already set the process locale from the environment. A locale that is not
    // installed leaves the C locale, so the environment's own name is taken then: a
    // Chinese user still gets Chinese on a machine without the zh_CN locale.
    const char *name = std::setlocale(LC_ALL, nullptr);
    const QString s = name ? QString::fromLocal8Bit(name) : QString();
    const bool cLocale = s == QLatin1String("C") || s.startsWith(QLatin1String("C.")) ||
                         s == QLatin1String("POSIX");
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
    installMessageCatalog();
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
}

void McuProgrammer::installMessageCatalog()
{
    // "<program folder>/../zelvo_config/translate/locale", or below the program folder.
    const QDir prog(usr_def::program_dir());
    QString localeDir = prog.absoluteFilePath(QStringLiteral("../zelvo_config/translate/locale"));
    if (!QFileInfo(localeDir).isDir())
        localeDir = prog.absoluteFilePath(QStringLiteral("zelvo_config/translate/locale"));
    auto *cat = new UMoTranslator(this);
    if (cat->loadDomain(localeDir, usr_def::msgCatalogDomain, usr_def::msgCatalogLanguage)) {
        QCoreApplication::installTranslator(cat);
        m_installed << cat;
        m_msgCatalog = cat;
    } else {
        delete cat; // a missing catalogue silently leaves the English texts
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

void McuProgrammer::restartZelvoConfig()
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    msg_show(tr("restart ") + program);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    UProcessControl::instance().startDetached(program, {}, QDir::currentPath());
    endProcess(0);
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
    pushButton_go->setFixedSize(50, 25);
    pushButton_clearData = new QPushButton(tr("Clear Data"), this);
    pushButton_clearData->setObjectName(QStringLiteral("pushButton_clearData"));
    pushButton_clearData->setFixedSize(120, 25);
    pushButton_clearData->setIcon(QIcon(QStringLiteral(":/icons/icons/clear.svg")));
    pushButton_clearData->setToolTip(tr("Clear the contents of firmware window."));
    cB_EraseUsrOptBeforeProgram = new QCheckBox(tr("Erase UsrOPT before programming"), this);
    cB_EraseUsrOptBeforeProgram->setObjectName(QStringLiteral("cB_EraseUsrOptBeforeProgram"));
    cB_UpdateUsrOptAfterProgram = new QCheckBox(tr("Update UsrOPT after programming"), this);
    cB_UpdateUsrOptAfterProgram->setObjectName(QStringLiteral("cB_UpdateUsrOptAfterProgram"));
    cB_UpdateUsrOptAfterProgram->setToolTip(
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
    row->addWidget(cB_UpdateUsrOptAfterProgram);
    row->addWidget(cB_DataEdit);
    flashLayout->addLayout(row);
    flashLayout->addStretch(); // the data browser takes this place

    // Option Bytes page: the option-bytes editor goes into this layout.
    auto *optLayout = new QVBoxLayout(ui->tab_OptionBytes);
    optLayout->setObjectName(QStringLiteral("ly_tabOptionBytes"));
    optLayout->setSpacing(6);
    optLayout->setContentsMargins(0, 5, 0, 0);

    // Multi-Cores page: the multi-core editor goes into this layout.
    auto *mccLayout = new QVBoxLayout(ui->tab_MutiCore);
    mccLayout->setObjectName(QStringLiteral("vly_tabMutiCore"));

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
        t.btn->setStyleSheet(QStringLiteral("QPushButton { border: none; border-image: url(%1normal.svg); }"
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
    QLineEdit *fields[] = {ui->lineEdit_flashStartAddr, ui->lineEdit_flashSize,
                           lineEdit_gotoAddr,           ui->leMergeOffset1,
                           ui->leMergeOffset2,          ui->leMergeOffset3,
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
