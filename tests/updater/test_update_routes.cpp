// Both routes of the Updater and the programmer's update check against a real nginx
// serving a release made by the publishing script, and the faults a server can have
// through a fault server of ours: each fault ends in its message and leaves the program
// folder as it was.
#include "../shell/shell_fixture.h"
#include "../support/unwritable.h"
#include "Updater.h"
#include "online_update/Updater_compare.h"
#include "ui_Updater.h"
#include "update_support.h"
#include "usetting/usetting.h"
#include "usr_def.h"
#include "zelvo_config.h"

#include "UpdateNet/UHttpGet.h"

#include "TimeFun/TimeFun.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>

using namespace updtest;

namespace
{
using Files = QVector<QPair<QString, QString>>; // name -> version

// Answers every modal box: ticks the week box when asked, presses the first or the
// second button, and remembers title and text.
class BoxAnswerer : public QObject
{
public:
    struct Seen {
        QString title;
        QString text;
    };
    QList<Seen> seen;
    bool pressFirst = true;
    bool tickWeekBox = false;

    BoxAnswerer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool saw(const QString &text) const
    {
        for (const Seen &s : seen) {
            if (s.text.contains(text))
                return true;
        }
        return false;
    }

private:
    void poll()
    {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        Seen s{dlg->windowTitle(), QString()};
        if (auto *msg = dlg->findChild<QLabel *>(QStringLiteral("lb_msg")))
            s.text = msg->text();
        seen << s;
        if (auto *cb = dlg->findChild<QCheckBox *>(QStringLiteral("cbNoCheckThisWeek")))
            cb->setChecked(tickWeekBox);
        auto *yes = dlg->findChild<QPushButton *>(QStringLiteral("btn_yes"));
        auto *no = dlg->findChild<QPushButton *>(QStringLiteral("btn_no"));
        if (!pressFirst && no && no->isVisible())
            no->click();
        else if (yes)
            yes->click();
        else
            dlg->done(1);
    }
    QTimer m_timer;
};

// A program folder, a release tree, the server folder and a signing key.
class UpdateFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        prog = tmp.filePath(QStringLiteral("prog"));
        release = tmp.filePath(QStringLiteral("release"));
        web = tmp.filePath(QStringLiteral("web"));
        server = web + QStringLiteral("/zelvo_config");
        QDir().mkpath(prog);
        QDir().mkpath(server);
        ASSERT_TRUE(key.make(tmp.filePath(QStringLiteral("keys"))));
        QFile::copy(key.pub, prog + QStringLiteral("/minisign.pub"));
        UProcessControl::setInstance(&proc);
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", tmp.filePath(QStringLiteral("home")).toLocal8Bit());
    }
    void TearDown() override
    {
        UProcessControl::setInstance(nullptr);
        qputenv("HOME", m_oldHome);
    }

    bool startNginx()
    {
        if (!nginx.start(web, tmp.filePath(QStringLiteral("nginx"))))
            return false;
        base = nginx.base();
        return true;
    }
    // Writes a tree: its files (name -> content), the list and a stand-in Updater program.
    void makeTree(const QString &dir, const QString &version, const Files &files,
                  const QMap<QString, QByteArray> &contents,
                  const QByteArray &updater = "updater v1")
    {
        for (const auto &f : files) {
            if (contents.contains(f.first))
                writeFile(dir + QLatin1Char('/') + UUpdateRules::slashed(f.first),
                          contents.value(f.first));
        }
        writeFile(dir + QStringLiteral("/Updater.xml"), listXml(version, base, files));
        writeFile(dir + QLatin1Char('/') + UProgramNames::updater, updater);
    }
    bool publishRelease(const QString &version, const QString &setup = QString(),
                        const SigningKey *with = nullptr)
    {
        return publish(release, server, version, with ? *with : key, base, setup);
    }
    // Runs the Updater on the program folder until its run ends or it ends itself.
    QString runUpdater(Updater &w, int maxMs = 60000)
    {
        w.show();
        EXPECT_TRUE(waitFor([&] { return w.runEnded() || !proc.exits.isEmpty(); }, maxMs));
        return w.form()->tbMsg->toPlainText();
    }
    // The old state of the fault cases: a.txt version 1; the release changes it to 2
    // unless `sameA`.
    void faultBaseline(bool sameA)
    {
        const Files oldFiles = {{QStringLiteral("a.txt"), QStringLiteral("1")},
                                {QStringLiteral("keep.txt"), QStringLiteral("1")}};
        makeTree(prog, QStringLiteral("1.5.0.0"), oldFiles,
                 {{QStringLiteral("a.txt"), "old a"}, {QStringLiteral("keep.txt"), "keep"}});
        const Files newFiles = {
            {QStringLiteral("a.txt"), sameA ? QStringLiteral("1") : QStringLiteral("2")},
            {QStringLiteral("keep.txt"), QStringLiteral("1")}};
        makeTree(release, QStringLiteral("1.5.0.0"), newFiles,
                 {{QStringLiteral("a.txt"), sameA ? "old a" : "new a"},
                  {QStringLiteral("keep.txt"), "keep"}});
    }
    // Adds an entry to the served list and signs it again with `signer`.
    void addServedEntry(const QString &name, const SigningKey &signer)
    {
        const QString list = server + QStringLiteral("/Updater.xml");
        QByteArray xml = readFile(list);
        xml.replace("</files>", QStringLiteral("  <file>\n   <name>%1</name>\n   <ver>1</ver>\n"
                                               "  </file>\n </files>")
                                    .arg(name)
                                    .toUtf8());
        writeFile(list, xml);
        ASSERT_TRUE(resignList(signer, list));
    }

    QTemporaryDir tmp;
    QString prog, release, web, server, base;
    SigningKey key;
    Nginx nginx;
    RecordingProcessControl proc;
    QByteArray m_oldHome;
};

} // namespace

