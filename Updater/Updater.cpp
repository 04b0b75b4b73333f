#include "Updater.h"

#include "MoCatalog/UMoCatalog.h"
#include "ProcessCtl/UProcessControl.h"
#include "TimeFun/TimeFun.h"
#include "UpdateNet/UHttpGet.h"
#include "ui_Updater.h"
#include "umsg_box/udark_style.h"
#include "umsg_box/uinfo.h"

#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QScrollBar>
#include <QShowEvent>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

static void initUpdaterResources()
{
    Q_INIT_RESOURCE(updater);
}

namespace
{
const QString kList = UProgramNames::updateList;
const QString kAddRoot = QStringLiteral("temp_add_files");
const QString kReplaceRoot = QStringLiteral("temp_replace_files");
const QString kJournal = QStringLiteral("Updater.journal");

// A signature file is four lines; the journal holds one, then the list.
bool splitJournal(const QByteArray &journal, QByteArray *signature, QByteArray *list)
{
    int at = -1;
    for (int line = 0; line < 4; ++line) {
        at = journal.indexOf('\n', at + 1);
        if (at < 0)
            return false;
    }
    *signature = journal.left(at + 1);
    *list = journal.mid(at + 1);
    return true;
}

bool sha256OfFile(const QString &path, QByteArray *sum, qint64 *size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return false;
    *sum = h.result();
    *size = f.size();
    return true;
}

bool matches(const QString &path, const UFileDigest &d)
{
    QByteArray sum;
    qint64 size = -1;
    return d.isValid() && sha256OfFile(path, &sum, &size) && sum == d.sha256 && size == d.size;
}

bool hasListMark(const QByteArray &body)
{
    return body.contains("remoteProjectUrl");
}

// Replaces `dst` by `src` in one step.
bool renameOver(const QString &src, const QString &dst, QString *error)
{
#ifdef Q_OS_WIN
    if (!MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(src).utf16()),
                     reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(dst).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = QStringLiteral("rename failed (%1)").arg(GetLastError());
        return false;
    }
#else
    if (std::rename(QFile::encodeName(src).constData(), QFile::encodeName(dst).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#endif
    return true;
}
} // namespace

Updater::Updater(const QString &programDir, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::Updater), m_http(new UHttpGet(this)),
      m_dir(programDir.isEmpty() ? QDir::currentPath() : QDir(programDir).absolutePath())
{
    initUpdaterResources();
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Update ") + QLatin1String(programVersion));
    setWindowIcon(QIcon(QStringLiteral(":/img/升级工具.png")));
    setFixedSize(518, 227);
    ui->centralwidget->setObjectName(QStringLiteral("centralwidget"));
    ui->centralwidget->setStyleSheet(
        QStringLiteral("QWidget#centralwidget {"
                       " background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                       " stop:0 rgb(20, 33, 61), stop:1 rgb(0, 0, 0));"
                       " border-bottom: 1px solid #00CC00;"
                       " border-left: 1px solid qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                       " stop:0 white, stop:1 #00CC00);"
                       " border-right: 1px solid qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                       " stop:0 white, stop:1 #00CC00); }"
                       "QWidget { font-size: 10pt; }"
                       "QTextBrowser#tbMsg { background: transparent; border: none; }"
                       "QProgressBar#pgb { background: transparent; border: none; }"
                       "QProgressBar#pgb::chunk { background-color: #339933; }"
                       "QPushButton#btnInstall { color: black; background-color: white;"
                       " border: none; }"
                       "QPushButton#btnInstall:hover { border: 1px solid #FF0033; }"
                       "QPushButton#btnInstall:pressed { font-size: 9pt;"
                       " border: 2px solid #FF0033; }"));
    ui->pgb->setRange(0, 100);
    ui->pgb->setValue(0);
    ui->btnInstall->hide();
    connect(ui->btnInstall, &QPushButton::clicked, this, &Updater::onButton);
    // A damaged key file leaves no valid key: every signature check then fails with its reason.
    QString keyError;
    m_key = UMinisign::installationKey(m_dir, &keyError);
}

Updater::~Updater()
{
    delete ui;
}

void Updater::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_started) {
        m_started = true;
        QTimer::singleShot(100, this, &Updater::startRun);
    }
}

void Updater::closeEvent(QCloseEvent *event)
{
    event->accept();
    endProgram();
}

