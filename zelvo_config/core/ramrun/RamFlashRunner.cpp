#include "ramrun/RamFlashRunner.h"

#include "ImageCompare.h"

#include <QtEndian>

#include "TimeFun/TimeFun.h"
#include "jlink_patch/jlinkpatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <thread>

namespace ramrun
{

namespace
{

QString hex0x(quint32 v)
{
    return QStringLiteral("0x") + QString::number(v, 16);
}

QString hex8(quint32 v)
{
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0'));
}

const char *functionName(RamFlashRunner::Function f)
{
    switch (f) {
    case RamFlashRunner::Function::Init:
        return "Init";
    case RamFlashRunner::Function::EraseChip:
        return "EraseChip";
    case RamFlashRunner::Function::EraseSector:
        return "EraseSector";
    case RamFlashRunner::Function::CalcCRC32:
        return "CalcCRC32";
    case RamFlashRunner::Function::ProgramPage:
        break;
    }
    return "ProgramPage";
}

// Switches the worker's read-progress reports off for a scope, on again on every way out.
class ReadProgressOff
{
public:
    explicit ReadProgressOff(RunnerTarget &t) : target(t) { target.setReadProgressEnabled(false); }
    ~ReadProgressOff() { target.setReadProgressEnabled(true); }
    ReadProgressOff(const ReadProgressOff &) = delete;
    ReadProgressOff &operator=(const ReadProgressOff &) = delete;

private:
    RunnerTarget &target;
};

// Waits us microseconds; the event loop runs meanwhile when there is one.
void pollWait(int us)
{
    QElapsedTimer timer;
    timer.start();
    if (us <= 0) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        return;
    }
    if (us >= 1000)
        usrDelayMs(us / 1000);
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    const qint64 leftNs = qint64(us) * 1000 - timer.nsecsElapsed();
    if (leftNs > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(leftNs));
}

} // namespace

int RamFlashRunner::nextPollWaitUs(qint64 waitedUs)
{
    return int(qBound<qint64>(kFirstPollWaitUs, waitedUs / 4, qint64(kPollMs) * 1000));
}

// The registers that play each role on one core kind.
struct RamFlashRunner::CoreRegs {
    quint32 sp, ra, a1, a2, a3, a4, pc;
    const char *spName, *raName, *a1Name, *a2Name, *a3Name, *a4Name, *pcName;
};

RamFlashRunner::RamFlashRunner(RunnerTarget &t, RunnerLog &l, Progress p,
                               std::function<QString()> core)
    : makeReader([](const QString &part) { return std::make_unique<ElfFileReader>(part); }),
      delayUs([](int us) { pollWait(us); }), target(t), log(l), progress(std::move(p)),
      coreName(std::move(core))
{
}

bool RamFlashRunner::isCortexM(const QString &core)
{
    return JLinkPatch::ARM_CORTEX_CORES.contains(core);
}

const ElfFileReader *RamFlashRunner::algorithm(const QString &core,
                                               std::unique_ptr<ElfFileReader> &own)
{
    if (kept && kept->reader && kept->core == core)
        return kept->reader.get();
    std::unique_ptr<ElfFileReader> r = loadElfFileToTargetRAM(core);
    if (!r)
        return nullptr;
    if (!kept) {
        own = std::move(r);
        return own.get();
    }
    kept->core = core;
    kept->reader = std::move(r);
    return kept->reader.get();
}

void RamFlashRunner::forgetAlgorithm()
{
    if (kept)
        kept->reader.reset();
}

bool RamFlashRunner::ProgramPagesWithChipErase(quint32 start, int count, const QByteArray &bytes)
{
    const bool ok = chipEraseProgram(start, count, bytes);
    if (!ok)
        forgetAlgorithm();
    return ok;
}

bool RamFlashRunner::programPlan(const ErasePlan &plan)
{
    const bool ok = planProgram(plan);
    if (!ok)
        forgetAlgorithm();
    return ok;
}

