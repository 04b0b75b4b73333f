// Probes: the listing and the choice of a probe by its serial number.
#include "CliApp.h"

#include <QJsonArray>

namespace cli
{

bool selectProbe(App &app, const QString &serial, QString *error)
{
    quint64 sn = 0;
    if (!App::number(serial, &sn) || sn == 0 || sn > 0x7FFFFFFFu) {
        *error = QCoreApplication::translate("ZelvoCli", "--probe takes a serial number");
        return false;
    }
    // Chosen before the library opens a probe; it serves one probe per process.
    if (!app.binding().select_probe(quint32(sn))) {
        *error = QCoreApplication::translate("ZelvoCli", "No J-Link with serial number %1 found")
                     .arg(sn);
        return false;
    }
    return true;
}

QString openProbeSerial(App &app)
{
    const qint64 sn = app.binding().probe_serial();
    return sn > 0 ? QString::number(sn) : app.parser.value(QStringLiteral("probe"));
}

int cmdProbes(App &app)
{
    if (!app.args.isEmpty())
        return app.usage(QCoreApplication::translate("ZelvoCli", "probes takes no arguments"));
    app.doc.insert(QStringLiteral("probes"), QJsonArray());
    if (const int r = app.openInstallation(); r != ExitDone)
        return r;
    // Listed without opening any, so probes other programs hold are shown too.
    const QVector<JLinkProbeInfo> found = app.binding().list_probes();
    if (found.isEmpty()) {
        app.error(QCoreApplication::translate("ZelvoCli", "No J-Link probe found"));
        return ExitNoProbe;
    }
    QJsonArray list;
    for (const JLinkProbeInfo &p : found) {
        list.append(QJsonObject{{QStringLiteral("serial"), QString::number(p.serial)},
                                {QStringLiteral("product"), p.product}});
        app.result(QStringLiteral("%1  %2").arg(p.serial).arg(p.product));
    }
    app.doc.insert(QStringLiteral("probes"), list);
    return ExitDone;
}

} // namespace cli
