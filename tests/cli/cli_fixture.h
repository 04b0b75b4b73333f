#pragma once
// Runs zelvo-cli (ZELVO_CLI) against a simulated J-Link installation of the test's own,
// made by the simulator's tool (ZELVO_SIMTOOL) and named in the test's registry stand-in.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

struct CliRun {
    int code = -1;
    QString out;
    QString err;
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

class CliTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        if (qEnvironmentVariable("ZELVO_SIMTOOL").isEmpty() ||
            qEnvironmentVariable("ZELVO_CLI").isEmpty())
            GTEST_SKIP() << "the simulator or the command line is not built";
        jlink = home.filePath(QStringLiteral("jlink"));
        cfg = home.filePath(QStringLiteral("cfg"));
        ASSERT_TRUE(simtool({QStringLiteral("create"), jlink, QStringLiteral("--chip"), chip(),
                             QStringLiteral("--config-home"), cfg}));
        // The first run installs the maker's device support (and says so).
        const CliRun first = cli({QStringLiteral("devices"), QStringLiteral("-q")});
        ASSERT_EQ(first.code, 0) << first.err.toStdString();
    }
    virtual QString chip() const { return QStringLiteral("Zelvo32M0A"); }

    QString path(const QString &name) const { return home.filePath(name); }

    static QByteArray readAll(const QString &p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool writeAll(const QString &p, const QByteArray &d)
    {
        QFile f(p);
        return f.open(QIODevice::WriteOnly) && f.write(d) == d.size();
    }
    // Bytes that differ from byte to byte and from seed to seed.
    static QByteArray pattern(int n, int seed)
    {
        QByteArray b(n, '\0');
        quint32 x = 0x9E3779B9u * quint32(seed + 1);
        for (int i = 0; i < n; ++i) {
            x = x * 1664525u + 1013904223u;
            b[i] = char(x >> 24);
        }
        return b;
    }

    // Runs a program with the test's user folders; bounded.
    CliRun runProgram(const QString &program, const QStringList &args, int timeoutMs = 120000,
                      const QStringList &extraEnv = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &kv : extraEnv)
            env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), cfg);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.remove(QStringLiteral("LANG"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LANGUAGE"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(home.path());
        p.start(program, args);
        CliRun r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            ADD_FAILURE() << program.toStdString() << " did not end";
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    CliRun cli(const QStringList &args)
    {
        return runProgram(qEnvironmentVariable("ZELVO_CLI"), args);
    }
    // The device of the attached chip, with the common options.
    CliRun cliOn(const QStringList &args)
    {
        return cli(QStringList{QStringLiteral("-d"), chip()} + args);
    }
    bool simtool(const QStringList &args)
    {
        const CliRun r = runProgram(qEnvironmentVariable("ZELVO_SIMTOOL"), args);
        if (r.code != 0)
            ADD_FAILURE() << "zelvo-simtool " << args.join(' ').toStdString() << ": "
                          << r.err.toStdString();
        return r.code == 0;
    }
    // Chip memory as the simulator keeps it.
    QByteArray dump(quint32 addr, int size)
    {
        const QString f = path(QStringLiteral("dump.bin"));
        QFile::remove(f);
        if (!simtool({QStringLiteral("dump"), jlink, QStringLiteral("0x%1").arg(addr, 0, 16),
                      QString::number(size), f}))
            return QByteArray();
        return readAll(f);
    }
    // srec_cat, the peer for HEX files; empty path when it is not installed.
    static QString srecCat() { return qEnvironmentVariable("SREC_CAT"); }

    QTemporaryDir home;
    QString jlink;
    QString cfg;
};

#define EXPECT_EXIT_CODE(run, expected)                                                            \
    EXPECT_EQ((run).code, expected)                                                                \
        << "stdout: " << (run).out.toStdString() << "\nstderr: " << (run).err.toStdString()
