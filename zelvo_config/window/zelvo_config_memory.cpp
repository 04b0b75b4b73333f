// Device and memory-bank lists, and the read, erase and program commands.
#include "zelvo_config.h"

#include "TargetSession.h"
#include "debug_tool/debugertool.h"
#include "jlink_patch/jlinkpatch.h"
#include "mcc_vessa/mcc_vessa.h"
#include "udata_show/UDataBrowser.h"
#include "ui_mainUI.h"
#include "usr_def.h"
#include "zelvo32_inf/ZelvoUsrOpt.h"

#include <QCheckBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include "TimeFun/TimeFun.h"
#include "uinput_dialog/ULineEdit.h"
#include "umsg_box/uinfo.h"
#include "zelvo_config_fields.h"

namespace
{

// The core's questions, answered by the window: Level 2 with its dialog; the question
// before read protection is removed belongs to the page's own Erase, which Program uses.
class WindowQuestions : public zcore::SessionQuestions
{
public:
    explicit WindowQuestions(McuProgrammer &w) : win(w) {}
    bool confirmLevel2() override
    {
        const bool yes =
            win.dialogs.askYesNo &&
            win.dialogs.askYesNo(
                McuProgrammer::tr("warning"),
                McuProgrammer::tr("Setting the read protection to [Level 2] will cause the "
                                  "debugger to no longer <br>be able to connect with the "
                                  "current target device. Do you want to continue?")) == 1;
        if (!yes)
            win.msg_show(McuProgrammer::tr(
                "Programming the option bytes was cancelled, nothing was written."));
        return yes;
    }
    bool confirmUnlock() override { return true; }

private:
    McuProgrammer &win;
};

// The session's reports in the window's log, its progress on the bar: a read's with the
// read hand-shake's bookkeeping, every other stage's beside the bar.
class WindowReports : public zcore::SessionReports
{
public:
    explicit WindowReports(McuProgrammer &w) : win(w) {}
    void msg(const QString &text) override { win.msg_show(text); }
    void err(const QString &text) override { win.err_show(text); }
    void progress(const zcore::ProgressEvent &e) override
    {
        if (e.stage == QLatin1String("Read"))
            win.updateReadProgress(int(e.total), int(e.done));
        else
            win.showStageProgress(e.stage, e.done, e.total);
    }

private:
    McuProgrammer &win;
};

} // namespace

// --- set-up ----------------------------------------------------------------------------

void McuProgrammer::initMainJob()
{
    setDefaultDialogs();
    createDataBrowser();
}

void McuProgrammer::initSession()
{
    m_questions = std::make_unique<WindowQuestions>(*this);
    m_reports = std::make_unique<WindowReports>(*this);
    m_session = std::make_unique<zcore::TargetSession>(
        *m_debuger, m_devices, *m_questions, *m_reports,
        [this](const QString &device) { return m_jlinkPatch->getDeviceCore(device); });
    // The window's read: bounded, on the worker thread, with the progress bar.
    m_session->memoryReader = [this](quint32 addr, int count) {
        return udebuger_read_memory(addr, count);
    };
    // The status bar's Cancel stops the read between its chunks.
    m_session->cancelRequested = [this] { return m_cancelRequested.load(); };
}

void McuProgrammer::syncSessionOptions()
{
    m_session->options = m_usrOpt->model();
}

void McuProgrammer::createDataBrowser()
{
    m_dataBrowser = new UDataBrowser(this);
    m_dataBrowser->setObjectName(QStringLiteral("UDataBrowser_FlashContent"));
    m_dataBrowser->setDisEndian(UDataBrowser::ENDIAN_LITTLE);
    connect(m_dataBrowser, &UDataBrowser::errOut, this, [this](const QString &t) { err_show(t); });
}

