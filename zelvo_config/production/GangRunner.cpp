#include "GangRunner.h"

#include "TargetLog.h"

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
    QProcess process;
    QTimer deadline;
    QElapsedTimer clock;
    bool timedOut = false;
    bool ended = false;
};

// The child's document: the whole output, or else its last line that is a JSON object.
QJsonObject childDocument(const QByteArray &out)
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
                                       qint64 serialNumber)
{
    QStringList a = options.childArgs;
    if (probe != 0)
        a << QStringLiteral("--probe") << QString::number(probe);
    a << QStringLiteral("--json");
    if (serialNumber >= 0)
        a << QStringLiteral("--serial-number") << QString::number(serialNumber);
    return a;
}

bool GangRunner::run(const GangOptions &options, QVector<GangTarget> *targets, QString *error)
{
    targets->clear();
    QVector<quint32> numbers;
    if (options.serialNumbers &&
        !SerialNumberStore::take(options.serialPlan, options.probes.size(), &numbers, error))
        return false;
    for (int i = 0; i < options.probes.size(); ++i) {
        GangTarget t;
        t.probe = options.probes[i];
        t.serialNumber = options.serialNumbers ? qint64(numbers[i]) : -1;
        targets->append(t);
    }
    const int limit = options.jobs > 0 ? options.jobs : qMax(1, options.probes.size());

    QEventLoop loop;
    // Kept to the end of the run: a child's object is still inside its own signal when
    // it ends.
    std::vector<std::unique_ptr<Child>> children;
    int nextIndex = 0, done = 0, running = 0;
    std::function<void()> startMore;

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
        if (!gave) {
            QString why;
            if (c->timedOut)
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
            doc = QJsonObject();
            doc.insert(QLatin1String("command"), QStringLiteral("program"));
            doc.insert(QLatin1String("probe"), t.probe ? QString::number(t.probe) : QString());
            doc.insert(QLatin1String("device"), options.device);
            doc.insert(QLatin1String("uid"), QString());
            doc.insert(QLatin1String("file"), options.file);
            doc.insert(QLatin1String("crc"), QString());
            doc.insert(QLatin1String("serial_number"),
                       t.serialNumber >= 0 ? QJsonValue(double(t.serialNumber)) : QJsonValue());
            doc.insert(QLatin1String("result"), QStringLiteral("failed"));
            doc.insert(QLatin1String("exit_code"), crashed || c->timedOut ? -1 : exitCode);
            doc.insert(QLatin1String("error"), why);
            doc.insert(QLatin1String("seconds"), wall);
            doc.insert(QLatin1String("steps"), QJsonArray());
        }
        // The number handed out belongs to this target even when the child failed before
        // it wrote it: it is used up, and the log says where it went.
        if (t.serialNumber >= 0 && doc.value(QLatin1String("serial_number")).isNull())
            doc.insert(QLatin1String("serial_number"), double(t.serialNumber));
        t.record = doc;
        if (t.probe == 0)
            t.probe = doc.value(QLatin1String("probe")).toString().toUInt();
        t.exitCode = doc.value(QLatin1String("exit_code")).toInt(crashed ? -1 : exitCode);
        // A child's word "passed" stands only with a clean exit.
        t.passed = gave && exitCode == 0 &&
                   doc.value(QLatin1String("result")).toString() == QLatin1String("passed");
        t.seconds = doc.value(QLatin1String("seconds")).toDouble(wall);
        if (!options.logPath.isEmpty()) {
            QString logError;
            if (!TargetLog::append(options.logPath, t.record, &logError))
                qWarning("%s", qPrintable(logError));
        }
        if (onTargetDone())
            onTargetDone()(t);
        ++done;
        startMore();
    };

    startMore = [&]() {
        while (running < limit && nextIndex < targets->size()) {
            auto c = std::make_unique<Child>();
            Child *raw = c.get();
            raw->index = nextIndex++;
            const GangTarget &t = (*targets)[raw->index];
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
            raw->process.start(options.program, childArguments(options, t.probe, t.serialNumber));
        }
        if (done == targets->size())
            loop.quit();
    };

    QTimer::singleShot(0, &loop, [&]() { startMore(); });
    if (!targets->isEmpty())
        loop.exec();
    return true;
}

namespace
{

// Columns on a terminal: East Asian wide and full-width characters take two.
int displayWidth(const QString &text)
{
    int w = 0;
    for (const uint c : text.toUcs4()) {
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                          (c >= 0x3041 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                          (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                          (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
                          (c >= 0x20000 && c <= 0x3FFFD);
        w += wide ? 2 : 1;
    }
    return w;
}

QString padded(const QString &text, int width, bool right)
{
    const QString fill(qMax(0, width - displayWidth(text)), QLatin1Char(' '));
    return right ? fill + text : text + fill;
}

} // namespace

QString GangRunner::table(const QVector<GangTarget> &targets)
{
    bool numbers = false;
    for (const GangTarget &t : targets)
        numbers |= t.serialNumber >= 0;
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
            r << (t.serialNumber >= 0 ? QString::number(t.serialNumber) : QStringLiteral("-"));
        r << (t.passed ? tr("passed") : tr("FAILED")) << QString::number(t.seconds, 'f', 2);
        rows << r;
    }
    QVector<int> width(head.size());
    for (int i = 0; i < head.size(); ++i) {
        width[i] = displayWidth(head[i]);
        for (const QStringList &r : rows)
            width[i] = qMax(width[i], displayWidth(r[i]));
    }
    auto format = [&](const QStringList &r) {
        QString s;
        for (int i = 0; i < r.size(); ++i)
            s += (i ? QStringLiteral("  ") : QString()) + padded(r[i], width[i], i + 1 == r.size());
        return s.trimmed() + QLatin1Char('\n');
    };
    QString out = format(head);
    for (const QStringList &r : rows)
        out += format(r);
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
