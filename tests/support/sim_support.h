#pragma once
// The simulator's tool and its statistics, for the tests that run against simulated J-Link
// installations (ZELVO_SIMTOOL names the tool).

#include "jlink_dll/jlink_arm_dll.h"

#include <QByteArray>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace simsupport
{

// Runs the tool; true when it ran and exited with 0. Its output (standard output, then
// error output) goes to *out.
inline bool runSimtool(const QStringList &args, QString *out = nullptr, int timeoutMs = 120000)
{
    QProcess p;
    p.start(QString::fromLocal8Bit(qgetenv("ZELVO_SIMTOOL")), args);
    if (!p.waitForFinished(timeoutMs))
        return false;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The statistics export ("name=value" lines) of the simulated library of an installation,
// read in this process from that library; false when it does not load.
inline bool simStatsText(const QString &installDir, QByteArray *text)
{
    QLibrary lib(installDir + QStringLiteral("/") + jlink::libraryFileName());
    auto getStats = reinterpret_cast<int (*)(char *, int)>(lib.resolve("SIM_GetStats"));
    if (!getStats)
        return false;
    QByteArray buf(1 << 16, '\0');
    getStats(buf.data(), buf.size());
    *text = buf.left(int(qstrlen(buf.constData())));
    return true;
}

// Call count of one library function: 0 when never called, -1 when the library does not
// load.
inline long long simCalls(const QString &installDir, const QString &function)
{
    QByteArray text;
    if (!simStatsText(installDir, &text))
        return -1;
    const QRegularExpression re(QStringLiteral("^calls\\.%1=(\\d+)$").arg(function),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(text));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

} // namespace simsupport
