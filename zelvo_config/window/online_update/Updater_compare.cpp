#include "Updater_compare.h"

#include "UpdateNet/UHttpGet.h"
#include "umsg_box/uinfo.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace
{
QString joinNotes(const QStringList &notes)
{
    QString s;
    for (const QString &n : notes)
        s += n + QLatin1Char('\n');
    return s;
}

void consoleErr(const QString &text)
{
    std::fprintf(stderr, "[ err ] OnlineUpdate: %s\n", text.toLocal8Bit().constData());
}

bool fileMatches(const QString &path, const UFileDigest &d)
{
    if (!d.isValid())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() != d.size)
        return false;
    QCryptographicHash h(QCryptographicHash::Sha256);
    return h.addData(&f) && h.result() == d.sha256;
}

// A temporary file beside `path`, kept until it is renamed into place.
bool putInPlace(QTemporaryFile &tmp, const QString &path, QString *why, bool program = false)
{
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (program)
        p |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    tmp.setPermissions(p);
    if (!tmp.flush()) {
        *why = tmp.errorString();
        return false;
    }
#ifndef Q_OS_WIN
    ::fsync(tmp.handle());
#endif
    QFile::remove(path);
    if (!tmp.rename(path)) {
        *why = tmp.errorString();
        return false;
    }
    tmp.setAutoRemove(false);
    return true;
}
} // namespace

bool &OnlineUpdate::startupCheckEnabled()
{
    static bool enabled = true;
    return enabled;
}

OnlineUpdate::OnlineUpdate(const QIcon &icon, QObject *parent, const QString &programDir)
    : QObject(parent), current_file_path(programDir.isEmpty() ? QDir::currentPath()
                                                              : QDir(programDir).absolutePath()),
      msgBoxIcon(icon), m_http(new UHttpGet(this))
{
    QString keyError;
    m_key = UMinisign::installationKey(current_file_path, &keyError);
    if (!keyError.isEmpty())
        consoleErr(keyError);
    checkUpdate();
}

OnlineUpdate::~OnlineUpdate() = default;

void OnlineUpdate::report(const QString &where, const QString &why)
{
    consoleErr(where + QStringLiteral(": ") + why);
    refusals << tr("Update check: %1: %2.").arg(where, why);
}

void OnlineUpdate::checkUpdate()
{
    refusals.clear();
    parseLocalXml();
    parseRemoteXml();
    compared_version();
}

bool OnlineUpdate::parseXml(const QByteArray &document, UUpdateList *list)
{
    if (!UUpdateRules::parse(document, list))
        return false;
    execFileName = list->execFileName;
    remoteProjectUrl = list->remoteProjectUrl;
    return true;
}

void OnlineUpdate::show_message_box(const QString &title, const QString &text)
{
    UInfo box(false, tr("Yes"));
    box.setWindowIcon(msgBoxIcon);
    QTimer closer;
    closer.setSingleShot(true);
    connect(&closer, &QTimer::timeout, &box, &QDialog::reject);
    closer.start(boxCloseMs);
    box.ushow(title, text);
}

void OnlineUpdate::parseLocalXml()
{
    local_version.clear();
    local_files.clear();
    localList = UUpdateList();
    QFile f(current_file_path + QLatin1Char('/') + update_config_name);
    if (!f.exists()) {
        show_message_box(tr("Update"), tr("No Updater.xml file found locally!"));
        return;
    }
    UUpdateList list;
    QString why;
    if (!f.open(QIODevice::ReadOnly) ||
        !UUpdateRules::parse(f.read(UHttpGet::MaxListBytes + 1), &list, &why)) {
        if (!why.isEmpty())
            report(f.fileName(), why);
        show_message_box(tr("Update"), tr("Failed to parse local configuration file!"));
        return;
    }
    execFileName = list.execFileName;
    remoteProjectUrl = list.remoteProjectUrl;
    localList = list;
    local_version = list.version;
    local_files = list.files;
}

void OnlineUpdate::parseRemoteXml()
{
    remote_version.clear();
    remote_files.clear();
    remote_msgVer.clear();
    remote_msgData.clear();
    remote_setupName.clear();
    remoteList = UUpdateList();
    const QUrl url(remoteProjectUrl + QLatin1Char('/') + update_config_name);
    QString why;
    const UHttpResult r = remoteProjectUrl.isEmpty() ? UHttpResult() : m_http->getList(url);
    // The remote list is checked before anything is compared: one that is not signed for
    // this path, older than the installed release or past its expiry counts as not found.
    UUpdateList list;
    QString parseWhy;
    const bool readable = r.ok && UUpdateRules::parse(r.body, &list, &parseWhy);
    bool good = r.ok && uFetchAndVerify(*m_http, url, &r.body, QString(), m_key, update_config_name,
                                        readable ? list.releaseCounter : -1, &why);
    if (!r.ok)
        why = r.error;
    if (r.ok && !readable) {
        // Any list that cannot be read is "not found" unless it is signed; then it is the
        // server's list and cannot be parsed.
        const UHttpResult sig =
            m_http->get(QUrl(url.toString() + UMinisign::signatureSuffix), nullptr, {},
                        UHttpGet::ListTimeoutMs, UHttpGet::MaxSignatureBytes);
        if (sig.ok && UMinisign::verify(r.body, sig.body, m_key)) {
            report(url.toString(), parseWhy);
            show_message_box(tr("Update"),
                             tr("Failed to parse the configuration file on the server!"));
            return;
        }
    }
    good = good && UUpdateRules::isFresh(localList, list, QDateTime::currentDateTimeUtc(), &why);
    if (!good) {
        if (!why.isEmpty())
            report(url.toString(), why);
        show_message_box(tr("Update"), tr("Updater.xml file not found on the server!"));
        return;
    }
    execFileName = list.execFileName;
    remoteProjectUrl = list.remoteProjectUrl;
    remoteList = list;
    remote_version = list.version;
    remote_files = list.files;
    remote_msgVer = joinNotes(list.releaseNotes);
    remote_msgData = joinNotes(list.dataNotes);
    remote_setupName = list.setupName;
}