void McuProgrammer::setDefaultDialogs()
{
    dialogs.openFile = [this](const QString &caption, const QString &dir, const QString &filter) {
        return QFileDialog::getOpenFileName(this, caption, dir, filter);
    };
    dialogs.saveFile = [this](const QString &caption, const QString &dir, const QString &filters) {
        QString chosen;
        const QString path = QFileDialog::getSaveFileName(this, caption, dir, filters, &chosen);
        return qMakePair(path, chosen);
    };
    // The buttons speak the window's language (the dialog's own defaults are Chinese).
    dialogs.askYesNo = [this](const QString &title, const QString &text) {
        UInfo box(true, tr("Yes"), tr("No"), this);
        box.setWindowIcon(windowIcon());
        return box.ushow(title, text);
    };
    dialogs.info = [this](const QString &title, const QString &text) {
        UInfo box(false, tr("OK"), tr("Cancel"), this);
        box.setWindowIcon(windowIcon());
        box.ushow(title, text);
    };
    dialogs.inputLine = [this](const QString &title, const QString &prompt,
                               const QString &defaultText, const QString &pattern,
                               const QString &example) {
        ULineEdit box(windowIcon(), title, prompt, defaultText, pattern, tr("Yes"), tr("Cancel"),
                      example, Qt::AlignVCenter | Qt::AlignLeft, 20, this);
        // An example goes on a line of its own below the prompt; without one the prompt
        // stands as it is.
        if (!example.isEmpty())
            box.ushow(prompt + QStringLiteral("<br>") + example);
        const bool accepted = box.exec() == 1;
        return qMakePair(accepted, box.getInput());
    };
}

void McuProgrammer::connectMainJobActions()
{
    // Target operations start through runTargetOperation, which refuses a second one.
    auto op = [this](auto fn) {
        return [this, fn] { runTargetOperation([this, fn] { (this->*fn)(); }); };
    };
    connect(ui->l2_action_debug_connect, &QAction::triggered, this, [this](bool checked) {
        if (!runTargetOperation([this] { connectTargetMcu(); })) {
            // Refused: the action keeps showing the state of the connection.
            setConnectActionState(!checked, QString());
        }
    });
    connect(ui->l2_action_debug_read_current_page, &QAction::triggered, this,
            op(&McuProgrammer::readFromAddr));
    connect(ui->l2_action_debug_erase_chip, &QAction::triggered, this, [this] {
        runTargetOperation([this] {
            const bool optionPage = currentPageName() == QLatin1String("Option Bytes") &&
                                    ui->l2_action_debug_connect->isChecked();
            const int r = erase_current_page();
            if (!optionPage || r == 0 || r == -2)
                return;
            // The page still shows the values from before the erase, which Program would
            // write back: show the chip's, and refuse Program until a read has succeeded.
            m_optPageNeedsRead = true;
            if (r == 1)
                readFromAddr();
        });
    });
    connect(ui->l2_action_debug_program, &QAction::triggered, this,
            op(&McuProgrammer::programFromAddr));
    connect(ui->actionResetNoHalt, &QAction::triggered, this,
            op(&McuProgrammer::resetTargetMcuSlot));
    connect(ui->actionResetAndHalt, &QAction::triggered, this,
            op(&McuProgrammer::resetAndHaltTarget));
    connect(ui->actionHaltMcu, &QAction::triggered, this, op(&McuProgrammer::HaltMcu));
    connect(ui->actionGo, &QAction::triggered, this, op(&McuProgrammer::LetTargetMcuRun));
    connect(ui->l2_action_debug_read_uid, &QAction::triggered, this,
            op(&McuProgrammer::read_chip_uid));
    connect(ui->pushButton_mergeAndDownload, &QPushButton::clicked, this,
            op(&McuProgrammer::merge_files_and_program_target_mcu));

    connect(m_debuger, &DebugerTool::si_readEnd, this, &McuProgrammer::debuger_read_end);
    initStageProgress();

    // Flash Data page.
    for (QRadioButton *rb : {rB_x1, rB_x2, rB_x4})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                dis_format_change();
        });
    connect(pushButton_go, &QPushButton::clicked, this, &McuProgrammer::goto_addr_in_data_browser);
    connect(lineEdit_gotoAddr, &QLineEdit::returnPressed, this,
            &McuProgrammer::goto_addr_in_data_browser);
    connect(pushButton_clearData, &QPushButton::clicked, m_dataBrowser,
            &UDataBrowser::clearDisContent);
    connect(cB_DataEdit, &QCheckBox::toggled, m_dataBrowser, &UDataBrowser::setEditEnable);

    // Firmware files.
    connect(ui->l2_action_file_open, &QAction::triggered, this, &McuProgrammer::open_hex_bin_file);
    connect(ui->l2_action_file_save, &QAction::triggered, this, &McuProgrammer::saveDisDataToFile);
    connect(ui->actionclearFirmwareLoadHistory_C, &QAction::triggered, this,
            &McuProgrammer::clearFirmwareHistoryListMenu);
    connect(ui->actionOpenCacheDir_D, &QAction::triggered, this,
            &McuProgrammer::openFirmwareCacheDir);
    connect(ui->actionclearCacheFile_C, &QAction::triggered, this, &McuProgrammer::clearCacheFile);
    connect(ui->actionloadCacheFile_L, &QAction::triggered, this,
            &McuProgrammer::loadCacheFirmware);
    connect(ui->actionSpecValueDataMaker_M, &QAction::triggered, this,
            &McuProgrammer::makeSpecValueDatas);
    for (QPushButton *b : {ui->btnMergeDownloadLoadfile1, ui->btnMergeDownloadLoadfile2,
                           ui->btnMergeDownloadLoadfile3, ui->btnMergeDownloadLoadfile4,
                           ui->btnMergeDownloadLoadfile5})
        connect(b, &QPushButton::clicked, this, [this, b] { getMergeFileInfo(b); });
    connect(ui->pushButton_mergeAndSave, &QPushButton::clicked, this,
            &McuProgrammer::merge_files_and_save);
}

