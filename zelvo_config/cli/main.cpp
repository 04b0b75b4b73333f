// zelvo-cli: the command-line programmer.
#include "CliApp.h"
#include "CliGang.h"

#include "usr_def.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

int main(int argc, char *argv[])
{
    QCoreApplication a(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvo-cli"));
    QCoreApplication::setApplicationVersion(usr_def::SoftWareVersion);
    cli::App app;
    app.startDir = QDir::currentPath();
    // The program moves to its own folder: relative user folders name folders of the one it
    // was started in.
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const QString value = QFile::decodeName(qgetenv(var));
        if (!value.isEmpty() && QDir::isRelativePath(value))
            qputenv(var, QFile::encodeName(QDir(app.startDir).absoluteFilePath(value)));
    }
    usr_def::program_dir() = QCoreApplication::applicationDirPath();
    const int parsed = app.parse(QCoreApplication::arguments());
    if (parsed >= 0)
        return parsed;
    // The data paths are relative to the program's folder, as for the window.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    if (const int refused = cli::refuseGangOptions(app); refused >= 0)
        return refused;
    if (cli::wantsGang(app))
        return cli::runGang(app);
    return app.run();
}
