// The RAM flash-algorithm runner against a scripted probe.
#include "fake_target.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ramrun::RamFlashRunner;

namespace
{

constexpr quint32 kRam = 0x20000000;
constexpr quint32 kFlash = 0x08000000;
constexpr int kSegment = 0x2B0;

QByteArray pattern(int n, int seed = 0)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

class RunnerTest : public ::testing::Test
{
protected:
    FakeTarget chip;
    RecordingLog log;
    RecordingProgress progress;
    QString core = QStringLiteral("JLINK_CORE_CORTEX_M0");
    RamFlashRunner runner{chip, log, progress.sink(), [this] { return core; }};
    QTemporaryDir tmp;
    QByteArray preData = QByteArray::fromHex("00be00befee7fee7") + QByteArray(56, '\0'); // 64
    QByteArray segment = pattern(kSegment, 3);
    bool readerDone = true;
    int delays = 0;
    qint64 waitedUs = 0;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        setPreData(preData);
        // No wait is longer than the longest one, nor than the first wait or a quarter of
        // the time this run waited so far.
        runner.delayUs = [this](int us) {
            EXPECT_GE(us, 0);
            EXPECT_LE(us, RamFlashRunner::kPollMs * 1000);
            EXPECT_TRUE(us <= RamFlashRunner::kFirstPollWaitUs || us <= waitedUs / 4) << us;
            waitedUs += us;
            ++delays;
        };
        runner.makeReader = [this](const QString &part) {
            EXPECT_EQ(part, chip.part);
            auto r = std::make_unique<ElfFileReader>(QString());
            r->core = core;
            r->ramAddr = kRam;
            r->ramSize = 0x1000;
            r->dataPtLoad = segment;
            r->dataLoadSize = quint32(segment.size());
            const quint32 base = core == QLatin1String("JLINK_CORE_RISC_V") ? kRam : kRam;
            r->funAddr_Init = base + 1;
            r->funAddr_Uninit = base + 0x21;
            r->funAddr_EraseChip = base + 0x41;
            r->funAddr_EraseSector = base + 0x61;
            r->funAddr_ProgramPage = base + 0x81;
            r->calcSiz();
            r->loaderStackTop = (kRam + r->dataLoadSize + r->loaderStackSize + 8 + 3) & ~3u;
            r->dataBufferAddr = r->loaderStackTop + 8;
            r->ifDone = readerDone;
            return r;
        };
        useCortexM();
    }

