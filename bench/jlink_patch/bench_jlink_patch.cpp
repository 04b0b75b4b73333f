// getDeviceCore reads and parses the whole vendor database on every call; measure one call
// on a database of vendor size (generated here, and the simulated installation's when one
// is given in ZELVO_SIM_JLINK_DIR).
#include "jlink_patch/jlinkpatch.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{

// The maker's main-flash entry as the last one of the database, so that a lookup walks
// every entry before it.
QByteArray withMakerEntry(QByteArray db)
{
    const int end = db.lastIndexOf("</DataBase>");
    if (end < 0)
        return db;
    db.insert(end, "  <Device>\n    <ChipInfo Vendor=\"ZelvoSemi\" Name=\"Zelvo32M0A\" "
                   "WorkRAMAddr=\"0x20000000\" WorkRAMSize=\"0x1000\" "
                   "Core=\"JLINK_CORE_CORTEX_M0\" />\n"
                   "    <FlashBankInfo Name=\"Main Flash\" BaseAddr=\"0x08000000\" "
                   "MaxSize=\"0x4000\" Loader=\"Devices/ZelvoSemi/Zelvo32M0A_16.FLM\" />\n"
                   "  </Device>\n");
    return db;
}

// Vendors' entries in the layout of the vendor database, the maker's at the very end so
// that a lookup walks every entry.
QByteArray generatedDatabase(int devices)
{
    QByteArray db = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DataBase>\n";
    static const char *cores[] = {"JLINK_CORE_CORTEX_M0", "JLINK_CORE_CORTEX_M3",
                                  "JLINK_CORE_CORTEX_M4", "JLINK_CORE_CORTEX_M33",
                                  "JLINK_CORE_RV32"};
    for (int i = 0; i < devices; ++i) {
        const QByteArray vendor = "Vendor" + QByteArray::number(i / 250);
        const QByteArray name = vendor + "_DEV" + QByteArray::number(i);
        if (i % 250 == 0)
            db += "  <!-- " + vendor + " devices -->\n";
        db += "  <Device>\n    <ChipInfo Vendor=\"" + vendor + "\" Name=\"" + name +
              "\" WorkRAMAddr=\"0x20000000\" WorkRAMSize=\"0x" +
              QByteArray::number(0x1000 + i, 16) + "\" Core=\"" + cores[i % 5] + "\" />\n";
        for (int b = 0; b < 1 + i % 3; ++b) {
            db += "    <FlashBankInfo Name=\"Bank " + QByteArray::number(b) + "\" BaseAddr=\"0x0" +
                  QByteArray::number(b, 16) + "000000\" MaxSize=\"0x80000\" " +
                  "Loader=\"Devices/" + vendor + "/" + name + "_" + QByteArray::number(b) +
                  ".FLM\" LoaderType=\"FLASH_ALGO_TYPE_OPEN\" AlwaysPresent=\"1\" />\n";
        }
        db += "  </Device>\n";
    }
    db += "</DataBase>\n";
    return withMakerEntry(db);
}

void lookup(benchmark::State &state, const QString &installDir, const QString &part)
{
    JLinkPatch patch(false);
    patch.initJlinkInstallPath(installDir);
    const qint64 size = QFileInfo(QDir(installDir).filePath("JLinkDevices.xml")).size();
    QString core;
    for (auto _ : state) {
        core = patch.getDeviceCore(part);
        benchmark::DoNotOptimize(core);
    }
    state.counters["db_MB"] = double(size) / (1024.0 * 1024.0);
    state.SetLabel(core.isEmpty() ? "not found" : core.toStdString());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const int devices = 8000;
    {
        QFile f(tmp.filePath("JLinkDevices.xml"));
        if (!f.open(QIODevice::WriteOnly) || f.write(generatedDatabase(devices)) < 0) {
            std::fprintf(stderr, "cannot write the generated database\n");
            return 1;
        }
    }
    benchmark::RegisterBenchmark("getDeviceCore/generated_8000_devices", [&](benchmark::State &s) {
        lookup(s, tmp.path(), QStringLiteral("Zelvo32M0A"));
    })->Unit(benchmark::kMillisecond);

    // The simulated installation's vendor database, with the maker's entry appended.
    const QString sim = QString::fromLocal8Bit(qgetenv("ZELVO_SIM_JLINK_DIR"));
    QFile simDb(QDir(sim).filePath("JLinkDevices.xml"));
    QTemporaryDir simCopy;
    if (!sim.isEmpty() && simDb.open(QIODevice::ReadOnly)) {
        QFile f(simCopy.filePath("JLinkDevices.xml"));
        if (f.open(QIODevice::WriteOnly) && f.write(withMakerEntry(simDb.readAll())) > 0) {
            f.close();
            benchmark::RegisterBenchmark("getDeviceCore/simulated_installation",
                                         [&](benchmark::State &s) {
                                             lookup(s, simCopy.path(),
                                                    QStringLiteral("Zelvo32M0A"));
                                         })
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