std::optional<QVector<quint32>> RamFlashRunner::blockCrcs(quint32 start, quint32 total,
                                                          quint32 blockSize)
{
    std::optional<QVector<quint32>> crcs = crcsOfBlocks(start, total, blockSize);
    if (!crcs)
        forgetAlgorithm();
    return crcs;
}

bool RamFlashRunner::chipEraseProgram(quint32 start, int count, const QByteArray &bytes)
{
    if (count <= 0 || bytes.size() < count) {
        log.err(tr("Please load firmware first!"));
        return false;
    }
    const QByteArray data = bytes.left(count);
    if (!options.noComparison) {
        log.msg(tr("Algorithm: Data comparison is in progress..."));
        startStage(QStringLiteral("Compare"), count);
        const QPair<bool, QByteArray> r = target.readMemory(start, count);
        if (!r.first) {
            log.err(tr("Algorithm: Failed to read data during data comparison!"));
        } else if (zcore::firstDifference(r.second, data) < 0) {
            log.msg(tr("Algorithm: Skip programming!"));
            return true;
        }
    }

    const QString core = coreName ? coreName() : QString();
    std::unique_ptr<ElfFileReader> own;
    const ElfFileReader *reader = algorithm(core, own);
    if (!reader)
        return false;

    log.msg(tr("Algorithm: Init() addr: %1").arg(hex0x(reader->funAddr_Init)));
    log.msg(tr("Algorithm: EraseChip() addr: %1").arg(hex0x(reader->funAddr_EraseChip)));
    log.msg(tr("Algorithm: ProgramPage() addr: %1").arg(hex0x(reader->funAddr_ProgramPage)));

    if (!CallInitOfElfFile(core, *reader))
        return false;
    log.msg(tr("Algorithm: Start Erasing..."));
    startStage(QStringLiteral("Erase"), 0);
    if (!CallEraseChipOfElfFile(core, *reader))
        return false;
    log.msg(tr("Algorithm: Start programming..."));
    startStage(QStringLiteral("Program"), count);
    if (!CallProgramPageOfElfFile(core, *reader, start, count, data))
        return false;

    return options.noVerification || verify(start, data);
}

bool RamFlashRunner::verify(quint32 start, const QByteArray &data)
{
    log.msg(tr("Algorithm: The data is being verified."));
    startStage(QStringLiteral("Verify"), data.size());
    const QPair<bool, QByteArray> r = target.readMemory(start, data.size());
    if (!r.first) {
        log.err(tr("Algorithm: Failed to read data during data verification!"));
        return false;
    }
    if (zcore::firstDifference(r.second, data) >= 0) {
        log.err(tr("Algorithm: Verification failure!"));
        return false;
    }
    log.msg(tr("Algorithm: The verification is successful!"));
    return true;
}

bool RamFlashRunner::planProgram(const ErasePlan &plan)
{
    if (plan.kind == ErasePlan::Kind::Nothing) {
        log.msg(tr("Algorithm: Skip programming!"));
        return true;
    }
    const QString core = coreName ? coreName() : QString();
    const bool cortexM = isCortexM(core);
    std::unique_ptr<ElfFileReader> own;
    const ElfFileReader *reader = algorithm(core, own);
    if (!reader)
        return false;
    if (!CallInitOfElfFile(core, *reader))
        return false;
    log.msg(tr("Algorithm: Start Erasing..."));
    startStage(QStringLiteral("Erase"), 0);
    if (plan.kind == ErasePlan::Kind::Mass) {
        if (!CallEraseChipOfElfFile(core, *reader))
            return false;
    } else {
        if (!plan.eraseSectors.isEmpty() && reader->funAddr_EraseSector == 0) {
            log.err(tr("The algorithm file parsing failed!"));
            return false;
        }
        for (const quint32 sector : plan.eraseSectors) {
            if (!callFunction(cortexM, Function::EraseSector, *reader, sector, kPlaceholderArg,
                              kPlaceholderArg))
                return false;
        }
    }
    log.msg(tr("Algorithm: Start programming..."));
    qint64 total = 0;
    for (const ErasePlan::Run &run : plan.program)
        total += run.size;
    startStage(QStringLiteral("Program"), total);
    for (const ErasePlan::Run &run : plan.program) {
        if (!programPages(cortexM, *reader, plan.start + quint32(run.offset), run.size,
                          plan.data.mid(run.offset, run.size)))
            return false;
    }
    return options.noVerification || verify(plan.start, plan.data);
}

