#include "GangRunner.h"

#include "ChildGuard.h"
#include "TargetLog.h"
#include "TextTable.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace production
{

namespace
{

struct Child {
    int index = 0;
    GuardedProcess process;
    QTimer deadline;
    QElapsedTimer clock;
    bool timedOut = false;
    bool stopped = false; // killed because the run was stopped
    bool ended = false;
};

} // namespace

QJsonObject GangRunner::childDocument(const QByteArray &out)
{
    QJsonParseError pe;
    QJsonDocument doc = QJsonDocument::fromJson(out.trimmed(), &pe);
    if (pe.error == QJsonParseError::NoError && doc.isObject())
        return doc.object();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        doc = QJsonDocument::fromJson(it->trimmed(), &pe);
        if (pe.error == QJsonParseError::NoError && doc.isObject())
            return doc.object();
    }
    return QJsonObject();
}

namespace
{

QString lastLine(const QByteArray &text)
{
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.last().trimmed());
}

} // namespace

std::function<void(const GangTarget &)> &GangRunner::onTargetDone()
{
    static std::function<void(const GangTarget &)> f;
    return f;
}

QStringList GangRunner::childArguments(const GangOptions &options, quint32 probe,
                                       qint64 serialNumber, qint64 unitId)
{
    QStringList a = options.childArgs;
    if (probe != 0)
        a << QStringLiteral("--probe") << QString::number(probe);
    a << QStringLiteral("--json");
    if (serialNumber >= 0)
        a << QStringLiteral("--serial-number") << QString::number(serialNumber);
    if (unitId >= 0)
        a << QStringLiteral("--ledger") << options.ledger << QStringLiteral("--ledger-unit")
          << QString::number(unitId);
    return a;
}

namespace
{
// The run's own fields in a target's record.
void addRunFields(const GangOptions &options, const GangTarget &t, QJsonObject *doc)
{
    doc->insert(QLatin1String("station"), options.run.station);
    doc->insert(QLatin1String("operator"), options.run.operatorName);
    doc->insert(QLatin1String("lot"), options.run.lot);
    doc->insert(QLatin1String("tool_version"), options.run.toolVersion);
    doc->insert(QLatin1String("sha256"), options.run.sha256);
    if (t.unitId >= 0)
        doc->insert(QLatin1String("unit"), double(t.unitId));
}
} // namespace

// The record of a target whose child gave no document.
QJsonObject parentRecord(const GangOptions &options, const GangTarget &t, int exitCode,
                         const QString &result, const QString &why, double seconds)
{
    QJsonObject doc;
    doc.insert(QLatin1String("command"), QStringLiteral("program"));
    doc.insert(QLatin1String("probe"), t.probe ? QString::number(t.probe) : QString());
    doc.insert(QLatin1String("device"), options.device);
    doc.insert(QLatin1String("uid"), QString());
    doc.insert(QLatin1String("file"), options.file);
    doc.insert(QLatin1String("crc"), QString());
    doc.insert(QLatin1String("serial_number"),
               t.serialNumber >= 0 ? QJsonValue(double(t.serialNumber)) : QJsonValue());
    doc.insert(QLatin1String("result"), result);
    doc.insert(QLatin1String("exit_code"), exitCode);
    doc.insert(QLatin1String("error"), why);
    doc.insert(QLatin1String("seconds"), seconds);
    doc.insert(QLatin1String("steps"), QJsonArray());
    return doc;
}