void Updater::endProgram()
{
    m_stop = true;
    m_http->abort();
    UProcessControl::instance().exitNow(0);
}

QString Updater::programPath(const QString &name) const
{
    return m_dir + QLatin1Char('/') + UUpdateRules::slashed(name);
}

void Updater::msgShow(const QString &text)
{
    // The same line for developers on the console (the programmer discards it).
    std::fprintf(stderr, "[ msg ] Updater: %s\n", text.toLocal8Bit().constData());
    ui->tbMsg->append(QStringLiteral("<font color=#CCCCCC>[ msg ]: ") + text.toHtmlEscaped() +
                      QStringLiteral("</font>"));
    ui->tbMsg->verticalScrollBar()->setValue(ui->tbMsg->verticalScrollBar()->maximum());
    usrDelayMs(1);
}

void Updater::errShow(const QString &text)
{
    std::fprintf(stderr, "[ err ] Updater: %s\n", text.toLocal8Bit().constData());
    ui->tbMsg->append(QStringLiteral("<font color=#FFFF00>[ err ]: ") + text.toHtmlEscaped() +
                      QStringLiteral("</font>"));
    ui->tbMsg->verticalScrollBar()->setValue(ui->tbMsg->verticalScrollBar()->maximum());
    usrDelayMs(1);
}

void Updater::listError(const QString &text)
{
    UInfo box(false, QStringLiteral("Exit"), QString(), this);
    box.setWindowIcon(windowIcon());
    box.ushow(QStringLiteral("Error"), text);
    endProgram();
}

void Updater::startRun()
{
    if (!mayUpdate() || !readLocalList() || stopped())
        return;
    if (!recoverJournal() || stopped()) {
        runEnd();
        return;
    }
    if (!readRemoteList() || stopped())
        return;
    msgShow(QStringLiteral("Compare the data used for updates..."));
    filesToAdd.clear();
    filesToReplace.clear();
    filesToDelete.clear();
    // The same rule as the programmer's question: field by field, a dotless number would
    // make 1.4.10.0 newer than 1.5.0.0.
    if (UUpdateRules::plan(localList, remoteList).kind == UUpdatePlan::Release)
        installRoute();
    else
        dataRoute();
    runEnd();
}

void Updater::runEnd()
{
    m_runEnded = true;
    // For scripts that watch the console: nothing more happens until the user acts.
    std::fprintf(stderr, "[ msg ] Updater: the run has ended.\n");
    std::fflush(stderr);
}

bool Updater::mayUpdate()
{
    if (UUpdateRules::mayUpdateTree(m_dir))
        return true;
    listError(localized(QT_TRANSLATE_NOOP("Updater",
                                          "You may not write the installation folder<br>%1,<br>so "
                                          "the Updater cannot update it.<br>Install the newer "
                                          "zelvo-config package instead:<br>sudo apt install "
                                          "./zelvo-config_*.deb"))
                  .arg(QDir::toNativeSeparators(m_dir).toHtmlEscaped()));
    return false;
}

QString Updater::localized(const char *text) const
{
    // The other texts of this program are English only. This one is what a user of a
    // packaged installation meets, so it comes in the locale's language from the
    // programmer's catalogue in the installation.
    if (QLocale().name().startsWith(QLatin1String("zh"), Qt::CaseInsensitive)) {
        UMoCatalog catalogue;
        const QString mo = m_dir + QStringLiteral("/zelvo_config/translate/locale/zh_CN/"
                                                  "LC_MESSAGES/tr_zelvo_config.mo");
        if (catalogue.loadFile(mo)) {
            const QString t = catalogue.lookup(text);
            if (!t.isEmpty())
                return t;
        }
    }
    return QString::fromUtf8(text);
}

bool Updater::readLocalList()
{
    msgShow(QStringLiteral("Parsing local Updater.xml..."));
    QFile f(programPath(kList));
    if (!f.exists()) {
        listError(QStringLiteral("Updater.xml not found in local project directory!"));
        return false;
    }
    QString why;
    if (!f.open(QIODevice::ReadOnly) ||
        !UUpdateRules::parse(f.read(UHttpGet::MaxListBytes + 1), &localList, &why)) {
        if (!why.isEmpty())
            errShow(QStringLiteral("err: ") + why + QStringLiteral("."));
        listError(QStringLiteral("Failed to parse local Updater.xml file!"));
        return false;
    }
    msgShow(QStringLiteral("The parsing of the local Updater.xml has been completed."));
    return true;
}