    void setPreData(const QByteArray &bytes)
    {
        const QString path = QDir(tmp.path()).filePath(QStringLiteral("preFLM.bin"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        runner.options.preDataPath = path;
        preData = bytes;
    }

    void useCortexM()
    {
        core = QStringLiteral("JLINK_CORE_CORTEX_M0");
        chip.cortexM = true;
        const quint32 shift = quint32(preData.size());
        chip.initAddr = kRam + shift + 1;
        chip.eraseAddr = kRam + shift + 0x41;
        chip.programAddr = kRam + shift + 0x81;
    }

    void useRiscV()
    {
        core = QStringLiteral("JLINK_CORE_RISC_V");
        chip.cortexM = false;
        chip.part = QStringLiteral("Zelvo32V103N205");
        chip.ram = QByteArray(0x5000, '\0');
        chip.flash = QByteArray(0x20000, char(0xFF));
        chip.initAddr = kRam + 1;
        chip.eraseAddr = kRam + 0x41;
        chip.programAddr = kRam + 0x81;
    }

    std::vector<FakeCall> callsOf(const char *function) const
    {
        std::vector<FakeCall> out;
        for (const FakeCall &c : chip.calls)
            if (c.function == QLatin1String(function))
                out.push_back(c);
        return out;
    }
};

} // namespace

TEST_F(RunnerTest, CortexMRunLoadsPreDataCallsInOrderAndVerifies)
{
    const QByteArray data = pattern(300, 1);
    ASSERT_TRUE(runner.ProgramPagesWithChipErase(kFlash, data.size(), data));

    EXPECT_TRUE(log.errs.isEmpty()) << log.errs.join('\n').toStdString();
    EXPECT_EQ(chip.flash.left(300), data);
    // Pre-data at the start of the work RAM, the algorithm behind it.
    EXPECT_EQ(chip.ram.left(preData.size()), preData);
    EXPECT_EQ(chip.ram.mid(preData.size(), kSegment), segment);

    ASSERT_EQ(chip.calls.size(), 3u);
    const quint32 stackTop = 0x200006F8, buffer = 0x20000700;
    const FakeCall &init = chip.calls[0], &erase = chip.calls[1], &prog = chip.calls[2];
    EXPECT_EQ(init.function, "Init");
    EXPECT_EQ(erase.function, "EraseChip");
    EXPECT_EQ(prog.function, "ProgramPage");
    for (const FakeCall &c : chip.calls) {
        EXPECT_EQ(c.sp, stackTop);
        EXPECT_EQ(c.ra, 0x20000001u);
        EXPECT_FALSE(c.goEx); // the worker's plain run on Cortex-M
    }
    EXPECT_EQ(init.a1, 55u);
    EXPECT_EQ(init.a2, 55u);
    EXPECT_EQ(init.a3, 55u);
    EXPECT_EQ(erase.a1, 55u);
    EXPECT_EQ(prog.a1, kFlash);
    EXPECT_EQ(prog.a2, 300u);
    EXPECT_EQ(prog.a3, buffer);
    EXPECT_EQ(chip.bpTypes, std::vector<quint32>(3, 0xFFFFFFF2u));
    EXPECT_TRUE(chip.bps.empty()); // each call cleared its own breakpoint
    EXPECT_EQ(chip.progressSwitch, (std::vector<bool>{false, true}));

    const QStringList expected = {
        "msg: Algorithm: Data comparison is in progress...",
        "msg: Algorithm: Init() addr: 0x20000041",
        "msg: Algorithm: EraseChip() addr: 0x20000081",
        "msg: Algorithm: ProgramPage() addr: 0x200000c1",
        "msg: Algorithm: Successfully initialized MCU.",
        "msg: Algorithm: Start Erasing...",
        "msg: Algorithm: Erase flash successfully.",
        "msg: Algorithm: Start programming...",
        "msg: Algorithm: The programming was successful.",
        "msg: Algorithm: The data is being verified.",
        "msg: Algorithm: The verification is successful!",
    };
    EXPECT_EQ(log.all, expected);
    // The erase bar runs to 1000 polls; the programming bar counts the bytes.
    EXPECT_EQ(progress.done("Erase", 1000).back(), 0);
    EXPECT_EQ(progress.done("Program", 300), (std::vector<qint64>{0, 0, 300}));
}

TEST_F(RunnerTest, EqualDataSkipsEverything)
{
    const QByteArray data = pattern(64);
    chip.flash.replace(0, 64, data);
    ASSERT_TRUE(runner.ProgramPagesWithChipErase(kFlash, 64, data));
    EXPECT_EQ(log.msgs.last(), "Algorithm: Skip programming!");
    EXPECT_TRUE(chip.calls.empty());
    EXPECT_EQ(chip.events, QStringList{"read 8000000 64"}); // no reset, no RAM writes
}

TEST_F(RunnerTest, NoComparisonProgramsEqualDataAnyway)
{
    const QByteArray data = pattern(64);
    chip.flash.replace(0, 64, data);
    runner.options.noComparison = true;
    runner.options.noVerification = true;
    ASSERT_TRUE(runner.ProgramPagesWithChipErase(kFlash, 64, data));
    EXPECT_EQ(chip.calls.size(), 3u);
    EXPECT_EQ(chip.reads, 0);
}

TEST_F(RunnerTest, TwoAndAHalfBuffersGiveThreeChunks)
{
    const int b = 1024;
    const QByteArray data = pattern(b * 5 / 2, 9);
    const quint32 start = kFlash + 0x100;
    ASSERT_TRUE(runner.ProgramPagesWithChipErase(start, data.size(), data));
    const std::vector<FakeCall> pp = callsOf("ProgramPage");
    ASSERT_EQ(pp.size(), 3u);
    const quint32 addrs[] = {start, start + b, start + 2 * b};
    const quint32 sizes[] = {quint32(b), quint32(b), quint32(b / 2)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pp[i].a1, addrs[i]);
        EXPECT_EQ(pp[i].a2, sizes[i]);
        EXPECT_EQ(pp[i].a3, 0x20000700u);
    }
    EXPECT_EQ(chip.flash.mid(0x100, data.size()), data);
    EXPECT_EQ(progress.done("Program", data.size()),
              (std::vector<qint64>{0, 0, b, 2 * b, data.size()}));
}