bool GangRunner::run(const GangOptions &options, QVector<GangTarget> *targets, QString *error,
                     GangOutcome *outcome)
{
    GangOutcome ignored;
    if (!outcome)
        outcome = &ignored;
    *outcome = GangOutcome();
    targets->clear();
    // Records that cannot be written would leave programmed chips without a trace.
    if (!options.logPath.isEmpty() && !TargetLog::checkWritable(options.logPath, error)) {
        outcome->refusedCode = 6;
        return false;
    }
    QVector<quint32> numbers;
    // The ledger first: a run it cannot record programs nothing.
    std::unique_ptr<Ledger> ledger;
    qint64 runId = -1;
    if (!options.ledger.isEmpty()) {
        ledger = std::make_unique<Ledger>();
        if (!ledger->open(options.ledger, error) ||
            (options.serialNumbers &&
             !ledger->ensureCounterPool(QStringLiteral("serial"), options.serialPlan.start,
                                        options.serialPlan.step, QStringLiteral("u32le"), error)) ||
            ledger->reconcile(error) < 0 ||
            (runId = ledger->beginRun(options.run, options.leaseSeconds, error)) < 0) {
            outcome->refusedCode = 6;
            return false;
        }
    }
    if (options.serialNumbers && !ledger &&
        !(options.takeNumbers ? options.takeNumbers(options.probes.size(), &numbers, error)
                              : SerialNumberStore::take(options.serialPlan, options.probes.size(),
                                                        &numbers, error))) {
        outcome->refusedCode = 1;
        return false;
    }
    for (int i = 0; i < options.probes.size(); ++i) {
        GangTarget t;
        t.probe = options.probes[i];
        t.serialNumber = options.serialNumbers && !ledger ? qint64(numbers[i]) : -1;
        targets->append(t);
    }
    const int limit = options.jobs > 0 ? options.jobs : qMax(1, options.probes.size());

    QEventLoop loop;
    // Kept to the end of the run: a child's object is still inside its own signal when
    // it ends.
    std::vector<std::unique_ptr<Child>> children;
    int nextIndex = 0, done = 0, running = 0;
    std::function<void()> startMore;
    // The lease says this station is alive; another one takes over its units when it ends.
    QTimer lease;
    if (ledger) {
        QObject::connect(&lease, &QTimer::timeout, &loop, [&]() {
            QString why;
            if (!ledger->renewLease(runId, options.leaseSeconds, &why))
                qWarning("%s", qPrintable(why));
        });
        lease.start(qMax(1000, options.leaseSeconds * 1000 / 3));
    }
    // A unit its child did not finish (killed, stopped, or the ledger out of reach): its
    // end is not known, so its values stay with the chip.
    auto closeUnit = [&](GangTarget &t) {
        if (!ledger || t.unitId < 0)
            return;
        bool changed = false;
        QString why;
        QJsonObject f{{QStringLiteral("reason"), t.record.value(QLatin1String("error"))},
                      {QStringLiteral("exit_code"), t.exitCode},
                      {QStringLiteral("seconds"), t.seconds}};
        if (!ledger->finishUnit(t.unitId, QStringLiteral("interrupted"), f, &changed, &why))
            qWarning("%s", qPrintable(why));
        if (changed && t.passed) {
            // Passed without a record of it is not passed.
            t.passed = false;
            t.record.insert(QLatin1String("result"), QStringLiteral("failed"));
        }
    };
    auto writeRecord = [&](GangTarget &t) {
        addRunFields(options, t, &t.record);
        if (!options.logPath.isEmpty()) {
            QString logError;
            if (!TargetLog::append(options.logPath, t.record, &logError))
                qWarning("%s", qPrintable(logError));
        }
        if (onTargetDone())
            onTargetDone()(t);
    };
    // A stop signal: no further child starts, the running ones are killed and recorded as
    // interrupted, the ones not started yet as well.
    StopSignals stopSignals([&](int sig) {
        if (outcome->stopSignal)
            return;
        outcome->stopSignal = sig;
        for (const auto &c : children) {
            if (!c->ended) {
                c->stopped = true;
                c->process.kill();
            }
        }
        const QString why =
            tr("the run was stopped by %1 before this target started").arg(signalName(sig));
        while (nextIndex < targets->size()) {
            GangTarget &t = (*targets)[nextIndex++];
            t.record = parentRecord(options, t, -1, QStringLiteral("interrupted"), why, 0);
            t.exitCode = stoppedExitCode(sig);
            writeRecord(t);
            ++done;
        }
        startMore();
    });

    auto finish = [&](Child *c, int exitCode, bool crashed) {
        if (c->ended)
            return;
        c->ended = true;
        c->deadline.stop();
        --running;
        GangTarget &t = (*targets)[c->index];
        const double wall = double(c->clock.elapsed()) / 1000.0;
        const QByteArray err = c->process.readAllStandardError();
        QJsonObject doc = childDocument(c->process.readAllStandardOutput());
        const bool gave = !doc.isEmpty() && !crashed && !c->timedOut;
        // The ledger holds the truth of a unit: one that its child finished "passed" has
        // passed, also when the child was stopped, killed or failed while it was ending.
        QString ledgerWhy;
        const bool ledgerPassed =
            !(gave && exitCode == 0) && ledger && t.unitId >= 0 &&
            ledger->unitResult(t.unitId, &ledgerWhy) == QLatin1String("passed");
        if (ledgerPassed) {
            if (doc.isEmpty())
                doc = parentRecord(options, t, 0, QStringLiteral("passed"), QString(), wall);
            doc.insert(QLatin1String("result"), QStringLiteral("passed"));
            doc.insert(QLatin1String("exit_code"), 0);
            doc.insert(QLatin1String("error"), QString());
        } else if (!gave) {
            QString why;
            if (c->stopped)
                why = tr("the programming process for probe %1 was stopped: the run was "
                         "stopped by %2")
                          .arg(t.probe)
                          .arg(signalName(outcome->stopSignal));
            else if (c->timedOut)
                why = tr("the programming process for probe %1 did not end within %2 s and "
                         "was stopped")
                          .arg(t.probe)
                          .arg(options.childTimeoutMs / 1000.0);
            else if (crashed)
                why = tr("the programming process for probe %1 ended abnormally (%2)")
                          .arg(t.probe)
                          .arg(c->process.error() == QProcess::FailedToStart
                                   ? c->process.errorString()
                                   : tr("killed"));
            else
                why = tr("the programming process for probe %1 gave no result (exit code %2)")
                          .arg(t.probe)
                          .arg(exitCode);
            const QString detail = lastLine(err);
            if (!detail.isEmpty())
                why += QLatin1String(": ") + detail;
            doc = parentRecord(
                options, t, crashed || c->timedOut ? -1 : exitCode,
                c->stopped ? QStringLiteral("interrupted") : QStringLiteral("failed"), why, wall);
        } else if (exitCode != 0 &&
                   doc.value(QLatin1String("result")).toString() == QLatin1String("passed")) {
            // Its word "passed" does not stand: the record says so, and why.
            QString why = tr("the programming process for probe %1 reported its target passed "
                             "but ended with exit code %2")
                              .arg(t.probe)
                              .arg(exitCode);
            const QString detail = lastLine(err);
            if (!detail.isEmpty())
                why += QLatin1String(": ") + detail;
            doc.insert(QLatin1String("result"), QStringLiteral("failed"));
            doc.insert(QLatin1String("exit_code"), exitCode);
            doc.insert(QLatin1String("error"), why);
        }
        // The number handed out belongs to this target even when the child failed before
        // it wrote it: it is used up, and the log says where it went.
        if (t.serialNumber >= 0 && doc.value(QLatin1String("serial_number")).isNull())
            doc.insert(QLatin1String("serial_number"), double(t.serialNumber));
        for (auto it = options.recordFields.begin(); it != options.recordFields.end(); ++it)
            if (!doc.contains(it.key()))
                doc.insert(it.key(), it.value());
        // Every record names its probe, also for commands whose document does not.
        if (t.probe != 0 && doc.value(QLatin1String("probe")).toString().isEmpty())
            doc.insert(QLatin1String("probe"), QString::number(t.probe));
        t.record = doc;
        if (t.probe == 0)
            t.probe = doc.value(QLatin1String("probe")).toString().toUInt();
        t.exitCode = doc.value(QLatin1String("exit_code")).toInt(crashed ? -1 : exitCode);
        // A child's word "passed" stands only with a clean exit (or the ledger's word).
        t.passed = ledgerPassed ||
                   (gave && exitCode == 0 &&
                    doc.value(QLatin1String("result")).toString() == QLatin1String("passed"));
        t.seconds = doc.value(QLatin1String("seconds")).toDouble(wall);
        if (c->stopped && !t.passed)
            t.exitCode = stoppedExitCode(outcome->stopSignal);
        closeUnit(t);
        writeRecord(t);
        ++done;
        startMore();
    };

    startMore = [&]() {
        while (running < limit && nextIndex < targets->size()) {
            auto c = std::make_unique<Child>();
            Child *raw = c.get();
            raw->index = nextIndex++;
            GangTarget &t = (*targets)[raw->index];
            if (ledger) {
                QString why;
                t.unitId = ledger->startUnit(runId, options.run,
                                             t.probe ? QString::number(t.probe) : QString(), &why);
                if (t.unitId < 0) {
                    t.record = parentRecord(options, t, 6, QStringLiteral("failed"),
                                            tr("not programmed: %1").arg(why), 0);
                    t.exitCode = 6;
                    writeRecord(t);
                    ++done;
                    continue;
                }
            }
            t.started = true;
            raw->deadline.setSingleShot(true);
            // A coarse timer may fire up to 5 % early: the child gets its whole time.
            raw->deadline.setTimerType(Qt::PreciseTimer);
            const qint64 allowedMs = options.childTimeoutMs;
            QObject::connect(&raw->deadline, &QTimer::timeout, &loop, [raw, allowedMs]() {
                const qint64 left = allowedMs - raw->clock.elapsed();
                if (left > 0) {
                    raw->deadline.start(int(left));
                    return;
                }
                raw->timedOut = true;
                raw->process.kill();
            });
            QObject::connect(&raw->process,
                             QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                             [&, raw](int code, QProcess::ExitStatus st) {
                                 finish(raw, code, st == QProcess::CrashExit);
                             });
            QObject::connect(&raw->process, &QProcess::errorOccurred, &loop,
                             [&, raw](QProcess::ProcessError e) {
                                 if (e == QProcess::FailedToStart)
                                     finish(raw, -1, true);
                             });
            if (!options.workingDir.isEmpty())
                raw->process.setWorkingDirectory(options.workingDir);
            if (options.forwardChildErrors)
                raw->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            children.push_back(std::move(c));
            ++running;
            raw->clock.start();
            raw->deadline.start(options.childTimeoutMs);
            raw->process.start(options.program,
                               childArguments(options, t.probe, t.serialNumber, t.unitId));
        }
        if (done == targets->size())
            loop.quit();
    };

    QTimer::singleShot(0, &loop, [&]() { startMore(); });
    if (!targets->isEmpty())
        loop.exec();
    if (ledger) {
        QString why;
        if (!ledger->endRun(runId,
                            outcome->stopSignal ? QStringLiteral("interrupted")
                                                : QStringLiteral("finished"),
                            &why))
            qWarning("%s", qPrintable(why));
    }
    return true;
}

