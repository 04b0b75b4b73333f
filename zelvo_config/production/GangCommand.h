// The command line's gang programming and production options of `program`: --probes,
// -j/--jobs, --serial-start/--serial-step/--serial-state and --log. The program command
// itself (one target, with --serial-at ADDR --serial-number N) stays with the single-target
// commands; this part runs it as child processes and keeps the numbers and the log.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <functional>

namespace production
{

class GangCommand
{
    Q_DECLARE_TR_FUNCTIONS(GangCommand)

public:
    // True when the arguments of `program` (FILE and options, without the command word)
    // use an option this part owns, so the command runs through it.
    static bool owns(const QStringList &programArgs);

    // The probes on the host, for --probes all; false with error when they cannot be listed.
    using ProbeLister = std::function<bool(QVector<quint32> *probes, QString *error)>;

    // Runs `program` as one child per probe (or one child for a single target that wants
    // a serial number or a log line) and prints the table and summary on out (one JSON
    // document with --json). Returns the exit code: 0 when every target passed, 2 for bad
    // arguments, 4 when no probe is found, else the failed targets' code (1 when they
    // differ).
    // The children start in workingDir (empty: ours), so relative paths mean the same.
    // Error lines go to reportError when given, else to err as "zelvo-cli: TEXT".
    static int run(const QStringList &programArgs, const QString &childProgram,
                   const ProbeLister &listProbes, QTextStream &out, QTextStream &err,
                   const QString &workingDir = QString(),
                   const std::function<void(const QString &)> &reportError = {});
    // The same for another command of several probes (erase, verify, options set, mcc
    // set): args are its words and options without the command word; serial numbers are
    // program's own.
    static int run(const QString &command, const QStringList &args, const QString &childProgram,
                   const ProbeLister &listProbes, QTextStream &out, QTextStream &err,
                   const QString &workingDir = QString(),
                   const std::function<void(const QString &)> &reportError = {});
};

} // namespace production