QString Updater::journalPath() const
{
    return programPath(kJournal);
}

bool Updater::readRemoteList()
{
    msgShow(QStringLiteral("Getting Updater.xml on the server side..."));
    const QUrl url(localList.remoteProjectUrl + QLatin1Char('/') + kList);
    const UHttpResult r = m_http->getList(url);
    if (stopped())
        return false;
    QString why;
    UUpdateList list;
    QByteArray signature;
    // The list is fetched and checked once; exactly this snapshot is installed and
    // recorded. One that is not signed with the installation's key for this path, that
    // is older than the installed release or past its expiry counts as not found: nothing
    // else may make this program delete or replace a file.
    bool good = false;
    if (!r.ok) {
        why = r.error;
    } else if (hasListMark(r.body)) {
        QString parseWhy;
        if (!UUpdateRules::parse(r.body, &list, &parseWhy)) {
            // Signed but not readable: the Part's parse failure; unsigned: not found.
            const UHttpResult sig =
                m_http->get(QUrl(url.toString() + UMinisign::signatureSuffix), nullptr, {},
                            UHttpGet::ListTimeoutMs, UHttpGet::MaxSignatureBytes);
            if (stopped())
                return false;
            if (sig.ok && UMinisign::verify(r.body, sig.body, m_key, &why)) {
                msgShow(QStringLiteral("Parsing Updater.xml on the server side..."));
                errShow(QStringLiteral("err: ") + parseWhy + QStringLiteral("."));
                listError(QStringLiteral("Failed to parse Updater.xml on server!"));
                return false;
            }
            if (why.isEmpty())
                why = QStringLiteral("signature not available: ") + sig.error;
        } else {
            good = uFetchAndVerify(*m_http, url, &r.body, QString(), m_key, kList,
                                   list.releaseCounter, &why, &signature);
        }
        good =
            good && UUpdateRules::isFresh(localList, list, QDateTime::currentDateTimeUtc(), &why);
    }
    if (!good) {
        if (stopped())
            return false;
        if (!why.isEmpty())
            errShow(QStringLiteral("err: ") + why + QStringLiteral("."));
        listError(QStringLiteral("Failed to get Updater.xml from the server!"));
        return false;
    }
    msgShow(QStringLiteral("Parsing Updater.xml on the server side..."));
    remoteList = list;
    m_remoteBody = r.body;
    m_remoteSignature = signature;
    msgShow(QStringLiteral("Parsing Updater.xml on the server side completed."));
    return true;
}

// --- installation route ------------------------------------------------------------------

void Updater::installRoute()
{
    msgShow(QStringLiteral("Start downloading software installation package..."));
    const QString setup = remoteList.setupName;
    const QString serverPath = remoteList.version + QStringLiteral("/app/") + setup;
    const QString base = QUrl(remoteList.remoteProjectUrl).path();
    const QString folder = QDir::homePath() + QStringLiteral("/Downloads/") +
                           base.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (!UUpdateRules::isPlainFileName(setup) || UUpdateRules::hasControlCharacter(setup)) {
        errShow(QStringLiteral("Failed to download package ") + setup + QStringLiteral("!"));
        errShow(QStringLiteral("err: the package name is not a plain file name."));
        return;
    }
    QDir().mkpath(folder);
    msgShow(QStringLiteral("Start downloading installation package..."));
    const QString path = folder + QLatin1Char('/') + setup;
    QString error;
    if (!downloadVerified(serverPath, remoteList.setupFile, path, &error, true)) {
        if (stopped())
            return;
        if (error.startsWith(QLatin1String("connect:"))) {
            errShow(
                QStringLiteral("Failed to connect to the server to download software package ") +
                setup + QStringLiteral("!"));
            errShow(QStringLiteral("err: ") + error.mid(8) + QStringLiteral("."));
        } else if (error.startsWith(QLatin1String("write:"))) {
            errShow(QStringLiteral("Failed to download package ") + setup +
                    QStringLiteral(" from the server to the local location!"));
            errShow(QStringLiteral("err: ") + error.mid(6) + QStringLiteral("."));
        } else {
            errShow(QStringLiteral("Failed to download package ") + setup + QStringLiteral("!"));
            errShow(QStringLiteral("err: ") + error + QStringLiteral("."));
        }
        return;
    }
    if (ui->pgb->value() != 100)
        return;
    updateDone = true;
    updateType = UType_Install;
    updateInstallPackagePath = path;
    ui->btnInstall->setText(QStringLiteral("Install"));
    ui->btnInstall->show();
    msgShow(QStringLiteral("The installation package has been downloaded to ") + folder +
            QStringLiteral("."));
    msgShow(QStringLiteral(
        "Please click the [Install] button to start installing the new version of the software!"));
}

