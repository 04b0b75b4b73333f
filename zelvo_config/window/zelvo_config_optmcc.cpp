// Option-byte and multi-core configuration commands of the main window.
#include "zelvo_config.h"

#include "TargetSession.h"
#include "debug_tool/debugertool.h"
#include "ui_mainUI.h"
#include "usr_def.h"
#include "zelvo32_inf/ZelvoUsrOpt.h"
#include "zelvo_config_fields.h"

// --- option bytes ------------------------------------------------------------------------

QPair<bool, QByteArray> McuProgrammer::read_opt_contents()
{
    syncSessionOptions();
    const auto r = m_session->readOptionArea();
    return {r.first, r.second};
}

int McuProgrammer::isMcuReadProtected()
{
    syncSessionOptions();
    return m_session->isReadProtected();
}

bool McuProgrammer::refuseReadProtected()
{
    syncSessionOptions();
    if (m_session->guardReadProtection().ok())
        return false;
    message_to_unlock_read_protection();
    return true;
}

namespace
{

// The Option Bytes page holds the values the session reads and writes.
class PageValues : public zcore::OptionValues
{
public:
    explicit PageValues(ZelvoUsrOpt &page) : opt(page) {}
    bool fromArea(const QByteArray &image) override { return opt.updateUiByFlashDatas(image); }
    bool fromRegs(const OptWordMap &regs) override { return opt.updateUiByRegDatas(regs); }
    std::pair<bool, QByteArray> toArea(const QByteArray &image) override
    {
        return opt.updateUsrOptDatasByUi(image);
    }

private:
    ZelvoUsrOpt &opt;
};

} // namespace

int McuProgrammer::updateUsrOptUi()
{
    syncSessionOptions();
    PageValues page(*m_usrOpt);
    if (!m_session->readOptionsInto(page))
        return -1;
    m_optPageNeedsRead = false;
    return 1;
}

bool McuProgrammer::optionPageReadRequired()
{
    if (!m_optPageNeedsRead)
        return false;
    err_show(tr("The option bytes were erased: please read them from the target device before "
                "programming!"));
    return true;
}

int McuProgrammer::writeOptBytesFromUi()
{
    if (optionPageReadRequired())
        return -1;
    syncSessionOptions();
    PageValues page(*m_usrOpt);
    return m_session->writeOptionValues(
        page, [this](const QByteArray &image) { return writeUsrOptBytesContents(image); });
}

int McuProgrammer::writeUsrOptBytesContents(const QByteArray &image)
{
    if (!ui->l2_action_debug_connect->isChecked()) {
        err_show(tr("Please connect to the target device first!"));
        return -1;
    }
    // The image's size was checked by the session's write.
    if (!ui->comboBox_flashSel->currentText().contains(QLatin1String("optbytes"))) {
        linkBankSelector(false);
        const int sw = switch_flash_sel_combobox(QStringLiteral("optbytes"));
        if (sw == 1) {
            if (disconnectTargetMcu() == 1)
                getFlashBankInfo();
            else
                err_show(tr("Disconnect to the target failed!"));
        } else if (sw == 0) {
            const QString text = tr("Error in JlinkDevices.xml:<br>no [FlashBankInfo] named "
                                    "\"optbytes\" found for current device!");
            dialogs.info(tr("Error"), text);
            err_show(text);
        }
        linkBankSelector(true);
    }
    if (!writeTmpFirmware(image))
        return -1;
    syncSessionOptions();
    return m_session->programOptionFile(usr_def::tmpFirmwareFile()) ? 1 : -1;
}

int McuProgrammer::usr_opt_bytes_erase()
{
    linkBankSelector(false);
    const int sw = switch_flash_sel_combobox(QStringLiteral("optbytes"));
    linkBankSelector(true);
    if (sw == 0)
        return 0;
    if (sw == 1 && if_target_mcu_connected() == 1)
        disconnectTargetMcu();
    connectTargetMcu();
    return erase_current_page() == -2 ? -2 : 1;
}

int McuProgrammer::programUsrOptionWordAfterFlashProgramming(int previousIndex)
{
    if (!checkBox_UpdateOptAfterProgramInFlashData->isChecked())
        return 1;
    const int r = writeOptBytesFromUi();
    restoreBankSelection(previousIndex);
    return r;
}

void McuProgrammer::message_to_unlock_read_protection()
{
    // The maker's wording, "Optoin" included.
    err_show(tr("Please switch to \"Optoin Bytes\" tab and click \"Erase\" button to disable "
                "read protection!"));
}

void McuProgrammer::wrpr_bits_select_all()
{
    m_usrOpt->setAllWRPsStates(Qt::Checked);
}

void McuProgrammer::wrpr_bits_unselect_all()
{
    m_usrOpt->setAllWRPsStates(Qt::Unchecked);
}
