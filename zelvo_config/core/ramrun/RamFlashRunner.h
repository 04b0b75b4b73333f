#pragma once
// Erase and program a chip's flash by running the bank's flash algorithm in target RAM,
// one entry function at a time, on Cortex-M and RISC-V cores alike.

#include "TargetResult.h"
#include "elfFileInfo/ElfFileReader.h"
#include "ramrun/ErasePlanner.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

namespace ramrun
{

// What the runner needs from the probe: the worker's operations, the main window's
// blocking memory read and three functions of the probe library.
class RunnerTarget
{
public:
    virtual ~RunnerTarget() = default;
    // Part number of the connected chip.
    virtual QString curMcuName() const = 0;
    virtual bool reset_mcu(bool halt) = 0;
    virtual bool is_halted() = 0;
    // Halts the core; with wait, retries until it reports halted (bounded).
    virtual bool halt(bool wait) = 0;
    // Starts the core (the library's plain run).
    virtual void go() = 0;
    virtual bool writeReg(quint32 reg, quint32 value) = 0;
    virtual QPair<bool, quint32> readReg(quint32 reg) = 0;
    // (ok, number of bytes written).
    virtual QPair<bool, int> write_mem(quint32 addr, int count, const QByteArray &data) = 0;
    // The worker's switch for its read-progress reports.
    virtual void setReadProgressEnabled(bool enabled) = 0;
    // The main window's blocking read: (true, bytes) or (false, nothing).
    virtual QPair<bool, QByteArray> readMemory(quint32 addr, int count) = 0;
    // Library JLINKARM_SetBPEx: breakpoint handle, 0 on failure.
    virtual int setBreakpoint(quint32 addr, quint32 type) = 0;
    // Library JLINKARM_ClrBPEx.
    virtual int clearBreakpoint(int handle) = 0;
    // Library JLINKARM_GoEx.
    virtual void goEx(quint32 maxInstructions, quint32 flags) = 0;
};

class RunnerLog
{
public:
    virtual ~RunnerLog() = default;
    virtual void msg(const QString &text) = 0;
    virtual void err(const QString &text) = 0;
};

class RamFlashRunner
{
    Q_DECLARE_TR_FUNCTIONS(RamFlashRunner)

public:
    // Return address of every call; the callee returns to kReturnPc (Thumb bit on
    // Cortex-M, cleared by the return jump on RISC-V).
    static constexpr quint32 kReturnAddr = 0x20000001;
    static constexpr quint32 kReturnPc = 0x20000000;
    static constexpr quint32 kPlaceholderArg = 55;
    // Breakpoint types: any implementation; Thumb mode on Cortex-M.
    static constexpr quint32 kBpTypeCortexM = 0xFFFFFFF2;
    static constexpr quint32 kBpTypeRiscV = 0xFFFFFFF0;
    // The longest wait between two polls of the halted state. A call is polled sooner at
    // first: once at once, then after waits that start at kFirstPollWaitUs and grow with
    // the time already waited (each at most a quarter of it), so a call that ends soon is
    // not held up by a wait much longer than the call, and a long one is polled every
    // kPollMs.
    static constexpr int kPollMs = 10;
    static constexpr int kFirstPollWaitUs = 100;
    static constexpr int kHaltedPolls = 3;
    static constexpr int kInitTimeoutPolls = 100;
    static constexpr int kEraseTimeoutPolls = 1000;
    static constexpr int kProgramTimeoutPolls = 500;
    // The time-outs are the waits' total: kPollMs times the number of polls given.
    // After an Init time-out the core is halted at every further running poll; when it
    // still runs after this many attempts the wait gives up (the call then fails).
    static constexpr int kInitHaltAttempts = 10;
    // JLINKARM_GoEx: library default for the instruction limit, step over a breakpoint
    // at the current position.
    static constexpr quint32 kGoExMaxInstructions = 0xFFFFFFFF;
    static constexpr quint32 kGoExFlags = 1;

    // Cortex-M register indices of the probe library.
    enum CortexReg : quint32 { R0 = 0, R1 = 1, R2 = 2, R3 = 3, R13 = 13, R14 = 14, R15 = 15 };
    // RISC-V register identifiers of the probe library.
    enum RiscVReg : quint32 {
        RV_ra = 0x1001,
        RV_sp = 0x1002,
        RV_a0 = 0x100A,
        RV_a1 = 0x100B,
        RV_a2 = 0x100C,
        RV_a3 = 0x100D,
        RV_dpc = 0x1080
    };

    enum class Function { Init, EraseChip, ProgramPage, CalcCRC32, EraseSector };

    struct Options {
        bool noComparison = false;   // "No comparison."
        bool noVerification = false; // "No verification."
        // The pre-data placed in front of a Cortex-M algorithm.
        QString preDataPath;
    };

