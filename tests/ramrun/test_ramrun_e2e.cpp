// Programming with chip erase through the real worker, binding and simulated probe: the
// algorithm images of the patch run in the emulated cores of the Zelvo32M0A and of the
// dual-core chip's N205.
#include "debug_tool/debugertool.h"
#include "elfFileInfo/ElfFileReader.h"
#include "jlink_patch/jlinkpatch.h"
#include "ramrun/RamFlashRunner.h"
#include "ramrun/WorkerTarget.h"
#include "usr_def.h"

#include "../support/patch_support.h"
#include "../support/sim_support.h"
#include "../support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace simsupport;
using namespace testsupport;

namespace
{

QString g_root, g_m0, g_v103;
constexpr quint32 kFlash = 0x08000000;
const QString kScriptRel = QStringLiteral("Devices/ZelvoSemi/Zelvo32V103N205.JLinkScript");

QByteArray pattern(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 13 + seed + i / 251) & 0xFF);
    return b;
}

class SimEnvironment : public ::testing::Environment
{
public:
    QTemporaryDir tmp;
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        g_root = tmp.path();
        g_m0 = g_root + "/m0";
        g_v103 = g_root + "/v103";
        const QString cfg = g_root + "/cfg";
        QString out;
        ASSERT_TRUE(runSimtool(
            {"create", g_m0, "--chip", "Zelvo32M0A", "--devices", "50", "--config-home", cfg},
            &out))
            << out.toStdString();
        ASSERT_TRUE(
            runSimtool({"create", g_v103, "--chip", "Zelvo32V103", "--devices", "50"}, &out))
            << out.toStdString();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, cfg);
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, g_root + "/cfg-sys");
        ASSERT_NO_FATAL_FAILURE(patchInstallations({g_m0, g_v103}));
    }
};

// A simulator fault knob, set for one test and switched off again at its end (the library
// reads it at its next call).
struct KnobSetting {
    QString installation, knob, value, off;
    KnobSetting(QString inst, QString k, QString v, QString o)
        : installation(std::move(inst)), knob(std::move(k)), value(std::move(v)), off(std::move(o))
    {
        QString out;
        EXPECT_TRUE(runSimtool({"fault", installation, knob, value}, &out)) << out.toStdString();
    }
    ~KnobSetting() { runSimtool({"fault", installation, knob, off}); }
    KnobSetting(const KnobSetting &) = delete;
    KnobSetting &operator=(const KnobSetting &) = delete;
};

struct Log : ramrun::RunnerLog {
    QStringList msgs, errs;
    void msg(const QString &t) override { msgs << t; }
    void err(const QString &t) override { errs << t; }
};

// The programming's chunks (one event after each, none for the stage's start) and the
// last programming event.
struct Progress {
    int chunks = 0;
    zcore::ProgressEvent programmed;
    std::function<void(const zcore::ProgressEvent &)> hook;
    void operator()(const zcore::ProgressEvent &e)
    {
        if (e.stage == QLatin1String("Program")) {
            if (e.done > programmed.done)
                ++chunks;
            programmed = e;
        }
        if (hook)
            hook(e);
    }
};

// A connected worker and a runner wired to it as the main window wires them.
class E2E : public ::testing::Test
{
protected:
    QString sim;
    QString device;
    QString script;
    std::unique_ptr<DebugerTool> worker;
    std::unique_ptr<ramrun::WorkerTarget> target;
    std::unique_ptr<ramrun::RamFlashRunner> runner;
    Log log;
    Progress progress;
    QStringList workerErrs;
    bool readEnded = false;
    int readOk = 0;
    QString core;

    void open(const QString &installation, const QString &dev, bool withScript = false)
    {
        sim = installation;
        device = dev;
        usr_def::jlink_install_path() = sim;
        script = withScript ? sim + "/" + kScriptRel : QString();
        worker = std::make_unique<DebugerTool>();
        QObject::connect(worker.get(), &DebugerTool::err_out,
                         [this](const QString &t) { workerErrs << t; });
        QObject::connect(worker.get(), &DebugerTool::si_readEnd, [this](int ok) {
            readEnded = true;
            readOk = ok;
        });
        ASSERT_EQ(worker->connect_target_mcu(device, 4000, 0, script), 1)
            << workerErrs.join("|").toStdString();
        JLinkPatch patch;
        patch.initJlinkInstallPath(sim);
        core = patch.getDeviceCore(device);
        target = std::make_unique<ramrun::WorkerTarget>(
            *worker, [this](quint32 a, int n) { return blockingRead(a, n); });
        runner = std::make_unique<ramrun::RamFlashRunner>(
            *target, log, [this](const zcore::ProgressEvent &e) { progress(e); },
            [this] { return core; });
        runner->options.preDataPath = distDir() + "/zelvo_config/config/flm/preFLM.bin";
    }