bool Updater::downloadVerified(const QString &serverPath, const UFileDigest &digest,
                               const QString &path, QString *error, bool withProgress)
{
    if (!digest.isValid()) {
        *error = QStringLiteral("the list gives no SHA-256 and size for ") + serverPath;
        return false;
    }
    QFile::remove(path);
    QFile out(path);
    // Created anew: a link or file put there beforehand is not written through.
    // Unbuffered: a full disk fails the very write, not a flush nobody checks.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("write:") + out.errorString();
        return false;
    }
    std::function<void(qint64, qint64)> progress;
    if (withProgress) {
        progress = [this, &digest](qint64 got, qint64) {
            if (digest.size > 0)
                ui->pgb->setValue(int(got * 100 / digest.size));
        };
    }
    const QUrl url(remoteList.remoteProjectUrl + QLatin1Char('/') + serverPath);
    const UHttpResult r =
        m_http->get(url, &out, progress, UHttpGet::fileTimeoutMs(digest.size), digest.size);
    out.close();
    auto fail = [&](const QString &why) {
        QFile::remove(path);
        if (withProgress)
            ui->pgb->setValue(0);
        *error = why;
        return false;
    };
    if (!r.ok) {
        if (r.sinkFailed)
            return fail(QStringLiteral("write:") + r.error);
        if (r.status == 0 && r.received == 0 && !r.tooLong)
            return fail(QStringLiteral("connect:") + r.error);
        return fail(r.error);
    }
    if (r.received != digest.size || r.sha256 != digest.sha256)
        return fail(QStringLiteral("the file does not match the SHA-256 and size in the list"));
    if (withProgress)
        ui->pgb->setValue(100);
    QString why;
    if (!uFetchAndVerify(*m_http, url, nullptr, path, m_key, serverPath, -1, &why))
        return fail(why);
    return true;
}

// --- names and folders -----------------------------------------------------------------------

bool Updater::noLinkOnPath(const QString &rel, QString *error) const
{
    QString at = m_dir;
    for (const QString &step : UUpdateRules::slashed(rel).split(QLatin1Char('/'))) {
        at += QLatin1Char('/') + step;
        const QFileInfo fi(at);
        if (fi.isSymLink()) {
            *error = at + QStringLiteral(" is a symbolic link");
            return false;
        }
        if (!fi.exists())
            return true;
    }
    return true;
}

bool Updater::folderWritable(const QString &rel, QString *error) const
{
    // The folder that will hold the file, or the nearest one that is there already.
    QString at = QFileInfo(programPath(rel)).absolutePath();
    while (!QFileInfo(at).exists() && at.size() > m_dir.size())
        at = QFileInfo(at).absolutePath();
    if (QFileInfo(at).isWritable())
        return true;
    *error = QStringLiteral("the folder ") + at + QStringLiteral(" is not writable");
    return false;
}

bool Updater::makeFolders(const QString &rel, QString *error, QString *created) const
{
    QString at = m_dir;
    for (const QString &step : UUpdateRules::slashed(rel).split(QLatin1Char('/'))) {
        at += QLatin1Char('/') + step;
        const QFileInfo fi(at);
        if (fi.isSymLink()) {
            *error = at + QStringLiteral(" is a symbolic link");
            return false;
        }
        if (fi.isDir())
            continue;
        if (fi.exists() || !QDir().mkdir(at)) {
            *error = QStringLiteral("cannot create the folder ") + at;
            return false;
        }
        if (created && created->isEmpty())
            *created = at;
    }
    return true;
}