QVariantMap OnlineUpdate::compared_version()
{
    update_type = 0;
    compare_result.clear();
    if (local_version.isEmpty() || remote_version.isEmpty())
        return compare_result;
    // The Updater's own rule: offered is exactly what it will do.
    const UUpdatePlan plan = UUpdateRules::plan(localList, remoteList);
    if (plan.kind == UUpdatePlan::Data) {
        update_type = 1;
        compare_result = {{QStringLiteral("update_type"), 1},
                          {QStringLiteral("messages"), remote_msgData},
                          {QStringLiteral("local_version"), local_version}};
    } else if (plan.kind == UUpdatePlan::Release) {
        update_type = 2;
        compare_result = {{QStringLiteral("update_type"), 2},
                          {QStringLiteral("messages"), remote_msgVer},
                          {QStringLiteral("local_version"), local_version}};
    }
    // A folder the user may not write gets no Updater: the programmer says to update the
    // package instead.
    if (update_type != 0 && UUpdateRules::mayUpdateTree(current_file_path)) {
        QString why;
        if (!storeUpdater(&why)) {
            report(remoteProjectUrl + QLatin1Char('/') + UProgramNames::updater, why);
            show_message_box(tr("Update"), tr("Updater.exe not found on server!"));
        }
    }
    return compare_result;
}

bool OnlineUpdate::storeUpdater(QString *why)
{
    const UFileDigest &digest = remoteList.updaterFile;
    const QString path = current_file_path + QLatin1Char('/') + UProgramNames::updater;
    if (!digest.isValid()) {
        *why = QStringLiteral("the list gives no SHA-256 and size for the Updater program");
        return false;
    }
    const QUrl url(remoteProjectUrl + QLatin1Char('/') + UProgramNames::updater);
    if (fileMatches(path, digest)) {
        // The list's Updater is already in place (also after a start that ended between
        // the two steps below): only its signature may need to follow.
        QString sigWhy;
        QFile old(path + UMinisign::signatureSuffix);
        if (old.open(QIODevice::ReadOnly) &&
            UMinisign::verifyFile(path, old.read(UHttpGet::MaxSignatureBytes), m_key, &sigWhy))
            return true;
        old.close();
        QByteArray sig;
        QTemporaryFile sigFile(path + UMinisign::signatureSuffix + QStringLiteral(".XXXXXX"));
        return uFetchAndVerify(*m_http, url, nullptr, path, m_key, UProgramNames::updater, -1, why,
                               &sig) &&
               sigFile.open() && sigFile.write(sig) == sig.size() &&
               putInPlace(sigFile, path + UMinisign::signatureSuffix, why);
    }
    // Streamed to a temporary file beside the program, never more than the list's size.
    QTemporaryFile exe(path + QStringLiteral(".XXXXXX"));
    if (!exe.open()) {
        *why = exe.errorString();
        return false;
    }
    const UHttpResult r =
        m_http->get(url, &exe, {}, UHttpGet::fileTimeoutMs(digest.size), digest.size);
    if (!r.ok) {
        *why = r.error;
        return false;
    }
    if (r.received != digest.size || r.sha256 != digest.sha256) {
        *why = QStringLiteral("the file does not match the SHA-256 and size in the list");
        return false;
    }
    exe.flush();
    QByteArray sig;
    if (!uFetchAndVerify(*m_http, url, nullptr, exe.fileName(), m_key, UProgramNames::updater, -1,
                         why, &sig))
        return false;
    QTemporaryFile sigFile(path + UMinisign::signatureSuffix + QStringLiteral(".XXXXXX"));
    if (!sigFile.open() || sigFile.write(sig) != sig.size()) {
        *why = sigFile.errorString();
        return false;
    }
    // Both are whole on disk before either replaces the old pair; a start between the two
    // steps still trusts the program by its hash in the list.
    return putInPlace(exe, path, why, true) &&
           putInPlace(sigFile, path + UMinisign::signatureSuffix, why);
}

bool OnlineUpdate::updaterTrusted(const QString &path, QString *why) const
{
    if (fileMatches(path, remoteList.updaterFile) || fileMatches(path, localList.updaterFile))
        return true;
    QFile sig(path + UMinisign::signatureSuffix);
    if (!sig.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("not the Updater of the lists, and ") + sig.errorString();
        return false;
    }
    const QByteArray text = sig.read(UHttpGet::MaxSignatureBytes);
    if (!UMinisign::verifyFile(path, text, m_key, why)) {
        if (why->isEmpty())
            *why = QStringLiteral("signature not valid");
        return false;
    }
    QString signedPath;
    qint64 release = 0;
    if (!UUpdateRules::readTrustedComment(uTrustedComment(text), &signedPath, &release) ||
        signedPath != UProgramNames::updater) {
        *why = QStringLiteral("the signature was not made for the Updater program");
        return false;
    }
    return true;
}