std::optional<QVector<quint32>> RamFlashRunner::crcsOfBlocks(quint32 start, quint32 total,
                                                             quint32 blockSize)
{
    if (total == 0 || blockSize == 0)
        return QVector<quint32>();
    const QString core = coreName ? coreName() : QString();
    std::unique_ptr<ElfFileReader> own;
    const ElfFileReader *reader = algorithm(core, own);
    if (!reader)
        return std::nullopt;
    if (reader->funAddr_CalcCRC32 == 0) {
        log.err(tr("Algorithm: the flash algorithm has no CRC routine."));
        return std::nullopt;
    }
    // The work area is the data buffer and the free RAM behind it: the results, then the
    // routine's tables (2048 words for its fastest loop, 256, or 16 where the RAM is small),
    // as much room left for the results as the tables allow.
    const quint64 ramEnd = quint64(reader->ramAddr) + reader->ramSize;
    const quint32 words = quint32(
        qMax<quint64>(reader->dataBufferSize,
                      ramEnd > reader->dataBufferAddr ? ramEnd - reader->dataBufferAddr : 0) /
        4);
    const quint32 table = words >= 2048 + 64 ? 2048 : words >= 256 + 64 ? 256 : 16;
    if (words <= table) {
        log.err(tr("Algorithm: no room in target RAM for the CRC routine's table."));
        return std::nullopt;
    }
    const bool cortexM = isCortexM(core);
    const quint64 perCall = quint64(words - table) * blockSize;
    const ReadProgressOff quiet(target);
    QVector<quint32> crcs;
    for (quint64 done = 0; done < total;) {
        const quint32 n = quint32(qMin<quint64>(perCall, total - done));
        QByteArray head(4, '\0');
        qToLittleEndian(words, head.data());
        const QPair<bool, int> w = target.write_mem(reader->dataBufferAddr, 4, head);
        if (!w.first || w.second < 4) {
            log.err(tr("Algorithm: An error occurred in loading data into RAM!"));
            return std::nullopt;
        }
        if (!callFunction(cortexM, Function::CalcCRC32, *reader, start + quint32(done), n,
                          blockSize, reader->dataBufferAddr))
            return std::nullopt;
        const quint32 blocks = quint32((quint64(n) + blockSize - 1) / blockSize);
        const QPair<bool, QByteArray> r =
            target.readMemory(reader->dataBufferAddr, int(blocks * 4));
        if (!r.first || r.second.size() < int(blocks * 4))
            return std::nullopt;
        for (quint32 i = 0; i < blocks; ++i)
            crcs.append(qFromLittleEndian<quint32>(r.second.constData() + 4 * i));
        done += n;
    }
    return crcs;
}

std::unique_ptr<ElfFileReader> RamFlashRunner::loadElfFileToTargetRAM(const QString &core)
{
    std::unique_ptr<ElfFileReader> reader = makeReader ? makeReader(target.curMcuName()) : nullptr;
    if (!reader || !reader->ifDone) {
        log.err(tr("The algorithm file parsing failed!"));
        return nullptr;
    }
    if (!target.reset_mcu(true) || !haltIfRunning()) {
        log.err(tr("Failed to stop MCU before loading algorithm into RAM!"));
        return nullptr;
    }
    if (isCortexM(core)) {
        // Every Cortex-M call returns into the pre-data, which stops the core there.
        QFile f(options.preDataPath);
        if (options.preDataPath.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            log.err(tr("Loading the FlashLoader failed!"));
            return nullptr;
        }
        const QByteArray pre = f.readAll();
        if (f.error() != QFileDevice::NoError || !reader->addPreData(pre)) {
            log.err(tr("Loading the FlashLoader failed!"));
            return nullptr;
        }
    }
    const int size = int(reader->dataLoadSize);
    const QPair<bool, int> w = target.write_mem(reader->ramAddr, size, reader->dataPtLoad);
    if (!w.first || w.second < size) {
        log.err(tr("Loading the FlashLoader failed!"));
        return nullptr;
    }
    return reader;
}

