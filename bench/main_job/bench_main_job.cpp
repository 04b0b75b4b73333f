// The window's read path and file loading, timed step by step against the simulated probe:
// reading the whole 128 KiB main flash of the dual-core chip into the data browser, and
// opening a 1 MiB HEX file into it. A 1 ms heartbeat timer on the GUI thread measures the
// longest time the window does not process events.
//
// Usage: bench_main_job DIST_DIR SIMTOOL [RUNS]
#include "cbinop/binop.h"
#include "cbinop/hex386v.h"
#include "debug_tool/debugertool.h"
#include "udata_show/UDataBrowser.h"
#include "window_bench.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
using windowbench::QuietProcessControl;
using windowbench::Stat;

// Longest gap between two ticks of a 1 ms timer while it runs.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_max = std::max(m_max, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_max = 0;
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

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_max = 0;
};

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

QByteArray pattern(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 131 + (i >> 9)) & 0xFF);
    return b;
}
} // namespace

int main(int argc, char **argv)
{
    windowbench::CommandLine cl;
    if (!windowbench::commandLine(argc, argv, 5, cl))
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
    ui->l2_action_debug_connect->trigger();
    if (!ui->l2_action_debug_connect->isChecked()) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    const quint32 flashAddr = 0x08000000;
    const int flashSize = 0x20000;
    UDataBrowser *browser = w.dataBrowser();
    Heartbeat beat;

    // 1. Reading the main flash.
    Stat probe, handshake, convert, display, total, block;
    for (int r = 0; r < runs; ++r) {
        // The probe's own time: the same chunks read straight through the worker's binding.
        QElapsedTimer t;
        t.start();
        for (int off = 0; off < flashSize; off += DebugerTool::READ_CHUNK)
            w.debuger()->jlink->read_memory(flashAddr + off, DebugerTool::READ_CHUNK);
        probe.add(ms(t));

        t.start();
        const QPair<bool, QByteArray> data = w.udebuger_read_memory(flashAddr, flashSize);
        handshake.add(ms(t));
        if (!data.first)
            return 1;

        // Conversion: the display text alone.
        t.start();
        QByteArray text(int(bins2FormatHexStrLength(size_t(data.second.size()), 8)), 0);
        bins2FormatHexStr(reinterpret_cast<const uint8_t *>(data.second.constData()),
                          size_t(data.second.size()), 1, 8, text.data(),
                          size_t(browser->groupsPerRow()));
        convert.add(ms(t));

        browser->clearDisContent();
        t.start();
        browser->disBinDatas(data.second, data.second.size(), flashAddr);
        browser->repaint();
        display.add(ms(t) - convert.v.back());

        // The whole Read command, as the user starts it, with the longest block.
        beat.start();
        t.start();
        ui->l2_action_debug_read_current_page->trigger();
        browser->repaint();
        total.add(ms(t));
        block.add(beat.stopMs());
    }

    // 2. Opening a 1 MiB HEX file.
    const QString hexPath = home.path() + "/big.hex";
    const QByteArray img = pattern(1024 * 1024);
    hex386v::saveHex386File(hexPath, img, flashAddr);
    w.flashLimitAddrStart = flashAddr; // a bank as large as the file
    w.flashLimitAddrEnd = flashAddr + img.size();
    Stat parse, hconvert, hdisplay, htotal, hblock;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const auto parsed = hex386v::hex386file_prase(hexPath);
        parse.add(ms(t));
        t.start();
        QByteArray text(int(bins2FormatHexStrLength(size_t(img.size()), 8)), 0);
        bins2FormatHexStr(reinterpret_cast<const uint8_t *>(parsed.second.content.constData()),
                          size_t(img.size()), 1, 8, text.data(), size_t(browser->groupsPerRow()));
        hconvert.add(ms(t));
        browser->clearDisContent();
        t.start();
        browser->disBinDatas(parsed.second.content, img.size(), flashAddr);
        browser->repaint();
        hdisplay.add(ms(t) - hconvert.v.back());

        browser->clearDisContent();
        beat.start();
        t.start();
        w.open_spec_file(hexPath);
        browser->repaint();
        htotal.add(ms(t));
        hblock.add(beat.stopMs());
    }

    std::printf("| Step | median | max |\n|---|---|---|\n");
    auto row = [](const char *name, const Stat &s) {
        std::printf("| %s | %.1f ms | %.1f ms |\n", name, s.median(), s.max());
    };
    std::printf("| **Read 128 KiB main flash (Zelvo32V103, 5 MHz, timed probe)** | | |\n");
    row("probe: 32 chunk reads straight through the binding", probe);
    row("read hand-shake (worker thread, signals, waits)", handshake);
    row("conversion: display text of the bytes", convert);
    row("display: text into the browser and painted", display);
    row("Read command as started from the menu", total);
    row("longest time without event processing during Read", block);
    std::printf("| **Open a 1 MiB HEX file** | | |\n");
    row("parse the HEX file", parse);
    row("conversion: display text of the image", hconvert);
    row("display: text into the browser and painted", hdisplay);
    row("open_spec_file (range check, CRCs, parse, show, history)", htotal);
    row("longest time without event processing during the open", hblock);
    std::printf("\nHost side of the read hand-shake: %.1f %% over the probe's own time.\n",
                100.0 * (handshake.median() - probe.median()) / probe.median());
    std::fflush(stdout);
    w.disconnectTargetMcu();
    UProcessControl::instance().exitNow(0);
    std::_Exit(0);
}