// --- data route against nginx -----------------------------------------------------------

TEST_F(UpdateFixture, DataRouteAddsReplacesAndDeletesFiles)
{
    ASSERT_TRUE(startNginx());
    const Files oldFiles = {{QStringLiteral("a.txt"), QStringLiteral("1")},
                            {QStringLiteral("b.txt"), QStringLiteral("9")},
                            {QStringLiteral("old.txt"), QStringLiteral("1")},
                            {QStringLiteral("keep.txt"), QStringLiteral("3")},
                            {QStringLiteral("Updater.xml"), QStringLiteral("1")}};
    makeTree(prog, QStringLiteral("1.5.0.0"), oldFiles,
             {{QStringLiteral("a.txt"), "old a"},
              {QStringLiteral("b.txt"), "old b"},
              {QStringLiteral("old.txt"), "to go"},
              {QStringLiteral("keep.txt"), "keep"}});
    const Files newFiles = {{QStringLiteral("a.txt"), QStringLiteral("2")},
                            {QStringLiteral("b.txt"), QStringLiteral("10")},
                            {QStringLiteral("keep.txt"), QStringLiteral("3")},
                            {QStringLiteral("config\\xml\\a.xml"), QStringLiteral("1")},
                            {QStringLiteral("Updater.xml"), QStringLiteral("2")}};
    makeTree(release, QStringLiteral("1.5.0.0"), newFiles,
             {{QStringLiteral("a.txt"), "new a"},
              {QStringLiteral("b.txt"), "new b"},
              {QStringLiteral("keep.txt"), "keep"},
              {QStringLiteral("config\\xml\\a.xml"), "<a/>"}});
    ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0")));
    // The file is served under its slashed name below the release's source folder.
    ASSERT_TRUE(QFileInfo::exists(server + QStringLiteral("/1.5.0.0/source/config/xml/a.xml")));

    DialogCloser closer;
    Updater w(prog);
    const QString log = runUpdater(w);
    EXPECT_TRUE(closer.seen.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Create dir: ") + prog +
                             QStringLiteral("/temp_add_files/config/xml.")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Successfully added resource file a.xml.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Successfully replaced resource file b.txt.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Delete local resource file old...")));
    EXPECT_TRUE(log.contains(QStringLiteral("Successfully updated the local Updater.xml.")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Data update completed, please click [OK] to restart the software.")));
    EXPECT_EQ(readFile(prog + QStringLiteral("/a.txt")), "new a");
    EXPECT_EQ(readFile(prog + QStringLiteral("/b.txt")), "new b"); // 10 after 9
    EXPECT_EQ(readFile(prog + QStringLiteral("/config/xml/a.xml")), "<a/>");
    EXPECT_FALSE(QFileInfo::exists(prog + QStringLiteral("/old.txt")));
    EXPECT_EQ(readFile(prog + QStringLiteral("/Updater.xml")),
              readFile(server + QStringLiteral("/Updater.xml")));
    // The staging folders and the journal are gone once the update is recorded.
    for (const char *left : {"temp_add_files", "temp_replace_files", "Updater.journal"})
        EXPECT_FALSE(QFileInfo::exists(prog + QLatin1Char('/') + QLatin1String(left))) << left;
    EXPECT_EQ(w.form()->pgb->value(), 100);
    ASSERT_TRUE(w.form()->btnInstall->isVisible());
    EXPECT_EQ(w.form()->btnInstall->text(), QStringLiteral("OK"));

    w.form()->btnInstall->click();
    ASSERT_EQ(proc.starts.size(), 1);
    EXPECT_EQ(proc.starts[0].program, prog + QStringLiteral("/zelvo-config"));
    EXPECT_EQ(proc.exits, QList<int>({0}));
}

TEST_F(UpdateFixture, SameReleaseSameFilesNeedsNothing)
{
    ASSERT_TRUE(startNginx());
    const Files files = {{QStringLiteral("a.txt"), QStringLiteral("1")}};
    makeTree(prog, QStringLiteral("1.5.0.0"), files, {{QStringLiteral("a.txt"), "a"}});
    makeTree(release, QStringLiteral("1.5.0.0"), files, {{QStringLiteral("a.txt"), "a"}});
    ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0")));
    Updater w(prog);
    const QString log = runUpdater(w);
    EXPECT_TRUE(log.contains(QStringLiteral("No files found that need to be updated.")));
    EXPECT_FALSE(w.form()->btnInstall->isVisible());
}

TEST_F(UpdateFixture, NoLocalListEndsWithTheExitBoxAndFetchesNothing)
{
    DialogCloser closer;
    Updater w(prog);
    runUpdater(w);
    ASSERT_EQ(closer.seen.size(), 1);
    EXPECT_EQ(closer.seen[0].title, QStringLiteral("Error"));
    EXPECT_EQ(closer.seen[0].text,
              QStringLiteral("Updater.xml not found in local project directory!"));
    EXPECT_EQ(proc.exits, QList<int>({0}));
}

TEST_F(UpdateFixture, AFolderTheUserMayNotWriteIsLeftToThePackage)
{
    // A system package's folder: the box says to update the package, in the locale's
    // language from the installation's catalogue; nothing is read, fetched or changed.
    const Files files = {{QStringLiteral("a.txt"), QStringLiteral("1")}};
    makeTree(prog, QStringLiteral("1.5.0.0"), files, {{QStringLiteral("a.txt"), "a"}});
    const QString rel = QStringLiteral("/zelvo_config/translate/locale/zh_CN/LC_MESSAGES/");
    QDir().mkpath(prog + rel);
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(qgetenv("ZELVO_DIST_DIR")) + rel +
                                QStringLiteral("tr_zelvo_config.mo"),
                            prog + rel + QStringLiteral("tr_zelvo_config.mo")));
    const struct {
        const char *locale;
        QString text;
    } cases[] = {
        {"C", QStringLiteral("You may not write the installation folder<br>%1,<br>so the Updater "
                             "cannot update it.<br>Install the newer zelvo-config package "
                             "instead:<br>sudo apt install ./zelvo-config_*.deb")
                  .arg(prog)},
        {"zh_CN", QStringLiteral("您无权写入安装文件夹<br>%1，<br>因此升级工具无法更新它。<br>"
                                 "请改为安装更新版本的 zelvo-config 软件包：<br>sudo apt install "
                                 "./zelvo-config_*.deb")
                      .arg(prog)},
    };
    const QLocale before;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        proc = RecordingProcessControl();
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        testsupport::Unwritable locked(prog);
        ASSERT_TRUE(locked.ok);
        DialogCloser closer;
        Updater w(prog);
        const QString log = runUpdater(w);
        ASSERT_EQ(closer.seen.size(), 1);
        EXPECT_EQ(closer.seen[0].title, QStringLiteral("Error"));
        EXPECT_EQ(closer.seen[0].text, c.text);
        EXPECT_EQ(proc.exits, QList<int>({0}));
        EXPECT_FALSE(log.contains(QStringLiteral("Parsing local Updater.xml...")))
            << log.toStdString();
    }
    QLocale::setDefault(before);
    EXPECT_EQ(readFile(prog + QStringLiteral("/a.txt")), "a");
    EXPECT_EQ(QDir(prog).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("zelvo_config")}));
}

