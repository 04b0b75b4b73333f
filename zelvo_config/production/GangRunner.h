// Gang programming: one child process per probe, since the probe library serves one probe
// per process, at most `jobs` of them at a time. Each child is the command line's own
// single-target program command with --probe SN --json; the parent collects their result
// documents (see README.md), writes the log and prints the table.
#pragma once

#include "Ledger.h"
#include "SerialNumberStore.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace production
{

struct GangOptions {
    QString program;            // the child program (normally this program itself)
    QStringList childArgs;      // "program", FILE and the options every child gets
    QVector<quint32> probes;    // 0: the child's own choice (no --probe added)
    int jobs = 0;               // at most this many children at once; 0: all at once
    bool serialNumbers = false; // hand each child its own --serial-number
    SerialPlan serialPlan;
    QString logPath;                 // empty: no log
    QString file, device;            // for the records of children that gave none
    int childTimeoutMs = 600000;     // a child still running after this is killed
    QString workingDir;              // the children's working folder; empty: ours
    bool forwardChildErrors = false; // the child's stderr goes to ours (else it is kept
                                     // for the error text of a child without a result)
    // Who, where and what, for every record: station, operator, lot, tool version,
    // device, file and its SHA-256.
    LedgerRun run;
    // The production ledger (a SQLite file or a postgresql:// address); empty: none. With
    // it every target gets a unit "started" before its child starts, the child reserves
    // the chip's values by its UID and finishes the unit; serialNumbers then makes sure
    // the ledger has the counter "serial" (from serialPlan.start and step).
    QString ledger;
    int leaseSeconds = 120;
    // Where set, the serial numbers come from here instead of serialPlan's store.
    std::function<bool(int count, QVector<quint32> *numbers, QString *error)> takeNumbers;
    QJsonObject recordFields; // added to every target's record (e.g. the job's hash)
};

// How a run went as a whole.
struct GangOutcome {
    int refusedCode = 0; // nothing was started: 1 no serial numbers, 6 records not writable
    int stopSignal = 0;  // the run was stopped by this signal (SIGINT, SIGTERM, SIGHUP)
};

struct GangTarget {
    quint32 probe = 0;
    qint64 serialNumber = -1; // -1: none
    qint64 unitId = -1;       // the ledger's unit, -1: none
    QJsonObject record;       // the child's document, or the parent's record of its end
    bool passed = false;
    bool started = false; // its child was started
    int exitCode = -1;
    double seconds = 0;
};

class GangRunner
{
    Q_DECLARE_TR_FUNCTIONS(GangRunner)

public:
    // Runs every probe's child; false (with error) only when nothing could be started
    // (serial numbers not available, the log not writable). Targets come back in the order
    // of options.probes. Needs a QCoreApplication; runs its own event loop until every
    // child has ended. Children die with this process; SIGINT, SIGTERM and SIGHUP stop
    // every child and record each target as interrupted (outcome->stopSignal).
    static bool run(const GangOptions &options, QVector<GangTarget> *targets, QString *error,
                    GangOutcome *outcome = nullptr);

    // The arguments of one probe's child.
    static QStringList childArguments(const GangOptions &options, quint32 probe,
                                      qint64 serialNumber, qint64 unitId = -1);
    // The table (one row per target) and the summary line naming every failed probe.
    static QString table(const QVector<GangTarget> &targets);
    static QString summary(const QVector<GangTarget> &targets);
    // 0 when every target passed; the failed targets' exit code when they all agree on
    // one; else 1.
    static int exitCode(const QVector<GangTarget> &targets);
    // The exit code of a run stopped by signal sig: 128 + sig, as shells report it.
    static int stoppedExitCode(int sig) { return 128 + sig; }

    // A child's document: its whole output, or else its last line that is a JSON object.
    static QJsonObject childDocument(const QByteArray &out);

    // Called when a target ends (for progress output), from the event loop.
    static std::function<void(const GangTarget &)> &onTargetDone();
};

} // namespace production