bool McuProgrammer::runTargetOperation(const std::function<void()> &op)
{
    // A job of the worker that outlived its wait still owns the probe.
    if (m_targetBusy || m_session->busy()) {
        err_show(tr("Another operation on the target device is still running, please try "
                    "again after it ends!"));
        return false;
    }
    m_targetBusy = true;
    applyDebugActionsState();
    // The selectors would reconnect in the middle of the running operation.
    QWidget *selectors[] = {cbbTargetMcuSel,        cbbDebugerSel, cbbDbgInterfaceSel,
                            cbbDebugInterfaceSpeed, cbbResetType,  ui->comboBox_flashSel};
    bool enabled[6];
    for (int i = 0; i < 6; ++i) {
        enabled[i] = selectors[i]->isEnabled();
        selectors[i]->setEnabled(false);
    }
    // Each job starts with an empty bar, not the one the last job left full.
    resetStageProgress();
    m_cancelRequested = false;
    m_cancelHonoured = false;
    m_cancelButton->setEnabled(true);
    m_cancelButton->show();
    op();
    m_cancelButton->hide();
    if (m_cancelRequested && !m_cancelHonoured)
        msg_show(tr("The operation had no point to stop at (the probe library's own steps "
                    "run to their end) and was completed."));
    for (int i = 0; i < 6; ++i)
        selectors[i]->setEnabled(enabled[i]);
    // The probe connection may have dropped on the way: the window shows the state it is in.
    // (A worker job that outlived its wait still holds the probe: it cannot be asked.)
    if (ui->l2_action_debug_connect->isChecked() && !m_session->busy() &&
        if_target_mcu_connected() != 1) {
        err_show(tr("The connection to the target device was lost!"));
        setConnectActionState(false, tr("Connect the target device"));
        setDebugButtonsEnable(false);
        current_sel_mcu.clear();
    }
    m_targetBusy = false;
    applyDebugActionsState();
    endStageProgress();
    return true;
}

// --- device and banks --------------------------------------------------------------------

bool McuProgrammer::initMcuSelectComboBox()
{
    cbbTargetMcuSel->setFixedWidth(200);
    cbbTargetMcuSel->setEditable(true);
    if (chip_name_list.isEmpty()) {
        ui->l2_action_debug_connect->setEnabled(false);
        err_show(tr("No Zelvo-MCU found, please install JLink patch!"));
        return false;
    }
    chip_name_list.sort();
    cbbTargetMcuSel->addItems(chip_name_list);
    auto *completer = new QCompleter(chip_name_list, cbbTargetMcuSel);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    cbbTargetMcuSel->setCompleter(completer);
    connect(cbbTargetMcuSel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &McuProgrammer::getFlashBankList);
    return true;
}

void McuProgrammer::linkBankSelector(bool link)
{
    QObject::disconnect(m_bankLink);
    if (link)
        m_bankLink =
            connect(ui->comboBox_flashSel, QOverload<int>::of(&QComboBox::currentIndexChanged),
                    this, &McuProgrammer::getFlashBankInfo);
}

