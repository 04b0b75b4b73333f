// Usage: bench_cli_floor JLINK_DIR DEVICE FILE ADDR SPEED_KHZ
// The library calls a program command needs (open, select the interface and device,
// connect, reset, download, reset, close) straight one after the other, without waits:
// the probe's own time, printed in seconds.
#include "jlink_dll/jlink_arm_dll.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 6) {
        std::fprintf(stderr, "usage: bench_cli_floor JLINK_DIR DEVICE FILE ADDR SPEED_KHZ\n");
        return 2;
    }
    QElapsedTimer t;
    t.start();
    JLinkArmDll d;
    QString err;
    if (!d.load(QDir(a[1]).filePath(jlink::libraryFileName()), &err)) {
        std::fprintf(stderr, "%s\n", qPrintable(err));
        return 1;
    }
    d.JLINKARM_Open();
    d.JLINKARM_TIF_Select(1); // SWD
    const QByteArray dev = "device = " + a[2].toUtf8();
    char answer[256] = {};
    d.JLINKARM_ExecCommand(dev.constData(), answer, int(sizeof answer));
    d.JLINKARM_SetSpeed(a[5].toUInt());
    if (d.JLINKARM_Connect() < 0) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    d.JLINKARM_Reset();
    d.JLINKARM_BeginDownload(0);
    const QByteArray file = a[3].toUtf8();
    const int r = d.JLINK_DownloadFile(file.constData(), a[4].toUInt(nullptr, 16));
    d.JLINKARM_EndDownload();
    d.JLINKARM_Reset();
    d.JLINKARM_Close();
    if (r < 0) {
        std::fprintf(stderr, "download failed\n");
        return 1;
    }
    std::printf("%.6f\n", double(t.nsecsElapsed()) / 1e9);
    return 0;
}