// --- installation route --------------------------------------------------------------------

TEST_F(UpdateFixture, NewerReleaseDownloadsThePackageIntoDownloads)
{
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "nginx" : "no content length");
        proc = RecordingProcessControl();
        const Files files = {{QStringLiteral("a.txt"), QStringLiteral("1")}};
        FaultServer plain;
        if (withLength) {
            if (nginx.port == 0) {
                ASSERT_TRUE(startNginx());
            }
        } else {
            ASSERT_TRUE(plain.start(web, QStringLiteral("nolength"), QStringLiteral(".exe")));
            base = plain.base();
        }
        makeTree(prog, QStringLiteral("1.5.0.0"), files, {{QStringLiteral("a.txt"), "a"}});
        makeTree(release, QStringLiteral("1.5.0.0"), files, {{QStringLiteral("a.txt"), "a"}});
        QByteArray package(300000, 'p');
        for (int i = 0; i < package.size(); ++i)
            package[i] = char(i * 13);
        const QString pkg = tmp.filePath(QStringLiteral("setup.bin"));
        writeFile(pkg, package);
        ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.1"), pkg));

        Updater w(prog);
        const QString log = runUpdater(w);
        const QString folder = tmp.filePath(QStringLiteral("home/Downloads/zelvo_config"));
        const QString path = folder + QStringLiteral("/ZelvoConfig_Setup.exe");
        EXPECT_EQ(readFile(path), package) << log.toStdString();
        EXPECT_EQ(w.form()->pgb->value(), 100);
        ASSERT_TRUE(w.form()->btnInstall->isVisible());
        EXPECT_EQ(w.form()->btnInstall->text(), QStringLiteral("Install"));
        EXPECT_TRUE(
            log.contains(QStringLiteral("The installation package has been downloaded to ") +
                         folder + QStringLiteral(".")));
        w.form()->btnInstall->click();
        EXPECT_EQ(proc.opened, QStringList({path}));
        QFile::remove(path);
    }
}

// --- faults ---------------------------------------------------------------------------------

TEST_F(UpdateFixture, FaultsEndInTheirMessageAndChangeNothing)
{
    struct Case {
        const char *what;
        const char *mode;                             // fault server mode
        const char *suffix;                           // requests it applies to
        std::function<void(UpdateFixture *)> prepare; // after publishing
        const char *expected;                         // in a box or in the log
        bool onlyThisFault = false;                   // the release changes nothing else
    };
    SigningKey other;
    ASSERT_TRUE(other.make(tmp.filePath(QStringLiteral("keys")), QStringLiteral("other")));
    const QString outside = tmp.filePath(QStringLiteral("x"));
    const QString absolute = tmp.filePath(QStringLiteral("abs.txt"));
    const std::vector<Case> cases = {
        {"error page", "errorpage", "Updater.xml", nullptr,
         "Failed to get Updater.xml from the server!"},
        {"connection dropped in a body", "drop", "/a.txt", nullptr, "Failed to update local file "},
        {"server never answers", "hang", "", nullptr, "Failed to get Updater.xml from the server!"},
        {"file changed after signing", "plain", "",
         [](UpdateFixture *f) {
             writeFile(f->server + QStringLiteral("/1.5.0.0/source/a.txt"), "evil!");
         },
         "does not match the SHA-256 and size in the list"},
        {"file longer than listed", "plain", "",
         [](UpdateFixture *f) {
             writeFile(f->server + QStringLiteral("/1.5.0.0/source/a.txt"), "new a, and more");
         },
         "more than the 5 expected"},
        {"file arriving a byte every 3 s", "drip", "/a.txt", nullptr, "transfer not finished"},
        {"list signed by another key", "plain", "",
         [&other](UpdateFixture *f) {
             ASSERT_TRUE(resignList(other, f->server + QStringLiteral("/Updater.xml")));
         },
         "Failed to get Updater.xml from the server!"},
        {"list naming ..\\x", "plain", "",
         [](UpdateFixture *f) { f->addServedEntry(QStringLiteral("..\\x"), f->key); },
         "Failed to download resource file temp_add_files/..\\x!", true},
        {"list naming an absolute path", "plain", "",
         [&absolute](UpdateFixture *f) { f->addServedEntry(absolute, f->key); },
         "Failed to download resource file ", true},
    };
    writeFile(outside, "outside");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        proc = RecordingProcessControl();
        QDir(prog).removeRecursively();
        QDir(release).removeRecursively();
        QDir(server).removeRecursively();
        FaultServer fs;
        ASSERT_TRUE(fs.start(web, QString::fromLatin1(c.mode), QString::fromLatin1(c.suffix)));
        base = fs.base();
        faultBaseline(c.onlyThisFault);
        QFile::copy(key.pub, prog + QStringLiteral("/minisign.pub"));
        ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0")));
        if (c.prepare)
            c.prepare(this);
        const auto before = treeSums(prog);

        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        BoxAnswerer boxes;
        Updater w(prog);
        const QString log = runUpdater(w);
        const QString expected = QString::fromLatin1(c.expected);
        EXPECT_TRUE(log.contains(expected) || boxes.saw(expected)) << log.toStdString();
        EXPECT_EQ(treeSums(prog), before) << log.toStdString();
        EXPECT_EQ(readFile(outside), "outside");
        EXPECT_FALSE(QFileInfo::exists(absolute));
        if (QByteArray(c.mode) == "hang") {
            // The window stayed live through the time-out.
            EXPECT_GT(ticks, UHttpGet::ConnectTimeoutMs / 50 / 2);
        }
    }
}