void McuProgrammer::getFlashBankList()
{
    const QString device = cbbTargetMcuSel->currentText();
    if (!m_usrOpt->getMcuInfo(device, usr_def::mcu_opt_des_link_file_path,
                              usr_def::mcu_opt_des_files_dir))
        return;
    m_mccVessa->initMccFieldsAccordingToXmlSoup(usr_def::mcu_opt_des_files_dir + QLatin1Char('/') +
                                                m_usrOpt->mcuInf.OptDesFile);
    // The area is read and written through its own bank: a device entry without one (the
    // RISC-V core of the dual-core chip shares its description) has no area to reach.
    bool hasMccBank = false;
    for (const FlashBankRecord &bank : dev_info.value(device).flash_list)
        hasMccBank |= bank.flash_name == QLatin1String("Mcc Flash");
    ui->tabWidgetProgram->setTabEnabled(2, m_mccVessa->mccFields.IsExist && hasMccBank);

    linkBankSelector(false);
    ui->comboBox_flashSel->clear();
    if (!device.contains(QLatin1String("Zelvo"))) {
        err_show(tr("Please update the Zelvo JLink patch before running this software again!"));
        linkBankSelector(true);
        return;
    }
    for (const FlashBankRecord &bank : dev_info.value(device).flash_list)
        ui->comboBox_flashSel->addItem(bank.flash_name);
    getFlashBankInfo();
    updateResetTypeCbb();
    linkBankSelector(true);
}

void McuProgrammer::getFlashBankInfo()
{
    ui->lineEdit_flashStartAddr->clear();
    ui->lineEdit_flashSize->clear();
    const QString bankName = ui->comboBox_flashSel->currentText();
    for (const FlashBankRecord &bank : dev_info.value(cbbTargetMcuSel->currentText()).flash_list) {
        if (bank.flash_name != bankName)
            continue;
        ui->lineEdit_flashStartAddr->setText(bank.addr);
        if (lineEdit_gotoAddr)
            lineEdit_gotoAddr->setText(bank.addr);
        ui->lineEdit_flashSize->setText(bank.size);
        flashLimitAddrStart = bank.addr.toUInt(nullptr, 16);
        flashLimitSizeByte = bank.size.toUInt(nullptr, 16);
        flashLimitAddrEnd = flashLimitAddrStart + flashLimitSizeByte;
        // Every bank is a J-Link device of its own: a bank of another device reconnects.
        if (ui->l2_action_debug_connect->isChecked() && bank.chip_name != current_sel_mcu) {
            auto reconnect = [this] {
                disconnectTargetMcu();
                connectTargetMcu();
            };
            // Started by the user's choice of bank or device, the reconnect is a target
            // operation of its own; inside another operation it is a step of that one.
            if (m_targetBusy)
                reconnect();
            else
                runTargetOperation(reconnect);
        }
        return;
    }
    err_show(tr("No matching flash bank information is available!"));
}

int McuProgrammer::switch_flash_sel_combobox(const QString &bankName)
{
    if (ui->comboBox_flashSel->currentText() == bankName)
        return 2;
    const int idx = ui->comboBox_flashSel->findText(bankName);
    if (idx < 0) {
        err_show(tr("Current device has no corresponding Flash bank: %1!").arg(bankName));
        return 0;
    }
    ui->comboBox_flashSel->setCurrentIndex(idx);
    return 1;
}

void McuProgrammer::restoreBankSelection(int index)
{
    linkBankSelector(false);
    ui->comboBox_flashSel->setCurrentIndex(index);
    getFlashBankInfo();
    linkBankSelector(true);
}

void McuProgrammer::relayoutDataBrowser()
{
    ++m_dataBrowserRelayouts;
    if (m_dataBrowser)
        m_dataBrowser->updataDis();
}

QString McuProgrammer::currentPageName() const
{
    QWidget *page = ui->tabWidgetProgram->currentWidget();
    if (page == ui->tab_Flash)
        return QStringLiteral("Flash Data");
    if (page == ui->tab_OptionBytes)
        return QStringLiteral("Option Bytes");
    if (page == ui->tab_MutiCore)
        return QStringLiteral("Multi-Cores");
    return page ? page->objectName() : QString();
}

// --- the read hand-shake -------------------------------------------------------------------

qint64 McuProgrammer::readWaitBoundMs(qint64 bytes, int speedKhz)
{
    return zcore::TargetSession::readWaitBoundMs(bytes, speedKhz);
}

