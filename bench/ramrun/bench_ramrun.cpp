// Programming with chip erase through the RAM runner against the library's own download,
// on simulated chips: probe calls, emulated instructions, simulated wire time and host
// time, and how much of the host time is spent outside the probe library (the library
// times its own calls from entry to exit; everything else, the runner's waits between
// polls included, is outside).
//
// Usage: bench_ramrun SIMTOOL DIST_DIR WORK_DIR [REPETITIONS]
#include "debug_tool/debugertool.h"
#include "jlink_patch/jlinkpatch.h"
#include "ramrun/RamFlashRunner.h"
#include "ramrun/WorkerTarget.h"
#include "usr_def.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

struct SimStats {
    std::map<QString, double> values;
    double calls() const
    {
        double n = 0;
        for (const auto &v : values)
            if (v.first.startsWith(QLatin1String("calls.")) && v.first != "calls.SIM_GetStats")
                n += v.second;
        return n;
    }
    double get(const char *k) const
    {
        auto it = values.find(QLatin1String(k));
        return it == values.end() ? 0 : it->second;
    }
};

SimStats readStats(const QString &sim)
{
    QLibrary lib(sim + "/" + jlink::libraryFileName());
    auto getStats = reinterpret_cast<int (*)(char *, int)>(lib.resolve("SIM_GetStats"));
    SimStats s;
    if (!getStats)
        return s;
    QByteArray buf(1 << 16, '\0');
    getStats(buf.data(), buf.size());
    for (const QString &line : QString::fromUtf8(buf.constData()).split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            s.values[line.left(eq)] = line.mid(eq + 1).toDouble();
    }
    return s;
}

struct NullLog : ramrun::RunnerLog {
    QStringList errs;
    void msg(const QString &) override {}
    void err(const QString &t) override { errs << t; }
};
// Takes the call statistics when the first chunk is done and after the last, so the calls
// of one ProgramPage chunk can be told apart from those of loading, erasing and verifying.
struct ChunkProgress {
    QString sim;
    int maximum = 0; // chunks
    qint64 chunkBytes = 0;
    double atFirstDone = -1, atEnd = -1;
    void operator()(const zcore::ProgressEvent &e)
    {
        if (e.stage != QLatin1String("Program") || e.done <= 0)
            return;
        if (chunkBytes == 0) {
            // The first chunk is done: its bytes tell how many there are.
            chunkBytes = e.done;
            maximum = int((e.total + chunkBytes - 1) / chunkBytes);
            if (maximum >= 2)
                atFirstDone = readStats(sim).calls();
        }
        if (e.done == e.total && maximum >= 2)
            atEnd = readStats(sim).calls();
    }
};

struct Sample {
    double host = 0, library = 0, waits = 0, calls = 0, instructions = 0, wire = 0;
    int polls = 0;
    double chunks = 0, perChunk = 0;
};

struct Case {
    const char *name;
    QString sim;
    QString device;
    bool script;
    int bytes;
    bool runner;
};

QString g_dist;

bool simtool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray image(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 31 + seed * 17 + i / 97) & 0xFF);
    return b;
}