// --- the programmer's check ------------------------------------------------------------------

TEST_F(UpdateFixture, CheckFindsKindsAndFetchesTheSignedUpdater)
{
    ASSERT_TRUE(startNginx());
    struct Case {
        const char *what;
        const char *localVersion, *remoteVersion;
        const char *remoteVer; // version of a.txt on the server
        int kind;
    };
    const Case cases[] = {
        {"same everything", "1.5.0.0", "1.5.0.0", "1", 0},
        {"a file changed", "1.5.0.0", "1.5.0.0", "2", 1},
        {"newer release", "1.5.0.0", "1.5.0.1", "1", 2},
        {"older remote release", "1.5.0.1", "1.5.0.0", "1", 0},
        // Deleting the dots would call 1.4.10.0 newer and offer a downgrade.
        {"1.4.10.0 is older than 1.5.0.0", "1.5.0.0", "1.4.10.0", "1", 0},
        {"1.5.00.0 is 1.5.0.0", "1.5.0.0", "1.5.00.0", "1", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(prog + QLatin1Char('/') + UProgramNames::updater);
        QDir(server).removeRecursively();
        makeTree(prog, QString::fromLatin1(c.localVersion),
                 {{QStringLiteral("a.txt"), QStringLiteral("1")},
                  {QStringLiteral("Updater.xml"), QStringLiteral("1")}},
                 {{QStringLiteral("a.txt"), "a"}}, "old updater");
        makeTree(release, QString::fromLatin1(c.localVersion),
                 {{QStringLiteral("a.txt"), QString::fromLatin1(c.remoteVer)},
                  {QStringLiteral("Updater.xml"), QStringLiteral("7")}},
                 {{QStringLiteral("a.txt"), "a"}}, "new updater");
        ASSERT_TRUE(publishRelease(QString::fromLatin1(c.remoteVersion)));
        BoxAnswerer boxes;
        OnlineUpdate check(QIcon(), nullptr, prog);
        EXPECT_TRUE(boxes.seen.isEmpty());
        EXPECT_EQ(check.update_type, c.kind);
        EXPECT_EQ(check.compare_result.value(QStringLiteral("update_type"), 0).toInt(), c.kind);
        const QByteArray updater = readFile(prog + QLatin1Char('/') + UProgramNames::updater);
        EXPECT_EQ(updater, c.kind ? QByteArray("new updater") : QByteArray("old updater"));
    }
}

TEST_F(UpdateFixture, CheckRefusesWhatIsNotSignedWithTheInstallationKey)
{
    ASSERT_TRUE(startNginx());
    SigningKey other;
    ASSERT_TRUE(other.make(tmp.filePath(QStringLiteral("keys")), QStringLiteral("other")));
    const Files files = {{QStringLiteral("a.txt"), QStringLiteral("1")}};
    makeTree(prog, QStringLiteral("1.5.0.0"), files, {{QStringLiteral("a.txt"), "a"}}, "old");
    makeTree(release, QStringLiteral("1.5.0.0"), {{QStringLiteral("a.txt"), QStringLiteral("2")}},
             {{QStringLiteral("a.txt"), "a"}}, "tampered");
    {
        // Remote list by another key: "not found on the server".
        ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0"), QString(), &other));
        BoxAnswerer boxes;
        OnlineUpdate check(QIcon(), nullptr, prog);
        EXPECT_TRUE(boxes.saw(QStringLiteral("Updater.xml file not found on the server!")));
        EXPECT_EQ(check.update_type, 0);
    }
    {
        // A good list, but an Updater program by another key: not stored.
        ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0")));
        ASSERT_TRUE(signPublished(other, server + QLatin1Char('/') + UProgramNames::updater,
                                  UProgramNames::updater,
                                  releaseOf(server + QStringLiteral("/Updater.xml"))));
        BoxAnswerer boxes;
        OnlineUpdate check(QIcon(), nullptr, prog);
        EXPECT_EQ(check.update_type, 1);
        EXPECT_TRUE(boxes.saw(QStringLiteral("Updater.exe not found on server!")));
        EXPECT_EQ(readFile(prog + QLatin1Char('/') + UProgramNames::updater), "old");
    }
    {
        // A genuinely signed file of the release served as the Updater program: not stored.
        ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0")));
        for (const char *ext : {"", ".minisig"}) {
            const QString to = server + QLatin1Char('/') + UProgramNames::updater + ext;
            QFile::remove(to);
            QFile::copy(server + QStringLiteral("/1.5.0.0/source/a.txt") + ext, to);
        }
        BoxAnswerer boxes;
        OnlineUpdate check(QIcon(), nullptr, prog);
        EXPECT_EQ(check.update_type, 1);
        EXPECT_TRUE(boxes.saw(QStringLiteral("Updater.exe not found on server!")));
        EXPECT_EQ(readFile(prog + QLatin1Char('/') + UProgramNames::updater), "old");
    }
}

TEST_F(UpdateFixture, CheckOfAnErrorPageIsNotFoundOnTheServer)
{
    FaultServer fs;
    ASSERT_TRUE(fs.start(web, QStringLiteral("errorpage"), QStringLiteral("Updater.xml")));
    base = fs.base();
    makeTree(prog, QStringLiteral("1.5.0.0"), {}, {});
    BoxAnswerer boxes;
    OnlineUpdate check(QIcon(), nullptr, prog);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Update"));
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Updater.xml file not found on the server!"));
}

TEST_F(UpdateFixture, ClosingTheWindowDuringATransferEndsAtOnce)
{
    FaultServer fs;
    ASSERT_TRUE(fs.start(web, QStringLiteral("hang")));
    base = fs.base();
    faultBaseline(false);
    BoxAnswerer boxes;
    Updater w(prog);
    // The user closes the window while the list request hangs: the window is live and
    // takes the close inside the transfer.
    bool closed = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!closed && w.form()->tbMsg->toPlainText().contains("Getting Updater.xml")) {
            closed = true;
            w.close();
        }
    });
    user.start(100);
    w.show();
    ASSERT_TRUE(waitFor([&] { return !proc.exits.isEmpty(); }, 10000));
    EXPECT_TRUE(closed);
    EXPECT_EQ(proc.exits, QList<int>({0}));
    usrDelayMs(200);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen[0].text.toStdString() << "\n"
                                      << w.form()->tbMsg->toPlainText().toStdString();
}

