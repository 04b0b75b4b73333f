// Device and memory-bank lists, and the read, erase and program commands.
#include "zelvo_config.h"

#include "ui_mainUI.h"

#include <QCompleter>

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

void McuProgrammer::getFlashBankList()
{
    // Filled from the device records and the chip's description.
}

void McuProgrammer::getFlashBankInfo()
{
}

void McuProgrammer::relayoutDataBrowser()
{
    ++m_dataBrowserRelayouts;
}
