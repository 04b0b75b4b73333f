#pragma once
// What every target operation of the session answers, and how it reports its progress: one
// result type and one progress event for both fronts. The window maps a result to its log
// lines, the command line to its exit codes and JSON.

#include <QString>

namespace zcore
{

enum class Outcome {
    Done,
    Failed,         // the operation failed on the target or the probe
    ReadProtected,  // refused or failed because read protection hides the target
    NoProbe,        // no probe library, or no probe
    VerifyMismatch, // the target's memory differs from what was written
    Cancelled,      // the user said no, or stopped it
};

struct TargetResult {
    Outcome outcome = Outcome::Done;
    QString text;         // what went wrong, in the product's words (translated)
    QString reason;       // the probe library's own words, where it gave any
    qint64 mismatch = -1; // VerifyMismatch: the first address that differs

    bool ok() const { return outcome == Outcome::Done; }
    // The text with the library's reason after it: "Failed to program!: EraseSector(...) failed".
    QString message() const
    {
        if (reason.isEmpty() || text.contains(reason))
            return text;
        if (text.isEmpty())
            return reason;
        return text + QStringLiteral(": ") + reason;
    }

    static TargetResult done() { return {}; }
    static TargetResult failed(Outcome outcome, const QString &text,
                               const QString &reason = QString())
    {
        TargetResult r;
        r.outcome = outcome;
        r.text = text;
        r.reason = reason;
        return r;
    }
};

// A stage of a long operation and its bytes done of total; total 0 when the stage tells no
// amount (the library erasing). Stages: the library's texts ("Erase", "Program", "Verify")
// and the session's "Read" and "Compare".
struct ProgressEvent {
    QString stage;
    qint64 done = 0;
    qint64 total = 0;
};

} // namespace zcore