    void TearDown() override
    {
        if (worker)
            worker->disconnect_target_mcu();
    }

    // The main window's hand-shake with the worker's background read (bounded here).
    QPair<bool, QByteArray> blockingRead(quint32 addr, int count)
    {
        readEnded = false;
        worker->read_target_memory(addr, count);
        QElapsedTimer t;
        t.start();
        while (!readEnded && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        worker->quit();
        worker->wait(30000);
        const std::optional<QByteArray> d = worker->recDatas();
        if (!readEnded || readOk != 1 || !d || d->size() != count)
            return {false, QByteArray()};
        return {true, *d};
    }

    bool run(const QByteArray &data, quint32 start = kFlash)
    {
        log.msgs.clear();
        log.errs.clear();
        progress.chunks = 0;
        progress.programmed = {};
        return runner->ProgramPagesWithChipErase(start, data.size(), data);
    }

    // Direct write of a flash controller register, as a debugger can.
    void writeFlashReg(quint32 offset, quint32 value)
    {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((value >> (8 * i)) & 0xFF);
        const QPair<bool, int> w = worker->write_mem(0x40022000 + offset, 4, b);
        ASSERT_TRUE(w.first && w.second == 4);
    }
};

} // namespace

TEST_F(E2E, M0aMainFlashProgramsWithChipEraseAndReadsBack)
{
    open(g_m0, "Zelvo32M0A");
    ASSERT_EQ(core, "JLINK_CORE_CORTEX_M0");
    const QByteArray data = pattern(5000, 1); // 4.9 buffers of 1024 bytes
    const long long bpBefore = simCalls(sim, "SetBPEx"), goBefore = simCalls(sim, "Go"),
                    goExBefore = simCalls(sim, "GoEx");
    ASSERT_TRUE(run(data)) << log.errs.join("\n").toStdString();
    EXPECT_TRUE(log.errs.isEmpty());
    EXPECT_TRUE(log.msgs.contains("Algorithm: The verification is successful!"));
    const QByteArray pre = readAll(runner->options.preDataPath);
    ASSERT_EQ(pre.size() % 4, 0);
    ASSERT_FALSE(pre.isEmpty());
    // Init is the first function of the image (value 1), behind the pre-data.
    EXPECT_TRUE(log.msgs.contains(
        QStringLiteral("Algorithm: Init() addr: 0x%1").arg(0x20000001 + pre.size(), 0, 16)))
        << log.msgs.join("\n").toStdString();
    // Init, EraseChip and five chunks: one breakpoint and one plain run each.
    EXPECT_EQ(simCalls(sim, "SetBPEx") - bpBefore, 7);
    EXPECT_EQ(simCalls(sim, "Go") - goBefore, 7);
    EXPECT_EQ(simCalls(sim, "GoEx") - goExBefore, 0);
    EXPECT_EQ(progress.chunks, 5);
    EXPECT_EQ(progress.programmed.done, progress.programmed.total);
    EXPECT_TRUE(worker->signal_process_en.load());

    // The pre-data and the algorithm lie at the start of the work RAM.
    const ElfFileReader img(QStringLiteral("Zelvo32M0A"));
    ASSERT_TRUE(img.ifDone);
    const QPair<bool, QByteArray> ram = blockingRead(0x20000000, pre.size() + 64);
    ASSERT_TRUE(ram.first);
    EXPECT_EQ(ram.second, pre + img.dataPtLoad.left(64));

    // The same data again: found equal, nothing loaded.
    const long long resets = simCalls(sim, "Reset");
    ASSERT_TRUE(run(data));
    EXPECT_EQ(log.msgs.last(), "Algorithm: Skip programming!");
    EXPECT_EQ(simCalls(sim, "Reset"), resets);

    // The chip keeps it: dumped by the simulator's own tool in another process.
    worker->disconnect_target_mcu();
    worker.reset();
    const QString dump = g_root + "/m0-flash.bin";
    QString out;
    ASSERT_TRUE(runSimtool({"dump", g_m0, "0x08000000", "0x4000", dump}, &out))
        << out.toStdString();
    const QByteArray flash = readAll(dump);
    ASSERT_EQ(flash.size(), 0x4000);
    EXPECT_EQ(flash.left(data.size()), data);
    EXPECT_EQ(flash.mid(data.size()), QByteArray(0x4000 - data.size(), char(0xFF)))
        << "chip erase leaves the rest erased";
}

