// A PostgreSQL server of the test's own: initdb in a temporary folder, started with pg_ctl
// on a free loopback port (and a socket in its folder), always stopped at the end. As
// root the server runs as the "postgres" (or "nobody") user, since PostgreSQL refuses
// root. The administrator "admin" connects through the socket without a password; other
// roles connect over TCP with a SCRAM password.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace prodtest
{

class PgServer
{
public:
    // One server for the whole test program, started at the first call; nullptr (with the
    // reason on stderr once) when it cannot run.
    static PgServer *shared()
    {
        static std::unique_ptr<PgServer> s;
        static bool tried = false;
        if (!tried) {
            tried = true;
            s = std::make_unique<PgServer>();
            const QString why = s->start();
            if (!why.isEmpty()) {
                std::fprintf(stderr, "PostgreSQL tests skipped: %s\n", qPrintable(why));
                s.reset();
            }
        }
        return s.get();
    }

    // Empty when the server runs; else why not (the test is skipped with it).
    QString start()
    {
        const QStringList found = QDir(QStringLiteral("/usr/lib/postgresql"))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &v : found) {
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)))
                bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(v);
        }
        if (bin.isEmpty())
            return QStringLiteral("no PostgreSQL server installed (Debian: postgresql)");
        if (!dir.isValid())
            return QStringLiteral("no temporary folder");
        if (::geteuid() == 0) {
            for (const char *name : {"postgres", "nobody"}) {
                if (const passwd *pw = ::getpwnam(name)) {
                    user = QString::fromLatin1(name);
                    uid = pw->pw_uid;
                    gid = pw->pw_gid;
                    break;
                }
            }
            if (user.isEmpty())
                return QStringLiteral("running as root without a user to run PostgreSQL as");
            if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
                return QStringLiteral("running as root without runuser");
            if (::chown(QFile::encodeName(dir.path()).constData(), uid, gid) != 0)
                return QStringLiteral("cannot hand the temporary folder to %1").arg(user);
        }
        data = dir.path() + QStringLiteral("/data");
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return QStringLiteral("no free loopback port");
        port = probe.serverPort();
        probe.close();
        QString out;
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("admin"),
                  QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
                  QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8")},
                 &out))
            return QStringLiteral("initdb failed: ") + out;
        if (!startServer(&out))
            return QStringLiteral("pg_ctl start failed: ") + out;
        running = true;
        return QString();
    }

    bool startServer(QString *out)
    {
        const QString opts = QStringLiteral("-c listen_addresses=127.0.0.1 -c port=%1 "
                                            "-c unix_socket_directories=%2 -c fsync=off "
                                            "-c max_connections=200")
                                 .arg(port)
                                 .arg(dir.path());
        return run(QStringLiteral("pg_ctl"),
                   {QStringLiteral("start"), QStringLiteral("-D"), data, QStringLiteral("-w"),
                    QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-l"),
                    dir.path() + QStringLiteral("/server.log"), QStringLiteral("-o"), opts},
                   out);
    }

    // pg_ctl stop in the given mode (fast, immediate).
    bool stop(const QString &mode = QStringLiteral("fast"))
    {
        QString out;
        return run(QStringLiteral("pg_ctl"),
                   {QStringLiteral("stop"), QStringLiteral("-D"), data, QStringLiteral("-m"), mode,
                    QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60")},
                   &out);
    }

    ~PgServer()
    {
        if (running)
            stop(QStringLiteral("immediate"));
    }

    // SQL through psql as the administrator; false with the output on failure.
    bool psql(const QString &sql, QString *out = nullptr,
              const QString &db = QStringLiteral("postgres"))
    {
        QString text;
        const bool ok =
            run(QStringLiteral("psql"),
                {QStringLiteral("-h"), dir.path(), QStringLiteral("-p"), QString::number(port),
                 QStringLiteral("-U"), QStringLiteral("admin"), QStringLiteral("-d"), db,
                 QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-tA"),
                 QStringLiteral("-c"), sql},
                &text, /*asServerUser=*/false);
        if (out)
            *out = text;
        return ok;
    }

    // The administrator's address of database db (through the socket folder).
    QString adminUrl(const QString &db) const
    {
        return QStringLiteral("postgresql://admin@localhost:%1/%2?host=%3")
            .arg(port)
            .arg(db, dir.path());
    }
    // A role's address over TCP.
    QString tcpUrl(const QString &role, const QString &db) const
    {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(role).arg(port).arg(db);
    }

    QTemporaryDir dir;
    QString bin, data, user;
    int port = 0;

private:
    bool run(const QString &tool, const QStringList &args, QString *out, bool asServerUser = true)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (!user.isEmpty() && asServerUser)
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), user, QStringLiteral("--"), bin + tool} +
                        args);
        else
            p.start(bin + tool, args);
        const bool ended = p.waitForFinished(120000);
        *out = QString::fromLocal8Bit(p.readAll());
        if (!ended) {
            p.kill();
            p.waitForFinished(10000);
        }
        return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    uid_t uid = 0;
    gid_t gid = 0;
    bool running = false;
};

} // namespace prodtest