QPair<bool, QByteArray> McuProgrammer::udebuger_read_memory(quint32 addr, int count)
{
    udebugerReadEnd = false;
    m_session->readWaitLimitMs = readWaitLimitMs;
    const std::pair<bool, QByteArray> r = m_session->readInBackground(addr, count);
    if (m_session->readWasCancelled())
        cancelHonoured();
    // A read stopped at its bound leaves an empty bar.
    if (!r.first && m_session->readWasStopped() && m_session->readProgressShown())
        ui->pB_read->setValue(0);
    return {r.first, r.second};
}

void McuProgrammer::updateReadProgress(int total, int done)
{
    if (!m_session->readProgressShown())
        return;
    // The report that follows a failed end would fill the bar part way again.
    if (udebugerReadEnd && udebugerReadErr != 1)
        return;
    if (total != udebugerProgressTotalNum) {
        ui->pB_read->setMaximum(total);
        udebugerProgressTotalNum = total;
    }
    ui->pB_read->setValue(done);
    showStageText(readStage, done, total);
}

void McuProgrammer::debuger_read_end(int ok)
{
    udebugerReadEnd = true;
    udebugerReadErr = ok;
    // A failed read leaves an empty bar, not one that looks half done.
    if (m_session->readProgressShown())
        ui->pB_read->setValue(ok == 1 ? ui->pB_read->maximum() : 0);
}

// --- read ----------------------------------------------------------------------------------

bool McuProgrammer::readFromAddr()
{
    if (!ui->l2_action_debug_connect->isChecked()) {
        err_show(tr("Please connect to the target device before data reading!"));
        return false;
    }
    const QString page = currentPageName();
    if (page == QLatin1String("Flash Data")) {
        m_dataBrowser->clearDisContent();
        if (ui->comboBox_flashSel->currentText() != QLatin1String("optbytes") &&
            refuseReadProtected())
            return false;
        quint32 start = 0, size = 0;
        if (!zelvo_fields::parseHexField(ui->lineEdit_flashStartAddr->text(), &start) ||
            !zelvo_fields::parseHexField(ui->lineEdit_flashSize->text(), &size)) {
            err_show(tr("Please enter a valid start address and size!"));
            return false;
        }
        if (size == 0) {
            err_show(tr("The number of bytes to read must be greater than 0!"));
            return false;
        }
        if (size > 0x7FFFFFFFu) {
            err_show(tr("Please enter a valid start address and size!"));
            return false;
        }
        disconnectTargetMcu();
        connectTargetMcu();
        const std::pair<bool, QByteArray> r = m_session->read(start, int(size));
        if (!r.first) {
            err_show(tr("Failed to read data!"));
            return false;
        }
        otherBankImages.clear();
        m_dataBrowser->disBinDatas(r.second, r.second.size(), start);
        move_to_flash_contents_begin();
        m_session->reset(false);
        msg_show(tr("Read data successfully."));
        return true;
    }
    if (page == QLatin1String("Option Bytes"))
        return readBankPage(
            QStringLiteral("optbytes"), [this] { return updateUsrOptUi(); },
            tr("User option configuration update successfully."),
            tr("Failed to update user option configuration!"));
    if (page == QLatin1String("Multi-Cores") && pageHooks.readMultiCores)
        return pageHooks.readMultiCores();
    return false;
}

bool McuProgrammer::readBankPage(const QString &bank, const std::function<int()> &updatePage,
                                 const QString &doneText, const QString &failText)
{
    const int previous = ui->comboBox_flashSel->currentIndex();
    linkBankSelector(false);
    const int sw = switch_flash_sel_combobox(bank);
    linkBankSelector(true);
    if (sw == 0)
        return false; // the selection never moved: the bank row stays as it is
    if (sw == 1) {
        getFlashBankInfo();
    } else {
        disconnectTargetMcu();
        connectTargetMcu();
    }
    const bool updated = updatePage() == 1;
    if (updated)
        msg_show(doneText);
    else
        err_show(failText);
    if (sw == 1)
        restoreBankSelection(previous);
    m_session->reset(false);
    // A page that could not be refreshed still shows what it showed before: not a read.
    if (!updated)
        return false;
    msg_show(tr("Read data successfully."));
    return true;
}

// --- erase ---------------------------------------------------------------------------------

QString McuProgrammer::readProtectionLosses() const
{
    // The chip's other memories: what a mass erase takes.
    QStringList banks;
    for (int i = 0; i < ui->comboBox_flashSel->count(); ++i) {
        const QString b = ui->comboBox_flashSel->itemText(i);
        if (b != QLatin1String("optbytes") && b != QLatin1String("Mcc Flash"))
            banks << b;
    }
    return banks.isEmpty() ? tr("the chip's memory") : banks.join(QStringLiteral(", "));
}