TEST_F(RunnerTest, ProgramPageFailingOnSecondChunkStopsThere)
{
    int pageCalls = 0;
    chip.behave = [&](const FakeCall &c, int) {
        FakeOutcome o;
        if (c.function == QLatin1String("ProgramPage") && ++pageCalls == 2)
            o.result = 1;
        return o;
    };
    const QByteArray data = pattern(3000);
    EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, data.size(), data));
    EXPECT_EQ(callsOf("ProgramPage").size(), 2u);
    EXPECT_EQ(log.errs, (QStringList{"Algorithm: Falied to write data to flash, start address: "
                                     "0x8000400, size: 1024!",
                                     "Algorithm: ProgramPage() returned: 0x00000001!"}));
    EXPECT_EQ(chip.progressSwitch, (std::vector<bool>{false, true}));
    EXPECT_TRUE(chip.bps.empty());
    EXPECT_FALSE(log.msgs.contains("Algorithm: The programming was successful."));
}

TEST_F(RunnerTest, PreDataThatIsNotWholeWordsOrMissingIsRefused)
{
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        if (variant == 0)
            setPreData(QByteArray::fromHex("00be00befee7"));
        else
            runner.options.preDataPath = QDir(tmp.path()).filePath("missing.bin");
        log.errs.clear();
        chip.ramWrites = 0;
        const QByteArray data = pattern(16);
        EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, 16, data));
        EXPECT_EQ(log.errs, QStringList{"Loading the FlashLoader failed!"});
        EXPECT_EQ(chip.ramWrites, 0);
        EXPECT_TRUE(chip.calls.empty());
    }
}

TEST_F(RunnerTest, EraseChipThatNeverReturnsTimesOutAfterThousandPolls)
{
    chip.behave = [](const FakeCall &c, int) {
        FakeOutcome o;
        o.hang = c.function == QLatin1String("EraseChip");
        return o;
    };
    const QByteArray data = pattern(16);
    EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, 16, data));
    EXPECT_EQ(log.errs, QStringList{"Algorithm: Erase chip timeout!"});
    // Init polls twice; the erase waits 10 s in all.
    EXPECT_GE(waitedUs, 10000000);
    EXPECT_LT(waitedUs, 10000000 + 10000);
    EXPECT_EQ(progress.done("Erase", 1000).back(), 1000);
    EXPECT_TRUE(progress.done("Program", 16).empty());
    EXPECT_TRUE(chip.bps.empty());
    EXPECT_FALSE(chip.halted); // left running
    EXPECT_TRUE(callsOf("ProgramPage").empty());
}

TEST_F(RunnerTest, CallsThatEndSoonAreNotHeldUpByLongWaits)
{
    // Eight polls find ProgramPage running: the waits add up to under a millisecond where
    // fixed 10 ms steps would have added 80 ms to a call that short. Each call's first
    // running poll is repeated at once.
    chip.behave = [](const FakeCall &c, int) {
        FakeOutcome o;
        if (c.function == QLatin1String("ProgramPage"))
            o.runningPolls = 8;
        return o;
    };
    const QByteArray data = pattern(16);
    EXPECT_TRUE(runner.ProgramPagesWithChipErase(kFlash, 16, data))
        << log.errs.join('\n').toStdString();
    EXPECT_EQ(delays, 2 + 2 + 8);
    EXPECT_EQ(waitedUs, 2 * (0 + 100) + (0 + 100 + 100 + 100 + 100 + 100 + 125 + 156));
    EXPECT_EQ(RamFlashRunner::nextPollWaitUs(0), 100);
    EXPECT_EQ(RamFlashRunner::nextPollWaitUs(20000), 5000);
    EXPECT_EQ(RamFlashRunner::nextPollWaitUs(1000000), 10000);
}

TEST_F(RunnerTest, ProgramPageThatNeverReturnsTimesOutAfterFiveHundredPolls)
{
    chip.behave = [](const FakeCall &c, int) {
        FakeOutcome o;
        o.hang = c.function == QLatin1String("ProgramPage");
        return o;
    };
    const QByteArray data = pattern(16);
    EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, 16, data));
    EXPECT_EQ(log.errs, QStringList{"Algorithm: Timed out when writing data to flash!"});
    EXPECT_GE(waitedUs, 5000000);
    EXPECT_LT(waitedUs, 5000000 + 10000);
    EXPECT_EQ(chip.progressSwitch, (std::vector<bool>{false, true}));
}