bool RamFlashRunner::CallInitOfElfFile(const QString &core, const ElfFileReader &r)
{
    return isCortexM(core) ? CallInitOfElfFile_CortexM(r) : CallInitOfElfFile_RiscV(r);
}

bool RamFlashRunner::CallEraseChipOfElfFile(const QString &core, const ElfFileReader &r)
{
    return isCortexM(core) ? CallEraseChipOfElfFile_CortexM(r) : CallEraseChipOfElfFile_RiscV(r);
}

bool RamFlashRunner::CallProgramPageOfElfFile(const QString &core, const ElfFileReader &r,
                                              quint32 start, int count, const QByteArray &bytes)
{
    return isCortexM(core) ? CallProgramPageOfElfFile_CortexM(r, start, count, bytes)
                           : CallProgramPageOfElfFile_RiscV(r, start, count, bytes);
}

bool RamFlashRunner::CallInitOfElfFile_CortexM(const ElfFileReader &r)
{
    return callFunction(true, Function::Init, r, kPlaceholderArg, kPlaceholderArg, kPlaceholderArg);
}

bool RamFlashRunner::CallEraseChipOfElfFile_CortexM(const ElfFileReader &r)
{
    return callFunction(true, Function::EraseChip, r, kPlaceholderArg);
}

bool RamFlashRunner::CallProgramPageOfElfFile_CortexM(const ElfFileReader &r, quint32 start,
                                                      int count, const QByteArray &bytes)
{
    return programPages(true, r, start, count, bytes);
}

bool RamFlashRunner::CallInitOfElfFile_RiscV(const ElfFileReader &r)
{
    return callFunction(false, Function::Init, r, kPlaceholderArg, kPlaceholderArg,
                        kPlaceholderArg);
}

bool RamFlashRunner::CallEraseChipOfElfFile_RiscV(const ElfFileReader &r)
{
    return callFunction(false, Function::EraseChip, r, kPlaceholderArg, kPlaceholderArg,
                        kPlaceholderArg);
}

bool RamFlashRunner::CallProgramPageOfElfFile_RiscV(const ElfFileReader &r, quint32 start,
                                                    int count, const QByteArray &bytes)
{
    return programPages(false, r, start, count, bytes);
}

bool RamFlashRunner::programPages(bool cortexM, const ElfFileReader &r, quint32 start, int count,
                                  const QByteArray &bytes)
{
    const ReadProgressOff quiet(target);
    const qint64 b = r.dataBufferSize;
    if (b <= 0 || count < 0 || bytes.size() < count)
        return false;
    const int n = int((count + b - 1) / b);
    for (int i = 0; i < n; ++i) {
        tell(stageDone + qMin<qint64>(qint64(i) * b, count), stageBytes);
        if (i > 0 && cancelled && cancelled()) {
            const quint32 end = start + quint32(qint64(i) * b);
            log.err(tr("Algorithm: Programming cancelled after %1 of %2 pages: the chip was "
                       "erased, 0x%3 to 0x%4 is programmed and the rest is blank.")
                        .arg(i)
                        .arg(n)
                        .arg(start, 8, 16, QLatin1Char('0'))
                        .arg(end - 1, 8, 16, QLatin1Char('0')));
            return false;
        }
        haltIfRunning();
        const qint64 offset = qint64(i) * b;
        const quint32 addr = start + quint32(offset);
        const int size = int(qMin<qint64>(b, count - offset));
        const QPair<bool, int> w =
            target.write_mem(r.dataBufferAddr, size, bytes.mid(int(offset), size));
        if (!w.first || w.second < size) {
            log.err(tr("Algorithm: An error occurred in loading data into RAM!"));
            return false;
        }
        if (!callFunction(cortexM, Function::ProgramPage, r, addr, quint32(size), r.dataBufferAddr))
            return false;
    }
    stageDone += count;
    tell(stageDone, stageBytes);
    log.msg(tr("Algorithm: The programming was successful."));
    return true;
}