TEST_F(UpdateFixture, APackageThatFailsIsNotOffered)
{
    ASSERT_TRUE(startNginx());
    struct Case {
        const char *what;
        std::function<void(UpdateFixture *)> spoil;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"package changed after signing",
         [](UpdateFixture *f) {
             writeFile(f->server + QStringLiteral("/1.5.0.1/app/ZelvoConfig_Setup.exe"), "evil");
         },
         "Failed to download package ZelvoConfig_Setup.exe!"},
        {"another signed file of the release served as the package",
         [](UpdateFixture *f) {
             const QString pkg = f->server + QStringLiteral("/1.5.0.1/app/ZelvoConfig_Setup.exe");
             for (const char *ext : {"", ".minisig"}) {
                 QFile::remove(pkg + ext);
                 QFile::copy(f->server + QStringLiteral("/1.5.0.1/source/a.txt") + ext, pkg + ext);
             }
         },
         "Failed to download package ZelvoConfig_Setup.exe!"},
        {"setup name with a folder part",
         [](UpdateFixture *f) {
             const QString list = f->server + QStringLiteral("/Updater.xml");
             QByteArray xml = readFile(list);
             xml.replace("<setupName>ZelvoConfig_Setup.exe</setupName>",
                         "<setupName>../ZelvoConfig_Setup.exe</setupName>");
             writeFile(list, xml);
             ASSERT_TRUE(resignList(f->key, list));
         },
         "Failed to download package ../ZelvoConfig_Setup.exe!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(server).removeRecursively();
        const Files files = {{QStringLiteral("a.txt"), QStringLiteral("1")}};
        makeTree(prog, QStringLiteral("1.5.0.0"), files, {{QStringLiteral("a.txt"), "a"}});
        makeTree(release, QStringLiteral("1.5.0.0"), files, {{QStringLiteral("a.txt"), "a"}});
        const QString pkg = tmp.filePath(QStringLiteral("setup.bin"));
        writeFile(pkg, QByteArray(5000, 's'));
        ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.1"), pkg));
        c.spoil(this);
        Updater w(prog);
        const QString log = runUpdater(w);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.expected))) << log.toStdString();
        EXPECT_FALSE(w.form()->btnInstall->isVisible());
        EXPECT_FALSE(w.updateDone);
        const QDir downloads(tmp.filePath(QStringLiteral("home/Downloads")));
        EXPECT_FALSE(QFileInfo::exists(
            downloads.filePath(QStringLiteral("zelvo_config/ZelvoConfig_Setup.exe"))));
        EXPECT_FALSE(
            QFileInfo::exists(downloads.filePath(QStringLiteral("ZelvoConfig_Setup.exe"))));
    }
}

// --- signed, but not for this ------------------------------------------------------------------

namespace
{
// The baseline of the attack cases: a.txt version 1 installed, the release brings a.txt 2
// and keep.txt unchanged; `older` keeps the first publication (list, files, signatures).
void copyTree(const QString &from, const QString &to)
{
    QDir(to).removeRecursively();
    ASSERT_TRUE(runTool(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}).ok);
}
} // namespace

