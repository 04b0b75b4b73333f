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
    // Downloads a file of the release to `path` and checks its signature; on failure the
    // file is removed and `error` says why.
    bool downloadVerified(const QString &url, const QString &path, QString *error,
                          bool withProgress = false);
    // Writes `src` over `dst` through a temporary file in dst's folder, time stamps kept.
    bool installFile(const QString &src, const QString &dst, QString *error);
    void onButton();
    QString programPath(const QString &name) const;

    Ui::Updater *ui;
    UHttpGet *m_http;
    QString m_dir;
    UMinisignKey m_key;
    bool m_started = false;
    bool m_stop = false;
    bool m_runEnded = false;
    QStringList m_failedFiles;
};