bool RamFlashRunner::haltIfRunning()
{
    return target.is_halted() || target.halt(true);
}

bool RamFlashRunner::callFunction(bool cortexM, Function f, const ElfFileReader &r, quint32 arg1,
                                  quint32 arg2, quint32 arg3, quint32 arg4)
{
    static const CoreRegs kCortex = {R13,   R14,   R0,   R1,   R2,   R3,   R15,
                                     "R13", "R14", "R0", "R1", "R2", "R3", "R15"};
    static const CoreRegs kRiscV = {RV_sp, RV_ra, RV_a0, RV_a1, RV_a2, RV_a3, RV_dpc,
                                    "sp",  "ra",  "a0",  "a1",  "a2",  "a3",  "dpc"};
    const CoreRegs &regs = cortexM ? kCortex : kRiscV;
    const QString name = QLatin1String(functionName(f));

    haltIfRunning();

    // Register writes that fail are reported and the call goes on: the checks after the
    // call find out whether it ran.
    writeRegViaDebugger(regs.sp, QLatin1String(regs.spName), r.loaderStackTop);
    writeRegViaDebugger(regs.ra, QLatin1String(regs.raName), kReturnAddr);
    writeRegViaDebugger(regs.a1, QLatin1String(regs.a1Name), arg1);
    if (f != Function::EraseChip || !cortexM) {
        writeRegViaDebugger(regs.a2, QLatin1String(regs.a2Name), arg2);
        writeRegViaDebugger(regs.a3, QLatin1String(regs.a3Name), arg3);
    }
    if (f == Function::CalcCRC32)
        writeRegViaDebugger(regs.a4, QLatin1String(regs.a4Name), arg4);
    quint32 entry = r.funAddr_ProgramPage;
    if (f == Function::Init)
        entry = r.funAddr_Init;
    else if (f == Function::EraseChip)
        entry = r.funAddr_EraseChip;
    else if (f == Function::EraseSector)
        entry = r.funAddr_EraseSector;
    else if (f == Function::CalcCRC32)
        entry = r.funAddr_CalcCRC32;
    writeRegViaDebugger(regs.pc, QLatin1String(regs.pcName), entry);

    const quint32 expectedPc = (cortexM && f == Function::Init) ? r.ramAddr : kReturnPc;
    const int bp = target.setBreakpoint(expectedPc, cortexM ? kBpTypeCortexM : kBpTypeRiscV);
    if (bp == 0) {
        switch (f) {
        case Function::Init:
            log.err(tr("Algorithm: Failed to set breakpoint before calling Init()!"));
            break;
        case Function::EraseChip:
            log.err(tr("Algorithm: Failed to set breakpoint before calling EraseChip()!"));
            break;
        case Function::ProgramPage:
            log.err(tr("Algorithm: Failed to set breakpoint before calling ProgramPage()!"));
            break;
        case Function::EraseSector:
            log.err(tr("Algorithm: Failed to set breakpoint before calling EraseSector()!"));
            break;
        case Function::CalcCRC32:
            log.err(tr("Algorithm: Failed to set breakpoint before calling CalcCRC32()!"));
            break;
        }
        return false;
    }

    if (cortexM)
        target.go();
    else
        target.goEx(kGoExMaxInstructions, kGoExFlags);

    if (f == Function::EraseChip) {
        tell(0, kEraseTimeoutPolls);
    }
    constexpr qint64 kPollUs = qint64(kPollMs) * 1000;
    int haltedPolls = 0;
    int haltAttempts = 0;
    qint64 waitedUs = 0;
    bool firstRunning = true;
    while (haltedPolls < kHaltedPolls) {
        if (target.is_halted()) {
            ++haltedPolls;
            continue;
        }
        // The first running poll is repeated at once (the event loop still runs): most
        // calls end within the probe's next answer.
        const int waitUs = firstRunning ? 0 : nextPollWaitUs(waitedUs);
        firstRunning = false;
        delayUs(waitUs);
        waitedUs += waitUs;
        if (f == Function::Init) {
            if (haltAttempts >= kInitHaltAttempts)
                break; // cannot be halted: the register read below fails the call
            if (waitedUs >= kInitTimeoutPolls * kPollUs) {
                log.err(tr("Algorithm: MCU initialization timeout!"));
                target.halt(true);
                ++haltAttempts;
            }
        } else if (f == Function::EraseChip) {
            // The bar counts the time waited in steps of the longest wait.
            tell(qMin<qint64>(waitedUs / kPollUs, kEraseTimeoutPolls), kEraseTimeoutPolls);
            if (waitedUs >= kEraseTimeoutPolls * kPollUs) {
                log.err(tr("Algorithm: Erase chip timeout!"));
                target.clearBreakpoint(bp);
                return false;
            }
        } else if (f == Function::EraseSector) {
            if (waitedUs >= kEraseTimeoutPolls * kPollUs) {
                log.err(tr("Algorithm: Erase sector timeout!"));
                target.clearBreakpoint(bp);
                return false;
            }
        } else if (f == Function::CalcCRC32) {
            if (waitedUs >= kEraseTimeoutPolls * kPollUs) {
                log.err(tr("Algorithm: Timed out computing the CRC of the memory!"));
                target.clearBreakpoint(bp);
                return false;
            }
        } else if (waitedUs >= kProgramTimeoutPolls * kPollUs) {
            log.err(tr("Algorithm: Timed out when writing data to flash!"));
            target.clearBreakpoint(bp);
            return false;
        }
    }

    quint32 pc = 0;
    quint32 result = 0;
    bool haveRegs = false;
    if (cortexM) {
        const QMap<quint32, quint32> m = readAllRegsCortexM0_M4();
        haveRegs = !m.isEmpty();
        pc = m.value(R15);
        result = m.value(R0);
    } else {
        const QMap<QString, quint32> m = readAllRegsRiscV();
        haveRegs = !m.isEmpty();
        pc = m.value(QStringLiteral("dpc"));
        result = m.value(QStringLiteral("a0"));
    }
    if (!haveRegs) {
        // Nothing to judge the call by: a failed call, like the other failures.
        log.err(tr("Algorithm: Failed to read registers after executing %1()!").arg(name));
        target.clearBreakpoint(bp);
        return false;
    }

    if (pc != expectedPc) {
        const QString v = hex8(pc);
        if (cortexM) {
            switch (f) {
            case Function::Init:
                log.err(tr("Algorithm: PC(R15) error after executing Init(): 0x%1!").arg(v));
                break;
            case Function::EraseChip:
                log.err(tr("Algorithm: PC(R15) error after executing EraseChip(): 0x%1!").arg(v));
                break;
            case Function::ProgramPage:
                log.err(tr("Algorithm: PC(R15) error after executing ProgramPage(): 0x%1!").arg(v));
                break;
            case Function::EraseSector:
                log.err(tr("Algorithm: PC(R15) error after executing EraseSector(): 0x%1!").arg(v));
                break;
            case Function::CalcCRC32:
                log.err(tr("Algorithm: PC(R15) error after executing CalcCRC32(): 0x%1!").arg(v));
                break;
            }
        } else {
            switch (f) {
            case Function::Init:
                log.err(tr("Algorithm: dpc error after executing Init(): 0x%1!").arg(v));
                break;
            case Function::EraseChip:
                log.err(tr("Algorithm: dpc error after executing EraseChip(): 0x%1!").arg(v));
                break;
            case Function::ProgramPage:
                log.err(tr("Algorithm: dpc error after executing ProgramPage(): 0x%1!").arg(v));
                break;
            case Function::EraseSector:
                log.err(tr("Algorithm: dpc error after executing EraseSector(): 0x%1!").arg(v));
                break;
            case Function::CalcCRC32:
                log.err(tr("Algorithm: dpc error after executing CalcCRC32(): 0x%1!").arg(v));
                break;
            }
        }
        target.clearBreakpoint(bp);
        return false;
    }

    if (result != 0) {
        const QString v = hex8(result);
        switch (f) {
        case Function::Init:
            log.err(tr("Algorithm: Flash init failed, Init() returned: 0x%1!").arg(v));
            break;
        case Function::EraseChip:
            log.err(tr("Algorithm: Erase flash failed, EraseChip() returned: 0x%1!").arg(v));
            break;
        case Function::ProgramPage:
            log.err(tr("Algorithm: Falied to write data to flash, start address: %1, size: %2!")
                        .arg(hex0x(arg1))
                        .arg(arg2));
            log.err(tr("Algorithm: ProgramPage() returned: 0x%1!").arg(v));
            break;
        case Function::EraseSector:
            log.err(tr("Algorithm: Erase sector %1 failed, EraseSector() returned: 0x%2!")
                        .arg(hex0x(arg1), v));
            break;
        case Function::CalcCRC32:
            log.err(tr("Algorithm: CalcCRC32() returned: 0x%1!").arg(v));
            break;
        }
        target.clearBreakpoint(bp);
        return false;
    }

    if (f == Function::Init)
        log.msg(tr("Algorithm: Successfully initialized MCU."));
    else if (f == Function::EraseChip)
        log.msg(tr("Algorithm: Erase flash successfully."));
    target.clearBreakpoint(bp);
    return true;
}