bool runOnce(const Case &c, int seed, Sample &out)
{
    usr_def::jlink_install_path() = c.sim;
    DebugerTool worker;
    const QString script =
        c.script ? c.sim + "/Devices/ZelvoSemi/Zelvo32V103N205.JLinkScript" : QString();
    if (worker.connect_target_mcu(c.device, 4000, 0, script) != 1)
        return false;
    // The comparison and verification reads as the window's runner on the worker thread
    // makes them.
    auto directRead = [&](quint32 a, int n) { return worker.read_memory_chunked(a, n); };
    JLinkPatch patch;
    patch.initJlinkInstallPath(c.sim);
    const QString core = patch.getDeviceCore(c.device);
    const QByteArray data = image(c.bytes, seed);

    const SimStats before = readStats(c.sim);
    const auto t0 = Clock::now();
    bool done = false;
    double waits = 0;
    int polls = 0;
    double chunks = 0, perChunk = 0;
    if (c.runner) {
        ramrun::WorkerTarget wt(worker, directRead);
        NullLog log;
        ChunkProgress progress;
        progress.sim = c.sim;
        ramrun::RamFlashRunner runner(
            wt, log, [&progress](const zcore::ProgressEvent &e) { progress(e); },
            [&] { return core; });
        runner.options.preDataPath = g_dist + "/zelvo_config/config/flm/preFLM.bin";
        // The runner's own waits, counted.
        const std::function<void(int)> wait = runner.delayUs;
        runner.delayUs = [&](int us) {
            const auto w0 = Clock::now();
            wait(us);
            waits += std::chrono::duration<double>(Clock::now() - w0).count();
            ++polls;
        };
        done = runner.ProgramPagesWithChipErase(0x08000000, data.size(), data);
        if (!done)
            std::fprintf(stderr, "%s: %s\n", c.name, qPrintable(log.errs.join(" | ")));
        chunks = progress.maximum;
        if (progress.atFirstDone >= 0 && progress.atEnd >= 0)
            perChunk = (progress.atEnd - progress.atFirstDone) / (progress.maximum - 1);
    } else {
        // The library's own flash loader, with its compare and verify modes, as the
        // Program command uses it without chip erase.
        worker.SetCompareMode(1);
        worker.SetVerifyDownload(1);
        const QString file = QDir(QDir::tempPath()).filePath("bench_ramrun_image.bin");
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
            return false;
        f.close();
        done = worker.down_file(file, 0x08000000) == 1;
        QFile::remove(file);
    }
    const double host = std::chrono::duration<double>(Clock::now() - t0).count();
    const SimStats after = readStats(c.sim);
    worker.disconnect_target_mcu();
    if (!done)
        return false;
    out.host = host;
    out.library = after.get("library_seconds") - before.get("library_seconds");
    out.waits = waits;
    out.polls = polls;
    out.chunks = chunks;
    out.perChunk = perChunk;
    out.calls = after.calls() - before.calls();
    out.instructions = after.get("instructions") - before.get("instructions");
    out.wire = after.get("wire_seconds") - before.get("wire_seconds");
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_ramrun SIMTOOL DIST_DIR WORK_DIR [REPETITIONS]\n");
        return 2;
    }
    const QString tool = QString::fromLocal8Bit(argv[1]);
    g_dist = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    const QString work = QDir(QString::fromLocal8Bit(argv[3])).absolutePath();
    const int reps = argc > 4 ? std::max(1, atoi(argv[4])) : 5;
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    const QString m0 = work + "/m0", v103 = work + "/v103";
    if (!simtool(tool, {"create", m0, "--chip", "Zelvo32M0A", "--devices", "200", "--config-home",
                        work + "/cfg"}) ||
        !simtool(tool, {"create", v103, "--chip", "Zelvo32V103", "--devices", "200"})) {
        std::fprintf(stderr, "cannot create the simulated installations\n");
        return 1;
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, work + "/cfg");
    const QString old = QDir::currentPath();
    QDir::setCurrent(g_dist);
    for (const QString &inst : {m0, v103}) {
        JLinkPatch patch;
        patch.initJlinkInstallPath(inst);
        if (patch.zelvoJlinkPatch(true, false) != 1) {
            std::fprintf(stderr, "patch failed for %s\n", qPrintable(inst));
            return 1;
        }
    }
    QDir::setCurrent(old);

    // The Zelvo32M0A has 16 KiB of flash; the dual-core chip's cores are taken at 16, 64
    // and 128 KiB to show the cost per byte.
    std::vector<Case> cases;
    auto add = [&](const char *chip, const QString &sim, const char *device, bool script, int kib) {
        for (bool runner : {true, false}) {
            static std::vector<QByteArray> names;
            names.push_back(
                QStringLiteral("%1, %2 KiB, %3")
                    .arg(QLatin1String(chip))
                    .arg(kib)
                    .arg(runner ? QStringLiteral("runner") : QStringLiteral("library download"))
                    .toUtf8());
            cases.push_back(Case{names.back().constData(), sim, QString::fromLatin1(device), script,
                                 kib * 1024, runner});
        }
    };
    add("Zelvo32M0A (Cortex-M0)", m0, "Zelvo32M0A", false, 16);
    for (int kib : {16, 64, 128})
        add("Zelvo32V103 (Cortex-M3)", v103, "Zelvo32V103", false, kib);
    for (int kib : {16, 64, 128})
        add("Zelvo32V103N205 (RISC-V)", v103, "Zelvo32V103N205", true, kib);
    std::printf("| Case | probe calls | calls/KiB | calls/chunk | emulated instr. | wire time at "
                "4 MHz (ms) | host time (ms) | in the library (ms) | outside the library (ms) | "
                "outside / wire | of it, poll waits (ms, polls) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    int failures = 0;
    for (const Case &c : cases) {
        std::vector<double> host, lib, waits, calls, instr, wire, outside, share;
        Sample s;
        for (int rep = 0; rep < reps; ++rep) {
            if (!runOnce(c, int(&c - cases.data()) * 100 + rep + 1, s)) {
                std::fprintf(stderr, "%s: run %d failed\n", c.name, rep);
                ++failures;
                break;
            }
            host.push_back(s.host * 1e3);
            lib.push_back(s.library * 1e3);
            waits.push_back(s.waits * 1e3);
            calls.push_back(s.calls);
            instr.push_back(s.instructions);
            wire.push_back(s.wire * 1e3);
            outside.push_back((s.host - s.library) * 1e3);
            share.push_back(s.wire > 0 ? 100.0 * (s.host - s.library) / s.wire : 0.0);
        }
        const double kib = c.bytes / 1024.0;
        const QByteArray waitText =
            c.runner ? QStringLiteral("%1 (%2)").arg(median(waits), 0, 'f', 1).arg(s.polls).toUtf8()
                     : QByteArray("—");
        const QByteArray perChunk =
            c.runner ? QByteArray::number(s.perChunk, 'f', 1) : QByteArray("—");
        std::printf("| %s | %.0f | %.1f | %s | %.0f | %.1f | %.1f | %.1f | %.2f | %.2f %% | %s |\n",
                    c.name, median(calls), median(calls) / kib, perChunk.constData(), median(instr),
                    median(wire), median(host), median(lib), median(outside), median(share),
                    waitText.constData());
    }
    return failures ? 1 : 0;
}
