// Probe, interface, speed and reset-type selectors and the target connection.
#include "zelvo_config.h"

#include "TimeFun/TimeFun.h"
#include "debug_tool/debugertool.h"
#include "jlink_patch/jlinkpatch.h"
#include "ui_mainUI.h"
#include "usr_def.h"

#include <QAction>
#include <QCoreApplication>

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
    const QString core = device.isEmpty() ? QString() : m_jlinkPatch->getDeviceCore(device);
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
    usrDelayMs(1);
}

int McuProgrammer::if_target_mcu_connected()
{
    return m_debuger ? m_debuger->is_connected() : 0;
}

int McuProgrammer::disconnectTargetMcu()
{
    if (if_target_mcu_connected() == 1)
        return m_debuger->disconnect_target_mcu();
    return 1;
}