bool Updater::freshStaging(QString *error)
{
    for (const QString &root : {kAddRoot, kReplaceRoot}) {
        const QString path = programPath(root);
        const QFileInfo fi(path);
        if (fi.isSymLink()) {
            *error = path + QStringLiteral(" is a symbolic link");
            return false;
        }
        // QDir::removeRecursively removes links inside as links, never what they name.
        if (fi.exists() && !(fi.isDir() ? QDir(path).removeRecursively() : QFile::remove(path))) {
            *error = QStringLiteral("cannot remove the old ") + path;
            return false;
        }
        if (!QDir().mkdir(path)) {
            *error = QStringLiteral("cannot create ") + path;
            return false;
        }
    }
    return true;
}

void Updater::dropStaging()
{
    for (const QString &root : {kAddRoot, kReplaceRoot}) {
        const QString path = programPath(root);
        const QFileInfo fi(path);
        // A link put there is left alone: the next data route refuses it.
        if (!fi.isSymLink() && fi.isDir())
            QDir(path).removeRecursively();
    }
}

// --- data route --------------------------------------------------------------------------

bool Updater::fileDifference()
{
    msgShow(QStringLiteral("Checking for data differences..."));
    m_plan = UUpdateRules::plan(localList, remoteList);
    if (m_plan.noRemoteFiles) {
        errShow(
            QStringLiteral("No sub tags found for the [files] tag in Updater.xml on the server!"));
        return false;
    }
    filesToAdd = m_plan.add;
    filesToReplace = m_plan.replace;
    filesToDelete = m_plan.remove;
    msgShow(QStringLiteral("File discrepancy information completed."));
    return true;
}

bool Updater::connectionOk()
{
    const UHttpResult r =
        m_http->getList(QUrl(localList.remoteProjectUrl + QLatin1Char('/') + kList));
    return r.ok && hasListMark(r.body);
}

