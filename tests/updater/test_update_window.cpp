// The start-up check of the main window (step 24) against nginx: the two kinds of
// question, Cancel with the week box, Update starting the Updater and ending the programmer.
#include "../shell/shell_fixture.h"
#include "../support/unwritable.h"
#include "online_update/Updater_compare.h"
#include "ui_mainUI.h"
#include "update_support.h"
#include "usetting/usetting.h"
#include "usr_def.h"
#include "zelvo_config.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QTextBrowser>

using namespace updtest;

namespace
{
// Answers the update question and closes every other box.
class QuestionAnswerer : public QObject
{
public:
    QStringList questions; // texts of the "Update Check" boxes
    QStringList others;
    QString title = QStringLiteral("Update Check"); // in the window's language
    QStringList words;                              // the box's buttons and check box, as shown
    bool update = false;
    bool tick = false;

    QuestionAnswerer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

private:
    void poll()
    {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        auto *msg = dlg->findChild<QLabel *>(QStringLiteral("lb_msg"));
        const QString text = msg ? msg->text() : QString();
        auto *yes = dlg->findChild<QPushButton *>(QStringLiteral("btn_yes"));
        auto *no = dlg->findChild<QPushButton *>(QStringLiteral("btn_no"));
        if (dlg->windowTitle() == title) {
            questions << text;
            auto *cb = dlg->findChild<QCheckBox *>(QStringLiteral("cbNoCheckThisWeek"));
            words = QStringList{yes ? yes->text() : QString(), no ? no->text() : QString(),
                                cb ? cb->text() : QString()};
            if (cb)
                cb->setChecked(tick);
            (update ? yes : no)->click();
            return;
        }
        others << text;
        if (yes)
            yes->click();
        else
            dlg->done(1);
    }
    QTimer m_timer;
};

// The run-time tree seen through links, with a version list and key of the test's own.
class UpdateWindowTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        tree = tmp.filePath(QStringLiteral("tree"));
        web = tmp.filePath(QStringLiteral("web"));
        server = web + QStringLiteral("/zelvo_config");
        release = tmp.filePath(QStringLiteral("release"));
        QDir().mkpath(tree);
        QDir().mkpath(server);
        const QDir dist(distDir());
        for (const QString &e : dist.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (e == QLatin1String("Updater.xml") || e.startsWith(UProgramNames::updater) ||
                e == QLatin1String("minisign.pub"))
                continue;
            ASSERT_TRUE(QFile::link(dist.filePath(e), tree + QLatin1Char('/') + e));
        }
        ASSERT_TRUE(key.make(tmp.filePath(QStringLiteral("keys"))));
        QFile::copy(key.pub, tree + QStringLiteral("/minisign.pub"));
        ASSERT_TRUE(nginx.start(web, tmp.filePath(QStringLiteral("nginx"))));
        OnlineUpdate::startupCheckEnabled() = true;
    }
    void TearDown() override
    {
        OnlineUpdate::startupCheckEnabled() = false;
        ShellTest::TearDown();
    }
    // Local list (its time stamp kept as the run-time tree's, so the patch stays current)
    // and a published release whose a.txt has `remoteVer`.
    void prepare(const QString &remoteVersion, const QString &remoteVer,
                 const QString &serverBase = QString())
    {
        const QString base = serverBase.isEmpty() ? nginx.base() : serverBase;
        writeFile(tree + QStringLiteral("/Updater.xml"),
                  listXml(QStringLiteral("1.5.0.0"), base,
                          {{QStringLiteral("a.txt"), QStringLiteral("1")}}));
        ASSERT_TRUE(runTool(QStringLiteral("touch"),
                            {QStringLiteral("-r"), distDir() + QStringLiteral("/Updater.xml"),
                             tree + QStringLiteral("/Updater.xml")})
                        .ok);
        writeFile(release + QStringLiteral("/a.txt"), "a");
        writeFile(release + QLatin1Char('/') + UProgramNames::updater, "the updater");
        writeFile(
            release + QStringLiteral("/Updater.xml"),
            listXml(QStringLiteral("1.5.0.0"), base, {{QStringLiteral("a.txt"), remoteVer}},
                    QStringLiteral("zelvo-config"), QStringLiteral("S.exe"),
                    {QStringLiteral("Chip descriptions updated."), QStringLiteral("Second line.")},
                    {QStringLiteral("Release notes.")}));
        ASSERT_TRUE(publish(release, server, remoteVersion, key, base));
        QDir::setCurrent(tree);
    }

    // Shows the window and lets its start-up check run to its end (or to the end of the
    // programmer).
    void runCheck(McuProgrammer &w)
    {
        ASSERT_FALSE(w.startupEnded());
        EXPECT_FALSE(w.updateCheckEnded()); // nothing is fetched before the window shows
        w.show();
        ASSERT_TRUE(waitFor([&] { return w.updateCheckEnded(); }, 120000));
    }

    QTemporaryDir tmp;
    QString tree, web, server, release;
    SigningKey key;
    Nginx nginx;
};
} // namespace

