#include "jlink_dll/JLinkInstallation.h"

#include "jlink_dll/ujlinkuse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zcore
{

void anchorUserFolders(const QString &startDir)
{
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const QString value = QFile::decodeName(qgetenv(var));
        if (!value.isEmpty() && QDir::isRelativePath(value))
            qputenv(var, QFile::encodeName(QDir(startDir).absoluteFilePath(value)));
    }
}

InstallationLookup findInstallation(const QString &given)
{
    InstallationLookup out;
    if (given.isEmpty()) {
        const UJlinkUse::Installation found = UJlinkUse::searchInstallation();
        out.path = found.path;
        out.version = found.version;
        out.registryReadable = found.registryReadable;
    } else {
        out.path = given;
    }
    if (out.path.isEmpty() || !QFileInfo(out.path).isDir()) {
        out.looked = given.isEmpty() ? UJlinkUse::searchedPlaces() : QStringList{given};
        out.path.clear();
        out.kind = InstallationLookup::NotFound;
        return out;
    }
    out.kind = QFileInfo::exists(QDir(out.path).filePath(jlink::libraryFileName()))
                   ? InstallationLookup::Found
                   : InstallationLookup::NoLibrary;
    return out;
}

bool libraryLoaded(const UJlinkUse &binding, QString *why)
{
    if (why)
        *why = binding.jlink_arm_dll ? QString() : binding.libraryLoadError();
    return binding.jlink_arm_dll != nullptr;
}

} // namespace zcore
