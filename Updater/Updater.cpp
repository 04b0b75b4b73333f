#include "Updater.h"

#include "MoCatalog/UMoCatalog.h"
#include "ProcessCtl/UProcessControl.h"
#include "TimeFun/TimeFun.h"
#include "UpdateNet/UHttpGet.h"
#include "ui_Updater.h"
#include "umsg_box/udark_style.h"
#include "umsg_box/uinfo.h"

#include <QCloseEvent>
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
    ui->tbMsg->append(QStringLiteral("<font color=#CCCCCC>[ msg ]: ") + text.toHtmlEscaped() +
                      QStringLiteral("</font>"));
    ui->tbMsg->verticalScrollBar()->setValue(ui->tbMsg->verticalScrollBar()->maximum());
    usrDelayMs(1);
}

void Updater::errShow(const QString &text)
{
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
    if (!readRemoteList() || stopped())
        return;
    msgShow(QStringLiteral("Compare the data used for updates..."));
    filesToAdd.clear();
    filesToReplace.clear();
    filesToDelete.clear();
    // Field by field: a dotless number would make 1.4.10.0 newer than 1.5.0.0.
    if (UUpdateRules::compareReleases(localList.version, remoteList.version) == -1)
        installRoute();
    else
        dataRoute();
    m_runEnded = true;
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
    if (!f.open(QIODevice::ReadOnly) || !UUpdateRules::parse(f.readAll(), &localList)) {
        listError(QStringLiteral("Failed to parse local Updater.xml file!"));
        return false;
    }
    msgShow(QStringLiteral("The parsing of the local Updater.xml has been completed."));
    return true;
}

bool Updater::readRemoteList()
{
    msgShow(QStringLiteral("Getting Updater.xml on the server side..."));
    const QUrl url(localList.remoteProjectUrl + QLatin1Char('/') + kList);
    const UHttpResult r = m_http->get(url, nullptr, {}, UHttpGet::ListTimeoutMs);
    if (stopped())
        return false;
    QString why;
    // A list that is not signed with the installation's key counts as not found: nothing
    // unsigned may make this program delete or replace a file.
    if (!r.ok || !hasListMark(r.body) ||
        !uFetchAndVerify(*m_http, url, &r.body, QString(), m_key, &why)) {
        if (stopped())
            return false;
        if (!why.isEmpty())
            errShow(QStringLiteral("err: ") + why + QStringLiteral("."));
        listError(QStringLiteral("Failed to get Updater.xml from the server!"));
        return false;
    }
    msgShow(QStringLiteral("Parsing Updater.xml on the server side..."));
    if (!UUpdateRules::parse(r.body, &remoteList)) {
        listError(QStringLiteral("Failed to parse Updater.xml on server!"));
        return false;
    }
    msgShow(QStringLiteral("Parsing Updater.xml on the server side completed."));
    return true;
}

// --- installation route ------------------------------------------------------------------

void Updater::installRoute()
{
    msgShow(QStringLiteral("Start downloading software installation package..."));
    const QString setup = remoteList.setupName;
    const QString url = remoteList.remoteProjectUrl + QLatin1Char('/') + remoteList.version +
                        QStringLiteral("/app/") + setup;
    const QString base = QUrl(remoteList.remoteProjectUrl).path();
    const QString folder = QDir::homePath() + QStringLiteral("/Downloads/") +
                           base.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (!UUpdateRules::isPlainFileName(setup)) {
        errShow(QStringLiteral("Failed to download package ") + setup + QStringLiteral("!"));
        errShow(QStringLiteral("err: the package name has a folder part."));
        return;
    }
    QDir().mkpath(folder);
    msgShow(QStringLiteral("Start downloading installation package..."));
    const QString path = folder + QLatin1Char('/') + setup;
    QString error;
    if (!downloadVerified(url, path, &error, true)) {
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

bool Updater::downloadVerified(const QString &url, const QString &path, QString *error,
                               bool withProgress)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("write:") + out.errorString();
        return false;
    }
    std::function<void(qint64, qint64)> progress;
    if (withProgress) {
        progress = [this](qint64 got, qint64 total) {
            if (total > 0)
                ui->pgb->setValue(int(got * 100 / total));
        };
    }
    const UHttpResult r = m_http->get(QUrl(url), &out, progress);
    out.close();
    if (!r.ok) {
        QFile::remove(path);
        if (r.sinkFailed)
            *error = QStringLiteral("write:") + r.error;
        else if (r.status == 0 && r.received == 0)
            *error = QStringLiteral("connect:") + r.error;
        else
            *error = r.error;
        return false;
    }
    // Without a content length the end of a clean transfer is the end of the file.
    if (withProgress && r.total < 0)
        ui->pgb->setValue(100);
    QString why;
    if (!uFetchAndVerify(*m_http, QUrl(url), nullptr, path, m_key, &why)) {
        QFile::remove(path);
        ui->pgb->setValue(0);
        *error = why;
        return false;
    }
    return true;
}