bool McuProgrammer::confirmReadProtectionRemoval(const QString &lost)
{
    const bool yes =
        dialogs.askYesNo &&
        dialogs.askYesNo(tr("warning"),
                         tr("The target device is read-protected. Removing the protection "
                            "erases %1 of the chip.<br>Do you want to continue?")
                             .arg(lost)) == 1;
    if (!yes)
        msg_show(tr("Removing the read protection was cancelled, nothing was erased."));
    return yes;
}

int McuProgrammer::erase_current_page()
{
    int result = -1;
    const int remembered = ui->comboBox_flashSel->currentIndex();
    const bool wasOptBank = ui->comboBox_flashSel->currentText() == QLatin1String("optbytes");
    if (ui->l2_action_debug_connect->isChecked()) {
        if (currentPageName() == QLatin1String("Option Bytes")) {
            linkBankSelector(false);
            if (switch_flash_sel_combobox(QStringLiteral("optbytes")) == 0) {
                linkBankSelector(true);
                return 0;
            }
            getFlashBankInfo();
            linkBankSelector(true);
        }
        const QString bank = ui->comboBox_flashSel->currentText();
        // Erasing the option bytes of a protected chip takes the chip's memory with it.
        const QString lost = bank == QLatin1String("optbytes") && isMcuReadProtected() == 1
                                 ? readProtectionLosses()
                                 : QString();
        if (!lost.isEmpty() && !confirmReadProtectionRemoval(lost)) {
            result = -2;
        } else if (m_session->eraseConnected(bank)) {
            result = 1;
            if (!lost.isEmpty())
                msg_show(tr("Read protection removed: %1 were erased.").arg(lost));
            if (bank == QLatin1String("optbytes"))
                m_session->reset(false);
        }
    } else {
        err_show(tr("Please connect to the target device first!"));
    }
    if (!wasOptBank)
        restoreBankSelection(remembered);
    m_session->reset(false);
    return result;
}

// --- program -------------------------------------------------------------------------------

int McuProgrammer::programFlashDataPage(int remembered)
{
    if (cB_EraseUsrOptBeforeProgram->isChecked()) {
        const int erased = usr_opt_bytes_erase();
        restoreBankSelection(remembered);
        if (erased == -2)
            return -1;
    }
    if (refuseReadProtected())
        return -1;
    if (m_dataBrowser->toPlainText().isEmpty()) {
        err_show(tr("Please load firmware first!"));
        return -1;
    }
    const QPair<bool, QByteArray> bin = m_dataBrowser->toBinData();
    if (!bin.first) {
        err_show(tr("Firmware data format error!"));
        return -1;
    }
    if (!writeTmpFirmware(bin.second))
        return -1;
    msg_show(tr("%1 bytes of data will be programed to the target memory.").arg(bin.second.size()));
    const quint32 start = m_dataBrowser->startDisAddr();
    // The address the data go to, which is the browser's, not the bank row's.
    msg_show(tr("Start programming from %1 of %2.")
                 .arg(QStringLiteral("0x") + zelvo_fields::hex8(start),
                      ui->comboBox_flashSel->currentText()));
    if (ui->cB_EraseChipBeforeProgramming->isChecked()) {
        if (!pageHooks.programWithChipErase) {
            err_show(tr("Failed to program!"));
            return -1;
        }
        if (pageHooks.programWithChipErase(start, bin.second.size(), bin.second) != 1)
            return -1;
        if (!programOtherBanks())
            return -1;
        return programUsrOptionWordAfterFlashProgramming(remembered) == 1 ? 1 : -1;
    }
    // The firmware goes through the cache file, which the user can load again.
    if (!m_session->programFile(ui->comboBox_flashSel->currentText(), usr_def::tmpFirmwareFile(),
                                start, bin.second.size(), !ui->cB_ForceProgramming->isChecked(),
                                !ui->cB_DisableVeriable->isChecked()))
        return -1;
    if (!programOtherBanks())
        return -1;
    return programUsrOptionWordAfterFlashProgramming(remembered) == 1 ? 1 : -1;
}

