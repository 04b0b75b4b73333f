#pragma once
// Shared pieces of the programmer-shell tests: a recording process control, a closer for
// modal dialogs, and a per-test user data folder and working directory.

#include "ProcessCtl/UProcessControl.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <ostream>

#include <gtest/gtest.h>

// Readable test output for texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// Stands in for the operating system: nothing really starts, opens or exits.
class RecordingProcessControl : public UProcessControl
{
public:
    struct Start {
        QString program;
        QStringList args;
        bool discardOutput = false;
    };
    QList<Start> starts;
    QStringList opened;
    QList<int> exits;
    bool openSucceeds = true;
    bool startSucceeds = true;

    Result startDetached(const QString &program, const QStringList &args, const QString &,
                         bool discardOutput) override
    {
        starts.append({program, args, discardOutput});
        return startSucceeds ? Result{true, QString()}
                             : Result{false, QStringLiteral("Permission denied")};
    }
    Result openWithDesktop(const QString &path) override
    {
        opened << path;
        return openSucceeds ? Result{true, QString()} : Result{false, QStringLiteral("no viewer")};
    }
    void exitNow(int code) override { exits << code; }
};

// Answers every modal dialog with its first button and remembers what it showed.
class DialogCloser : public QObject
{
public:
    struct Seen {
        QString title;
        QString text;
    };
    QList<Seen> seen;

    DialogCloser()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        auto *dlg = qobject_cast<QDialog *>(w);
        if (!dlg)
            return;
        Seen s{dlg->windowTitle(), QString()};
        if (auto *msg = dlg->findChild<QLabel *>(QStringLiteral("lb_msg")))
            s.text = msg->text();
        seen << s;
        if (auto *yes = dlg->findChild<QPushButton *>(QStringLiteral("btn_yes")))
            yes->click();
        else
            dlg->done(1);
    }
    QTimer m_timer;
};

// Waits (bounded) until the condition holds, processing events.
inline bool waitFor(const std::function<bool()> &cond, int maxMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > maxMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A J-Link installation in a temporary folder, named by the registry stand-in
// ($XDG_CONFIG_HOME/SEGGER/J-Link.ini). With the simulator's tool at hand
// (ZELVO_SIMTOOL) it is a simulated installation with a Zelvo32M0A attached; otherwise a
// vendor-style folder whose library file does not load.
struct JLinkInstallation {
    QString dir;
    bool create(const QString &path);
    // Installs the maker's device support with the programmer's own patcher.
    bool patch();
    // Names `path` (or nothing, when empty) in the registry stand-in.
    static void registerPath(const QString &path, int version = 78200);
};

// Each test gets its own user data folder (XDG_DATA_HOME) and runs in the run-time tree
// unless it asks for a working folder of its own. The J-Link installation is a patched
// one unless the test makes its own.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_oldCwd = QDir::currentPath();
        qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
        QDir::setCurrent(distDir());
        UProcessControl::setInstance(&proc);
        resetInstallationSearch();
        // Most tests only read the installation: they share one patched installation.
        jlink = sharedInstallation();
        ASSERT_FALSE(jlink.dir.isEmpty());
        JLinkInstallation::registerPath(jlink.dir);
    }
    // An installation of the test's own, for tests that change it.
    void privateInstallation(bool patched)
    {
        ASSERT_TRUE(jlink.create(m_home.path() + QStringLiteral("/jlink")));
        if (patched) {
            ASSERT_TRUE(jlink.patch());
        }
    }
    static const JLinkInstallation &sharedInstallation();
    static void resetInstallationSearch();
    void TearDown() override
    {
        UProcessControl::setInstance(nullptr);
        QDir::setCurrent(m_oldCwd);
    }
    static QString distDir() { return QString::fromLocal8Bit(qgetenv("ZELVO_DIST_DIR")); }
    // Makes `root` a program tree that holds only the settings templates of the run-time
    // tree (taken from the working folder), with or without the updater's settings.
    static void copySettingsTemplates(const QString &root, bool withUpdaterSettings = true)
    {
        const QString cfg = root + QStringLiteral("/zelvo_config/config");
        QDir().mkpath(cfg + QStringLiteral("/updater"));
        QFile::copy(QStringLiteral("zelvo_config/config/setting.xml"),
                    cfg + QStringLiteral("/setting.xml"));
        if (withUpdaterSettings)
            QFile::copy(QStringLiteral("zelvo_config/config/updater/settings.json"),
                        cfg + QStringLiteral("/updater/settings.json"));
    }
    QString dataDir() const { return m_home.path() + QStringLiteral("/Zelvo/Zelvo Config"); }
    QString settingFile() const { return dataDir() + QStringLiteral("/usrSetting.xml"); }
    QString updateFile() const
    {
        return dataDir() + QStringLiteral("/config/updater/settings.json");
    }

    RecordingProcessControl proc;
    QTemporaryDir m_home;
    JLinkInstallation jlink;
    QString m_oldCwd;
};

QByteArray readAll(const QString &path);
void writeAll(const QString &path, const QByteArray &data);
// Creates the application and runs the tests of the binary.
int runShellTests(int argc, char **argv);
