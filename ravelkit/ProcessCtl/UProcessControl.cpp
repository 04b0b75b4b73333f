#include "ProcessCtl/UProcessControl.h"

#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace
{
UProcessControl *g_replacement = nullptr;

UProcessControl::DesktopOpener &desktopOpener()
{
    static UProcessControl::DesktopOpener opener;
    return opener;
}
} // namespace

UProcessControl::~UProcessControl() = default;

UProcessControl::Result UProcessControl::startDetached(const QString &program,
                                                       const QStringList &args,
                                                       const QString &workingDir,
                                                       bool discardOutput)
{
    QProcess proc;
    proc.setProgram(program);
    proc.setArguments(args);
    if (discardOutput) {
        proc.setStandardOutputFile(QProcess::nullDevice());
        proc.setStandardErrorFile(QProcess::nullDevice());
    }
    if (!workingDir.isEmpty())
        proc.setWorkingDirectory(workingDir);
    Result r;
    r.ok = proc.startDetached();
    if (!r.ok)
        r.error = proc.errorString();
    return r;
}

UProcessControl::Result UProcessControl::openWithDesktop(const QString &path)
{
    Result r;
    const QFileInfo fi(path);
    if (!fi.exists()) {
        r.error = QStringLiteral("No such file or directory");
        return r;
    }
    const DesktopOpener &open = desktopOpener();
    if (!open) {
        r.error = QStringLiteral("No desktop to open files with");
        return r;
    }
    r.ok = open(QUrl::fromLocalFile(fi.absoluteFilePath()));
    if (!r.ok)
        r.error = QStringLiteral("No application is registered to open this file");
    return r;
}

void UProcessControl::exitNow(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

UProcessControl &UProcessControl::instance()
{
    static UProcessControl system;
    return g_replacement ? *g_replacement : system;
}

void UProcessControl::setInstance(UProcessControl *replacement)
{
    g_replacement = replacement;
}

void UProcessControl::setDesktopOpener(DesktopOpener opener)
{
    desktopOpener() = std::move(opener);
}
