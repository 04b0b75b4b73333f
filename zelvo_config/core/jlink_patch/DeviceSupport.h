#pragma once
// Whether the maker's device support goes into a J-Link installation now: decided once, for
// the window's start-up and the command line (which then install it their own ways: the
// window restarts, the command line goes on).

#include <QString>

class JLinkPatch;

namespace zcore
{

struct SupportCheck {
    enum Kind {
        Current,      // installed and of this release (or nothing to compare with)
        Install,      // missing or older: install it
        NoPermission, // missing or older, but the installation cannot be written
    };
    Kind kind = Current;
    QString deniedPath;          // NoPermission: the folder or device database not writable
    bool databaseExists = false; // the installation has a device database to update
};

// The patcher must know the installation folder (initJlinkInstallPath).
SupportCheck checkDeviceSupport(JLinkPatch &patch, const QString &installDir);

} // namespace zcore
