#include "CliGang.h"

#include "CliApp.h"
#include "GangCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace cli
{

namespace
{
const char *const kGangOptions[] = {"probes",       "j",        "serial-start",  "serial-step",
                                    "serial-state", "log",      "child-timeout", "ledger",
                                    "station",      "operator", "lot",           "lease"};
} // namespace

QList<QCommandLineOption> addGangOptions(QCommandLineParser &parser)
{
    const auto tr = [](const char *t) { return QCoreApplication::translate("ZelvoCli", t); };
    const QList<QCommandLineOption> options = {
        {QStringLiteral("probes"),
         tr("program, erase, verify, options set, mcc set: act on the targets of these "
            "probes at once (all, or serial numbers separated by commas)."),
         QStringLiteral("LIST")},
        {{QStringLiteral("j"), QStringLiteral("jobs")},
         tr("--probes: at most N targets at a time (default: all)."),
         QStringLiteral("N")},
        {QStringLiteral("serial-start"),
         tr("program: write a serial number into each target at --serial-at ADDR, the first "
            "one N."),
         QStringLiteral("N")},
        {QStringLiteral("serial-step"), tr("program: step between serial numbers (default 1)."),
         QStringLiteral("K")},
        {QStringLiteral("serial-state"),
         tr("program: file keeping the next free serial number, shared by every run."),
         QStringLiteral("FILE")},
        {QStringLiteral("log"), tr("append one JSON line per target to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("child-timeout"),
         tr("--probes: stop a target's process after this many seconds (default 600)."),
         QStringLiteral("S")},
        {QStringLiteral("ledger"),
         tr("program, report, pool, ledger: the production ledger, a SQLite FILE or "
            "postgresql://USER@HOST:PORT/DB (the password from PGPASSFILE or PGPASSWORD)."),
         QStringLiteral("LEDGER")},
        {QStringLiteral("station"),
         tr("program --ledger: this station's name in the records (default: the host name)."),
         QStringLiteral("NAME")},
        {QStringLiteral("operator"), tr("program --ledger: the operator in the records."),
         QStringLiteral("NAME")},
        {QStringLiteral("lot"), tr("program, report: the production lot."), QStringLiteral("LOT")},
        {QStringLiteral("lease"),
         tr("program --ledger: seconds after which another station takes over the unfinished "
            "targets of a station that stopped answering (default 120)."),
         QStringLiteral("S")},
        {QStringLiteral("field"),
         tr("program --ledger: write the chip's value from the ledger's pool POOL at ADDR "
            "(any bank; several allowed)."),
         QStringLiteral("POOL@ADDR")},
        {QStringLiteral("new-number"),
         tr("program --ledger: give a reworked chip new values instead of its own.")},
        {QStringLiteral("counter"), tr("pool add: a counter starting at N."), QStringLiteral("N")},
        {QStringLiteral("step"), tr("pool add: the counter's step (default 1)."),
         QStringLiteral("K")},
        {QStringLiteral("format"),
         tr("pool add, pool import: u32le, u32be, u64le, u64be, dec:WIDTH, hex:WIDTH, "
            "bcd:BYTES for counters; hex or ascii for lists."),
         QStringLiteral("FORMAT")},
        {QStringLiteral("on-fail"),
         tr("pool add, pool import: a failed target's value is released (default) or void."),
         QStringLiteral("release|void")},
        {QStringLiteral("column"), tr("pool import: the CSV column, from 1 (default 1)."),
         QStringLiteral("N")},
        {QStringLiteral("header"), tr("pool import: the CSV file's first row is a header.")},
        {QStringLiteral("station-role"),
         tr("ledger init: the PostgreSQL role of the stations (may reserve and append only)."),
         QStringLiteral("ROLE")},
        {QStringLiteral("csv"), tr("report: also write the table as CSV to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("html"), tr("report: also write a self-contained HTML page to FILE."),
         QStringLiteral("FILE")},
    };
    parser.addOptions(options);
    QCommandLineOption unit(QStringLiteral("ledger-unit"), QString(), QStringLiteral("ID"));
    unit.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(unit);
    return options;
}

bool gangCommand(const App &app)
{
    const QString &c = app.commandName;
    if (c == QLatin1String("program") || c == QLatin1String("erase") ||
        c == QLatin1String("verify"))
        return true;
    // The setting commands; show, save and load act on one target. A job's plan and run
    // take the probes themselves.
    const QString sub = app.args.value(0);
    return ((c == QLatin1String("options") || c == QLatin1String("mcc")) &&
            sub == QLatin1String("set")) ||
           (c == QLatin1String("job") &&
            (sub == QLatin1String("run") || sub == QLatin1String("plan")));
}

bool wantsGang(const App &app)
{
    // The child of a ledger run is program's single target.
    if (!gangCommand(app) || app.commandName == QLatin1String("job") ||
        app.parser.isSet(QStringLiteral("ledger-unit")))
        return false;
    for (const char *o : kGangOptions) {
        if (app.parser.isSet(QString::fromLatin1(o)))
            return true;
    }
    return false;
}

int refuseGangOptions(App &app)
{
    const bool program = app.commandName == QLatin1String("program");
    for (const char *o : kGangOptions) {
        const QString name = QString::fromLatin1(o);
        if (!app.parser.isSet(name))
            continue;
        // The serial numbers and the ledger are program's own; --probes, -j, --log and
        // --child-timeout belong to every command that runs on several probes.
        const bool everyCommand = name == QLatin1String("probes") || name == QLatin1String("j") ||
                                  name == QLatin1String("log") ||
                                  name == QLatin1String("child-timeout");
        // A job's run records into the ledger too.
        const bool jobLedger =
            app.commandName == QLatin1String("job") &&
            (name == QLatin1String("ledger") || name == QLatin1String("station") ||
             name == QLatin1String("operator") || name == QLatin1String("lot") ||
             name == QLatin1String("lease"));
        // The other commands take no probe list (the ledger's own commands take --ledger).
        const bool manyProbes = name == QLatin1String("probes") || name == QLatin1String("j") ||
                                name == QLatin1String("child-timeout");
        if (program || (gangCommand(app) && (everyCommand || jobLedger)) ||
            (!gangCommand(app) && !manyProbes))
            continue;
        const QString dashed =
            (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        if (gangCommand(app))
            return app.usage(
                QCoreApplication::translate("ZelvoCli", "%1 applies to program only").arg(dashed));
        return app.usage(QCoreApplication::translate("ZelvoCli",
                                                     "%1 applies to program, erase, verify, "
                                                     "options set, mcc set and job run only")
                             .arg(dashed));
    }
    return -1;
}

int runGang(App &app)
{
    app.doc.insert(QStringLiteral("command"), app.commandName);
    // The command line again in one plain form (FILE first, then "--name value"), so each
    // child gets exactly the options given.
    QStringList programArgs = app.args;
    // The file by its absolute path: in the children's documents and in every log line.
    if (!programArgs.isEmpty() &&
        (app.commandName == QLatin1String("program") || app.commandName == QLatin1String("verify")))
        programArgs[0] = app.userPath(programArgs[0]);
    QHash<QString, int> seen;
    for (const QString &name : app.parser.optionNames()) {
        const QStringList values = app.parser.values(name);
        const QString dashed =
            (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        programArgs << dashed;
        if (values.isEmpty())
            continue;
        const QString v = values.value(seen[name]++, values.last());
        // The children start in the user's folder; the parent's own files are resolved here.
        const bool ownFile =
            name == QLatin1String("log") || name == QLatin1String("serial-state") ||
            (name == QLatin1String("ledger") && !v.startsWith(QLatin1String("postgres")));
        programArgs << (ownFile ? app.userPath(v) : v);
    }
    QTextStream err(stderr);
    const bool program = app.commandName == QLatin1String("program");
    if (!program || app.args.size() == 1) {
        // The installation is made ready once here, so the children do not all patch it.
        const int r = app.openInstallation();
        if (r != ExitDone)
            return app.finish(r);
        app.markInstallationPrepared();
    }
    auto lister = [&app](QVector<quint32> *probes, QString *error) {
        const QVector<JLinkProbeInfo> found = app.binding().list_probes();
        for (const JLinkProbeInfo &p : found)
            probes->append(p.serial);
        Q_UNUSED(error)
        return true;
    };
    QString text;
    QTextStream out(&text);
    const int code = production::GangCommand::run(
        app.commandName, programArgs, QCoreApplication::applicationFilePath(), lister, out, err,
        app.startDir, [&app](const QString &t) { app.error(t); });
    out.flush();
    if (text.isEmpty())
        return app.finish(code); // refused before any target: the command's own document
    app.json = false;            // the gang's own document is in text already
    if (!text.isEmpty())
        app.result(text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text);
    return code;
}

} // namespace cli