void Updater::dataRoute()
{
    if (!fileDifference()) {
        errShow(QStringLiteral("An error occurred during the comparison of file information!"));
        return;
    }
    if (m_plan.empty()) {
        msgShow(QStringLiteral("No files found that need to be updated."));
        return;
    }

    // Step 2: every new file into fresh staging folders, each checked against the list.
    msgShow(QStringLiteral("Updating source files..."));
    const QString sourcePath = remoteList.version + QStringLiteral("/source/");
    ui->pgb->setValue(18);
    const int total = filesToAdd.size() + filesToReplace.size() + filesToDelete.size();
    int handled = 0;
    stagedAdditions.clear();
    stagedReplacements.clear();
    m_failedFiles.clear();
    auto advance = [&] {
        ui->pgb->setValue(100 * handled / total);
        ++handled;
    };
    auto linkUp = [&] {
        if (connectionOk())
            return true;
        if (!stopped()) {
            break_update_xml = true;
            errShow(QStringLiteral("Connection exception, please try again later!"));
        }
        return false;
    };
    QString stageError;
    if (!freshStaging(&stageError)) {
        errShow(QStringLiteral("err: ") + stageError + QStringLiteral("."));
        errShow(QStringLiteral("An error occurred during the comparison of file information!"));
        return;
    }
    auto fetchInto = [&](const QString &stageRoot, const QString &name, bool logDir,
                         QString *stagePath, QString *error) {
        const QString rel = UUpdateRules::slashed(name);
        *stagePath = m_dir + QLatin1Char('/') + stageRoot + QLatin1Char('/') + rel;
        if (!UUpdateRules::isSafeName(name)) {
            *stagePath = stageRoot + QLatin1Char('/') + name;
            *error = QStringLiteral("the name leaves the program folder");
            return false;
        }
        const QString folderRel = QFileInfo(stageRoot + QLatin1Char('/') + rel).path();
        QString created;
        if (!makeFolders(folderRel, error, &created))
            return false;
        if (logDir && !created.isEmpty())
            msgShow(QStringLiteral("Create dir: ") + QFileInfo(*stagePath).absolutePath() +
                    QStringLiteral("."));
        return downloadVerified(sourcePath + rel, remoteList.digestOf(name), *stagePath, error);
    };

    // Additions and replacements differ only in their staging folder and their messages.
    struct FetchStep {
        const UFileVersions &files;
        QString stageRoot;
        bool logDir;
        Staged *staged;
        QString done, failed, failedEnd;
    };
    const FetchStep fetchSteps[] = {
        {filesToAdd, kAddRoot, true, &stagedAdditions,
         QStringLiteral("Successfully downloaded resource file "),
         QStringLiteral("Failed to download resource file "), QStringLiteral("!")},
        {filesToReplace, kReplaceRoot, false, &stagedReplacements,
         QStringLiteral("Successfully updated local file "),
         QStringLiteral("Failed to update local file "), QStringLiteral(".")},
    };
    for (const FetchStep &step : fetchSteps) {
        for (const auto &f : step.files) {
            if (!linkUp()) {
                dropStaging();
                return;
            }
            QString stage, error;
            if (fetchInto(step.stageRoot, f.first, step.logDir, &stage, &error)) {
                msgShow(step.done + stage + QStringLiteral("."));
                step.staged->append({f.first, programPath(f.first)});
            } else {
                if (stopped())
                    return;
                errShow(step.failed + stage + step.failedEnd);
                errShow(QStringLiteral("err: ") + error + QStringLiteral("."));
                m_failedFiles << f.first;
            }
            advance();
        }
    }
    // Every place to write or delete is checked now, so that a bad one stops the update
    // before anything changes; the files to delete go last, after every new file is in
    // place.
    for (const UFileVersions *files : {&filesToAdd, &filesToReplace}) {
        for (const auto &f : *files) {
            QString error;
            if (UUpdateRules::isSafeName(f.first) && !m_failedFiles.contains(f.first) &&
                (!noLinkOnPath(f.first, &error) || !folderWritable(f.first, &error))) {
                errShow((files == &filesToAdd
                             ? QStringLiteral("Failed to add resource file ")
                             : QStringLiteral("Failed to replace resource file ")) +
                        QFileInfo(programPath(f.first)).fileName() + QStringLiteral("!"));
                errShow(QStringLiteral("err: ") + error + QStringLiteral("."));
                m_failedFiles << f.first;
            }
        }
    }
    for (const auto &f : filesToDelete) {
        QString error;
        if (!UUpdateRules::isSafeName(f.first)) {
            errShow(QStringLiteral("Failed to delete local resource file ") + f.first +
                    QStringLiteral("!"));
            errShow(QStringLiteral("err: the name leaves the program folder."));
            m_failedFiles << f.first;
        } else if (!noLinkOnPath(f.first, &error) || !folderWritable(f.first, &error)) {
            errShow(QStringLiteral("Failed to delete local resource file ") + programPath(f.first) +
                    QStringLiteral("!"));
            errShow(QStringLiteral("err: ") + error + QStringLiteral("."));
            m_failedFiles << f.first;
        }
    }
    QString listError;
    if (!folderWritable(kList, &listError)) {
        errShow(QStringLiteral("Failed to update local Updater.xml!"));
        errShow(QStringLiteral("err: ") + listError + QStringLiteral("."));
        m_failedFiles << kList;
    }
    if (!m_failedFiles.isEmpty()) {
        // Nothing is installed or deleted: the installation stays as it was, and the next
        // update fetches everything again.
        errShow(QStringLiteral("These files were not updated: ") +
                m_failedFiles.join(QStringLiteral(", ")) + QStringLiteral("."));
        errShow(QStringLiteral("The installation was left as it was; the local Updater.xml "
                               "was kept, so the next update fetches them again."));
        dropStaging();
        return;
    }

    // Step 3: the journal, then install, delete and record the list.
    QString error;
    if (!writeJournal(&error)) {
        errShow(QStringLiteral("err: ") + error + QStringLiteral("."));
        dropStaging();
        return;
    }
    if (!applyPlan(m_plan, remoteList, m_remoteBody))
        return;

    // Step 5.
    ui->pgb->setValue(100);
    msgShow(QStringLiteral("Update completed."));
    ui->btnInstall->setText(QStringLiteral("OK"));
    ui->btnInstall->show();
    updateDone = true;
    updateType = UType_Data;
    execFileName = remoteList.execFileName;
    msgShow(QStringLiteral("Data update completed, please click [OK] to restart the software."));
}

bool Updater::writeJournal(QString *error)
{
    QString why;
    if (!noLinkOnPath(kJournal, &why)) {
        *error = why;
        return false;
    }
    QSaveFile save(journalPath());
    const QByteArray data = m_remoteSignature + m_remoteBody;
    if (!save.open(QIODevice::WriteOnly) || save.write(data) != data.size() || !save.commit()) {
        *error = QStringLiteral("cannot write ") + journalPath() + QStringLiteral(": ") +
                 save.errorString();
        return false;
    }
    return true;
}

