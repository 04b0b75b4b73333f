#include "update_support.h"

#include "UpdateList/UUpdateList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

namespace updtest
{

ToolRun runTool(const QString &program, const QStringList &args, const QString &cwd, int timeoutMs)
{
    ToolRun r;
    QProcess p;
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

QString sourceDir()
{
    return QStringLiteral(ZELVO_SOURCE_DIR);
}

bool SigningKey::make(const QString &dir, const QString &name)
{
    QDir().mkpath(dir);
    pub = dir + QLatin1Char('/') + name + QStringLiteral(".pub");
    sec = dir + QLatin1Char('/') + name + QStringLiteral(".key");
    return runTool(QStringLiteral("minisign"),
                   {QStringLiteral("-G"), QStringLiteral("-f"), QStringLiteral("-W"),
                    QStringLiteral("-p"), pub, QStringLiteral("-s"), sec})
        .ok;
}

bool minisignSign(const SigningKey &key, const QString &file, bool legacy,
                  const QString &trustedComment)
{
    QStringList args = {QStringLiteral("-S"), QStringLiteral("-s"), key.sec, QStringLiteral("-m"),
                        file};
    if (legacy)
        args << QStringLiteral("-l");
    if (!trustedComment.isEmpty())
        args << QStringLiteral("-t") << trustedComment;
    return runTool(QStringLiteral("minisign"), args).ok;
}

qint64 releaseOf(const QString &listPath)
{
    UUpdateList l;
    return UUpdateRules::parse(readFile(listPath), &l) ? l.releaseCounter : -1;
}

bool signPublished(const SigningKey &key, const QString &file, const QString &serverPath,
                   qint64 release)
{
    return minisignSign(key, file, false,
                        QString::fromUtf8(UUpdateRules::trustedComment(serverPath, release)));
}

bool resignList(const SigningKey &key, const QString &listPath)
{
    return signPublished(key, listPath, UProgramNames::updateList, releaseOf(listPath));
}

ServerProcess::~ServerProcess()
{
    stop();
}

void ServerProcess::stop()
{
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
}

QString ServerProcess::base(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

namespace
{
int freePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

// True when the server on `port` answers the probe with `token`: ours, not another
// test's server that took the same port first.
bool answersToken(int port, const QByteArray &token)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!s.waitForConnected(200))
        return false;
    s.write("GET /.probe HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    for (int i = 0; i < 20 && !answer.contains(token); ++i) {
        if (!s.waitForReadyRead(100) && s.state() != QAbstractSocket::ConnectedState)
            break;
        answer += s.readAll();
    }
    return answer.contains(token);
}
} // namespace

bool Nginx::start(const QString &root, const QString &work)
{
    QDir().mkpath(work + QStringLiteral("/tmp"));
    const QByteArray token = QUuid::createUuid().toByteArray(QUuid::Id128);
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = freePort();
        const QString conf = QStringLiteral("daemon off;\n"
                                            "master_process off;\n"
                                            "worker_processes 1;\n"
                                            "pid %1/nginx.pid;\n"
                                            "error_log %1/error.log;\n"
                                            "events { worker_connections 64; }\n"
                                            "http {\n"
                                            "  access_log off;\n"
                                            "  client_body_temp_path %1/tmp/body;\n"
                                            "  proxy_temp_path %1/tmp/proxy;\n"
                                            "  fastcgi_temp_path %1/tmp/fastcgi;\n"
                                            "  uwsgi_temp_path %1/tmp/uwsgi;\n"
                                            "  scgi_temp_path %1/tmp/scgi;\n"
                                            "  default_type application/octet-stream;\n"
                                            "  server { listen 127.0.0.1:%2; root %3;\n"
                                            "    location = /.probe { return 200 \"%4\"; } }\n"
                                            "}\n")
                                 .arg(work)
                                 .arg(port)
                                 .arg(root, QString::fromLatin1(token));
        writeFile(work + QStringLiteral("/nginx.conf"), conf.toUtf8());
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QStringLiteral("nginx"),
                     {QStringLiteral("-p"), work, QStringLiteral("-e"),
                      work + QStringLiteral("/error.log"), QStringLiteral("-c"),
                      work + QStringLiteral("/nginx.conf")});
        if (!m_proc.waitForStarted(10000))
            return false;
        for (int i = 0; i < 100; ++i) {
            if (m_proc.state() == QProcess::NotRunning)
                break;
            if (answersToken(port, token))
                return true;
            QThread::msleep(50);
        }
        stop();
    }
    return false;
}

bool FaultServer::start(const QString &root, const QString &mode, const QString &pathSuffix)
{
    QStringList args = {sourceDir() + QStringLiteral("/tests/updater/fault_server.py"), root, mode};
    if (!pathSuffix.isEmpty())
        args << pathSuffix;
    m_proc.start(QStringLiteral("python3"), args);
    if (!m_proc.waitForStarted(10000))
        return false;
    for (int i = 0; i < 100 && !m_proc.canReadLine(); ++i)
        m_proc.waitForReadyRead(100);
    port = m_proc.readLine().trimmed().toInt();
    return port > 0;
}

QByteArray listXml(const QString &version, const QString &base,
                   const QVector<QPair<QString, QString>> &files, const QString &exec,
                   const QString &setup, const QStringList &dataNotes,
                   const QStringList &releaseNotes)
{
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Updater>\n");
    s += QStringLiteral(" <version>%1</version>\n <setupName>%2</setupName>\n"
                        " <execFileName>%3</execFileName>\n"
                        " <remoteProjectUrl>%4</remoteProjectUrl>\n")
             .arg(version, setup, exec, base);
    s += QStringLiteral(" <messages>\n");
    for (const QString &m : releaseNotes)
        s += QStringLiteral("  <message>%1</message>\n").arg(m);
    s += QStringLiteral(" </messages>\n <msgdata>\n");
    for (const QString &m : dataNotes)
        s += QStringLiteral("  <message>%1</message>\n").arg(m);
    s += QStringLiteral(" </msgdata>\n <files>\n");
    for (const auto &f : files)
        s += QStringLiteral("  <file>\n   <name>%1</name>\n   <ver>%2</ver>\n  </file>\n")
                 .arg(f.first, f.second);
    s += QStringLiteral(" </files>\n</Updater>\n");
    return s.toUtf8();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool publish(const QString &tree, const QString &server, const QString &version,
             const SigningKey &key, const QString &url, const QString &setup,
             const QStringList &extraArgs)
{
    QStringList args = {sourceDir() + QStringLiteral("/scripts/publish-update.sh"),
                        tree,
                        server,
                        version,
                        QStringLiteral("--key"),
                        key.sec,
                        QStringLiteral("--url"),
                        url};
    if (!setup.isEmpty())
        args << QStringLiteral("--setup") << setup;
    args << extraArgs;
    const ToolRun r = runTool(QStringLiteral("bash"), args);
    if (!r.ok)
        fprintf(stderr, "publish failed: %s\n", r.err.constData());
    return r.ok;
}

QMap<QString, QString> treeSums(const QString &dir)
{
    QMap<QString, QString> sums;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir root(dir);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = root.relativeFilePath(path);
        if (rel.startsWith(QLatin1String("temp_add_files/")) ||
            rel.startsWith(QLatin1String("temp_replace_files/")))
            continue;
        sums.insert(rel, QString::fromLatin1(
                             QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256)
                                 .toHex()
                                 .left(16)));
    }
    return sums;
}

} // namespace updtest
