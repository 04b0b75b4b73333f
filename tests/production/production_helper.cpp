// Stand-in processes for the production tests:
//   production_helper take STATE START STEP COUNT   takes numbers, prints one per line
//   production_helper log FILE COUNT TAG            appends COUNT records to the log
//   production_helper program FILE ... --probe SN --json [--serial-number N]
//       a single-target program command's stand-in; what it does depends on the probe:
//       13 fails with exit code 1, 15 fails with 5, 66 is killed by a signal, 99 never
//       ends, 77 prints no document, 17 prints "passed" but exits with 1; every other
//       one passes. With ZPROD_TRACE set it
//       appends "start SN" and "end SN" lines there, with ZPROD_DELAY_MS it takes that long.
//   production_helper gang LOG JOBS SN...      a gang parent running this helper's program
//       for each probe (exit code as the command line's)
#include "GangRunner.h"
#include "SerialNumberStore.h"
#include "TargetLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace
{

void trace(const QByteArray &what)
{
    const QByteArray path = qgetenv("ZPROD_TRACE");
    if (path.isEmpty())
        return;
    QString ignored;
    production::TargetLog::append(QString::fromLocal8Bit(path),
                                  QJsonObject{{"event", QString::fromLatin1(what)}}, &ignored);
}

int program(const QStringList &args)
{
    const int p = args.indexOf(QStringLiteral("--probe"));
    if (p < 0 || p + 1 >= args.size() || !args.contains(QStringLiteral("--json")))
        return 2;
    const QString probe = args[p + 1];
    const int n = args.indexOf(QStringLiteral("--serial-number"));
    const QJsonValue number = n >= 0 ? QJsonValue(args[n + 1].toDouble()) : QJsonValue();
    trace("start " + probe.toLatin1());
    QThread::msleep(qEnvironmentVariableIntValue("ZPROD_DELAY_MS"));
    if (probe == QLatin1String("66"))
        std::raise(SIGKILL);
    if (probe == QLatin1String("99"))
        QThread::sleep(60);
    if (probe == QLatin1String("77")) {
        std::fputs("cannot reach the probe library\n", stderr);
        return 4;
    }
    // 17 reports its target passed, then ends badly (as a process failing at its exit).
    const bool endsBadly = probe == QLatin1String("17");
    const int code = probe == QLatin1String("13") ? 1 : probe == QLatin1String("15") ? 5 : 0;
    QJsonObject doc{{"probe", probe},
                    {"device", "Zelvo32M0A"},
                    {"uid", "5A454C564F001032" + probe.rightJustified(8, '0')},
                    {"file", args.value(1)},
                    {"crc", "0x0000" + probe.rightJustified(4, '0')},
                    {"serial_number", number},
                    {"result", code == 0 ? "passed" : "failed"},
                    {"exit_code", code},
                    {"error", code == 0 ? "" : "ProgramPage() failed at 0x08000400"},
                    {"seconds", 0.5},
                    {"argv", QJsonArray::fromStringList(args)},
                    {"steps", QJsonArray{QJsonObject{{"step", "connect"}, {"ok", true}},
                                         QJsonObject{{"step", "program"}, {"ok", code == 0}}}}};
    std::fputs(QJsonDocument(doc).toJson(QJsonDocument::Indented).constData(), stdout);
    trace("end " + probe.toLatin1());
    if (endsBadly) {
        std::fputs("LeakSanitizer has encountered a fatal error\n", stderr);
        return 1;
    }
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(1);
    const QString cmd = a.value(0);
    if (cmd == QLatin1String("take") && a.size() == 5) {
        production::SerialPlan plan;
        plan.stateFile = a[1];
        plan.start = a[2].toUInt();
        plan.step = a[3].toUInt();
        QVector<quint32> numbers;
        QString error;
        if (!production::SerialNumberStore::take(plan, a[4].toInt(), &numbers, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        for (quint32 v : numbers)
            std::printf("%u\n", v);
        return 0;
    }
    if (cmd == QLatin1String("log") && a.size() == 4) {
        QString error;
        for (int i = 0; i < a[2].toInt(); ++i) {
            // Long enough lines that a torn write would show.
            const QJsonObject r{{"tag", a[3]}, {"i", i}, {"pad", QString(1500, QLatin1Char('x'))}};
            if (!production::TargetLog::append(a[1], r, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
        }
        return 0;
    }
    if (cmd == QLatin1String("program"))
        return program(a);
    if (cmd == QLatin1String("gang") && a.size() >= 4) {
        production::GangOptions o;
        o.program = app.applicationFilePath();
        o.childArgs = QStringList{"program", "fw.hex"};
        o.logPath = a[1];
        o.jobs = a[2].toInt();
        for (const QString &sn : a.mid(3))
            o.probes << sn.toUInt();
        QVector<production::GangTarget> targets;
        production::GangOutcome outcome;
        QString error;
        if (!production::GangRunner::run(o, &targets, &error, &outcome)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return outcome.refusedCode;
        }
        std::fputs(qPrintable(production::GangRunner::table(targets)), stdout);
        return outcome.stopSignal ? production::GangRunner::stoppedExitCode(outcome.stopSignal)
                                  : production::GangRunner::exitCode(targets);
    }
    return 2;
}