bool Updater::applyPlan(const UUpdatePlan &plan, const UUpdateList &list, const QByteArray &body)
{
    struct InstallStep {
        const UFileVersions &files;
        QString stageRoot;
        bool addition;
    };
    const InstallStep steps[] = {{plan.add, kAddRoot, true}, {plan.replace, kReplaceRoot, false}};
    for (const InstallStep &step : steps) {
        for (const auto &f : step.files) {
            if (stopped())
                return false;
            const QString rel = UUpdateRules::slashed(f.first);
            const QString src = programPath(step.stageRoot + QLatin1Char('/') + rel);
            const QString dst = programPath(f.first);
            const QString fileName = QFileInfo(dst).fileName();
            const UFileDigest digest = list.digestOf(f.first);
            if (step.addition) {
                msgShow(QStringLiteral("src file: ") + src + QStringLiteral("."));
                msgShow(QStringLiteral("dst file: ") + dst + QStringLiteral("."));
            }
            QString error, created;
            const QString folderRel = QFileInfo(rel).path();
            bool ok = UUpdateRules::isSafeName(f.first) && noLinkOnPath(f.first, &error) &&
                      (folderRel == QLatin1String(".") || makeFolders(folderRel, &error, &created));
            if (ok && !created.isEmpty())
                msgShow(QStringLiteral("Create directory: ") + QFileInfo(dst).absolutePath() +
                        QStringLiteral("."));
            if (ok && !noLinkOnPath(step.stageRoot + QLatin1Char('/') + rel, &error))
                ok = false;
            if (ok) {
                if (matches(src, digest)) {
                    // A replaced program keeps being runnable.
                    const QFileInfo old(dst);
                    if (old.exists())
                        QFile::setPermissions(src, old.permissions());
                    ok = renameOver(src, dst, &error) || installFile(src, dst, &error);
                } else if (!matches(dst, digest)) {
                    // Not staged (an earlier run installed it) and not in place either.
                    ok = false;
                    if (error.isEmpty())
                        error = QStringLiteral("the staged copy is missing or altered");
                }
            }
            if (ok) {
                msgShow((step.addition ? QStringLiteral("Successfully added resource file ")
                                       : QStringLiteral("Successfully replaced resource file ")) +
                        fileName + QStringLiteral("."));
            } else {
                errShow((step.addition ? QStringLiteral("Failed to add resource file ")
                                       : QStringLiteral("Failed to replace resource file ")) +
                        fileName + QStringLiteral("!"));
                if (error.isEmpty())
                    error = QStringLiteral("the name leaves the program folder");
                errShow(QStringLiteral("err: ") + error + QStringLiteral("."));
                return false;
            }
        }
    }
    for (const auto &f : plan.remove) {
        if (stopped())
            return false;
        msgShow(QStringLiteral("Delete local resource file ") +
                QFileInfo(UUpdateRules::slashed(f.first)).completeBaseName() +
                QStringLiteral("..."));
        const QString path = programPath(f.first);
        QString error;
        bool ok = UUpdateRules::isSafeName(f.first) && noLinkOnPath(f.first, &error);
        QFile file(path);
        // A file that is already gone counts as deleted.
        if (ok && QFileInfo::exists(path) && !file.remove()) {
            ok = false;
            error = file.errorString();
        }
        if (ok) {
            msgShow(QStringLiteral("Successfully deleted local resource file ") + path +
                    QStringLiteral("."));
        } else {
            errShow(QStringLiteral("Failed to delete local resource file ") + path +
                    QStringLiteral("!"));
            errShow(
                QStringLiteral("err: ") +
                (error.isEmpty() ? QStringLiteral("the name leaves the program folder") : error) +
                QStringLiteral("."));
            return false;
        }
    }

    // Step 4: the local list, last and in one step: exactly the list that was checked.
    msgShow(QStringLiteral("Update local Updater.xml..."));
    QSaveFile save(programPath(kList));
    QString why;
    if (!noLinkOnPath(kList, &why) || !save.open(QIODevice::WriteOnly) ||
        save.write(body) != body.size() || !save.commit()) {
        errShow(QStringLiteral("Failed to update local Updater.xml!"));
        errShow(QStringLiteral("err: ") + (why.isEmpty() ? save.errorString() : why) +
                QStringLiteral("."));
        return false;
    }
    msgShow(QStringLiteral("Successfully updated the local Updater.xml."));
    localList = list;
    QFile::remove(journalPath());
    dropStaging();
    return true;
}

