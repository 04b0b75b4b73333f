// Programming with chip erase through the flash algorithm run in target RAM, and the
// continuous programming test.
#include "zelvo_config.h"

#include "TargetSession.h"
#include "TimeFun/TimeFun.h"
#include "debug_tool/debugertool.h"
#include "jlink_patch/jlinkpatch.h"
#include "ramrun/ContinuousTest.h"
#include "ramrun/RamFlashRunner.h"
#include "udata_show/UDataBrowser.h"
#include "ui_mainUI.h"
#include "usr_def.h"

#include <QEvent>
#include <QMetaObject>
#include <QProgressBar>

namespace
{

// The runner works on the worker thread: its log lines and progress reach the window
// queued, in the order the runner gives them (and in order with the worker's own reports).
template <typename F> void onWindow(McuProgrammer *win, F &&f)
{
    QMetaObject::invokeMethod(win, std::forward<F>(f), Qt::QueuedConnection);
}

class WindowLog : public ramrun::RunnerLog
{
public:
    explicit WindowLog(McuProgrammer *w) : win(w) {}
    void msg(const QString &t) override
    {
        McuProgrammer *w = win;
        onWindow(w, [w, t] { w->msg_show(t); });
    }
    void err(const QString &t) override
    {
        McuProgrammer *w = win;
        onWindow(w, [w, t] { w->err_show(t); });
    }

private:
    McuProgrammer *win;
};

// The window's progress bar; the read hand-shake learns of a new maximum too. Beside the
// bar the step: its bytes for programming, the reads' own for comparing and verifying.
class WindowProgress : public ramrun::RunnerProgress
{
public:
    explicit WindowProgress(McuProgrammer *w) : win(w) {}
    void setStage(const QString &s, qint64 b) override
    {
        stage = s;
        bytes = b;
        McuProgrammer *w = win;
        const bool reads = s == QLatin1String("Compare") || s == QLatin1String("Verify");
        onWindow(w, [w, s, b, reads] {
            w->readStage = reads ? s : QStringLiteral("Read");
            w->showStageText(s, 0, b);
        });
    }
    void setMaximum(int m) override
    {
        maximum = m;
        McuProgrammer *w = win;
        onWindow(w, [w, m] {
            w->form()->pB_read->setMaximum(m);
            w->udebugerProgressTotalNum = m;
        });
    }
    void setValue(int v) override
    {
        McuProgrammer *w = win;
        const qint64 done =
            stage == QLatin1String("Program") && maximum > 0 ? bytes * v / maximum : -1;
        const QString s = stage;
        const qint64 b = bytes;
        onWindow(w, [w, v, s, b, done] {
            w->form()->pB_read->setValue(v);
            if (done >= 0)
                w->showStageText(s, done, b);
        });
    }

    bool cancelled() override
    {
        if (!win->cancelRequested())
            return false;
        win->cancelHonoured();
        return true;
    }

private:
    McuProgrammer *win;
    QString stage;
    qint64 bytes = 0;
    int maximum = 0;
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
    // The whole run goes to the worker thread: it makes hundreds of library calls, each of
    // which may take long on a slow interface. What it needs from the window is taken now.
    ramrun::RamFlashRunner::Options options;
    options.noComparison = ui->cB_ForceProgramming->isChecked();
    options.noVerification = ui->cB_DisableVeriable->isChecked();
    options.preDataPath = usr_def::alPreBinPath;
    const QString core = m_jlinkPatch->getDeviceCore(cbbTargetMcuSel->currentText());
    zcore::TargetSession *session = m_session.get();
    McuProgrammer *win = this;
    const std::function<bool()> job = [=] {
        WindowLog log(win);
        WindowProgress progress(win);
        return session->runChipEraseProgram(
            start, count, bytes, [core] { return core; }, log, progress, options);
    };
    return m_session->onWorker(job, qint64(count) * 2).value_or(false);
}

void McuProgrammer::continuous_op_test()
{
    WindowTestHost host(*this);
    ramrun::ContinuousTest(host).continuous_op_test();
}
