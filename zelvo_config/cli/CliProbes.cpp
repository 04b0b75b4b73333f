// Probes: the listing and the choice of a probe by its serial number.
#include "cli/CliApp.h"

#include <QJsonArray>

namespace cli
{

bool selectProbe(App &app, const QString &serial, QString *error)
{
    Q_UNUSED(app)
    bool ok = false;
    serial.toUInt(&ok);
    if (!ok) {
        *error = QCoreApplication::translate("ZelvoCli", "--probe takes a serial number");
        return false;
    }
    // One probe per host so far: the library opens the probe it finds.
    return true;
}

QString openProbeSerial(App &app)
{
    return app.parser.value(QStringLiteral("probe"));
}

int cmdProbes(App &app)
{
    if (!app.args.isEmpty())
        return app.usage(QCoreApplication::translate("ZelvoCli", "probes takes no arguments"));
    app.doc.insert(QStringLiteral("probes"), QJsonArray());
    if (const int r = app.openInstallation(); r != ExitDone)
        return r;
    if (app.binding().open_jlink() != 1) {
        app.error(QCoreApplication::translate("ZelvoCli", "No J-Link probe found"));
        return ExitNoProbe;
    }
    QJsonArray list;
    const QString sn = openProbeSerial(app);
    list.append(QJsonObject{{QStringLiteral("serial"), sn}});
    app.result(sn.isEmpty() ? QStringLiteral("J-Link") : sn);
    app.doc.insert(QStringLiteral("probes"), list);
    return ExitDone;
}

} // namespace cli
