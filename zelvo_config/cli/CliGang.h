// Gang runs and the production options (--probes, -j, --serial-start, --serial-step,
// --serial-state, --log): program, erase, verify, options set and mcc set run as one child
// process per probe.
#pragma once

#include <QCommandLineParser>

namespace cli
{

class App;

QList<QCommandLineOption> addGangOptions(QCommandLineParser &parser);
// True when a parsed program, erase, verify, options set or mcc set command uses one of
// those options.
bool wantsGang(const App &app);
// The usage error of such an option given to a command that does not take it (no command
// acts on one probe of several silently), or -1. Called before wantsGang().
int refuseGangOptions(App &app);
// Runs it; answers the exit code (its output is already printed).
int runGang(App &app);

} // namespace cli