    // Each step that starts ("Compare", "Erase", "Program", "Verify") is told with its bytes
    // (0 when it tells no amount), then its progress: the bytes programmed, or while the
    // chip is erased the time waited in steps of the longest wait.
    using Progress = std::function<void(const zcore::ProgressEvent &)>;
    RamFlashRunner(RunnerTarget &target, RunnerLog &log, Progress progress,
                   std::function<QString()> coreName);

    Options options;
    // An algorithm in target RAM that the runners of one programming share: the first that
    // needs it resets the core and downloads it, the next ones call it again without either
    // (finding what the flash holds, programming, verifying by CRC), as long as nothing else
    // runs on the core meanwhile. A runner that fails forgets it: the core's state is then
    // unknown, and the next one loads afresh.
    struct KeptAlgorithm {
        QString core;
        std::unique_ptr<ElfFileReader> reader;
    };
    std::shared_ptr<KeptAlgorithm> kept;
    // Asked between pages: true stops the programming there (the user cancelled it).
    std::function<bool()> cancelled;
    // Builds the algorithm image for a part number; replaced by tests.
    std::function<std::unique_ptr<ElfFileReader>(const QString &)> makeReader;
    // One wait between polls, in microseconds (0: only let the event loop run), keeping the
    // window live; replaced by tests.
    std::function<void(int)> delayUs;
    // The wait before the next poll after waitedUs microseconds of waiting in this call.
    static int nextPollWaitUs(qint64 waitedUs);

    static bool isCortexM(const QString &core);

    bool ProgramPagesWithChipErase(quint32 start, int count, const QByteArray &bytes);
    // Erases and programs as the plan says (a mass erase or the listed sectors, then its
    // runs of data), writing each byte over the wire once, then verifies the plan's range
    // by reading it back (unless options.noVerification).
    bool programPlan(const ErasePlan &plan);
    // The standard CRC-32 of each block of blockSize bytes of [start, start + total) (the
    // last one may be shorter), computed in target RAM by the algorithm's CRC routine;
    // empty (reported) when it cannot be had. The core is reset and halted first.
    std::optional<QVector<quint32>> blockCrcs(quint32 start, quint32 total, quint32 blockSize);
    std::unique_ptr<ElfFileReader> loadElfFileToTargetRAM(const QString &core);

    bool CallInitOfElfFile(const QString &core, const ElfFileReader &r);
    bool CallEraseChipOfElfFile(const QString &core, const ElfFileReader &r);
    bool CallProgramPageOfElfFile(const QString &core, const ElfFileReader &r, quint32 start,
                                  int count, const QByteArray &bytes);

    bool CallInitOfElfFile_CortexM(const ElfFileReader &r);
    bool CallEraseChipOfElfFile_CortexM(const ElfFileReader &r);
    bool CallProgramPageOfElfFile_CortexM(const ElfFileReader &r, quint32 start, int count,
                                          const QByteArray &bytes);
    bool CallInitOfElfFile_RiscV(const ElfFileReader &r);
    bool CallEraseChipOfElfFile_RiscV(const ElfFileReader &r);
    bool CallProgramPageOfElfFile_RiscV(const ElfFileReader &r, quint32 start, int count,
                                        const QByteArray &bytes);

    // Registers after a call; empty when the core cannot be halted or a read fails.
    QMap<quint32, quint32> readAllRegsCortexM0_M4();
    QMap<QString, quint32> readAllRegsRiscV();
    QPair<bool, quint32> readOneRegCortexM0_M4(quint32 reg);
    bool writeRegViaDebugger(quint32 reg, const QString &name, quint32 value);

private:
    bool chipEraseProgram(quint32 start, int count, const QByteArray &bytes);
    bool planProgram(const ErasePlan &plan);
    std::optional<QVector<quint32>> crcsOfBlocks(quint32 start, quint32 total, quint32 blockSize);
    // The kept algorithm when it serves core, else one loaded now (into kept where it is
    // shared, else into own); null (reported) when it cannot be loaded.
    const ElfFileReader *algorithm(const QString &core, std::unique_ptr<ElfFileReader> &own);
    void forgetAlgorithm();
    // Reads data.size() bytes at start back and compares them with data; reported.
    bool verify(quint32 start, const QByteArray &data);
    struct CoreRegs;
    bool programPages(bool cortexM, const ElfFileReader &r, quint32 start, int count,
                      const QByteArray &bytes);
    bool callFunction(bool cortexM, Function f, const ElfFileReader &r, quint32 arg1 = 0,
                      quint32 arg2 = 0, quint32 arg3 = 0, quint32 arg4 = 0);
    bool haltIfRunning();
    void startStage(const QString &stage, qint64 bytes);
    void tell(qint64 done, qint64 total);

    RunnerTarget &target;
    RunnerLog &log;
    Progress progress;
    QString stage = QStringLiteral("Program");
    qint64 stageBytes = 0;
    qint64 stageDone = 0; // Program: the bytes of earlier runs
    std::function<QString()> coreName;
};

} // namespace ramrun