bool McuProgrammer::programOtherBanks()
{
    if (otherBankImages.isEmpty())
        return true;
    bool ok = true;
    QTemporaryDir dir;
    for (const zcore::BankImage &b : otherBankImages) {
        msg_show(tr("Start programming from %1 of %2.")
                     .arg(QStringLiteral("0x") + zelvo_fields::hex8(b.addr), b.bank.flash_name));
        // Each bank through its own J-Link device and loader; the library downloads files.
        const QString path = dir.filePath(QStringLiteral("bank.bin"));
        QSaveFile f(path);
        disconnectTargetMcu();
        ok = dir.isValid() && f.open(QIODevice::WriteOnly) && f.write(b.bytes) == b.bytes.size() &&
             f.commit() && m_session->openBank(b.bank) == 1 &&
             m_session->programFile(b.bank.flash_name, path, b.addr, b.bytes.size(),
                                    !ui->cB_ForceProgramming->isChecked(),
                                    !ui->cB_DisableVeriable->isChecked());
        if (!ok) {
            err_show(tr("Failed to program %1!").arg(b.bank.flash_name));
            break;
        }
    }
    // The selected bank's connection again, as the window keeps it.
    disconnectTargetMcu();
    connectTargetMcu();
    return ok;
}

int McuProgrammer::programOptionBytesPage(int remembered)
{
    // The page's values and bank selection in the session's order of the steps.
    class PageSteps : public zcore::OptionWriteSteps
    {
    public:
        PageSteps(McuProgrammer &w, int r) : win(w), remembered(r) {}
        bool mayWrite() override { return !win.optionPageReadRequired(); }
        QString levelText() override { return win.m_usrOpt->getRdpLevelTxt(); }
        bool toOptionBank() override
        {
            // Read protection is asked on the connection as it stands, with the page's values.
            win.syncSessionOptions();
            return true;
        }
        bool unlock() override
        {
            // The page's own Erase; the write goes on whatever it found, unless the user
            // kept the protection.
            return win.usr_opt_bytes_erase() != -2;
        }
        int writeValues() override
        {
            const int written = win.writeOptBytesFromUi();
            win.restoreBankSelection(remembered);
            return written;
        }

    private:
        McuProgrammer &win;
        int remembered;
    };
    PageSteps steps(*this, remembered);
    if (m_session->writeOptions(steps) == 1)
        return 1;
    // A write that stopped early (a No to a question included) leaves the bank it found.
    restoreBankSelection(remembered);
    return -1;
}

int McuProgrammer::programFromAddr()
{
    if (!ui->l2_action_debug_connect->isChecked()) {
        err_show(tr("Please connect to the target device first!"));
        return -1;
    }
    const int remembered = ui->comboBox_flashSel->currentIndex();
    m_session->setDownloadChecks(true, true);
    const QString page = currentPageName();
    int r = 1;
    if (page == QLatin1String("Flash Data"))
        r = programFlashDataPage(remembered);
    else if (page == QLatin1String("Option Bytes"))
        r = programOptionBytesPage(remembered);
    else if (page == QLatin1String("Multi-Cores") && pageHooks.programMultiCores)
        r = pageHooks.programMultiCores(remembered);
    if (r != 1)
        return -1;
    m_session->reset(!ui->cB_runAfterWrite->isChecked());
    return 1;
}

// --- browser -------------------------------------------------------------------------------

void McuProgrammer::dis_format_change()
{
    if (rB_x2->isChecked())
        m_dataBrowser->setDisBitwidth(UDataBrowser::DIS_MODE_16BIT);
    else if (rB_x4->isChecked())
        m_dataBrowser->setDisBitwidth(UDataBrowser::DIS_MODE_32BIT);
    else
        m_dataBrowser->setDisBitwidth(UDataBrowser::DIS_MODE_8BIT);
    m_dataBrowser->setDisEndian(UDataBrowser::ENDIAN_LITTLE);
    m_dataBrowser->updataDis();
    move_to_flash_contents_begin();
}

void McuProgrammer::goto_addr_in_data_browser()
{
    QString text = lineEdit_gotoAddr->text().toLower();
    text.remove(QStringLiteral("0x"));
    bool ok = false;
    const quint64 addr = text.toULongLong(&ok, 16);
    if (!ok)
        return;
    m_dataBrowser->gotoAddress(addr);
    m_dataBrowser->setFocus();
}

void McuProgrammer::move_to_flash_contents_begin()
{
    m_dataBrowser->verticalScrollBar()->setValue(0);
}
