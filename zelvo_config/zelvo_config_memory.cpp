// Device and memory-bank lists, and the read, erase and program commands.
#include "zelvo_config.h"

#include "mcc_vessa/mcc_vessa.h"
#include "ui_mainUI.h"
#include "usr_def.h"
#include "zelvo32_inf/ZelvoUsrOpt.h"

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
    ui->tabWidgetProgram->setTabEnabled(2, m_mccVessa->mccFields.IsExist);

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
        bool okAddr = false, okSize = false;
        flashLimitAddrStart = bank.addr.toUInt(&okAddr, 16);
        flashLimitSizeByte = bank.size.toUInt(&okSize, 16);
        flashLimitAddrEnd = flashLimitAddrStart + flashLimitSizeByte;
        // A bank of another J-Link device while connected: the connection commands
        // reconnect here.
        return;
    }
    err_show(tr("No matching flash bank information is available!"));
}

void McuProgrammer::relayoutDataBrowser()
{
    ++m_dataBrowserRelayouts;
}