TEST_F(UpdateFixture, GenuinelySignedFilesInTheWrongPlaceOrTimeAreRefused)
{
    struct Case {
        const char *what;
        std::function<void(UpdateFixture *, const QString &older)> attack;
        const char *expected;
        bool checkRefuses; // the programmer's check counts the list as not found
    };
    const std::vector<Case> cases = {
        {"a file swapped for another file of the release",
         [](UpdateFixture *f, const QString &) {
             const QString src = f->server + QStringLiteral("/1.5.0.0/source/");
             for (const char *ext : {"", ".minisig"}) {
                 QFile::remove(src + QStringLiteral("a.txt") + QLatin1String(ext));
                 QFile::copy(src + QStringLiteral("keep.txt") + QLatin1String(ext),
                             src + QStringLiteral("a.txt") + QLatin1String(ext));
             }
         },
         "does not match the SHA-256 and size in the list", false},
        {"an older signed file replayed at the newer version's path",
         [](UpdateFixture *f, const QString &older) {
             for (const char *ext : {"", ".minisig"})
                 QFile::copy(older + QStringLiteral("/1.5.0.0/source/a.txt") + QLatin1String(ext),
                             f->server + QStringLiteral("/1.5.0.0/source/a.txt.tmp") +
                                 QLatin1String(ext));
             const QString src = f->server + QStringLiteral("/1.5.0.0/source/");
             for (const char *ext : {"", ".minisig"}) {
                 QFile::remove(src + QStringLiteral("a.txt") + QLatin1String(ext));
                 QFile::rename(src + QStringLiteral("a.txt.tmp") + QLatin1String(ext),
                               src + QStringLiteral("a.txt") + QLatin1String(ext));
             }
         },
         "does not match the SHA-256 and size in the list", false},
        {"a file with the right bytes but another file's signature",
         [](UpdateFixture *f, const QString &) {
             const QString src = f->server + QStringLiteral("/1.5.0.0/source/");
             writeFile(src + QStringLiteral("keep.txt"), readFile(src + QStringLiteral("a.txt")));
             ASSERT_TRUE(signPublished(f->key, src + QStringLiteral("keep.txt"),
                                       QStringLiteral("1.5.0.0/source/keep.txt"),
                                       releaseOf(f->server + QStringLiteral("/Updater.xml"))));
             QFile::remove(src + QStringLiteral("a.txt.minisig"));
             QFile::copy(src + QStringLiteral("keep.txt.minisig"),
                         src + QStringLiteral("a.txt.minisig"));
         },
         "not for 1.5.0.0/source/a.txt", false},
        {"an older signed list replayed",
         [](UpdateFixture *f, const QString &older) {
             // The installation already recorded the newer list: the older one would bring
             // a.txt back to version 1.
             writeFile(f->prog + QStringLiteral("/Updater.xml"),
                       readFile(f->server + QStringLiteral("/Updater.xml")));
             copyTree(older, f->server);
         },
         "is older than the installed release", true},
        {"a list past its expiry",
         [](UpdateFixture *f, const QString &) {
             const QString list = f->server + QStringLiteral("/Updater.xml");
             QByteArray xml = readFile(list);
             const int at = xml.indexOf("<expires>");
             xml.replace(at, xml.indexOf("</expires>") - at, "<expires>2026-01-01T00:00:00Z");
             writeFile(list, xml);
             ASSERT_TRUE(resignList(f->key, list));
         },
         "the list expired at 2026-01-01T00:00:00Z", true},
        {"a list signed for another path",
         [](UpdateFixture *f, const QString &) {
             const QString list = f->server + QStringLiteral("/Updater.xml");
             ASSERT_TRUE(signPublished(f->key, list, QStringLiteral("1.5.0.0/source/a.txt"),
                                       releaseOf(list)));
         },
         "not for Updater.xml", true},
        {"a list without a release counter",
         [](UpdateFixture *f, const QString &) {
             const QString list = f->server + QStringLiteral("/Updater.xml");
             QByteArray xml = readFile(list);
             const int at = xml.indexOf("<releaseCounter>");
             xml.remove(at, xml.indexOf("</releaseCounter>") + 17 - at);
             writeFile(list, xml);
             ASSERT_TRUE(minisignSign(f->key, list, false,
                                      QStringLiteral("zelvo-update release=1 path=Updater.xml")));
         },
         "the list carries no release counter", true},
    };
    ASSERT_TRUE(startNginx());
    const QString older = tmp.filePath(QStringLiteral("older"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        proc = RecordingProcessControl();
        QDir(prog).removeRecursively();
        QDir(server).removeRecursively();
        faultBaseline(true);
        QFile::copy(key.pub, prog + QStringLiteral("/minisign.pub"));
        ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0"))); // a.txt 1: the older release
        copyTree(server, older);
        faultBaseline(false);
        QFile::copy(key.pub, prog + QStringLiteral("/minisign.pub"));
        ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0"))); // a.txt 2, one release later
        c.attack(this, older);

        BoxAnswerer boxes;
        {
            OnlineUpdate check(QIcon(), nullptr, prog);
            EXPECT_EQ(boxes.saw(QStringLiteral("Updater.xml file not found on the server!")),
                      c.checkRefuses);
            if (c.checkRefuses) {
                EXPECT_EQ(check.update_type, 0);
                // The reason goes to the window's log.
                EXPECT_TRUE(check.refusals.join('|').contains(QLatin1String(c.expected)))
                    << check.refusals.join('|').toStdString();
            }
        }
        // The check may have given the Updater program its signature; the data stays.
        const auto before = treeSums(prog);
        Updater w(prog);
        const QString log = runUpdater(w);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.expected))) << log.toStdString();
        EXPECT_EQ(boxes.saw(QStringLiteral("Failed to get Updater.xml from the server!")),
                  c.checkRefuses);
        EXPECT_FALSE(w.updateDone);
        EXPECT_EQ(treeSums(prog), before) << log.toStdString();
    }
}

TEST_F(UpdateFixture, TheListInstalledIsTheListRecorded)
{
    // The server hands out one list to the first request and another to every later one:
    // the files of the first are installed and exactly the first is recorded.
    faultBaseline(false);
    FaultServer fs;
    ASSERT_TRUE(fs.start(web, QStringLiteral("flip"), QStringLiteral("Updater.xml")));
    base = fs.base();
    faultBaseline(false);
    ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0")));
    const QByteArray first = readFile(server + QStringLiteral("/Updater.xml"));
    const QByteArray firstSig = readFile(server + QStringLiteral("/Updater.xml.minisig"));
    // The second list, one release later, also deletes keep.txt.
    makeTree(release, QStringLiteral("1.5.0.0"), {{QStringLiteral("a.txt"), QStringLiteral("2")}},
             {{QStringLiteral("a.txt"), "new a"}});
    ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0")));
    QFile::rename(server + QStringLiteral("/Updater.xml"),
                  server + QStringLiteral("/Updater.xml.next"));
    QFile::rename(server + QStringLiteral("/Updater.xml.minisig"),
                  server + QStringLiteral("/Updater.xml.minisig.next"));
    writeFile(server + QStringLiteral("/Updater.xml"), first);
    writeFile(server + QStringLiteral("/Updater.xml.minisig"), firstSig);

    Updater w(prog);
    const QString log = runUpdater(w);
    EXPECT_TRUE(w.updateDone) << log.toStdString();
    EXPECT_EQ(readFile(prog + QStringLiteral("/Updater.xml")), first);
    EXPECT_EQ(readFile(prog + QStringLiteral("/a.txt")), "new a");
    EXPECT_EQ(readFile(prog + QStringLiteral("/keep.txt")), "keep");
}