TEST_F(UpdateWindowTest, DataQuestionCancelWithTheWeekBoxSwitchesToWeekly)
{
    prepare(QStringLiteral("1.5.0.0"), QStringLiteral("2"));
    // Check at every start, so the question comes.
    QDir().mkpath(QFileInfo(updateFile()).absolutePath());
    QByteArray json = readFile(tree + QStringLiteral("/zelvo_config/config/updater/settings.json"));
    json.replace("\"perweekCheckVer\": true", "\"perweekCheckVer\": false");
    writeFile(updateFile(), json);
    QuestionAnswerer answer;
    answer.tick = true;
    McuProgrammer w;
    runCheck(w);
    EXPECT_TRUE(answer.others.isEmpty()) << answer.others.join('|').toStdString();
    ASSERT_EQ(answer.questions.size(), 1);
    EXPECT_EQ(answer.questions[0],
              QStringLiteral("<html><head/><body><p><span style=\" font-size:12pt;\">Data needs "
                             "to be updated:<br></span></p><p><span style=\" font-size:10pt;\">  "
                             "Chip descriptions updated.</span></p><p><span style=\" "
                             "font-size:10pt;\">  Second line.</span></p></body></html>"));
    EXPECT_TRUE(proc.starts.isEmpty());
    const QString after = QString::fromUtf8(readFile(updateFile()));
    EXPECT_TRUE(after.contains(QStringLiteral("\"perweekCheckVer\": true"))) << after.toStdString();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    bool recent = false;
    for (qint64 t = now - 60; t <= now; ++t)
        recent = recent || after.contains(QStringLiteral("\"%1\"").arg(t));
    EXPECT_TRUE(recent) << after.toStdString();

    // The next start asks nothing.
    QuestionAnswerer second;
    McuProgrammer again;
    runCheck(again);
    EXPECT_TRUE(second.questions.isEmpty());
}

TEST_F(UpdateWindowTest, TheQuestionSpeaksTheWindowsLanguage)
{
    prepare(QStringLiteral("1.5.0.1"), QStringLiteral("1"));
    QByteArray text = readAll(QStringLiteral("zelvo_config/config/setting.xml"));
    text.replace("<Language name=\"\"", "<Language name=\"zh_cn\"");
    writeAll(settingFile(), text);
    QuestionAnswerer answer;
    answer.title = QStringLiteral("更新检查");
    McuProgrammer w;
    ASSERT_TRUE(w.isChineseLanguage);
    runCheck(w);
    ASSERT_EQ(answer.questions.size(), 1) << answer.others.join('|').toStdString();
    EXPECT_TRUE(answer.questions[0].contains(QStringLiteral("发现新版本 1.5.0.1：")))
        << answer.questions[0].toStdString();
    EXPECT_EQ(answer.words, QStringList({QStringLiteral("更新"), QStringLiteral("取消"),
                                         QStringLiteral("本周内不再检查更新")}));
    EXPECT_TRUE(proc.starts.isEmpty());
}

TEST_F(UpdateWindowTest, ReleaseQuestionUpdateStartsTheUpdaterAndEndsTheProgrammer)
{
    prepare(QStringLiteral("1.5.0.1"), QStringLiteral("1"));
    QuestionAnswerer answer;
    answer.update = true;
    McuProgrammer w;
    runCheck(w);
    ASSERT_EQ(answer.questions.size(), 1);
    EXPECT_TRUE(answer.questions[0].startsWith(QStringLiteral(
        "<html><head/><body><p><span style=\" font-size:12pt;\">Discovering new version "
        "1.5.0.1:<br></span></p><p><span style=\" font-size:10pt;\">  Release notes.")))
        << answer.questions[0].toStdString();
    ASSERT_EQ(proc.starts.size(), 1);
    EXPECT_EQ(proc.starts[0].program, tree + QLatin1Char('/') + UProgramNames::updater);
    EXPECT_EQ(proc.starts[0].args, QStringList({usr_def::updaterSettingFilePath()}));
    // Its output does not pass into the programmer's terminal.
    EXPECT_TRUE(proc.starts[0].discardOutput);
    EXPECT_EQ(proc.exits, QList<int>({0}));
    // The weekly check wrote its time stamp before asking.
    EXPECT_FALSE(QString::fromUtf8(readFile(updateFile()))
                     .contains(QStringLiteral("\"lastUpdateVerTimestamp\": \"0\"")));
}

