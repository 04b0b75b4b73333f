// What keeps a gang's children from outliving it: each child asks the kernel to kill it
// when its parent dies (and checks that the parent is still there after asking), and the
// parent turns SIGINT, SIGTERM and SIGHUP into an event it handles in its loop.
#pragma once

#include <QObject>
#include <QProcess>

#include <functional>

class QSocketNotifier;

namespace production
{

// A child process that dies with its parent (SIGKILL on Linux).
class GuardedProcess : public QProcess
{
public:
    GuardedProcess();

protected:
    void setupChildProcess() override;

private:
    qint64 parentPid_ = 0;
};

// While it lives, SIGINT, SIGTERM and SIGHUP call the handler from the event loop
// (with the signal's number) instead of ending the process. One at a time.
class StopSignals : public QObject
{
public:
    explicit StopSignals(std::function<void(int)> handler);
    ~StopSignals() override;

    bool active() const { return notifier_ != nullptr; }

private:
    std::function<void(int)> handler_;
    QSocketNotifier *notifier_ = nullptr;
};

// "SIGTERM" for SIGTERM, and so on.
QString signalName(int sig);

} // namespace production
