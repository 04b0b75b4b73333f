// The multi-core configuration (MCC) commands of the main window: the Multi-Cores page's
// Read and Program branches, parameters files and the page's enabled state.
#include "zelvo_config.h"

#include "TargetSession.h"
#include "debug_tool/debugertool.h"
#include "mcc_vessa/mcc_vessa.h"
#include "ramrun/MccTransfer.h"
#include "ui_mainUI.h"
#include "usetting/usetting.h"
#include "usr_def.h"

namespace
{

const int kMccTab = 2;

class WindowMccHost : public ramrun::MccHost
{
public:
    explicit WindowMccHost(McuProgrammer &w) : win(w) {}
    QPair<bool, QByteArray> readMemory(quint32 addr, int count) override
    {
        const auto r = win.session().read(addr, count);
        return qMakePair(r.first, r.second);
    }
    int isMcuReadProtected() override { return win.isMcuReadProtected(); }
    void showReadProtectionHint() override { win.message_to_unlock_read_protection(); }
    int downloadBytes(const QByteArray &bytes, quint32 addr) override
    {
        return win.downloadMccBytes(bytes, addr);
    }
    bool mccTabEnabled() const override
    {
        return win.form()->tabWidgetProgram->isTabEnabled(kMccTab);
    }
    QString getSaveFileName(const QString &title, const QString &dir,
                            const QString &filter) override
    {
        return win.dialogs.saveFile ? win.dialogs.saveFile(title, dir, filter).first : QString();
    }
    QString getOpenFileName(const QString &title, const QString &dir,
                            const QString &filter) override
    {
        return win.dialogs.openFile ? win.dialogs.openFile(title, dir, filter) : QString();
    }
    QString mccParameterFilePath() const override
    {
        return win.usrSetting() ? win.usrSetting()->mccParameterFilePath : QString();
    }
    void changeMccParsFilePath(const QString &path) override
    {
        if (win.usrSetting())
            win.usrSetting()->changeMccParsFilePath(path);
    }
    void msg(const QString &t) override { win.msg_show(t); }
    void err(const QString &t) override { win.err_show(t); }

private:
    McuProgrammer &win;
};

} // namespace

void McuProgrammer::tabMccShow()
{
    ui->tabWidgetProgram->setTabEnabled(kMccTab, true);
}

void McuProgrammer::tabMccHide()
{
    ui->tabWidgetProgram->setTabEnabled(kMccTab, false);
}

QPair<int, QByteArray> McuProgrammer::readMccContents()
{
    WindowMccHost host(*this);
    return ramrun::MccTransfer(*m_mccVessa, host).readMccContents();
}

int McuProgrammer::disMccBytesUi()
{
    WindowMccHost host(*this);
    return ramrun::MccTransfer(*m_mccVessa, host).disMccBytesUi();
}

void McuProgrammer::loadMccParameters()
{
    WindowMccHost host(*this);
    ramrun::MccTransfer(*m_mccVessa, host).loadMccParameters();
}

void McuProgrammer::saveCurrentmccParameters()
{
    WindowMccHost host(*this);
    ramrun::MccTransfer(*m_mccVessa, host).saveCurrentmccParameters();
}

bool McuProgrammer::readMultiCoresPage()
{
    return readBankPage(
        QStringLiteral("Mcc Flash"), [this] { return disMccBytesUi(); },
        tr("Mcc: Multi core configuration updated successfully."),
        tr("Mcc: Multi core configuration update failed!"));
}

int McuProgrammer::downloadMccBytes(const QByteArray &bytes, quint32 addr)
{
    // The area is its own memory bank: the download goes through that bank's device, as the
    // Read command reads through it.
    linkBankSelector(false);
    const int sw = switch_flash_sel_combobox(QStringLiteral("Mcc Flash"));
    if (sw == 1)
        getFlashBankInfo();
    linkBankSelector(true);
    if (sw == 0 || !writeTmpFirmware(bytes))
        return -1;
    return m_session->writeAreaFile(usr_def::tmpFirmwareFile(), addr, bytes.size(), true) ? 1 : -1;
}

int McuProgrammer::programMultiCoresPage(int remembered)
{
    WindowMccHost host(*this);
    const int r = ramrun::MccTransfer(*m_mccVessa, host).programMcc();
    // The download may have moved to the area's own bank, also when it failed.
    restoreBankSelection(remembered);
    return r == 1 ? 1 : -1;
}
