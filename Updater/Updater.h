#pragma once

#include "Minisign/UMinisign.h"
#include "UpdateList/UUpdateList.h"

#include <QMainWindow>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class UHttpGet;
namespace Ui
{
class Updater;
}

// The update program: brings the program folder up to the state the update server
// publishes. A newer release: downloads its installation package and offers to open it.
// The same release with other files: stages the changed and new files, deletes the ones
// the release no longer lists, installs the staged files, replaces the local list and
// offers to restart the programmer. Only files signed with the installation's key are used.
class Updater : public QMainWindow
{
    Q_OBJECT
public:
    enum UpdateType { UType_Data = 0, UType_Install = 1 };
    using Staged = QVector<QPair<QString, QString>>; // (name, destination path)

    // `programDir` is the folder worked on; empty: the working directory.
    explicit Updater(const QString &programDir = QString(), QWidget *parent = nullptr);
    ~Updater() override;

    // The run: local list, remote list, comparison, one route. Started by the first show.
    void startRun();
    bool runEnded() const { return m_runEnded; }

    Ui::Updater *form() const { return ui; }

    // Local and remote list data.
    UUpdateList localList;
    UUpdateList remoteList;
    // Differences (name -> version).
    UFileVersions filesToAdd;
    UFileVersions filesToReplace;
    UFileVersions filesToDelete;
    Staged stagedAdditions;
    Staged stagedReplacements;

    bool updateDone = false;
    UpdateType updateType = UType_Data;
    QString updateInstallPackagePath;
    QString execFileName;
    bool break_update_xml = false;

    static constexpr const char *programVersion = "1.0.0.2";

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void msgShow(const QString &text);
    void errShow(const QString &text);
    void listError(const QString &text); // the "Exit" box, then the end of the program
    void endProgram();
    void runEnd();
    bool stopped() const { return m_stop; }

    // False, after the box that says to update the package instead, when the user may not
    // write the program folder.
    bool mayUpdate();
    QString localized(const char *text) const;
    bool readLocalList();
    bool readRemoteList();
    void installRoute();
    void dataRoute();
    bool fileDifference();
    bool connectionOk();
    // Downloads the file at `serverPath` below the remote base to `path` (created anew,
    // never through a link), at most `digest.size` bytes, and accepts it only when its
    // bytes match the digest and its signature names that path and the list's release;
    // on failure the file is removed and `error` says why.
    bool downloadVerified(const QString &serverPath, const UFileDigest &digest, const QString &path,
                          QString *error, bool withProgress = false);
    // Writes `src` over `dst` through a temporary file in dst's folder, time stamps kept.
    bool installFile(const QString &src, const QString &dst, QString *error);
    void onButton();
    QString programPath(const QString &name) const;

    // The journal of a data update: the accepted list and its signature, written once
    // every new file is staged and verified. It lets the next run finish an interrupted
    // installation without the network.
    QString journalPath() const;
    bool writeJournal(QString *error);
    // Finishes an update the journal records; false when it could not (the run ends).
    bool recoverJournal();
    // Installs the staged files, deletes the files the release dropped and records the
    // list; false at the first failure (the journal stays for the next run).
    bool applyPlan(const UUpdatePlan &plan, const UUpdateList &list, const QByteArray &body);
    void dropStaging();
    // Staging folders made fresh: a link there is refused.
    bool freshStaging(QString *error);
    // False when a step of `rel` below the program folder is a symbolic link.
    bool noLinkOnPath(const QString &rel, QString *error) const;
    // False when the folder that holds (or will hold) `rel` may not be written.
    bool folderWritable(const QString &rel, QString *error) const;
    // Makes the folders of `rel` (a folder below the program folder) step by step, never
    // through a link; `created` gets the first folder made.
    bool makeFolders(const QString &rel, QString *error, QString *created = nullptr) const;

    Ui::Updater *ui;
    UHttpGet *m_http;
    QString m_dir;
    UMinisignKey m_key;
    bool m_started = false;
    bool m_stop = false;
    bool m_runEnded = false;
    QStringList m_failedFiles;
    // The one snapshot of the remote list: what is installed and recorded.
    QByteArray m_remoteBody;
    QByteArray m_remoteSignature;
    UUpdatePlan m_plan;
};
