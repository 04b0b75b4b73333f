#include "zelvo_config.h"

#include "usr_def.h"

#include <QApplication>
#include <QDir>

#ifdef Q_OS_WIN
#include <string>
#include <windows.h>
#endif

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // The program's own native libraries lie beside it; look there first.
    {
        wchar_t exe[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            std::wstring dir(exe, n);
            dir.erase(dir.find_last_of(L"\\/"));
            SetDllDirectoryW(dir.c_str());
        }
    }
#endif
    // Elsewhere the run path of the program ($ORIGIN) finds them.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zelvo Config"));
    // The menu entry of the Debian package (packaging/): Wayland desktops match the window
    // to it by this name, X11 desktops by the class "Zelvo Config".
    QGuiApplication::setDesktopFileName(QStringLiteral("com.zelvosemi.zelvo_config"));
    QCoreApplication::setApplicationVersion(usr_def::SoftWareVersion);
    // Relative data paths resolve against the installation folder, wherever we were
    // started from.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    usr_def::program_dir() = QCoreApplication::applicationDirPath();

    McuProgrammer w;
    w.show();
    return app.exec();
}