// --- data route --------------------------------------------------------------------------

bool Updater::fileDifference()
{
    msgShow(QStringLiteral("Checking for data differences..."));
    const UFileVersions local = UUpdateRules::withoutSetAside(localList.files);
    const UFileVersions remote = UUpdateRules::withoutSetAside(remoteList.files);
    if (!local.isEmpty() && remote.isEmpty()) {
        errShow(
            QStringLiteral("No sub tags found for the [files] tag in Updater.xml on the server!"));
        return false;
    }
    if (local.isEmpty()) {
        filesToAdd = remote;
        return true;
    }
    UFileVersions rest = local;
    for (const auto &r : remote) {
        int at = -1;
        for (int i = 0; i < rest.size(); ++i) {
            if (rest[i].first == r.first && !rest[i].second.isEmpty()) {
                at = i;
                break;
            }
        }
        if (at < 0) {
            filesToAdd.append(r);
            continue;
        }
        // Natural order: version 10 replaces version 9.
        if (UUpdateRules::compareFileVersions(r.second, rest[at].second) > 0)
            filesToReplace.append(r);
        rest.removeAt(at);
    }
    filesToDelete = rest;
    msgShow(QStringLiteral("File discrepancy information completed."));
    return true;
}

bool Updater::connectionOk()
{
    const UHttpResult r = m_http->get(QUrl(localList.remoteProjectUrl + QLatin1Char('/') + kList),
                                      nullptr, {}, UHttpGet::ListTimeoutMs);
    return r.ok && hasListMark(r.body);
}

