// Simulated benches for the production tests: zelvo-simtool calls, firmware files and the
// command line run against an installation with several probes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace prodtest
{

inline bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline bool tool(const QString &simTool, const QStringList &args, QString *out = nullptr)
{
    QProcess p;
    p.start(simTool, args);
    if (!p.waitForFinished(60000))
        return false;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Intel HEX of data at addr, with extended linear address records.
inline QByteArray intelHex(const QByteArray &data, quint32 addr)
{
    QByteArray out;
    auto record = [&out](quint8 type, quint16 at, const QByteArray &body) {
        QByteArray r;
        r.append(char(body.size()))
            .append(char(at >> 8))
            .append(char(at & 0xFF))
            .append(char(type));
        r.append(body);
        quint8 sum = 0;
        for (char c : r)
            sum = quint8(sum + quint8(c));
        r.append(char(quint8(-sum)));
        out += ':' + r.toHex().toUpper() + '\n';
    };
    quint32 upper = 0xFFFFFFFF;
    for (int off = 0; off < data.size(); off += 16) {
        const quint32 a = addr + quint32(off);
        if ((a >> 16) != upper) {
            upper = a >> 16;
            record(4, 0, QByteArray().append(char(upper >> 8)).append(char(upper & 0xFF)));
        }
        record(0, quint16(a & 0xFFFF), data.mid(off, 16));
    }
    record(1, 0, QByteArray());
    return out;
}

inline QByteArray pattern(int n, quint32 seed)
{
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = char(seed >> 16);
    }
    return b;
}

struct CliRun {
    int code = -1; // -1: ended by a signal
    QString out, err;
};

// Starts the command line with its per-user files under home and the extra environment.
inline QProcess *startCli(const QString &cli, const QStringList &args, const QString &home,
                          const QProcessEnvironment &extra = QProcessEnvironment())
{
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home + "/cfg");
    env.insert("ZELVO_PROFILE_DIR", home + "/profile");
    env.insert(extra);
    p->setProcessEnvironment(env);
    p->start(cli, args);
    return p;
}

// Waits (bounded) for a started command line and takes its results; frees it.
inline CliRun finishCli(QProcess *p, int timeoutMs = 300000)
{
    std::unique_ptr<QProcess> own(p);
    CliRun r;
    EXPECT_TRUE(p->waitForFinished(timeoutMs));
    r.code = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    r.out = QString::fromUtf8(p->readAllStandardOutput());
    r.err = QString::fromUtf8(p->readAllStandardError());
    return r;
}

} // namespace prodtest