TEST_F(E2E, M0aProgramPageFailingOnTheSecondChunk)
{
    // The simulated chip fails the second ProgramPage call: the algorithm returns 1.
    const KnobSetting knob{g_m0, "program-fails-at", "2", "-1"};
    open(g_m0, "Zelvo32M0A");
    const long long bpBefore = simCalls(sim, "SetBPEx"),
                    failsBefore = simCalls(sim, "sim.program_failures");
    EXPECT_FALSE(run(pattern(2560, 7)));
    EXPECT_EQ(log.errs, (QStringList{"Algorithm: Falied to write data to flash, start address: "
                                     "0x8000400, size: 1024!",
                                     "Algorithm: ProgramPage() returned: 0x00000001!"}));
    EXPECT_EQ(simCalls(sim, "SetBPEx") - bpBefore, 4) << "no third chunk";
    EXPECT_EQ(simCalls(sim, "sim.program_failures") - failsBefore, 1);
    EXPECT_TRUE(worker->signal_process_en.load());
}

TEST_F(E2E, M0aVerificationFailureAndShortPreData)
{
    open(g_m0, "Zelvo32M0A");
    // After the last chunk a page is erased again behind the runner's back.
    progress.hook = [this](const zcore::ProgressEvent &e) {
        if (e.stage == QLatin1String("Program") && e.total > 0 && e.done == e.total) {
            writeFlashReg(0x10, 0x02);        // PER
            writeFlashReg(0x14, kFlash);      // AR
            writeFlashReg(0x10, 0x02 | 0x40); // PER + STRT
        }
    };
    EXPECT_FALSE(run(pattern(1500, 3)));
    EXPECT_EQ(log.errs, QStringList{"Algorithm: Verification failure!"});

    progress.hook = nullptr;
    const QString six = g_root + "/six.bin";
    ASSERT_TRUE(writeAll(six, QByteArray::fromHex("00be00befee7")));
    runner->options.preDataPath = six;
    const long long writes = simCalls(sim, "WriteMem");
    EXPECT_FALSE(run(pattern(100, 4)));
    EXPECT_EQ(log.errs, QStringList{"Loading the FlashLoader failed!"});
    EXPECT_EQ(simCalls(sim, "WriteMem"), writes) << "nothing loaded";
}

TEST_F(E2E, M0aEraseChipThatNeverReturnsTimesOut)
{
    // The simulator's hang knob: the core started at EraseChip never reaches the return
    // breakpoint.
    const KnobSetting knob{g_m0, "flash-hangs", "EraseChip", "0"};
    open(g_m0, "Zelvo32M0A");
    const long long hangsBefore = simCalls(sim, "sim.algorithm_hangs");
    int lastErasePoll = 0;
    progress.hook = [&](const zcore::ProgressEvent &e) {
        if (e.stage == QLatin1String("Erase") && e.total == 1000)
            lastErasePoll = int(e.done);
    };
    EXPECT_FALSE(run(pattern(64, 5)));
    EXPECT_EQ(log.errs, QStringList{"Algorithm: Erase chip timeout!"});
    EXPECT_EQ(lastErasePoll, 1000);
    EXPECT_FALSE(worker->is_halted()) << "left running";
    EXPECT_EQ(simCalls(sim, "sim.algorithm_hangs") - hangsBefore, 1);
}

TEST_F(E2E, N205ProgramsWithChipEraseThroughRiscVRegisters)
{
    open(g_v103, "Zelvo32V103N205", true);
    ASSERT_EQ(core, "JLINK_CORE_RISC_V");
    const QByteArray data = pattern(48 * 1024 + 100, 9);
    const long long goBefore = simCalls(sim, "Go"), goExBefore = simCalls(sim, "GoEx");
    ASSERT_TRUE(run(data)) << (log.errs + workerErrs).join("\n").toStdString();
    EXPECT_TRUE(log.msgs.contains("Algorithm: The verification is successful!"));
    const int chunks = progress.chunks;
    EXPECT_GT(chunks, 1);
    EXPECT_EQ(simCalls(sim, "GoEx") - goExBefore, 2 + chunks);
    EXPECT_EQ(simCalls(sim, "Go") - goBefore, 0);

    // No pre-data: the algorithm's own segment starts the work RAM, and the core stopped
    // at the return address with a0 = 0.
    const ElfFileReader img(QStringLiteral("Zelvo32V103N205"));
    ASSERT_TRUE(img.ifDone);
    const QPair<bool, QByteArray> ram = blockingRead(0x20000000, 32);
    ASSERT_TRUE(ram.first);
    EXPECT_EQ(ram.second, img.dataPtLoad.left(32));
    EXPECT_EQ(worker->readReg(0x1080).second, 0x20000000u);
    EXPECT_EQ(worker->readReg(0x100A).second, 0u);
    EXPECT_EQ(worker->readReg(0x1001).second, 0x20000001u);

    const QPair<bool, QByteArray> back = blockingRead(kFlash, data.size());
    ASSERT_TRUE(back.first);
    EXPECT_EQ(back.second, data);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SimEnvironment);
    return RUN_ALL_TESTS();
}
