// How long the window goes without processing events while it programs, erases and
// programs with chip erase the 128 KiB main flash of the dual-core chip, against the
// simulated probe with its timing model, at 4 MHz and 1 MHz. A 1 ms heartbeat timer on
// the GUI thread measures the longest gap between its ticks over each command.
//
// Usage: bench_window DIST_DIR SIMTOOL [RUNS]

#include "window_bench.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
using windowbench::QuietProcessControl;
using windowbench::Stat;

// Longest gap between two ticks of a 1 ms timer while it runs, and the bar values seen.
class Heartbeat
{
public:
    explicit Heartbeat(QProgressBar *bar) : m_bar(bar)
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_max = std::max(m_max, now - m_last);
            m_last = now;
            m_values.insert(qMakePair(m_bar->maximum(), m_bar->value()));
        });
    }
    void start()
    {
        m_max = 0;
        m_values.clear();
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    // The longest gap, the time since the last tick included.
    double stopMs()
    {
        m_max = std::max(m_max, m_clock.nsecsElapsed() - m_last);
        m_timer.stop();
        return m_max / 1e6;
    }
    int barValues() const { return m_values.size(); }

private:
    QProgressBar *m_bar;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_max = 0;
    QSet<QPair<int, int>> m_values;
};

QByteArray pattern(int n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return b;
}

struct Result {
    Stat block, total, bar;
    int failures = 0;
};
} // namespace

int main(int argc, char **argv)
{
    windowbench::CommandLine cl;
    if (!windowbench::commandLine(argc, argv, 11, cl))
        return 2;
    QTemporaryDir home;
    windowbench::useHome(home);
    QApplication app(argc, argv);
    const int runs = cl.runs;
    QuietProcessControl proc;
    if (!windowbench::prepareRun(proc, cl.dist, cl.simtool, home))
        return 1;

    McuProgrammer w;
    if (!windowbench::showOnMainFlash(w))
        return 1;
    Ui::mainUI *ui = w.form();
    const int flashSize = 0x20000;
    const QString firmware[2] = {home.path() + "/a.bin", home.path() + "/b.bin"};
    for (int i = 0; i < 2; ++i) {
        QFile f(firmware[i]);
        if (!f.open(QIODevice::WriteOnly) || f.write(pattern(flashSize, i + 1)) != flashSize)
            return 1;
    }
    Heartbeat beat(ui->pB_read);

    // One command from its action, timed, with the log checked for its success line.
    auto timed = [&](QAction *action, const char *done, Result &res) {
        ui->textBrowser_ProgramInfoOut->clear();
        QElapsedTimer t;
        beat.start();
        t.start();
        action->trigger();
        res.total.add(t.nsecsElapsed() / 1e6);
        res.block.add(beat.stopMs());
        res.bar.add(beat.barValues());
        if (!ui->textBrowser_ProgramInfoOut->toPlainText().contains(QLatin1String(done)))
            ++res.failures;
    };

    const struct {
        const char *label;
        const char *speed;
    } speeds[] = {{"4 MHz", "Auto"}, {"1 MHz", "1MHz"}};
    std::printf("| Command (128 KiB, Zelvo32V103) | speed | longest block: median | max | "
                "command: median | bar values | failed runs |\n|---|---|---|---|---|---|---|\n");
    bool allMet = true;
    double worst = 0;
    for (const auto &s : speeds) {
        if (ui->l2_action_debug_connect->isChecked())
            ui->l2_action_debug_connect->trigger();
        w.cbbDebugInterfaceSpeed->setCurrentIndex(w.cbbDebugInterfaceSpeed->findText(s.speed));
        ui->l2_action_debug_connect->trigger();
        if (!ui->l2_action_debug_connect->isChecked()) {
            std::fprintf(stderr, "cannot connect\n");
            return 1;
        }
        Result program, erase, chip;
        for (int r = 0; r < runs; ++r) {
            ui->cB_EraseChipBeforeProgramming->setChecked(false);
            if (!w.open_spec_file(firmware[0]))
                return 1;
            timed(ui->l2_action_debug_program, "Program sucessfully.", program);
            timed(ui->l2_action_debug_erase_chip, "Erase sucessfully.", erase);
            ui->cB_EraseChipBeforeProgramming->setChecked(true);
            if (!w.open_spec_file(firmware[1]))
                return 1;
            timed(ui->l2_action_debug_program, "Algorithm: The programming was successful.", chip);
        }
        auto row = [&](const char *name, const Result &res) {
            std::printf("| %s | %s | %.1f ms | %.1f ms | %.0f ms | %.0f | %d |\n", name, s.label,
                        res.block.median(), res.block.max(), res.total.median(), res.bar.median(),
                        res.failures);
            allMet = allMet && res.block.median() < 100 && res.failures == 0;
            worst = std::max(worst, res.block.median());
        };
        row("Program (library download)", program);
        row("Erase (library chip erase)", erase);
        row("Program with chip erase (RAM runner)", chip);
    }
    ui->cB_EraseChipBeforeProgramming->setChecked(false);
    std::printf("\nGoal < 100 ms: %s (worst median %.1f ms).\n", allMet ? "met" : "NOT met", worst);
    std::fflush(stdout);
    w.disconnectTargetMcu();
    UProcessControl::instance().exitNow(0);
    std::_Exit(0);
}