TEST_F(UpdateWindowTest, AnUpdaterThatDoesNotVerifyIsNotStarted)
{
    prepare(QStringLiteral("1.5.0.1"), QStringLiteral("1"));
    // The program was changed after signing: the check does not store it, and the old one
    // in the tree has no signature of ours.
    writeFile(server + QLatin1Char('/') + UProgramNames::updater, "changed");
    writeFile(tree + QLatin1Char('/') + UProgramNames::updater, "someone else's");
    QuestionAnswerer answer;
    answer.update = true;
    McuProgrammer w;
    runCheck(w);
    ASSERT_EQ(answer.questions.size(), 1);
    EXPECT_TRUE(answer.others.contains(QStringLiteral("Updater.exe not found on server!")));
    EXPECT_TRUE(proc.starts.isEmpty());
    EXPECT_TRUE(proc.exits.isEmpty());
    EXPECT_TRUE(w.form()->textBrowser_ProgramInfoOut->toPlainText().contains(
        QStringLiteral("Error checking for updates:")))
        << w.form()->textBrowser_ProgramInfoOut->toPlainText().toStdString();
}

TEST_F(UpdateWindowTest, ADrippingServerDelaysNothing)
{
    // The Updater program arrives a byte every 3 s: the window is shown and handles events
    // all the while, and the check gives up at the file's bound.
    FaultServer drip;
    ASSERT_TRUE(drip.start(web, QStringLiteral("drip"), QLatin1Char('/') + UProgramNames::updater));
    prepare(QStringLiteral("1.5.0.1"), QStringLiteral("1"), drip.base());
    QuestionAnswerer answer;
    McuProgrammer w;
    int ticksDuringCheck = 0;
    bool visibleDuringCheck = true;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (w.updateCheckEnded())
            return;
        ++ticksDuringCheck;
        visibleDuringCheck = visibleDuringCheck && w.isVisible();
    });
    ticker.start(50);
    runCheck(w);
    EXPECT_GT(ticksDuringCheck, 3);
    EXPECT_TRUE(visibleDuringCheck);
    EXPECT_TRUE(w.form()->textBrowser_ProgramInfoOut->toPlainText().contains(
        QStringLiteral("transfer not finished within")));
    EXPECT_TRUE(answer.others.contains(QStringLiteral("Updater.exe not found on server!")))
        << answer.others.join('|').toStdString();
    ASSERT_EQ(answer.questions.size(), 1);
}

TEST_F(UpdateWindowTest, AFreshInstallationTrustsItsShippedUpdater)
{
    prepare(QStringLiteral("1.5.0.1"), QStringLiteral("1"));
    // The download of the new Updater fails; the shipped one has no signature beside it,
    // but the installed list names its SHA-256 and size.
    writeFile(server + QLatin1Char('/') + UProgramNames::updater, "changed");
    const QByteArray shipped = "the shipped updater";
    writeFile(tree + QLatin1Char('/') + UProgramNames::updater, shipped);
    QByteArray list = readFile(tree + QStringLiteral("/Updater.xml"));
    list.replace("</remoteProjectUrl>",
                 "</remoteProjectUrl><updaterFile><sha256>" +
                     QCryptographicHash::hash(shipped, QCryptographicHash::Sha256).toHex() +
                     "</sha256><size>" + QByteArray::number(shipped.size()) +
                     "</size></updaterFile>");
    writeFile(tree + QStringLiteral("/Updater.xml"), list);
    ASSERT_TRUE(runTool(QStringLiteral("touch"),
                        {QStringLiteral("-r"), distDir() + QStringLiteral("/Updater.xml"),
                         tree + QStringLiteral("/Updater.xml")})
                    .ok);
    QuestionAnswerer answer;
    answer.update = true;
    McuProgrammer w;
    runCheck(w);
    EXPECT_TRUE(answer.others.contains(QStringLiteral("Updater.exe not found on server!")));
    ASSERT_EQ(proc.starts.size(), 1);
    EXPECT_EQ(proc.starts[0].program, tree + QLatin1Char('/') + UProgramNames::updater);
}

TEST_F(UpdateWindowTest, AnInstallationTheUserMayNotWriteSaysToUpdateThePackage)
{
    // A newer release for a folder of the package system: no question, no Updater fetched
    // or started, the log says how to update.
    prepare(QStringLiteral("1.5.0.1"), QStringLiteral("1"));
    testsupport::Unwritable locked(tree);
    ASSERT_TRUE(locked.ok);
    QuestionAnswerer answer;
    answer.update = true;
    McuProgrammer w;
    runCheck(w);
    EXPECT_TRUE(answer.questions.isEmpty());
    EXPECT_TRUE(answer.others.isEmpty()) << answer.others.join('|').toStdString();
    EXPECT_TRUE(proc.starts.isEmpty());
    EXPECT_TRUE(proc.exits.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tree + QLatin1Char('/') + UProgramNames::updater));
    const QString log = w.form()->textBrowser_ProgramInfoOut->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("[ err ] An update is available, but you may not write "
                                            "the installation folder %1. Install the newer "
                                            "zelvo-config package instead")
                                 .arg(tree)))
        << log.toStdString();
}
