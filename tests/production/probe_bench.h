// A simulated production bench for the command line's end-to-end tests: an installation
// with several probes, each with its own chip and state, the command line run against it,
// and the chips' memory read back by the simulator's own tool.
#pragma once

#include "log_lines.h"
#include "sim_bench.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <gtest/gtest.h>

#include <memory>

namespace prodtest
{

struct BenchRun {
    int code = -1;
    QString out, err;
    std::string all() const { return (out + err).toStdString(); }
};

class SimBench : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QString sim;
    QVector<quint32> probes;
    static constexpr quint32 kFirst = 600100001;

    static QString cliPath() { return QStringLiteral(ZELVO_CLI); }
    static QString toolPath() { return QStringLiteral(ZELVO_SIM_TOOL); }

    QString path(const QString &name) const { return tmp.filePath(name); }

    // The environment every program of the bench runs in.
    void prepare(QProcess &p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("cfg")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), tmp.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("ZELVO_PROFILE_DIR"), tmp.filePath(QStringLiteral("profile")));
        env.remove(QStringLiteral("LANG"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LANGUAGE"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
    }

    BenchRun run(const QString &program, const QStringList &args, int timeoutMs = 240000)
    {
        QProcess p;
        prepare(p);
        p.start(program, args);
        BenchRun r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            ADD_FAILURE() << program.toStdString() << " did not end";
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    bool tool(const QStringList &args)
    {
        const BenchRun r = run(toolPath(), args, 60000);
        EXPECT_EQ(r.code, 0) << "zelvo-simtool " << args.join(' ').toStdString() << ": " << r.all();
        return r.code == 0;
    }
    // The command line on the bench's installation and device.
    BenchRun cli(const QStringList &args, const QString &device = QStringLiteral("Zelvo32M0A"))
    {
        return run(cliPath(), args + QStringList{QStringLiteral("-d"), device,
                                                 QStringLiteral("--jlink-dir"), sim});
    }

    // An installation with count probes, each with its own chip.
    void make(int count, const QString &chip = QStringLiteral("Zelvo32M0A"))
    {
        ASSERT_TRUE(tmp.isValid());
        sim = tmp.filePath(QStringLiteral("sim"));
        ASSERT_TRUE(tool({QStringLiteral("create"), sim, QStringLiteral("--chip"), chip,
                          QStringLiteral("--devices"), QStringLiteral("200")}));
        probes = {kFirst};
        for (int i = 1; i < count; ++i) {
            const quint32 sn = kFirst + quint32(i);
            ASSERT_TRUE(tool({QStringLiteral("add-probe"), sim, QStringLiteral("--serial"),
                              QString::number(sn), QStringLiteral("--chip"), chip}));
            probes << sn;
        }
    }

    QByteArray dump(quint32 sn, quint32 addr, int size)
    {
        const QString out = tmp.filePath(QStringLiteral("dump-%1.bin").arg(sn));
        QFile::remove(out);
        tool({QStringLiteral("dump"), sim, QString::number(addr), QString::number(size), out,
              QStringLiteral("--serial"), QString::number(sn)});
        return readAll(out);
    }
    bool load(quint32 sn, quint32 addr, const QByteArray &bytes)
    {
        const QString in = tmp.filePath(QStringLiteral("load-%1.bin").arg(sn));
        return writeAll(in, bytes) && tool({QStringLiteral("load"), sim, QString::number(addr), in,
                                            QStringLiteral("--serial"), QString::number(sn)});
    }
};

} // namespace prodtest
