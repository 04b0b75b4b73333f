// Gang programming and the production options of program (--probes, -j, --serial-start,
// --serial-step, --serial-state, --log): the command runs as one child process per probe.
#pragma once

#include <QCommandLineParser>

namespace cli
{

class App;

QList<QCommandLineOption> addGangOptions(QCommandLineParser &parser);
// True when a parsed program command uses one of those options.
bool wantsGang(const App &app);
// Runs it; answers the exit code (its output is already printed).
int runGang(App &app);

} // namespace cli
