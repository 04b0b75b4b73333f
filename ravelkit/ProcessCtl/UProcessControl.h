#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The one place through which the programs start other programs, end themselves or hand
// a file to the desktop. Tests install a recording stand-in so nothing really exits,
// restarts or opens a viewer.
class UProcessControl
{
public:
    struct Result {
        bool ok = false;
        QString error; // the system's error text when ok is false
    };

    virtual ~UProcessControl();

    // Starts the program as an independent process (argument list, never a shell string).
    // With `discardOutput` its standard output and error go nowhere instead of to ours.
    virtual Result startDetached(const QString &program, const QStringList &args = {},
                                 const QString &workingDir = QString(), bool discardOutput = false);
    // Opens a file or folder with the desktop's default application (through the opener
    // the widget library installs; a program without it has no desktop to hand files to).
    virtual Result openWithDesktop(const QString &path);
    // Ends the process at once: no clean-up, no destructors, pending output flushed.
    virtual void exitNow(int code);

    // The process-wide instance; the default one talks to the operating system.
    static UProcessControl &instance();
    // Replaces the instance (tests); nullptr restores the default. Not owned.
    static void setInstance(UProcessControl *replacement);

    // How a URL reaches the desktop: set once by the widget library when it is loaded, so
    // this module needs no Qt GUI and the command line loads none.
    using DesktopOpener = std::function<bool(const QUrl &)>;
    static void setDesktopOpener(DesktopOpener opener);
};