TEST_F(UpdateFixture, NamesAndLinksThatLeadOutsideAreRefused)
{
    ASSERT_TRUE(startNginx());
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    struct Case {
        const char *what;
        std::function<void(UpdateFixture *)> prepare; // before publishing
        std::function<void(UpdateFixture *)> spoil;   // after publishing
        const char *expected;
    };
    auto editList = [](UpdateFixture *f, const QByteArray &from, const QByteArray &to) {
        const QString list = f->server + QStringLiteral("/Updater.xml");
        QByteArray xml = readFile(list);
        ASSERT_TRUE(xml.contains(from));
        xml.replace(from, to);
        writeFile(list, xml);
        ASSERT_TRUE(resignList(f->key, list));
    };
    const std::vector<Case> cases = {
        {"a folder of the installation linked to the outside",
         [&outside](UpdateFixture *f) {
             QDir(f->prog + QStringLiteral("/sub")).removeRecursively();
             ASSERT_TRUE(QFile::link(outside, f->prog + QStringLiteral("/sub")));
         },
         nullptr, "is a symbolic link"},
        {"a staging folder made beforehand as a link",
         [&outside](UpdateFixture *f) {
             ASSERT_TRUE(QFile::link(outside, f->prog + QStringLiteral("/temp_replace_files")));
         },
         nullptr, "temp_replace_files is a symbolic link"},
        {"two entries for the same file", nullptr,
         [&editList](UpdateFixture *f) {
             editList(f, "<name>keep.txt</name>", "<name>sub\\x.txt</name>");
         },
         "the file sub\\x.txt is listed twice"},
        {"a control character in a name", nullptr,
         [&editList](UpdateFixture *f) {
             editList(f, "<name>keep.txt</name>", "<name>ke&#10;ep.txt</name>");
         },
         "a control character in the file name"},
        {"a program to start outside the folder", nullptr,
         [&editList](UpdateFixture *f) {
             editList(f, "<execFileName>zelvo-config</execFileName>",
                      "<execFileName>../../../../../usr/bin/id</execFileName>");
         },
         "the program to start is not a file of the program folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        proc = RecordingProcessControl();
        QDir(prog).removeRecursively();
        QDir(server).removeRecursively();
        QDir(outside).removeRecursively();
        writeFile(outside + QStringLiteral("/x.txt"), "outside");
        const Files oldFiles = {{QStringLiteral("sub\\x.txt"), QStringLiteral("1")},
                                {QStringLiteral("keep.txt"), QStringLiteral("1")}};
        makeTree(prog, QStringLiteral("1.5.0.0"), oldFiles,
                 {{QStringLiteral("sub\\x.txt"), "old x"}, {QStringLiteral("keep.txt"), "keep"}});
        QFile::copy(key.pub, prog + QStringLiteral("/minisign.pub"));
        const Files newFiles = {{QStringLiteral("sub\\x.txt"), QStringLiteral("2")},
                                {QStringLiteral("keep.txt"), QStringLiteral("1")}};
        makeTree(release, QStringLiteral("1.5.0.0"), newFiles,
                 {{QStringLiteral("sub\\x.txt"), "new x"}, {QStringLiteral("keep.txt"), "keep"}});
        if (c.prepare)
            c.prepare(this);
        ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0")));
        if (c.spoil)
            c.spoil(this);
        const auto before = treeSums(prog);

        BoxAnswerer boxes;
        Updater w(prog);
        const QString log = runUpdater(w);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.expected))) << log.toStdString();
        EXPECT_FALSE(w.updateDone);
        EXPECT_EQ(readFile(outside + QStringLiteral("/x.txt")), "outside");
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList({QStringLiteral("x.txt")}));
        EXPECT_EQ(treeSums(prog), before) << log.toStdString();
        EXPECT_TRUE(proc.starts.isEmpty());
    }
}

// --- bodies without end ------------------------------------------------------------------------

