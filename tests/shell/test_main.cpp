#include "shell_fixture.h"

#include "usr_def.h"

#include <QFile>
#include <QFileInfo>

#include <clocale>

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The locale tests choose the user's locale through the environment; keep the C
    // library's own locale neutral so a developer's locale does not decide for them.
    std::setlocale(LC_ALL, "C");
    usr_def::program_dir() = QString::fromLocal8Bit(qgetenv("ZELVO_DIST_DIR"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
