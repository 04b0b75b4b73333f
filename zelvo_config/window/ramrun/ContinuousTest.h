#pragma once
// The continuous programming test: programs again and again until a run fails or the
// asked number of runs is reached, with a pause between runs.

#include <QCoreApplication>
#include <QString>

#include <optional>

namespace ramrun
{

class ContinuousTestHost
{
public:
    virtual ~ContinuousTestHost() = default;
    virtual bool connected() = 0;
    // True when the data browser holds no data.
    virtual bool browserEmpty() = 0;
    // The single-line input dialog: the answer, or nothing when cancelled.
    virtual std::optional<QString> askText(const QString &title, const QString &prompt,
                                           const QString &defaultText, const QString &pattern,
                                           const QString &yes, const QString &cancel) = 0;
    // One programming run (the Program command): 1 done, anything else failed.
    virtual int programOnce() = 0;
    virtual void setDebugActionsEnabled(bool enabled) = 0;
    // Waits while the window stays live.
    virtual void delayMs(int ms) = 0;
    virtual void msg(const QString &text) = 0;
    virtual void err(const QString &text) = 0;
    // True once the test should end early (the window is being closed): checked after
    // every run and during the pauses.
    virtual bool stopRequested() { return false; }
};

class ContinuousTest
{
    Q_DECLARE_TR_FUNCTIONS(ContinuousTest)

public:
    // What the input dialog accepts: runs and interval in decimal, comma between.
    static const QString kPattern;
    static const QString kDefault;

    struct Plan {
        qint64 runs = 0; // 0: no limit
        qint64 intervalMs = 0;
    };
    // The answer with all spaces removed, split at the comma; nothing when it is not two
    // decimal numbers.
    static std::optional<Plan> parseAnswer(const QString &answer);

    explicit ContinuousTest(ContinuousTestHost &host) : host(host) {}

    // Runs the test; the number of successful runs.
    qint64 continuous_op_test();

private:
    ContinuousTestHost &host;
};

} // namespace ramrun
