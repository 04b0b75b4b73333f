// Probe, interface, speed and reset-type selectors and the target connection.
#include "zelvo_config.h"

#include "TargetSession.h"
#include "TimeFun/TimeFun.h"
#include "debug_tool/debugertool.h"
#include "jlink_patch/jlinkpatch.h"
#include "ui_mainUI.h"
#include "usetting/usetting.h"
#include "usr_def.h"
#include "zelvo32_inf/ZelvoUsrOpt.h"
#include "zelvo_config_fields.h"

#include <QAction>
#include <QIcon>

void McuProgrammer::init_debuger_sel_combobox()
{
    cbbDebugerSel->setFixedWidth(80);
    cbbDebugerSel->addItem(QStringLiteral("JLink"));
}

void McuProgrammer::init_debug_interface_sel_combobox()
{
    cbbDebugInterfaceSpeed->setFixedWidth(80);
    cbbDebugInterfaceSpeed->addItems(usr_def::JLinkDbgSpeeds());
    cbbDebugInterfaceSpeed->setCurrentIndex(11);
    cbbDbgInterfaceSel->setFixedWidth(100);
    cbbDbgInterfaceSel->addItems(
        {QStringLiteral("SWD"), QStringLiteral("JTAG"), QStringLiteral("cJTAG")});
}

void McuProgrammer::updateResetTypeCbb()
{
    cbbResetType->clear();
    const QString device = cbbTargetMcuSel->currentText();
    const QString core =
        device.isEmpty() || !m_jlinkPatch ? QString() : m_jlinkPatch->getDeviceCore(device);
    if (core.isEmpty() && !device.isEmpty())
        err_show(tr("No kernel information found for %1").arg(device));
    const QVector<usr_def::ResetTypeEntry> &table = JLinkPatch::ARM_CORTEX_CORES.contains(core)
                                                        ? usr_def::ResetTypesCORTEX_M()
                                                        : usr_def::ResetTypesRISC_V();
    for (const usr_def::ResetTypeEntry &e : table) {
        cbbResetType->addItem(e.text);
        cbbResetType->setItemData(cbbResetType->count() - 1, e.tooltip, Qt::ToolTipRole);
    }
}

void McuProgrammer::setDebugButtonsEnable(bool enable)
{
    m_debugActionsWanted = enable;
    applyDebugActionsState();
    usrDelayMs(1);
}

void McuProgrammer::applyDebugActionsState()
{
    const bool enable = m_debugActionsWanted && !m_targetBusy;
    QAction *actions[] = {ui->l2_action_debug_ContinuousOpTest_T,
                          ui->l2_action_debug_program,
                          ui->l2_action_debug_read_current_page,
                          ui->l2_action_debug_erase_chip,
                          ui->actionResetNoHalt,
                          ui->l2_action_debug_read_uid,
                          ui->actionResetAndHalt,
                          ui->actionHaltMcu,
                          ui->actionGo};
    for (QAction *a : actions)
        a->setEnabled(enable);
}

int McuProgrammer::if_target_mcu_connected()
{
    return m_session ? m_session->probeConnected() : 0;
}

int McuProgrammer::disconnectTargetMcu()
{
    return m_session->disconnect();
}

QPair<bool, int> McuProgrammer::getDbgSpeed()
{
    if (cbbDebugerSel->currentText().toLower() != QLatin1String("jlink")) {
        err_show(tr("Currently, only the JLink debugger is supported!"));
        return {false, 0};
    }
    const QString text = cbbDebugInterfaceSpeed->currentText().toLower();
    if (text == QLatin1String("auto"))
        return {true, 0};
    bool ok = false;
    if (text.contains(QLatin1String("khz"))) {
        const int v = text.left(text.size() - 3).toInt(&ok);
        return {ok, ok ? v : 0};
    }
    if (text.contains(QLatin1String("mhz"))) {
        const int v = text.left(text.size() - 3).toInt(&ok);
        return {ok, ok ? v * 1000 : 0};
    }
    return {false, 0};
}

void McuProgrammer::setConnectActionState(bool connected, const QString &text)
{
    QAction *act = ui->l2_action_debug_connect;
    const bool blocked = act->blockSignals(true);
    act->setChecked(connected);
    act->blockSignals(blocked);
    act->setIcon(QIcon(connected ? QStringLiteral(":/icons/icons/connected.svg")
                                 : QStringLiteral(":/icons/icons/disconnected.svg")));
    if (!text.isEmpty())
        act->setText(text);
}

// The J-Link device of the selected bank: the last record of that name (two banks of one
// name connect with the last), or with first, the first record (the bank row's record).
const FlashBankRecord *McuProgrammer::selectedBankRecord(bool first) const
{
    const auto device = dev_info.constFind(cbbTargetMcuSel->currentText());
    if (device == dev_info.constEnd())
        return nullptr;
    const QString bank = ui->comboBox_flashSel->currentText();
    const FlashBankRecord *found = nullptr;
    for (const FlashBankRecord &r : device->flash_list) {
        if (r.flash_name != bank)
            continue;
        found = &r;
        if (first)
            break;
    }
    return found;
}

