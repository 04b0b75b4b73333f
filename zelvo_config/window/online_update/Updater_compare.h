#pragma once

#include "Minisign/UMinisign.h"
#include "UpdateList/UUpdateList.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class UHttpGet;

// The programmer's update check: reads the local and the remote version list, compares
// them and fetches the current Updater program when there is something to update. Only
// a remote list and an Updater signed with the installation's key are used.
class OnlineUpdate : public QObject
{
    Q_OBJECT
public:
    // Runs the first check at once. `programDir` empty: the working directory.
    explicit OnlineUpdate(const QIcon &icon = QIcon(), QObject *parent = nullptr,
                          const QString &programDir = QString());
    ~OnlineUpdate() override;

    void checkUpdate();
    bool parseXml(const QByteArray &document, UUpdateList *list);
    void parseLocalXml();
    void parseRemoteXml();
    QVariantMap compared_version();
    void show_message_box(const QString &title, const QString &text);

    // Tests not about updates construct the main window without the start-up check.
    static bool &startupCheckEnabled();
    // How long each box stays before it closes by itself.
    static constexpr int boxCloseMs = 5000;

    QString update_config_name = UProgramNames::updateList;
    QString current_file_path;
    QString remoteProjectUrl;
    QString execFileName;
    QString local_version;
    QString remote_version;
    UFileVersions local_files;
    UFileVersions remote_files;
    QString remote_msgVer;
    QString remote_msgData;
    QString remote_setupName;
    int update_type = 0;
    QVariantMap compare_result;
    QIcon msgBoxIcon;

    // Why the last check refused a list or an Updater program, for the window's log (the
    // boxes of the check only say "not found").
    QStringList refusals;

    // The lists of the last check: the installed one and the remote one it accepted.
    UUpdateList localList;
    UUpdateList remoteList;

    // Whether the Updater program at `path` is the maker's: its bytes match the Updater
    // of the list this check accepted or of the installed list, or the signature beside it
    // verifies and was made for the Updater program.
    bool updaterTrusted(const QString &path, QString *why) const;

private:
    void report(const QString &where, const QString &why);
    // Fetches the Updater program of the accepted list and puts it, with its signature,
    // in place of the old pair; false with the reason when it is not the list's.
    bool storeUpdater(QString *why);

    UHttpGet *m_http;
    UMinisignKey m_key;
};
