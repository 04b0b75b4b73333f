// The binding's calls for several probes on one host: list them, choose one before the
// library opens, and tell which one is open.
#include "jlink_dll/ujlinkuse.h"

#include <vector>

QVector<JLinkProbeInfo> UJlinkUse::list_probes()
{
    QVector<JLinkProbeInfo> out;
    if (!ready({"JLINKARM_EMU_GetList"}))
        return out;
    UJlinkInUse guard(*this);
    // The library tells how many probes there are even when fewer records were given, so
    // a second call with room for all of them suffices (a probe plugged in between is
    // picked up by the next listing).
    std::vector<jlink::ProbeRecord> records(8);
    int found = 0;
    for (int round = 0; round < 2; ++round) {
        found = jlink_arm_dll->JLINKARM_EMU_GetList(jlink::kHostUsb, records.data(),
                                                    int(records.size()));
        if (found <= int(records.size()))
            break;
        records.resize(size_t(found));
    }
    if (found < 0) {
        report_err(tr("The JLink library could not list the connected probes!"));
        return out;
    }
    for (int i = 0; i < found && i < int(records.size()); ++i) {
        const jlink::ProbeRecord &r = records[size_t(i)];
        JLinkProbeInfo p;
        p.serial = r.serialNumber;
        p.product = QString::fromLatin1(r.product, int(qstrnlen(r.product, sizeof r.product)));
        out << p;
    }
    return out;
}

bool UJlinkUse::select_probe(quint32 serial)
{
    // A missing select function would answer 0 and leave another probe chosen.
    if (!ready(
            {"JLINKARM_EMU_SelectByUSBSN", "JLINKARM_IsOpen", "JLINKARM_GetSN", "JLINKARM_Close"}))
        return false;
    UJlinkInUse guard(*this);
    JLinkArmDll &d = *jlink_arm_dll;
    if (d.JLINKARM_IsOpen() == 1 && d.JLINKARM_GetSN() != qint64(serial))
        d.JLINKARM_Close();
    if (d.JLINKARM_EMU_SelectByUSBSN(serial) < 0) {
        report_err(tr("No JLink with serial number %1 is connected!").arg(serial));
        return false;
    }
    return true;
}

qint64 UJlinkUse::probe_serial()
{
    if (!ready({"JLINKARM_IsOpen", "JLINKARM_GetSN"}))
        return -1;
    UJlinkInUse guard(*this);
    if (jlink_arm_dll->JLINKARM_IsOpen() != 1)
        return -1;
    const int sn = jlink_arm_dll->JLINKARM_GetSN();
    return sn > 0 ? sn : -1;
}
