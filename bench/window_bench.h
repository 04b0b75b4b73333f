#pragma once

// What the window benchmarks share: a process control that starts nothing, simple
// statistics, and the window opened on the dual-core chip's main flash against a simulated
// J-Link installation with the probe's timing model. The window starts without its update
// check: the run-time tree's list names the maker's server, and the check's boxes are not
// what the benchmarks measure.

#include "ProcessCtl/UProcessControl.h"
#include "TimeFun/TimeFun.h"
#include "jlink_patch/jlinkpatch.h"
#include "online_update/Updater_compare.h"
#include "ui_mainUI.h"
#include "usr_def.h"
#include "zelvo_config.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace windowbench
{

class QuietProcessControl : public UProcessControl
{
public:
    Result startDetached(const QString &, const QStringList &, const QString &, bool) override
    {
        return {true, QString()};
    }
    Result openWithDesktop(const QString &) override { return {true, QString()}; }
    void exitNow(int code) override { std::fprintf(stderr, "exit requested: %d\n", code); }
};

struct Stat {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double median() const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
    double max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

inline bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// The command line DIST_DIR SIMTOOL [RUNS]; false, with the usage, when it is short.
struct CommandLine {
    QString dist, simtool;
    int runs = 0;
};

inline bool commandLine(int argc, char **argv, int defaultRuns, CommandLine &cl)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIST_DIR SIMTOOL [RUNS]\n", argv[0]);
        return false;
    }
    cl.dist = QString::fromLocal8Bit(argv[1]);
    cl.simtool = QString::fromLocal8Bit(argv[2]);
    cl.runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : defaultRuns;
    return true;
}

// Settings and data of the run in home, not the user's (before the application starts).
inline void useHome(const QTemporaryDir &home)
{
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
}

// A simulated installation in jl with the dual-core chip, its probe timed by the interface
// speed, patched with the maker's device support and named by the registry stand-in.
inline bool simulatedInstallation(const QString &simtool, const QString &jl)
{
    if (!run(simtool, {"create", jl, "--chip", "Zelvo32V103"}) ||
        !run(simtool, {"fault", jl, "timing", "1"})) {
        std::fprintf(stderr, "cannot create the simulated installation\n");
        return false;
    }
    {
        JLinkPatch patch(false);
        patch.initJlinkInstallPath(jl);
        if (patch.zelvoJlinkPatch(true) != 1) {
            std::fprintf(stderr, "cannot patch the installation\n");
            return false;
        }
        usr_def::jlink_install_path().clear();
    }
    QSettings reg(QSettings::IniFormat, QSettings::UserScope, "SEGGER", "J-Link");
    reg.setValue("InstallPath", jl);
    reg.setValue("CurrentVersion", 78200);
    return true;
}

// The run's program folder and process control, the window without its update check, and
// the simulated installation in home/jlink; false when it cannot be made.
inline bool prepareRun(QuietProcessControl &proc, const QString &dist, const QString &simtool,
                       const QTemporaryDir &home)
{
    UProcessControl::setInstance(&proc);
    OnlineUpdate::startupCheckEnabled() = false;
    usr_def::program_dir() = dist;
    QDir::setCurrent(dist);
    return simulatedInstallation(simtool, home.path() + "/jlink");
}

// The window shown with the dual-core chip and its main flash selected; false when it
// ended at its start.
inline bool showOnMainFlash(McuProgrammer &w)
{
    if (w.startupEnded())
        return false;
    w.resize(1200, 800);
    w.show();
    usrDelayMs(50);
    Ui::mainUI *ui = w.form();
    w.cbbTargetMcuSel->setCurrentIndex(w.cbbTargetMcuSel->findText("Zelvo32V103"));
    ui->comboBox_flashSel->setCurrentIndex(ui->comboBox_flashSel->findText("Main Flash"));
    ui->tabWidgetProgram->setCurrentWidget(ui->tab_Flash);
    return true;
}

} // namespace windowbench
