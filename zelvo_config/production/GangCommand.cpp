#include "GangCommand.h"

#include "GangRunner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSysInfo>

#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace production
{

namespace
{

// Options with a value that this part takes out of the child's command line.
const char *const kOwnValued[] = {
    "--probes",       "-j",    "--jobs",          "--serial-start", "--serial-step",
    "--serial-state", "--log", "--child-timeout", "--ledger",       "--station",
    "--operator",     "--lot", "--lease"};

struct Parsed {
    QString probes; // "all" or a list; empty for one target
    int jobs = 0;
    bool haveStart = false;
    quint32 start = 0, step = 1;
    QString stateFile, logPath;
    bool json = false;
    int childTimeoutS = 600;
    QString ledger, station, operatorName, lot;
    int leaseS = 120;
    QString serialAt, singleProbe, serialNumber, file, device;
    QStringList childArgs; // "program" FILE and the options every child gets
};

bool number(const QString &text, quint64 max, quint64 *v)
{
    return parseNumber(text, max, v);
}

// Splits "--name=value" and "-jN"; returns the option name and sets value when it came
// attached.
QString optionName(const QString &arg, QString *attached, bool *hasAttached)
{
    *hasAttached = false;
    if (arg.startsWith(QLatin1String("--"))) {
        const int eq = arg.indexOf(QLatin1Char('='));
        if (eq > 0) {
            *attached = arg.mid(eq + 1);
            *hasAttached = true;
            return arg.left(eq);
        }
        return arg;
    }
    if (arg.startsWith(QLatin1String("-j")) && arg.size() > 2) {
        *attached = arg.mid(2);
        *hasAttached = true;
        return QStringLiteral("-j");
    }
    return arg;
}

bool parse(const QString &command, const QStringList &args, Parsed *p, QString *error)
{
    const bool program = command == QLatin1String("program");
    p->childArgs << command;
    bool haveStep = false;
    for (int i = 0; i < args.size(); ++i) {
        QString value;
        bool attached = false;
        const QString name = optionName(args[i], &value, &attached);
        bool own = false;
        for (const char *o : kOwnValued)
            own |= name == QLatin1String(o);
        // Options of the child that this part reads too.
        const bool peek = name == QLatin1String("--serial-at") ||
                          name == QLatin1String("--probe") ||
                          name == QLatin1String("--serial-number") || name == QLatin1String("-d") ||
                          name == QLatin1String("--device");
        if (name == QLatin1String("--json")) {
            p->json = true;
            continue;
        }
        if (!own && !peek) {
            if (!args[i].startsWith(QLatin1Char('-')) && p->file.isEmpty() &&
                (program || command == QLatin1String("verify")))
                p->file = args[i];
            p->childArgs << args[i];
            continue;
        }
        if (!attached) {
            if (i + 1 >= args.size()) {
                *error = GangCommand::tr("%1 needs a value").arg(name);
                return false;
            }
            value = args[++i];
        }
        if (peek) {
            p->childArgs << name << value;
            if (name == QLatin1String("--serial-at"))
                p->serialAt = value;
            else if (name == QLatin1String("--probe"))
                p->singleProbe = value;
            else if (name == QLatin1String("--serial-number"))
                p->serialNumber = value;
            else
                p->device = value;
            continue;
        }
        quint64 v = 0;
        if (name == QLatin1String("--probes")) {
            p->probes = value;
        } else if (name == QLatin1String("-j") || name == QLatin1String("--jobs")) {
            if (!number(value, 1024, &v) || v == 0) {
                *error = GangCommand::tr("-j takes a number of jobs from 1 to 1024");
                return false;
            }
            p->jobs = int(v);
        } else if (name == QLatin1String("--serial-start")) {
            if (!number(value, 0xFFFFFFFFull, &v)) {
                *error = GangCommand::tr("--serial-start takes a 32-bit number");
                return false;
            }
            p->haveStart = true;
            p->start = quint32(v);
        } else if (name == QLatin1String("--serial-step")) {
            if (!number(value, 0xFFFFFFFFull, &v) || v == 0) {
                *error = GangCommand::tr("--serial-step takes a number from 1");
                return false;
            }
            haveStep = true;
            p->step = quint32(v);
        } else if (name == QLatin1String("--serial-state")) {
            p->stateFile = value;
        } else if (name == QLatin1String("--log")) {
            p->logPath = value;
        } else if (name == QLatin1String("--ledger")) {
            p->ledger = value;
        } else if (name == QLatin1String("--station")) {
            p->station = value;
        } else if (name == QLatin1String("--operator")) {
            p->operatorName = value;
        } else if (name == QLatin1String("--lot")) {
            p->lot = value;
        } else if (name == QLatin1String("--lease")) {
            if (!number(value, 86400, &v) || v < 5) {
                *error = GangCommand::tr("--lease takes seconds from 5 to 86400");
                return false;
            }
            p->leaseS = int(v);
        } else if (name == QLatin1String("--child-timeout")) {
            if (!number(value, 86400, &v) || v == 0) {
                *error = GangCommand::tr("--child-timeout takes seconds from 1 to 86400");
                return false;
            }
            p->childTimeoutS = int(v);
        }
    }
    if (p->file.isEmpty() && program) {
        *error = GangCommand::tr("program needs a firmware file");
        return false;
    }
    if (!p->probes.isEmpty() && !p->singleProbe.isEmpty()) {
        *error = GangCommand::tr("--probe and --probes cannot be used together");
        return false;
    }
    if (!p->serialNumber.isEmpty() && (p->haveStart || !p->probes.isEmpty())) {
        *error = GangCommand::tr("--serial-number cannot be used with --serial-start or --probes");
        return false;
    }
    if (p->jobs > 0 && p->probes.isEmpty()) {
        *error = GangCommand::tr("-j applies to --probes only");
        return false;
    }
    const bool serialOption = p->haveStart || haveStep || !p->stateFile.isEmpty();
    if (!program && (serialOption || !p->serialAt.isEmpty() || !p->serialNumber.isEmpty() ||
                     !p->ledger.isEmpty())) {
        *error = GangCommand::tr("serial numbers are written by program only");
        return false;
    }
    if (!p->ledger.isEmpty() && (!p->stateFile.isEmpty() || !p->serialNumber.isEmpty())) {
        *error = GangCommand::tr("--ledger keeps the serial numbers itself: no --serial-state "
                                 "or --serial-number");
        return false;
    }
    if (p->ledger.isEmpty() && serialOption && (p->serialAt.isEmpty() || !p->haveStart)) {
        *error = GangCommand::tr("serial numbers need --serial-at ADDR and --serial-start N");
        return false;
    }
    if (!p->ledger.isEmpty() && serialOption && p->serialAt.isEmpty()) {
        *error = GangCommand::tr("serial numbers need --serial-at ADDR");
        return false;
    }
    if (p->ledger.isEmpty() && !p->serialAt.isEmpty() && !p->haveStart &&
        p->serialNumber.isEmpty()) {
        *error = GangCommand::tr("--serial-at needs --serial-start N");
        return false;
    }
    return true;
}

bool probeList(const QString &text, const GangCommand::ProbeLister &lister,
               QVector<quint32> *probes, QString *error, bool *none)
{
    *none = false;
    if (text == QLatin1String("all")) {
        if (!lister || !lister(probes, error))
            return false;
        if (probes->isEmpty()) {
            *none = true;
            *error = GangCommand::tr("No J-Link probe found");
            return false;
        }
        return true;
    }
    QSet<quint32> seen;
    for (const QString &part : text.split(QLatin1Char(','))) {
        quint64 v = 0;
        if (!number(part, 0x7FFFFFFFull, &v) || v == 0) {
            *error = GangCommand::tr("--probes takes all or serial numbers separated by commas, "
                                     "not \"%1\"")
                         .arg(text);
            return false;
        }
        if (seen.contains(quint32(v))) {
            *error = GangCommand::tr("--probes names the probe %1 twice").arg(v);
            return false;
        }
        seen.insert(quint32(v));
        probes->append(quint32(v));
    }
    return true;
}

} // namespace

bool GangCommand::owns(const QStringList &programArgs)
{
    for (const QString &a : programArgs) {
        QString value;
        bool attached = false;
        const QString name = optionName(a, &value, &attached);
        for (const char *o : kOwnValued) {
            if (name == QLatin1String(o))
                return true;
        }
    }
    return false;
}

int GangCommand::run(const QStringList &programArgs, const QString &childProgram,
                     const ProbeLister &listProbes, QTextStream &out, QTextStream &err,
                     const QString &workingDir,
                     const std::function<void(const QString &)> &reportError)
{
    return run(QStringLiteral("program"), programArgs, childProgram, listProbes, out, err,
               workingDir, reportError);
}

int GangCommand::run(const QString &command, const QStringList &args, const QString &childProgram,
                     const ProbeLister &listProbes, QTextStream &out, QTextStream &err,
                     const QString &workingDir,
                     const std::function<void(const QString &)> &reportError)
{
    auto fail = [&](const QString &text) {
        if (reportError)
            reportError(text);
        else
            err << "zelvo-cli: " << text << Qt::endl;
    };
    Parsed p;
    QString error;
    if (!parse(command, args, &p, &error)) {
        fail(error);
        return 2;
    }
    GangOptions o;
    o.program = childProgram;
    o.childArgs = p.childArgs;
    o.jobs = p.jobs;
    o.serialNumbers = p.haveStart;
    o.serialPlan.start = p.start;
    o.serialPlan.step = p.step;
    o.serialPlan.stateFile = p.stateFile;
    o.logPath = p.logPath;
    o.file = p.file;
    o.device = p.device;
    o.childTimeoutMs = p.childTimeoutS * 1000;
    o.ledger = p.ledger;
    o.leaseSeconds = p.leaseS;
    o.run.station = p.station.isEmpty() ? QSysInfo::machineHostName() : p.station;
    o.run.host = QSysInfo::machineHostName();
    o.run.pid = QCoreApplication::applicationPid();
    o.run.operatorName = p.operatorName;
    o.run.lot = p.lot;
    o.run.toolVersion = QCoreApplication::applicationVersion();
    o.run.device = p.device;
    o.run.file = p.file;
    {
        QFile f(workingDir.isEmpty() ? p.file : QDir(workingDir).absoluteFilePath(p.file));
        QCryptographicHash h(QCryptographicHash::Sha256);
        if (f.open(QIODevice::ReadOnly) && h.addData(&f))
            o.run.sha256 = QString::fromLatin1(h.result().toHex());
    }
    o.workingDir = workingDir;
    if (p.probes.isEmpty()) {
        // One target: the child takes --probe from the options given, or the default probe.
        o.probes = {0};
        o.forwardChildErrors = true;
    } else {
        bool none = false;
        if (!probeList(p.probes, listProbes, &o.probes, &error, &none)) {
            fail(error);
            return none ? 4 : 2;
        }
    }
#ifdef Q_OS_WIN
    const bool tty = ::_isatty(::_fileno(stderr)) != 0;
#else
    const bool tty = ::isatty(STDERR_FILENO) == 1;
#endif
    if (tty && o.probes.size() > 1) {
        GangRunner::onTargetDone() = [&err](const GangTarget &t) {
            err << tr("probe %1: %2 (%3 s)")
                       .arg(t.probe)
                       .arg(t.passed ? tr("passed") : tr("FAILED"))
                       .arg(t.seconds, 0, 'f', 2)
                << Qt::endl;
        };
    }
    QVector<GangTarget> targets;
    GangOutcome outcome;
    const bool ran = GangRunner::run(o, &targets, &error, &outcome);
    GangRunner::onTargetDone() = nullptr;
    if (!ran) {
        fail(error);
        return outcome.refusedCode ? outcome.refusedCode : 1;
    }
    const int code = outcome.stopSignal ? GangRunner::stoppedExitCode(outcome.stopSignal)
                                        : GangRunner::exitCode(targets);
    if (p.json && p.probes.isEmpty()) {
        out << QJsonDocument(targets.value(0).record).toJson(QJsonDocument::Indented);
    } else if (p.json) {
        QJsonArray docs;
        int passed = 0;
        for (const GangTarget &t : targets) {
            docs.append(t.record);
            passed += t.passed ? 1 : 0;
        }
        // The keys of every command's document, and the targets' own.
        const QJsonObject doc{{QStringLiteral("command"), QStringLiteral("program")},
                              {QStringLiteral("device"), o.device},
                              {QStringLiteral("file"), o.file},
                              {QStringLiteral("targets"), docs},
                              {QStringLiteral("passed"), passed},
                              {QStringLiteral("failed"), targets.size() - passed},
                              {QStringLiteral("result"),
                               code == 0 ? QStringLiteral("passed") : QStringLiteral("failed")},
                              {QStringLiteral("exit_code"), code},
                              {QStringLiteral("error"),
                               code == 0 ? QString() : GangRunner::summary(targets).trimmed()}};
        out << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    } else {
        out << GangRunner::table(targets) << GangRunner::summary(targets);
    }
    out.flush();
    return code;
}

} // namespace production
