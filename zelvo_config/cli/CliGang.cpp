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
const char *const kGangOptions[] = {"probes",       "j",   "serial-start", "serial-step",
                                    "serial-state", "log", "child-timeout"};
} // namespace

QList<QCommandLineOption> addGangOptions(QCommandLineParser &parser)
{
    const auto tr = [](const char *t) { return QCoreApplication::translate("ZelvoCli", t); };
    const QList<QCommandLineOption> options = {
        {QStringLiteral("probes"),
         tr("program: program the targets of these probes at once (all, or serial numbers "
            "separated by commas)."),
         QStringLiteral("LIST")},
        {{QStringLiteral("j"), QStringLiteral("jobs")},
         tr("program --probes: at most N targets at a time (default: all)."),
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
        {QStringLiteral("log"), tr("program: append one JSON line per target to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("child-timeout"),
         tr("program --probes: stop a target's process after this many seconds (default 600)."),
         QStringLiteral("S")},
    };
    parser.addOptions(options);
    return options;
}

bool wantsGang(const App &app)
{
    if (app.commandName != QLatin1String("program"))
        return false;
    for (const char *o : kGangOptions) {
        if (app.parser.isSet(QString::fromLatin1(o)))
            return true;
    }
    return false;
}

int runGang(App &app)
{
    app.doc.insert(QStringLiteral("command"), app.commandName);
    // The command line again in one plain form (FILE first, then "--name value"), so each
    // child gets exactly the options given.
    QStringList programArgs = app.args;
    // The file by its absolute path: in the children's documents and in every log line.
    if (!programArgs.isEmpty())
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
        const bool ownFile = name == QLatin1String("log") || name == QLatin1String("serial-state");
        programArgs << (ownFile ? app.userPath(v) : v);
    }
    QTextStream err(stderr);
    if (app.args.size() == 1) {
        // The installation is made ready once here, so the children do not all patch it.
        const int r = app.openInstallation();
        if (r != ExitDone)
            return app.finish(r);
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
        programArgs, QCoreApplication::applicationFilePath(), lister, out, err, app.startDir,
        [&app](const QString &t) { app.error(t); });
    out.flush();
    if (text.isEmpty())
        return app.finish(code); // refused before any target: the command's own document
    app.json = false;            // the gang's own document is in text already
    if (!text.isEmpty())
        app.result(text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text);
    return code;
}

} // namespace cli
