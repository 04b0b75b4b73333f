#include "JobLoop.h"

#include "GangRunner.h"
#include "TargetLog.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace production
{

namespace
{

// What a fixture is doing.
enum class Fixture {
    Looking, // no board seen yet: a plan child looks
    Running, // a board's run child is at work
    Leaving, // the board is done: a plan child looks until it is gone
};

struct Station {
    quint32 probe = 0;
    Fixture state = Fixture::Looking;
    std::unique_ptr<QProcess> child;
    QTimer deadline;
    QTimer next;
    qint64 number = -1;
    qint64 unit = -1; // the ledger's unit of the board being run
    QString lastUid;  // of the board run last: another UID is another board
};

bool present(const QJsonObject &doc)
{
    return !doc.isEmpty() &&
           doc.value(QLatin1String("target")).toString() != QLatin1String("absent");
}

} // namespace

QString JobLoop::tallyText(const LoopTally &t)
{
    return tr("%1 passed, %2 failed, yield %3%")
        .arg(t.passed)
        .arg(t.failed)
        .arg(t.yield(), 0, 'f', 1);
}

LoopTally JobLoop::run(const LoopOptions &o, const std::atomic<bool> &stop,
                       const std::function<void(const QString &)> &out)
{
    LoopTally tally;
    QEventLoop loop;
    std::vector<std::unique_ptr<Station>> stations;
    std::function<void(Station &)> look;
    auto running = [&stations]() {
        for (const auto &s : stations)
            if (s->child)
                return true;
        return false;
    };

    auto record = [&](Station &s, QJsonObject doc, bool passed) {
        for (auto it = o.recordFields.begin(); it != o.recordFields.end(); ++it)
            if (!doc.contains(it.key()))
                doc.insert(it.key(), it.value());
        if (doc.value(QLatin1String("probe")).toString().isEmpty())
            doc.insert(QStringLiteral("probe"), QString::number(s.probe));
        if (s.number >= 0 && doc.value(QLatin1String("serial_number")).isNull())
            doc.insert(QStringLiteral("serial_number"), double(s.number));
        (passed ? tally.passed : tally.failed)++;
        if (!o.logPath.isEmpty()) {
            QString why;
            if (!TargetLog::append(o.logPath, doc, &why))
                qWarning("%s", qPrintable(why));
        }
        if (o.onEvent) {
            QJsonObject e = doc;
            e.insert(QStringLiteral("event"), QStringLiteral("done"));
            e.insert(QStringLiteral("passed"), tally.passed);
            e.insert(QStringLiteral("failed"), tally.failed);
            e.insert(QStringLiteral("yield"), tally.yield());
            o.onEvent(e);
        }
        const QJsonValue written = doc.value(QLatin1String("serial_number"));
        const QString serial =
            written.isDouble() ? tr(" serial %1").arg(qint64(written.toDouble())) : QString();
        const QString error = doc.value(QLatin1String("error")).toString();
        out(tr("probe %1: %2%3 UID %4%5 | %6")
                .arg(s.probe)
                .arg(passed ? tr("PASS") : tr("FAIL"), serial,
                     doc.value(QLatin1String("uid")).toString(QStringLiteral("-")),
                     error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error),
                     tallyText(tally)));
    };

    // Starts a child for the station: a read-only look, or the run of its board.
    auto start = [&](Station &s, bool runBoard) {
        s.child = std::make_unique<QProcess>();
        QProcess *p = s.child.get();
        if (!o.workingDir.isEmpty())
            p->setWorkingDirectory(o.workingDir);
        QStringList args = o.childArgs;
        args << QStringLiteral("--probe") << QString::number(s.probe) << QStringLiteral("--json");
        if (!runBoard)
            args << QStringLiteral("--plan-only");
        else if (s.number >= 0)
            args << QStringLiteral("--serial-number") << QString::number(s.number);
        if (runBoard && s.unit >= 0)
            args << QStringLiteral("--ledger") << o.ledger << QStringLiteral("--ledger-unit")
                 << QString::number(s.unit);
        QObject::connect(
            p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
            [&, p, runBoard](int code, QProcess::ExitStatus st) {
                s.deadline.stop();
                const QJsonObject doc = GangRunner::childDocument(p->readAllStandardOutput());
                s.child.release()->deleteLater();
                bool ok = st == QProcess::NormalExit && code == 0 &&
                          doc.value(QLatin1String("result")).toString() == QLatin1String("passed");
                // A unit its child did not finish: passed without a record is not passed.
                if (runBoard && s.unit >= 0 && o.closeUnit && o.closeUnit(s.unit, doc))
                    ok = false;
                s.unit = -1;
                // A board swapped quickly shows as another UID (one that is read: a
                // locked board may hide its own).
                const QString uid = doc.value(QLatin1String("uid")).toString();
                if (s.state == Fixture::Leaving && present(doc) && !uid.isEmpty() &&
                    uid != s.lastUid)
                    s.state = Fixture::Looking;
                if (runBoard) {
                    s.lastUid = uid;
                    record(s, doc, ok);
                    s.number = -1;
                    s.state = Fixture::Leaving;
                } else if (s.state == Fixture::Looking && present(doc)) {
                    // A board: run it when its plan holds, else it fails here.
                    if (ok && !stop) {
                        s.state = Fixture::Running;
                        QString why;
                        quint32 n = 0;
                        if (o.takeNumber && !o.takeNumber(&n, &why)) {
                            out(tr("probe %1: no serial number: %2").arg(s.probe).arg(why));
                            s.state = Fixture::Looking;
                        } else if (o.startUnit && (s.unit = o.startUnit(s.probe, &why)) < 0) {
                            out(tr("probe %1: not recorded: %2").arg(s.probe).arg(why));
                            s.state = Fixture::Looking;
                        } else {
                            s.number = o.takeNumber ? qint64(n) : -1;
                            if (o.onEvent)
                                o.onEvent({{QStringLiteral("event"), QStringLiteral("busy")},
                                           {QStringLiteral("probe"), QString::number(s.probe)}});
                            look(s);
                            return;
                        }
                    } else if (!stop) {
                        s.lastUid = uid;
                        record(s, doc, false);
                        s.state = Fixture::Leaving;
                    }
                } else if (s.state == Fixture::Leaving && !present(doc)) {
                    s.state = Fixture::Looking;
                }
                if (stop && !running())
                    loop.quit();
                else if (!stop)
                    s.next.start(o.pollMs);
            });
        s.deadline.start(o.childTimeoutMs);
        p->start(o.program, args);
    };
    look = [&](Station &s) { start(s, s.state == Fixture::Running); };

    for (quint32 probe : o.probes) {
        auto s = std::make_unique<Station>();
        Station *raw = s.get();
        raw->probe = probe;
        raw->next.setSingleShot(true);
        raw->deadline.setSingleShot(true);
        QObject::connect(&raw->next, &QTimer::timeout, &loop, [&, raw]() {
            if (!stop)
                look(*raw);
        });
        QObject::connect(&raw->deadline, &QTimer::timeout, &loop, [raw]() {
            if (raw->child)
                raw->child->kill();
        });
        stations.push_back(std::move(s));
    }
    // The stop request: looks are ended at once (they only read); a board being run
    // finishes first.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&]() {
        if (!stop)
            return;
        for (const auto &s : stations) {
            s->next.stop();
            if (s->child && s->state != Fixture::Running)
                s->child->kill();
        }
        if (!running())
            loop.quit();
    });
    watch.start(100);
    QTimer::singleShot(0, &loop, [&]() {
        for (const auto &s : stations)
            look(*s);
    });
    loop.exec();
    // Children killed at the stop may still be ending.
    for (const auto &s : stations)
        if (s->child) {
            s->child->kill();
            s->child->waitForFinished(5000);
        }
    return tally;
}

} // namespace production
