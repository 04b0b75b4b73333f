// Programming with chip erase through the flash algorithm run in target RAM, and the
// continuous programming test.
#include "zelvo_config.h"

#include "TimeFun/TimeFun.h"
#include "debug_tool/debugertool.h"
#include "jlink_patch/jlinkpatch.h"
#include "ramrun/ContinuousTest.h"
#include "ramrun/RamFlashRunner.h"
#include "ramrun/WorkerTarget.h"
#include "udata_show/UDataBrowser.h"
#include "ui_mainUI.h"
#include "usr_def.h"

#include <QEvent>

namespace
{

class WindowLog : public ramrun::RunnerLog
{
public:
    explicit WindowLog(McuProgrammer &w) : win(w) {}
    void msg(const QString &t) override { win.msg_show(t); }
    void err(const QString &t) override { win.err_show(t); }

private:
    McuProgrammer &win;
};

// The window's progress bar; the read hand-shake learns of a new maximum too.
class WindowProgress : public ramrun::RunnerProgress
{
public:
    explicit WindowProgress(McuProgrammer &w) : win(w) {}
    void setMaximum(int m) override
    {
        win.form()->pB_read->setMaximum(m);
        win.udebugerProgressTotalNum = m;
    }
    void setValue(int v) override { win.form()->pB_read->setValue(v); }

private:
    McuProgrammer &win;
};

// Notes that the window is being closed, so a test without a run limit ends.
class CloseWatch : public QObject
{
public:
    explicit CloseWatch(QWidget &w) : target(w) { target.installEventFilter(this); }
    ~CloseWatch() override { target.removeEventFilter(this); }
    bool closing = false;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == &target && e->type() == QEvent::Close)
            closing = true;
        return false;
    }

private:
    QWidget &target;
};

class WindowTestHost : public ramrun::ContinuousTestHost
{
public:
    explicit WindowTestHost(McuProgrammer &w) : win(w), watch(w) {}
    bool stopRequested() override { return watch.closing; }
    bool connected() override { return win.form()->l2_action_debug_connect->isChecked(); }
    bool browserEmpty() override
    {
        return !win.dataBrowser() || win.dataBrowser()->toPureHex().isEmpty();
    }
    std::optional<QString> askText(const QString &title, const QString &prompt,
                                   const QString &defaultText, const QString &pattern,
                                   const QString &, const QString &) override
    {
        if (!win.dialogs.inputLine)
            return std::nullopt;
        const QPair<bool, QString> r =
            win.dialogs.inputLine(title, prompt, defaultText, pattern, QString());
        if (!r.first)
            return std::nullopt;
        return r.second;
    }
    int programOnce() override { return win.programFromAddr(); }
    void setDebugActionsEnabled(bool e) override { win.setDebugButtonsEnable(e); }
    void delayMs(int ms) override { usrDelayMs(ms); }
    void msg(const QString &t) override { win.msg_show(t); }
    void err(const QString &t) override { win.err_show(t); }

private:
    McuProgrammer &win;
    CloseWatch watch;
};

} // namespace

void McuProgrammer::initRamRunAndMcc()
{
    pageHooks.programWithChipErase = [this](quint32 addr, int count, const QByteArray &bytes) {
        return ProgramPagesWithChipErase(addr, count, bytes) ? 1 : -1;
    };
    pageHooks.readMultiCores = [this] { return readMultiCoresPage(); };
    pageHooks.programMultiCores = [this](int remembered) {
        return programMultiCoresPage(remembered);
    };
    connect(ui->l2_action_debug_ContinuousOpTest_T, &QAction::triggered, this,
            [this] { runTargetOperation([this] { continuous_op_test(); }); });
    connect(ui->actionloadMccParameters, &QAction::triggered, this,
            &McuProgrammer::loadMccParameters);
    connect(ui->actionsaveMccParameters, &QAction::triggered, this,
            &McuProgrammer::saveCurrentmccParameters);
}

bool McuProgrammer::ProgramPagesWithChipErase(quint32 start, int count, const QByteArray &bytes)
{
    ramrun::WorkerTarget target(*m_debuger,
                                [this](quint32 a, int n) { return udebuger_read_memory(a, n); });
    WindowLog log(*this);
    WindowProgress progress(*this);
    ramrun::RamFlashRunner runner(target, log, progress, [this] {
        return m_jlinkPatch->getDeviceCore(cbbTargetMcuSel->currentText());
    });
    runner.options.noComparison = ui->cB_ForceProgramming->isChecked();
    runner.options.noVerification = ui->cB_DisableVeriable->isChecked();
    runner.options.preDataPath = usr_def::alPreBinPath;
    return runner.ProgramPagesWithChipErase(start, count, bytes);
}

void McuProgrammer::continuous_op_test()
{
    WindowTestHost host(*this);
    ramrun::ContinuousTest(host).continuous_op_test();
}