QMap<quint32, quint32> RamFlashRunner::readAllRegsCortexM0_M4()
{
    QMap<quint32, quint32> regs;
    if (!haltIfRunning())
        return regs;
    for (quint32 id : {quint32(R0), quint32(R14), quint32(R15)}) {
        const QPair<bool, quint32> v = readOneRegCortexM0_M4(id);
        if (!v.first)
            return {};
        regs.insert(id, v.second);
    }
    return regs;
}

QMap<QString, quint32> RamFlashRunner::readAllRegsRiscV()
{
    QMap<QString, quint32> regs;
    if (!haltIfRunning())
        return regs;
    const QPair<quint32, const char *> wanted[] = {{RV_a0, "a0"}, {RV_ra, "ra"}, {RV_dpc, "dpc"}};
    for (const auto &w : wanted) {
        const QPair<bool, quint32> v = readOneRegCortexM0_M4(w.first);
        if (!v.first)
            return {};
        regs.insert(QLatin1String(w.second), v.second);
    }
    return regs;
}

QPair<bool, quint32> RamFlashRunner::readOneRegCortexM0_M4(quint32 reg)
{
    return target.readReg(reg);
}

bool RamFlashRunner::writeRegViaDebugger(quint32 reg, const QString &name, quint32 value)
{
    if (target.writeReg(reg, value))
        return true;
    log.err(tr("Algorithm: An error occurred while setting %1!").arg(name));
    return false;
}

void RamFlashRunner::startStage(const QString &name, qint64 bytes)
{
    stage = name;
    stageBytes = bytes;
    stageDone = 0;
    tell(0, bytes);
}

void RamFlashRunner::tell(qint64 done, qint64 total)
{
    if (progress)
        progress({stage, done, total});
}

} // namespace ramrun
