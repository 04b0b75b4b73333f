// Probe, interface, speed and reset-type selectors and the target connection.
#include "zelvo_config.h"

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
    QString core;
    // The core comes from the probe vendor's device database once a device is selected.
    const bool cortexM = false;
    Q_UNUSED(core)
    const QVector<usr_def::ResetTypeEntry> &table =
        cortexM ? usr_def::ResetTypesCORTEX_M() : usr_def::ResetTypesRISC_V();
    for (const usr_def::ResetTypeEntry &e : table) {
        cbbResetType->addItem(e.text);
        cbbResetType->setItemData(cbbResetType->count() - 1, e.tooltip, Qt::ToolTipRole);
    }
    Q_UNUSED(device)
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
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

int McuProgrammer::if_target_mcu_connected()
{
    return 0; // no probe connection is opened by this build yet
}

int McuProgrammer::disconnectTargetMcu()
{
    return 1;
}