QString McuProgrammer::bankChipName(bool first) const
{
    const FlashBankRecord *r = selectedBankRecord(first);
    return r ? r->chip_name : QString();
}

void McuProgrammer::connectTargetMcu()
{
    if (!ui->l2_action_debug_connect->isChecked()) {
        if (disconnectTargetMcu() == 1) {
            msg_show(tr("The connection has been disconnected."));
            setConnectActionState(false, tr("Connect the target device"));
            setDebugButtonsEnable(false);
        }
        return;
    }
    const QString probe = cbbDebugerSel->currentText();
    const QString iface = cbbDbgInterfaceSel->currentText();
    const QString ifaceName = iface == QLatin1String("JTAG")    ? DebugerTool::DEBUG_INTERFACE_JTAG
                              : iface == QLatin1String("cJTAG") ? DebugerTool::DEBUG_INTERFACE_cJTAG
                                                                : DebugerTool::DEBUG_INTERFACE_SWD;
    int probeKind = m_session->settings.probe;
    if (probe == QLatin1String("JLink"))
        probeKind = DebugerTool::DEBUG_TOOL_JLINK;
    else if (probe == QLatin1String("ZelvoLink"))
        probeKind = DebugerTool::DEBUG_TOOL_ZELVOLINK;
    else
        err_show(tr("Debuger error!"));
    // The worker goes by the chosen probe from here on, also when the connection is refused.
    m_session->setInterface(probeKind, ifaceName);

    const QString chip = bankChipName(false);
    if (chip.isEmpty()) {
        err_show(tr("Failed to connect %1").arg(cbbTargetMcuSel->currentText()));
        err_show(tr("No corresponding [FlashInfo] description found!"));
        setConnectActionState(false, QString());
        setDebugButtonsEnable(false);
        return;
    }
    const QPair<bool, int> speed = getDbgSpeed();
    if (!speed.first) {
        // Nothing was opened: back to the not-connected state.
        setConnectActionState(false, QString());
        setDebugButtonsEnable(false);
        return;
    }
    const int resetType = qMax(0, cbbResetType->currentIndex());

    m_usrSetting->changeDebugToolInfo(probe, iface,
                                      QString::number(cbbDebugInterfaceSpeed->currentIndex()),
                                      QString::number(resetType));
    m_usrSetting->changeDevName(cbbTargetMcuSel->currentText());

    zcore::SessionSettings &settings = m_session->settings;
    settings.speedKHz = speed.second;
    settings.resetType = resetType;
    settings.descriptionDir = usr_def::mcu_opt_des_files_dir;
    settings.preDataPath = usr_def::alPreBinPath;
    syncSessionOptions();
    // The session knows the device's banks, so that programming compares by the target's
    // sector CRCs and skips what is unchanged.
    m_session->useDevice(cbbTargetMcuSel->currentText());
    // The session's connection, to the bank the selector shows.
    const int r = m_session->openBank(*selectedBankRecord(false));
    if (r == 1) {
        setConnectActionState(true, tr("Disconnect"));
        current_sel_mcu = chip;
        setDebugButtonsEnable(true);
        return;
    }
    // Untranslated on purpose: the maker's own wording.
    err_show(cbbTargetMcuSel->currentText() + QStringLiteral("连接失败!"));
    setConnectActionState(false, QString());
    setDebugButtonsEnable(false);
    m_session->closeProbe();
    current_sel_mcu.clear();
}

void McuProgrammer::resetTargetMcuSlot()
{
    if (!ui->l2_action_debug_connect->isChecked()) {
        msg_show(tr("Please connect the target device before RESET!"));
        return;
    }
    m_session->reset(false);
}

void McuProgrammer::resetAndHaltTarget()
{
    m_session->reset(true);
}

void McuProgrammer::HaltMcu()
{
    // A failure is reported by the worker ("debugger: Failed to halt mcu!").
    m_session->halt();
}

void McuProgrammer::LetTargetMcuRun()
{
    m_session->go();
}

QString McuProgrammer::uidText(const QByteArray &uid)
{
    return zelvo_fields::uidHex(uid, QStringLiteral(" "));
}

bool McuProgrammer::read_chip_uid()
{
    syncSessionOptions();
    const qint64 addr = m_usrOpt->mcuInf.UID_Addr;
    const qint64 len = m_usrOpt->mcuInf.UID_BytesLen;
    if (len <= 0 || addr < 0)
        return false;
    const zcore::TargetRead r = m_session->uid();
    if (!r.ok()) {
        err_show(r.result.text);
        if (r.result.outcome == zcore::Outcome::ReadProtected)
            message_to_unlock_read_protection();
        m_session->reset(false);
        return false;
    }
    msg_show(tr("Start address of UID: 0x%1, UID length: %2 bytes.")
                 .arg(zelvo_fields::hex8(quint32(addr)))
                 .arg(len));
    msg_show(tr("UID(hex and MSB): %1").arg(uidText(r.bytes)));
    msg_show(tr("Read UID successfully."));
    m_session->reset(false);
    return true;
}