TEST_F(RunnerTest, InitTimeoutHaltsTheCoreAndReportsItsPc)
{
    chip.behave = [](const FakeCall &c, int) {
        FakeOutcome o;
        o.hang = c.function == QLatin1String("Init");
        return o;
    };
    const QByteArray data = pattern(16);
    EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, 16, data));
    EXPECT_EQ(log.errs, (QStringList{"Algorithm: MCU initialization timeout!",
                                     "Algorithm: PC(R15) error after executing Init(): "
                                     "0x20000123!"}));
    EXPECT_GE(waitedUs, 1000000);
    EXPECT_LT(waitedUs, 1000000 + 10000);
}

TEST_F(RunnerTest, CoreThatCannotBeHaltedAfterACallFailsTheCall)
{
    chip.behave = [](const FakeCall &c, int) {
        FakeOutcome o;
        o.hang = c.function == QLatin1String("Init");
        return o;
    };
    chip.haltWorks = false;
    const QByteArray data = pattern(16);
    EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, 16, data));
    ASSERT_FALSE(log.errs.isEmpty());
    EXPECT_EQ(log.errs.count("Algorithm: MCU initialization timeout!"), 10);
    EXPECT_EQ(log.errs.last(), "Algorithm: Failed to read registers after executing Init()!");
    EXPECT_TRUE(chip.bps.empty());
}

TEST_F(RunnerTest, VerificationFailureAndUnreadableFlash)
{
    struct Case {
        const char *name;
        int readFailOnCall;
        bool corrupt;
        QStringList errs;
    };
    const Case cases[] = {
        {"different bytes", -1, true, {"Algorithm: Verification failure!"}},
        {"verification read fails",
         1,
         false,
         {"Algorithm: Failed to read data during data verification!"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.errs.clear();
        chip.reads = 0;
        chip.readFailOnCall = c.readFailOnCall;
        chip.behave = [&](const FakeCall &call, int) {
            FakeOutcome o;
            if (c.corrupt && call.function == QLatin1String("ProgramPage"))
                chip.ram[int(call.a3 - kRam)] = char(0x5A); // the chip stores other bytes
            return o;
        };
        const QByteArray data = pattern(32, 4);
        EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, 32, data));
        EXPECT_EQ(log.errs, c.errs);
    }
}

TEST_F(RunnerTest, FailedComparisonReadIsReportedAndTheRunGoesOn)
{
    chip.readFailOnCall = 0;
    const QByteArray data = pattern(32);
    EXPECT_TRUE(runner.ProgramPagesWithChipErase(kFlash, 32, data));
    EXPECT_EQ(log.errs, QStringList{"Algorithm: Failed to read data during data comparison!"});
}

TEST_F(RunnerTest, CallFailuresReportTheirTexts)
{
    struct Case {
        const char *name;
        std::function<void(FakeTarget &)> setup;
        QStringList errs;
        size_t calls;
    };
    auto result = [](const char *function, quint32 value) {
        return [=](FakeTarget &t) {
            t.behave = [=](const FakeCall &c, int) {
                FakeOutcome o;
                if (c.function == QLatin1String(function))
                    o.result = value;
                return o;
            };
        };
    };
    const std::vector<Case> cases = {
        {"Init result",
         result("Init", 1),
         {"Algorithm: Flash init failed, Init() returned: 0x00000001!"},
         1},
        {"EraseChip result",
         result("EraseChip", 0xDEAD),
         {"Algorithm: Erase flash failed, EraseChip() returned: 0x0000dead!"},
         2},
        {"Init breakpoint",
         [](FakeTarget &t) { t.bpFailOnCall = 0; },
         {"Algorithm: Failed to set breakpoint before calling Init()!"},
         0},
        {"EraseChip breakpoint",
         [](FakeTarget &t) { t.bpFailOnCall = 1; },
         {"Algorithm: Failed to set breakpoint before calling EraseChip()!"},
         1},
        {"ProgramPage breakpoint",
         [](FakeTarget &t) { t.bpFailOnCall = 2; },
         {"Algorithm: Failed to set breakpoint before calling ProgramPage()!"},
         2},
        {"reset fails",
         [](FakeTarget &t) { t.resetWorks = false; },
         {"Failed to stop MCU before loading algorithm into RAM!"},
         0},
        {"algorithm short write",
         [](FakeTarget &t) { t.ramWriteShortOnCall = 0; },
         {"Loading the FlashLoader failed!"},
         0},
        {"chunk short write",
         [](FakeTarget &t) { t.ramWriteShortOnCall = 1; },
         {"Algorithm: An error occurred in loading data into RAM!"},
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeTarget t;
        t.initAddr = chip.initAddr;
        t.eraseAddr = chip.eraseAddr;
        t.programAddr = chip.programAddr;
        c.setup(t);
        RecordingLog l;
        RecordingProgress p;
        RamFlashRunner r(t, l, p.sink(), [this] { return core; });
        r.makeReader = runner.makeReader;
        r.delayUs = [](int) {};
        r.options = runner.options;
        const QByteArray data = pattern(40);
        EXPECT_FALSE(r.ProgramPagesWithChipErase(kFlash, 40, data));
        EXPECT_EQ(l.errs, c.errs);
        EXPECT_EQ(t.calls.size(), c.calls);
        EXPECT_TRUE(t.bps.empty());
        if (!t.progressSwitch.empty()) {
            EXPECT_TRUE(t.progressSwitch.back());
        }
    }
}

TEST_F(RunnerTest, UnparsableAlgorithmIsReported)
{
    readerDone = false;
    const QByteArray data = pattern(8);
    EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, 8, data));
    EXPECT_EQ(log.errs, QStringList{"The algorithm file parsing failed!"});
    EXPECT_FALSE(chip.events.contains("reset"));
}