namespace
{
qint64 statusKiB(const char *field)
{
    const QList<QByteArray> lines = readFile(QStringLiteral("/proc/self/status")).split('\n');
    for (const QByteArray &l : lines) {
        if (l.startsWith(field))
            return l.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
// Starts a new peak of the resident set at the present size; false where the system
// does not allow it.
bool resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1 && f.flush();
}
} // namespace

TEST_F(UpdateFixture, HugeBodiesAreCutOffWhileTheyArrive)
{
    if (!resetPeakRss())
        GTEST_SKIP() << "the peak resident set size cannot be reset here (/proc/self/clear_refs)";
    struct Case {
        const char *what;
        const char *mode, *suffix;
        bool release;         // a newer release with its package, else a data release
        bool check;           // the programmer's check, else the Updater
        const char *expected; // in a box or in the log
    };
    const Case cases[] = {
        {"list", "huge", "/Updater.xml", false, false, "longer than the 1048576 bytes"},
        {"list, announced", "hugelength", "/Updater.xml", false, true,
         "Updater.xml file not found on the server!"},
        {"signature", "huge", "/Updater.xml.minisig", false, false, "longer than the 4096 bytes"},
        {"data file", "huge", "/a.txt", false, false, "longer than the 5 bytes expected"},
        {"data file, announced", "hugelength", "/a.txt", false, false, "more than the 5 expected"},
        {"package", "huge", "/ZelvoConfig_Setup.exe", true, false, "longer than the 5000 bytes"},
        {"Updater program", "huge", "/Updater", false, true, "Updater.exe not found on server!"},
    };
    const qint64 boundKiB = 200 * 1024;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        proc = RecordingProcessControl();
        QDir(prog).removeRecursively();
        QDir(server).removeRecursively();
        QDir(tmp.filePath(QStringLiteral("home"))).removeRecursively();
        FaultServer fs;
        ASSERT_TRUE(fs.start(web, QString::fromLatin1(c.mode), QString::fromLatin1(c.suffix)));
        base = fs.base();
        faultBaseline(false);
        writeFile(release + QLatin1Char('/') + UProgramNames::updater, "updater v2");
        QFile::copy(key.pub, prog + QStringLiteral("/minisign.pub"));
        const QString pkg = tmp.filePath(QStringLiteral("setup.bin"));
        writeFile(pkg, QByteArray(5000, 's'));
        ASSERT_TRUE(publishRelease(QString::fromLatin1(c.release ? "1.5.0.1" : "1.5.0.0"),
                                   c.release ? pkg : QString()));
        const auto before = treeSums(prog);

        BoxAnswerer boxes;
        ASSERT_TRUE(resetPeakRss());
        const qint64 startKiB = statusKiB("VmRSS:");
        QString log;
        if (c.check) {
            OnlineUpdate check(QIcon(), nullptr, prog);
        } else {
            Updater w(prog);
            log = runUpdater(w, 120000);
            EXPECT_FALSE(w.updateDone);
        }
        const qint64 peakKiB = statusKiB("VmHWM:");
        EXPECT_LT(peakKiB - startKiB, boundKiB) << "peak " << peakKiB << " KiB";
        const QString expected = QString::fromLatin1(c.expected);
        EXPECT_TRUE(log.contains(expected) || boxes.saw(expected)) << log.toStdString();
        EXPECT_EQ(treeSums(prog), before);
        EXPECT_FALSE(QFileInfo::exists(
            tmp.filePath(QStringLiteral("home/Downloads/zelvo_config/ZelvoConfig_Setup.exe"))));
    }
}

TEST_F(UpdateFixture, TheUpdaterAndItsSignatureArePutInPlaceAsAPair)
{
    ASSERT_TRUE(startNginx());
    const QString exe = prog + QLatin1Char('/') + UProgramNames::updater;
    const UMinisignKey k = UMinisign::installationKey(prog);
    makeTree(prog, QStringLiteral("1.5.0.0"), {{QStringLiteral("a.txt"), QStringLiteral("1")}},
             {{QStringLiteral("a.txt"), "a"}}, "old updater");
    makeTree(release, QStringLiteral("1.5.0.0"), {{QStringLiteral("a.txt"), QStringLiteral("2")}},
             {{QStringLiteral("a.txt"), "a"}}, "new updater");
    ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0")));
    for (const char *start : {"old program", "new program without its signature"}) {
        SCOPED_TRACE(start);
        BoxAnswerer boxes;
        OnlineUpdate check(QIcon(), nullptr, prog);
        EXPECT_EQ(check.update_type, 1);
        EXPECT_TRUE(boxes.seen.isEmpty());
        EXPECT_EQ(readFile(exe), "new updater");
        EXPECT_TRUE(UMinisign::verifyFile(exe, readFile(exe + UMinisign::signatureSuffix), k));
        EXPECT_TRUE(QFileInfo(exe).isExecutable());
        QString why;
        EXPECT_TRUE(check.updaterTrusted(exe, &why)) << why.toStdString();
        // As if a start had ended between putting the program and its signature in place.
        QFile::remove(exe + UMinisign::signatureSuffix);
    }
}

TEST_F(UpdateFixture, AFolderThatMayNotBeWrittenStopsTheUpdateBeforeAnythingChanges)
{
    ASSERT_TRUE(startNginx());
    // a.txt can be replaced, sub\x.txt cannot: neither is, nothing is deleted.
    const Files oldFiles = {{QStringLiteral("a.txt"), QStringLiteral("1")},
                            {QStringLiteral("sub\\x.txt"), QStringLiteral("1")},
                            {QStringLiteral("old.txt"), QStringLiteral("1")}};
    makeTree(prog, QStringLiteral("1.5.0.0"), oldFiles,
             {{QStringLiteral("a.txt"), "old a"},
              {QStringLiteral("sub\\x.txt"), "old x"},
              {QStringLiteral("old.txt"), "old"}});
    const Files newFiles = {{QStringLiteral("a.txt"), QStringLiteral("2")},
                            {QStringLiteral("sub\\x.txt"), QStringLiteral("2")}};
    makeTree(release, QStringLiteral("1.5.0.0"), newFiles,
             {{QStringLiteral("a.txt"), "new a"}, {QStringLiteral("sub\\x.txt"), "new x"}});
    ASSERT_TRUE(publishRelease(QStringLiteral("1.5.0.0")));
    const auto before = treeSums(prog);
    {
        testsupport::Unwritable locked(prog + QStringLiteral("/sub"));
        ASSERT_TRUE(locked.ok);
        Updater w(prog);
        const QString log = runUpdater(w);
        EXPECT_TRUE(log.contains(QStringLiteral("sub is not writable"))) << log.toStdString();
        EXPECT_FALSE(w.updateDone);
    }
    EXPECT_EQ(treeSums(prog), before);
    // Writable again: the next run completes.
    Updater again(prog);
    const QString log = runUpdater(again);
    EXPECT_TRUE(again.updateDone) << log.toStdString();
    EXPECT_EQ(readFile(prog + QStringLiteral("/a.txt")), "new a");
    EXPECT_EQ(readFile(prog + QStringLiteral("/sub/x.txt")), "new x");
    EXPECT_FALSE(QFileInfo::exists(prog + QStringLiteral("/old.txt")));
}
