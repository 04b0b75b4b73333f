#include "jlink_patch/DeviceSupport.h"

#include "jlink_patch/jlinkpatch.h"
#include "usr_def.h"

#include <QDir>
#include <QFileInfo>

namespace zcore
{

SupportCheck checkDeviceSupport(JLinkPatch &patch, const QString &installDir)
{
    SupportCheck c;
    if (patch.checkPatchVer().first != 1)
        return c;
    const QString devicesXml = QDir(installDir).filePath(usr_def::jlinkDevicesXmlName);
    c.databaseExists = QFileInfo::exists(devicesXml);
    const QFileInfo folder(installDir);
    if (!folder.exists() || !folder.isWritable()) {
        c.kind = SupportCheck::NoPermission;
        c.deniedPath = installDir;
    } else if (c.databaseExists && !QFileInfo(devicesXml).isWritable()) {
        c.kind = SupportCheck::NoPermission;
        c.deniedPath = devicesXml;
    } else {
        c.kind = SupportCheck::Install;
    }
    return c;
}

} // namespace zcore
