// A station that keeps running a job: each probe's fixture is watched by read-only plan
// children; when a board appears its target is run by one child (with its own serial
// number), then the loop waits until the board is taken off before it looks for the next
// one. A running tally is printed after every board; a stop request (Ctrl-C) lets running
// targets finish and then ends the loop.
#pragma once

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

namespace production
{

struct LoopOptions {
    QString program;         // the child program
    QStringList childArgs;   // "job", "target", JOB and its options, without the probe's
    QVector<quint32> probes; // the fixtures to watch
    int pollMs = 300;        // between two looks at an empty or finished fixture
    int childTimeoutMs = 600000;
    // One serial number for a board that is about to be run; null: no numbers.
    std::function<bool(quint32 *number, QString *error)> takeNumber;
    // With a ledger: a unit for a board about to be run (its id, or -1 with why), given to
    // its child with --ledger ledger --ledger-unit ID; and, when the child has ended,
    // the unit closed if the child did not finish it (true then: the board did not pass).
    QString ledger;
    std::function<qint64(quint32 probe, QString *why)> startUnit;
    std::function<bool(qint64 unit, const QJsonObject &record)> closeUnit;
    QString logPath;          // one line per board; empty: no log
    QJsonObject recordFields; // added to every record
    QString workingDir;
    // Where set, every board's start ({"event": "busy", "probe"}) and end ({"event":
    // "done"} with its record and the tally's "passed", "failed" and "yield") as well.
    std::function<void(const QJsonObject &event)> onEvent;
};

struct LoopTally {
    int passed = 0;
    int failed = 0;
    double yield() const
    {
        return passed + failed ? 100.0 * passed / double(passed + failed) : 0.0;
    }
};

class JobLoop
{
    Q_DECLARE_TR_FUNCTIONS(JobLoop)

public:
    // Runs until stop becomes true; answers the tally. Every board's line goes to line as
    // it ends. Needs a QCoreApplication; runs its own event loop.
    static LoopTally run(const LoopOptions &options, const std::atomic<bool> &stop,
                         const std::function<void(const QString &)> &line);
    // The tally as one line: "3 passed, 1 failed, yield 75.0%".
    static QString tallyText(const LoopTally &t);
};

} // namespace production