TEST_F(RunnerTest, FailedRegisterWritesAreReportedAndTheSequenceGoesOn)
{
    chip.writeRegFails = true;
    const QByteArray data = pattern(8);
    // Nothing reaches the registers, so the core starts wherever it was: the program
    // counter check then fails the call.
    EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, 8, data));
    const QStringList expected = {"Algorithm: An error occurred while setting R13!",
                                  "Algorithm: An error occurred while setting R14!",
                                  "Algorithm: An error occurred while setting R0!",
                                  "Algorithm: An error occurred while setting R1!",
                                  "Algorithm: An error occurred while setting R2!",
                                  "Algorithm: An error occurred while setting R15!"};
    EXPECT_EQ(log.errs.mid(0, 6), expected);
    EXPECT_EQ(chip.calls.size(), 1u); // the core was started anyway
}

TEST_F(RunnerTest, RiscVRunUsesItsOwnRegistersAndNoPreData)
{
    useRiscV();
    const QByteArray data = pattern(2100, 2);
    ASSERT_TRUE(runner.ProgramPagesWithChipErase(kFlash, data.size(), data));
    EXPECT_TRUE(log.errs.isEmpty()) << log.errs.join('\n').toStdString();
    EXPECT_EQ(chip.ram.left(kSegment), segment); // the segment alone at the work RAM start
    EXPECT_EQ(chip.flash.left(data.size()), data);
    ASSERT_EQ(chip.calls.size(), 2u + 3u); // 2100 bytes in 1024-byte chunks
    for (const FakeCall &c : chip.calls) {
        EXPECT_EQ(c.ra, 0x20000001u);
        EXPECT_TRUE(c.goEx);
        EXPECT_EQ(c.goExMax, 0xFFFFFFFFu);
        EXPECT_EQ(c.goExFlags, 1u);
    }
    const FakeCall &erase = chip.calls[1];
    EXPECT_EQ(erase.function, "EraseChip");
    EXPECT_EQ(erase.a1, 55u);
    EXPECT_EQ(erase.a2, 55u);
    EXPECT_EQ(erase.a3, 55u);
    EXPECT_EQ(chip.bpTypes, std::vector<quint32>(5, 0xFFFFFFF0u));
    EXPECT_EQ(log.msgs[1], "Algorithm: Init() addr: 0x20000001");
}

TEST_F(RunnerTest, RiscVWrongDpcAndResult)
{
    useRiscV();
    chip.behave = [](const FakeCall &c, int) {
        FakeOutcome o;
        o.hang = c.function == QLatin1String("EraseChip");
        o.result = c.function == QLatin1String("Init") ? 2 : 0;
        return o;
    };
    const QByteArray data = pattern(8);
    EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, 8, data));
    EXPECT_EQ(log.errs, QStringList{"Algorithm: Flash init failed, Init() returned: 0x00000002!"});

    // An Init that stops elsewhere: judged by dpc.
    log.errs.clear();
    chip.behave = [](const FakeCall &c, int) {
        FakeOutcome o;
        o.hang = c.function == QLatin1String("Init");
        return o;
    };
    EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, 8, data));
    EXPECT_EQ(log.errs.last(), "Algorithm: dpc error after executing Init(): 0x20000123!");
}

TEST_F(RunnerTest, EmptyDataIsRefused)
{
    EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, 0, QByteArray()));
    EXPECT_FALSE(runner.ProgramPagesWithChipErase(kFlash, 10, QByteArray(4, '\0')));
    EXPECT_TRUE(chip.events.isEmpty());
}