void Updater::dataRoute()
{
    if (!fileDifference()) {
        errShow(QStringLiteral("An error occurred during the comparison of file information!"));
        return;
    }
    if (filesToAdd.isEmpty() && filesToReplace.isEmpty() && filesToDelete.isEmpty()) {
        msgShow(QStringLiteral("No files found that need to be updated."));
        return;
    }

    // Step 2: downloads into the staging folders, deletions.
    msgShow(QStringLiteral("Updating source files..."));
    const QString sourceBase = remoteList.remoteProjectUrl + QLatin1Char('/') + remoteList.version +
                               QStringLiteral("/source");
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
    auto fetchInto = [&](const QString &stageRoot, const QString &name, bool logDir,
                         QString *stagePath, QString *error) {
        const QString rel = UUpdateRules::slashed(name);
        *stagePath = m_dir + QLatin1Char('/') + stageRoot + QLatin1Char('/') + rel;
        if (!UUpdateRules::isSafeName(name)) {
            *stagePath = stageRoot + QLatin1Char('/') + name;
            *error = QStringLiteral("the name leaves the program folder");
            return false;
        }
        const QString folder = QFileInfo(*stagePath).absolutePath();
        if (!QDir(folder).exists()) {
            if (logDir)
                msgShow(QStringLiteral("Create dir: ") + folder + QStringLiteral("."));
            if (!QDir().mkpath(folder)) {
                errShow(QStringLiteral("err: cannot create ") + folder + QStringLiteral("."));
            }
        }
        return downloadVerified(sourceBase + QLatin1Char('/') + rel, *stagePath, error);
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
        {filesToAdd, QStringLiteral("temp_add_files"), true, &stagedAdditions,
         QStringLiteral("Successfully downloaded resource file "),
         QStringLiteral("Failed to download resource file "), QStringLiteral("!")},
        {filesToReplace, QStringLiteral("temp_replace_files"), false, &stagedReplacements,
         QStringLiteral("Successfully updated local file "),
         QStringLiteral("Failed to update local file "), QStringLiteral(".")},
    };
    for (const FetchStep &step : fetchSteps) {
        for (const auto &f : step.files) {
            if (!linkUp())
                return;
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
    for (const auto &f : filesToDelete) {
        if (!linkUp())
            return;
        msgShow(QStringLiteral("Delete local resource file ") +
                QFileInfo(UUpdateRules::slashed(f.first)).completeBaseName() +
                QStringLiteral("..."));
        const QString path = programPath(f.first);
        if (!UUpdateRules::isSafeName(f.first)) {
            errShow(QStringLiteral("Failed to delete local resource file ") + f.first +
                    QStringLiteral("!"));
            errShow(QStringLiteral("err: the name leaves the program folder."));
            m_failedFiles << f.first;
        } else {
            QFile file(path);
            if (file.remove()) {
                msgShow(QStringLiteral("Successfully deleted local resource file ") + path +
                        QStringLiteral("."));
            } else {
                errShow(QStringLiteral("Failed to delete local resource file ") + path +
                        QStringLiteral("!"));
                errShow(QStringLiteral("err: ") + file.errorString() + QStringLiteral("."));
                m_failedFiles << f.first;
            }
        }
        advance();
    }

    // Step 3: install what was staged.
    auto install = [&](const Staged &list, bool addition) {
        const QString stageRoot =
            addition ? QStringLiteral("temp_add_files") : QStringLiteral("temp_replace_files");
        for (const auto &s : list) {
            if (stopped())
                return false;
            const QString src = m_dir + QLatin1Char('/') + stageRoot + QLatin1Char('/') +
                                UUpdateRules::slashed(s.first);
            const QString fileName = QFileInfo(s.second).fileName();
            if (addition) {
                msgShow(QStringLiteral("src file: ") + src + QStringLiteral("."));
                msgShow(QStringLiteral("dst file: ") + s.second + QStringLiteral("."));
                const QString folder = QFileInfo(s.second).absolutePath();
                if (!QDir(folder).exists()) {
                    QDir().mkpath(folder);
                    msgShow(QStringLiteral("Create directory: ") + folder + QStringLiteral("."));
                }
            }
            QString error;
            if (installFile(src, s.second, &error)) {
                msgShow((addition ? QStringLiteral("Successfully added resource file ")
                                  : QStringLiteral("Successfully replaced resource file ")) +
                        fileName + QStringLiteral("."));
            } else {
                errShow((addition ? QStringLiteral("Failed to add resource file ")
                                  : QStringLiteral("Failed to replace resource file ")) +
                        fileName + QStringLiteral("!"));
                errShow(QStringLiteral("err: ") + error + QStringLiteral("."));
                return false;
            }
        }
        return true;
    };
    if (!install(stagedAdditions, true) || !install(stagedReplacements, false))
        return;

    // Step 4: the local list, last and in one step, and only when every file made it.
    msgShow(QStringLiteral("Start downloading Updater.xml."));
    const QUrl listUrl(remoteList.remoteProjectUrl + QLatin1Char('/') + kList);
    const UHttpResult r = m_http->get(listUrl, nullptr, {}, UHttpGet::ListTimeoutMs);
    if (stopped())
        return;
    QString why;
    if (!r.ok) {
        errShow(QStringLiteral("Failed to download Updater.xml!"));
        errShow(QStringLiteral("err: ") + r.error + QStringLiteral("."));
    } else if (!hasListMark(r.body)) {
        endProgram();
        return;
    } else if (!uFetchAndVerify(*m_http, listUrl, &r.body, QString(), m_key, &why)) {
        if (stopped())
            return;
        errShow(QStringLiteral("Failed to download Updater.xml!"));
        errShow(QStringLiteral("err: ") + why + QStringLiteral("."));
    } else if (!m_failedFiles.isEmpty()) {
        // Recording the server's list now would mark the failed files as current.
        errShow(QStringLiteral("These files were not updated: ") +
                m_failedFiles.join(QStringLiteral(", ")) + QStringLiteral("."));
        errShow(QStringLiteral(
            "The local Updater.xml was kept, so the next update fetches them again."));
    } else {
        msgShow(QStringLiteral("Successfully downloaded Updater.xml."));
        msgShow(QStringLiteral("Update local Updater.xml..."));
        QSaveFile save(programPath(kList));
        if (save.open(QIODevice::WriteOnly) && save.write(r.body) == r.body.size() &&
            save.commit()) {
            msgShow(QStringLiteral("Successfully updated the local Updater.xml."));
        } else {
            errShow(QStringLiteral("Failed to update local Updater.xml!"));
            errShow(QStringLiteral("err: ") + save.errorString() + QStringLiteral("."));
        }
    }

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
