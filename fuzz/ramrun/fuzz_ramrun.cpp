// The runner against a probe whose every answer comes from the fuzzer's input (halted or
// running, register values, short writes, failed breakpoints, reads that differ), and the
// continuous test's answer parser against any text.
#include "ramrun/ContinuousTest.h"
#include "ramrun/RamFlashRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

class Input
{
public:
    Input(const uint8_t *d, size_t n) : data(d), size(n) {}
    // Once the input is used up every answer is the "all is well" one.
    bool more() const { return pos < size; }
    uint8_t byte(uint8_t fallback) { return pos < size ? data[pos++] : fallback; }
    quint32 word(quint32 fallback)
    {
        if (pos >= size || size - pos < 4)
            return fallback;
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v |= quint32(data[pos++]) << (8 * i);
        return v;
    }

private:
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
};

class FuzzTarget : public ramrun::RunnerTarget
{
public:
    explicit FuzzTarget(Input &i) : in(i) {}
    QString curMcuName() const override { return QStringLiteral("Zelvo32M0A"); }
    bool reset_mcu(bool) override { return in.byte(1) & 1; }
    bool is_halted() override
    {
        if (++calls > 200000)
            abort(); // a wait without a bound
        return in.byte(1) & 1;
    }
    bool halt(bool) override { return in.byte(1) & 1; }
    void go() override {}
    bool writeReg(quint32, quint32) override { return in.byte(1) & 1; }
    QPair<bool, quint32> readReg(quint32 reg) override
    {
        const bool ok = in.byte(1) & 1;
        const quint32 good = (reg == 15 || reg == 0x1080) ? 0x20000000u : 0u;
        return {ok, in.word(good)};
    }
    QPair<bool, int> write_mem(quint32, int count, const QByteArray &data) override
    {
        if (data.size() < count)
            abort(); // the runner handed fewer bytes than it asked to write
        const uint8_t b = in.byte(0);
        return {(b & 0x80) == 0, qMax(0, count - (b & 0x7F))};
    }
    void setReadProgressEnabled(bool e) override { progressOn = e; }
    QPair<bool, QByteArray> readMemory(quint32, int count) override
    {
        const uint8_t b = in.byte(2);
        if (b == 0)
            return {false, QByteArray()};
        return {true, b == 1 ? QByteArray(count, '\x5A') : expected.left(count)};
    }
    int setBreakpoint(quint32, quint32) override { return in.byte(1); }
    int clearBreakpoint(int) override { return 0; }
    void goEx(quint32, quint32) override {}

    QByteArray expected;
    bool progressOn = true;

private:
    Input &in;
    long calls = 0;
};

struct NullLog : ramrun::RunnerLog {
    void msg(const QString &) override {}
    void err(const QString &) override {}
};

// A pre-data file of one word, written once.
QString preDataFile()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty() && dir.isValid()) {
        path = QDir(dir.path()).filePath(QStringLiteral("preFLM.bin"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray::fromHex("00befee7"));
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 0x80) {
        // The continuous test's answer: any text.
        const QString text =
            QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));
        const auto plan = ramrun::ContinuousTest::parseAnswer(text);
        if (plan && (plan->runs < 0 || plan->intervalMs < 0 || plan->intervalMs > 0x7FFFFFFF))
            abort();
        return 0;
    }
    Input in(data + 1, size - 1);
    const bool cortexM = data[0] & 1;
    const int count = 1 + in.byte(0) * 37 + (in.byte(0) & 3) * 1000;
    const quint32 buffer = 64 + in.byte(0) * 16;

    FuzzTarget target(in);
    target.expected = QByteArray(count, '\x33');
    NullLog log;
    ramrun::RamFlashRunner runner(target, log, {}, [cortexM] {
        return cortexM ? QStringLiteral("JLINK_CORE_CORTEX_M0")
                       : QStringLiteral("JLINK_CORE_RISC_V");
    });
    runner.delayUs = [](int) {};
    runner.options.preDataPath = preDataFile();
    runner.options.noComparison = data[0] & 2;
    runner.options.noVerification = data[0] & 4;
    runner.makeReader = [&](const QString &) {
        auto r = std::make_unique<ElfFileReader>(QString());
        r->ifDone = true;
        r->ramAddr = 0x20000000;
        r->ramSize = 0x5000;
        r->dataPtLoad = QByteArray(0x200, '\x11');
        r->dataLoadSize = 0x200;
        r->funAddr_Init = 0x20000001;
        r->funAddr_EraseChip = 0x20000041;
        r->funAddr_ProgramPage = 0x20000081;
        r->loaderStackTop = 0x20000800;
        r->dataBufferAddr = 0x20000808;
        r->dataBufferSize = buffer;
        return r;
    };
    runner.ProgramPagesWithChipErase(0x08000000, count, target.expected);
    if (!target.progressOn)
        abort(); // the read-progress reports were left off
    return 0;
}
