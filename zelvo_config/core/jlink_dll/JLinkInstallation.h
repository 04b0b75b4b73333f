#pragma once
// Whether the probe library is there: where the J-Link installation is, and whether its
// library was loaded. Decided once for the window's start-up and the command line; each
// front says it in its own words.

#include <QString>
#include <QStringList>

class UJlinkUse;

namespace zcore
{

// Relative user folders (XDG_CONFIG_HOME, XDG_DATA_HOME) name folders of `startDir`, the
// folder the program was started in: call before the program changes its folder.
void anchorUserFolders(const QString &startDir);

struct InstallationLookup {
    enum Kind {
        Found,     // a folder with the probe library in it
        NotFound,  // no installation (or the named folder is not one)
        NoLibrary, // the folder has no probe library file
    };
    Kind kind = NotFound;
    QString path;                  // Found, NoLibrary: the installation folder
    quint32 version = 0;           // Found through the registry or the library: its version
    bool registryReadable = false; // the machine-wide key could be read at all
    QStringList looked;            // NotFound: where it was looked for, in order
};

// The folder the user named, or when `given` is empty the registry (its stand-in files here),
// then the standard folder.
InstallationLookup findInstallation(const QString &given = QString());

// True when the binding loaded its library; otherwise `why` gets the loader's reason (empty
// when the binding knew no installation).
bool libraryLoaded(const UJlinkUse &binding, QString *why = nullptr);

} // namespace zcore
