#include "Updater_compare.h"

#include "UpdateNet/UHttpGet.h"
#include "umsg_box/uinfo.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <cstdio>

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

void OnlineUpdate::checkUpdate()
{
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
    QFile f(current_file_path + QLatin1Char('/') + update_config_name);
    if (!f.exists()) {
        show_message_box(tr("Update"), tr("No Updater.xml file found locally!"));
        return;
    }
    UUpdateList list;
    if (!f.open(QIODevice::ReadOnly) || !parseXml(f.readAll(), &list)) {
        show_message_box(tr("Update"), tr("Failed to parse local configuration file!"));
        return;
    }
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
    const QUrl url(remoteProjectUrl + QLatin1Char('/') + update_config_name);
    QString why;
    const UHttpResult r = remoteProjectUrl.isEmpty()
                              ? UHttpResult()
                              : m_http->get(url, nullptr, {}, UHttpGet::ListTimeoutMs);
    // The remote list is checked before anything is compared: an unsigned one counts as
    // not found.
    if (!r.ok || !uFetchAndVerify(*m_http, url, &r.body, QString(), m_key, &why)) {
        if (!why.isEmpty())
            consoleErr(url.toString() + QStringLiteral(": ") + why);
        show_message_box(tr("Update"), tr("Updater.xml file not found on the server!"));
        return;
    }
    UUpdateList list;
    if (!parseXml(r.body, &list)) {
        show_message_box(tr("Update"), tr("Failed to parse the configuration file on the server!"));
        return;
    }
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
    // Field by field as numbers: deleting the dots would make 1.4.10.0 newer than 1.5.0.0.
    const int order = UUpdateRules::compareReleases(local_version, remote_version);
    if (order == 0) {
        const UFileVersions local = UUpdateRules::withoutSetAside(local_files);
        const UFileVersions remote = UUpdateRules::withoutSetAside(remote_files);
        bool differs = local.size() != remote.size();
        for (int i = 0; !differs && i < remote.size(); ++i) {
            QString localVer;
            for (const auto &l : local) {
                if (l.first == remote[i].first) {
                    localVer = l.second;
                    break;
                }
            }
            differs = remote[i].second != localVer;
        }
        if (differs) {
            update_type = 1;
            compare_result = {{QStringLiteral("update_type"), 1},
                              {QStringLiteral("messages"), remote_msgData},
                              {QStringLiteral("local_version"), local_version}};
        }
    } else if (order == -1) {
        update_type = 2;
        compare_result = {{QStringLiteral("update_type"), 2},
                          {QStringLiteral("messages"), remote_msgVer},
                          {QStringLiteral("local_version"), local_version}};
    }
    // A folder the user may not write gets no Updater: the programmer says to update the
    // package instead.
    if (update_type != 0 && UUpdateRules::mayUpdateTree(current_file_path)) {
        const QUrl url(remoteProjectUrl + QLatin1Char('/') + UProgramNames::updater);
        const UHttpResult r = m_http->get(url);
        QString why;
        QByteArray sig;
        bool stored = false;
        if (r.ok && uFetchAndVerify(*m_http, url, &r.body, QString(), m_key, &why, &sig)) {
            const QString path = current_file_path + QLatin1Char('/') + UProgramNames::updater;
            QSaveFile exe(path);
            QSaveFile sigFile(path + UMinisign::signatureSuffix);
            bool written = exe.open(QIODevice::WriteOnly);
            for (int at = 0; written && at < r.body.size(); at += 1024)
                written = exe.write(r.body.mid(at, 1024)) >= 0;
            exe.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                               QFileDevice::ExeOther);
            // The signature beside it lets the start check the very file it starts.
            stored = written && sigFile.open(QIODevice::WriteOnly) &&
                     sigFile.write(sig) == sig.size() && sigFile.commit() && exe.commit();
        } else if (!why.isEmpty()) {
            consoleErr(url.toString() + QStringLiteral(": ") + why);
        }
        if (!stored)
            show_message_box(tr("Update"), tr("Updater.exe not found on server!"));
    }
    return compare_result;
}