QString GangRunner::table(const QVector<GangTarget> &targets)
{
    // The number a target got: handed out by the gang, or reserved by the ledger for its
    // chip (the child's record names it).
    auto numberOf = [](const GangTarget &t) -> qint64 {
        if (t.serialNumber >= 0)
            return t.serialNumber;
        const QJsonValue v = t.record.value(QLatin1String("serial_number"));
        return v.isDouble() ? qint64(v.toDouble()) : -1;
    };
    bool numbers = false;
    for (const GangTarget &t : targets)
        numbers |= numberOf(t) >= 0;
    QStringList head = {tr("Probe"), tr("UID"), tr("CRC")};
    if (numbers)
        head << tr("Number");
    head << tr("Result") << tr("Seconds");
    QVector<QStringList> rows;
    for (const GangTarget &t : targets) {
        QStringList r = {QString::number(t.probe), t.record.value(QLatin1String("uid")).toString(),
                         t.record.value(QLatin1String("crc")).toString()};
        for (QString &cell : r) {
            if (cell.isEmpty())
                cell = QStringLiteral("-");
        }
        if (numbers)
            r << (numberOf(t) >= 0 ? QString::number(numberOf(t)) : QStringLiteral("-"));
        const bool interrupted =
            t.record.value(QLatin1String("result")).toString() == QLatin1String("interrupted");
        r << (t.passed      ? tr("passed")
              : interrupted ? tr("INTERRUPTED")
                            : tr("FAILED"))
          << QString::number(t.seconds, 'f', 2);
        rows << r;
    }
    rows.prepend(head);
    // The seconds to the right; texts by their width on screen (translated ones are wide).
    QVector<Align> align(head.size(), Align::Left);
    align.last() = Align::Right;
    QString out;
    for (const QString &line : alignedRows(rows, align))
        out += line + QLatin1Char('\n');
    return out;
}

QString GangRunner::summary(const QVector<GangTarget> &targets)
{
    int passed = 0;
    QStringList failed;
    for (const GangTarget &t : targets) {
        if (t.passed) {
            ++passed;
            continue;
        }
        QString why = t.record.value(QLatin1String("error")).toString();
        failed << (why.isEmpty() ? tr("probe %1").arg(t.probe)
                                 : tr("probe %1 (%2)").arg(t.probe).arg(why));
    }
    QString s = tr("%1 of %2 targets passed").arg(passed).arg(targets.size());
    if (!failed.isEmpty())
        s += QLatin1String("; ") + tr("failed: %1").arg(failed.join(QLatin1String("; ")));
    return s + QLatin1Char('\n');
}

int GangRunner::exitCode(const QVector<GangTarget> &targets)
{
    int code = 0;
    for (const GangTarget &t : targets) {
        if (t.passed)
            continue;
        const int c = t.exitCode > 0 ? t.exitCode : 1;
        if (code == 0)
            code = c;
        else if (code != c)
            return 1;
    }
    return code;
}

} // namespace production