bool Updater::recoverJournal()
{
    const QFileInfo fi(journalPath());
    if (!fi.exists() && !fi.isSymLink()) {
        // Staging left by a run that ended before its journal, or after it was removed.
        dropStaging();
        return true;
    }
    QByteArray signature, body;
    QFile f(journalPath());
    QString why;
    UUpdateList list;
    bool good = false;
    if (fi.isSymLink()) {
        why = journalPath() + QStringLiteral(" is a symbolic link");
    } else if (!f.open(QIODevice::ReadOnly) ||
               !splitJournal(f.read(UHttpGet::MaxListBytes + UHttpGet::MaxSignatureBytes),
                             &signature, &body)) {
        why = QStringLiteral("unreadable");
    } else if (!UUpdateRules::parse(body, &list, &why)) {
    } else if (!UMinisign::verify(body, signature, m_key, &why) ||
               !UUpdateRules::trustedCommentNames(uTrustedComment(signature), kList,
                                                  list.releaseCounter, &why)) {
    } else if (list.releaseCounter < localList.releaseCounter) {
        why = QStringLiteral("older than the installed release");
    } else {
        good = true;
    }
    f.close();
    if (!good) {
        errShow(QStringLiteral("err: the journal of an interrupted update is not valid (") + why +
                QStringLiteral("); it is discarded."));
        QFile::remove(journalPath());
        dropStaging();
        return true;
    }
    msgShow(QStringLiteral("Completing the interrupted update..."));
    const UUpdatePlan plan = UUpdateRules::plan(localList, list);
    if (!applyPlan(plan, list, body)) {
        errShow(QStringLiteral("The interrupted update could not be completed; the next run "
                               "tries again."));
        return false;
    }
    return true;
}

bool Updater::installFile(const QString &src, const QString &dst, QString *error)
{
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    const QFileInfo dstInfo(dst);
    QTemporaryFile tmp(dstInfo.absolutePath() + QStringLiteral("/.") + dstInfo.fileName() +
                       QStringLiteral(".XXXXXX"));
    if (!tmp.open()) {
        *error = tmp.errorString();
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        if (tmp.write(chunk) != chunk.size()) {
            *error = tmp.errorString();
            return false;
        }
    }
    if (!tmp.flush()) {
        *error = tmp.errorString();
        return false;
    }
    // A replaced program keeps being runnable.
    tmp.setPermissions(dstInfo.exists() ? dstInfo.permissions() : in.permissions());
    const QFileInfo srcInfo(src);
    tmp.setFileTime(srcInfo.lastModified(), QFileDevice::FileModificationTime);
    tmp.setFileTime(srcInfo.lastRead(), QFileDevice::FileAccessTime);
#ifndef Q_OS_WIN
    ::fsync(tmp.handle());
#endif
    tmp.close();
    if (!renameOver(tmp.fileName(), dst, error))
        return false;
    tmp.setAutoRemove(false);
    return true;
}

void Updater::onButton()
{
    if (!updateDone)
        return;
    if (updateType == UType_Data) {
        QString why;
        if (!UUpdateRules::isPlainFileName(execFileName) || !noLinkOnPath(execFileName, &why)) {
            errShow(QStringLiteral("err: ") +
                    (why.isEmpty() ? QStringLiteral("the program to start is not a file of the "
                                                    "program folder")
                                   : why) +
                    QStringLiteral("."));
            return;
        }
        const QString program = programPath(execFileName);
        const UProcessControl::Result r =
            UProcessControl::instance().startDetached(program, {}, m_dir);
        if (!r.ok)
            errShow(QStringLiteral("err: ") + r.error + QStringLiteral("."));
    } else {
        const UProcessControl::Result r =
            UProcessControl::instance().openWithDesktop(updateInstallPackagePath);
        if (!r.ok)
            errShow(QStringLiteral("err: ") + r.error + QStringLiteral("."));
    }
    close();
}
