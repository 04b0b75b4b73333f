// ledger_bench LEDGER COUNT CLIENT: COUNT units, each for a chip of its own, started,
// given a number from the pool "serial" and finished passed, one after the other, as a
// station does; prints each number on a line of its own. The benchmark times it; the
// ledger tests run it as many processes at once.
#include "Ledger.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 4) {
        std::fprintf(stderr, "usage: ledger_bench LEDGER COUNT CLIENT\n");
        return 2;
    }
    production::Ledger ledger;
    production::LedgerRun run;
    run.station = a[3];
    run.host = QSysInfo::machineHostName();
    run.pid = QCoreApplication::applicationPid();
    QString error;
    if (!ledger.open(a[1], &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 runId = ledger.beginRun(run, 600, &error);
    for (int i = 0; i < a[2].toInt() && runId >= 0; ++i) {
        const qint64 unit = ledger.startUnit(runId, run, a[3], &error);
        QVector<production::LedgerValue> values;
        bool changed = false;
        if (unit < 0 ||
            !ledger.reserve(unit, a[3] + QLatin1Char('-') + QString::number(i),
                            {QStringLiteral("serial")}, false, &values, &error) ||
            !ledger.finishUnit(unit, QStringLiteral("passed"), {}, &changed, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s\n", qPrintable(values.value(0).value));
    }
    if (runId < 0 || !ledger.endRun(runId, QStringLiteral("finished"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
