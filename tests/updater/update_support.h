#pragma once
// Pieces of the update tests: signing keys made with the minisign tool, a real nginx and
// a fault server on loopback, version lists, publishing, checksums of a program folder.

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

namespace updtest
{

struct ToolRun {
    bool ok = false; // started, ended within the bound, exit code 0
    QByteArray out;
    QByteArray err;
};
// Runs a program with an argument list, bounded.
ToolRun runTool(const QString &program, const QStringList &args, const QString &cwd = QString(),
                int timeoutMs = 60000);

QString sourceDir(); // the repository, for the publishing script and the fault server

// A key pair without a password, made by minisign in `dir`.
struct SigningKey {
    QString pub;
    QString sec;
    bool make(const QString &dir, const QString &name = QStringLiteral("key"));
};
// Signs a file with the minisign tool (legacy form when asked).
bool minisignSign(const SigningKey &key, const QString &file, bool legacy = false,
                  const QString &trustedComment = QString());

// The release counter of a published list (-1 when it has none).
qint64 releaseOf(const QString &listPath);
// Signs a file of a published tree again as the publishing script does: the trusted
// comment names its path on the server and the release counter.
bool signPublished(const SigningKey &key, const QString &file, const QString &serverPath,
                   qint64 release);
// Signs the served list `listPath` again after an edit, with its own release counter.
bool resignList(const SigningKey &key, const QString &listPath);

// A server process on a free loopback port, ended with its object.
class ServerProcess
{
public:
    ~ServerProcess();
    int port = 0;
    QString base(const QString &path = QStringLiteral("/zelvo_config")) const;
    void stop();

protected:
    QProcess m_proc;
};

// nginx from the system serving `root`, configured in `work` (pid, logs and temporary
// folders there, so it needs no root rights).
class Nginx : public ServerProcess
{
public:
    bool start(const QString &root, const QString &work);
};

// tests/updater/fault_server.py serving `root` with one kind of fault.
class FaultServer : public ServerProcess
{
public:
    bool start(const QString &root, const QString &mode, const QString &pathSuffix = QString());
};

// A version list with the given files (name, version).
QByteArray listXml(const QString &version, const QString &base,
                   const QVector<QPair<QString, QString>> &files,
                   const QString &exec = QStringLiteral("zelvo-config"),
                   const QString &setup = QStringLiteral("ZelvoConfig_Setup.exe"),
                   const QStringList &dataNotes = {QStringLiteral("Device support updated.")},
                   const QStringList &releaseNotes = {QStringLiteral("A new release.")});

void writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);

// scripts/publish-update.sh TREE SERVER VERSION --key SEC --url BASE [--setup PACKAGE].
bool publish(const QString &tree, const QString &server, const QString &version,
             const SigningKey &key, const QString &url, const QString &setup = QString(),
             const QStringList &extraArgs = {});

// Relative path -> SHA-256 of every file below `dir`, leaving out the staging folders.
QMap<QString, QString> treeSums(const QString &dir);

} // namespace updtest
