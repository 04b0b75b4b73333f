#pragma once
// A scripted stand-in for the probe: one core with registers, breakpoints, work RAM and a
// flash array. A started call "runs" for a number of polls and then returns to its return
// address, where it stops only if a breakpoint lies there.

#include "ramrun/RamFlashRunner.h"

#include <QStringList>

#include <functional>
#include <map>
#include <vector>

struct FakeCall {
    QString function; // "Init", "EraseChip", "ProgramPage" or "?"
    quint32 sp = 0, ra = 0, a1 = 0, a2 = 0, a3 = 0;
    bool goEx = false;
    quint32 goExMax = 0, goExFlags = 0;
};

// What a call does once started.
struct FakeOutcome {
    quint32 result = 0;
    int runningPolls = 2; // polls that find it running before it returns
    bool hang = false;    // never returns; halting stops it inside the function
};

class FakeTarget : public ramrun::RunnerTarget
{
public:
    bool cortexM = true;
    QString part = QStringLiteral("Zelvo32M0A");
    quint32 ramBase = 0x20000000, flashBase = 0x08000000;
    QByteArray ram = QByteArray(0x1000, '\0');
    QByteArray flash = QByteArray(0x4000, char(0xFF));
    quint32 initAddr = 0, eraseAddr = 0, programAddr = 0;

    bool halted = true;
    bool haltWorks = true;
    bool resetWorks = true;
    int bpFailOnCall = -1; // setBreakpoint fails on this call number (0-based)
    int readFailOnCall = -1;
    bool writeRegFails = false;
    int ramWriteShortOnCall = -1;
    std::function<FakeOutcome(const FakeCall &, int index)> behave;

    std::map<quint32, quint32> regs;
    std::map<int, quint32> bps;
    std::vector<quint32> bpTypes;
    int nextBp = 1;
    std::vector<FakeCall> calls;
    std::vector<bool> progressSwitch; // every setReadProgressEnabled value
    QStringList events;
    int reads = 0, ramWrites = 0, bpCalls = 0;

    quint32 spReg() const { return cortexM ? 13 : 0x1002; }
    quint32 raReg() const { return cortexM ? 14 : 0x1001; }
    quint32 pcReg() const { return cortexM ? 15 : 0x1080; }
    quint32 a1Reg() const { return cortexM ? 0 : 0x100A; }
    quint32 a2Reg() const { return cortexM ? 1 : 0x100B; }
    quint32 a3Reg() const { return cortexM ? 2 : 0x100C; }

    QString curMcuName() const override { return part; }
    bool reset_mcu(bool halt) override
    {
        events << QStringLiteral("reset");
        halted = halt && resetWorks;
        running = false;
        return resetWorks;
    }
    bool is_halted() override
    {
        step();
        return halted;
    }
    bool halt(bool) override
    {
        events << QStringLiteral("halt");
        if (!haltWorks)
            return false;
        if (running) {
            running = false;
            regs[pcReg()] = 0x20000123; // stopped somewhere inside the function
        }
        halted = true;
        return true;
    }
    void go() override { start(false, 0, 0); }
    void goEx(quint32 max, quint32 flags) override { start(true, max, flags); }
    bool writeReg(quint32 reg, quint32 value) override
    {
        if (writeRegFails || !halted)
            return false;
        regs[reg] = value;
        return true;
    }
    QPair<bool, quint32> readReg(quint32 reg) override
    {
        if (!halted)
            return {false, 0};
        return {true, regs[reg]};
    }
    QPair<bool, int> write_mem(quint32 addr, int count, const QByteArray &data) override
    {
        const int n = ramWrites++;
        events << QStringLiteral("write %1 %2").arg(addr, 0, 16).arg(count);
        if (addr < ramBase || addr + quint32(count) > ramBase + quint32(ram.size()))
            return {false, 0};
        const int written = n == ramWriteShortOnCall ? count - 1 : count;
        ram.replace(int(addr - ramBase), written, data.left(written));
        return {true, written};
    }
    void setReadProgressEnabled(bool enabled) override { progressSwitch.push_back(enabled); }
    QPair<bool, QByteArray> readMemory(quint32 addr, int count) override
    {
        const int n = reads++;
        events << QStringLiteral("read %1 %2").arg(addr, 0, 16).arg(count);
        if (n == readFailOnCall || addr < flashBase ||
            addr + quint32(count) > flashBase + quint32(flash.size()))
            return {false, QByteArray()};
        return {true, flash.mid(int(addr - flashBase), count)};
    }
    int setBreakpoint(quint32 addr, quint32 type) override
    {
        if (bpCalls++ == bpFailOnCall)
            return 0;
        bpTypes.push_back(type);
        bps[nextBp] = addr;
        return nextBp++;
    }
    int clearBreakpoint(int handle) override
    {
        events << QStringLiteral("clrbp %1").arg(handle);
        return bps.erase(handle) ? 0 : 1;
    }

private:
    bool running = false;
    FakeOutcome current;
    int polls = 0;

    void start(bool ex, quint32 max, quint32 flags)
    {
        FakeCall c;
        const quint32 pc = regs[pcReg()];
        c.function = pc == initAddr      ? QStringLiteral("Init")
                     : pc == eraseAddr   ? QStringLiteral("EraseChip")
                     : pc == programAddr ? QStringLiteral("ProgramPage")
                                         : QStringLiteral("?");
        c.sp = regs[spReg()];
        c.ra = regs[raReg()];
        c.a1 = regs[a1Reg()];
        c.a2 = regs[a2Reg()];
        c.a3 = regs[a3Reg()];
        c.goEx = ex;
        c.goExMax = max;
        c.goExFlags = flags;
        events << QStringLiteral("go ") + c.function;
        calls.push_back(c);
        current = behave ? behave(c, int(calls.size()) - 1) : FakeOutcome{};
        polls = 0;
        halted = false;
        running = true;
    }

    void step()
    {
        if (!running || current.hang)
            return;
        if (polls++ < current.runningPolls)
            return;
        // The function returns: its effect on the flash, then the jump to the return address.
        const FakeCall &c = calls.back();
        if (current.result == 0) {
            if (c.function == QLatin1String("EraseChip"))
                flash.fill(char(0xFF));
            if (c.function == QLatin1String("ProgramPage"))
                flash.replace(int(c.a1 - flashBase), int(c.a2),
                              ram.mid(int(c.a3 - ramBase), int(c.a2)));
        }
        regs[a1Reg()] = current.result;
        const quint32 ret = c.ra & ~1u;
        regs[pcReg()] = ret;
        for (const auto &b : bps) {
            if (b.second == ret) {
                running = false;
                halted = true;
                return;
            }
        }
        current.hang = true; // no breakpoint: it runs on into whatever lies there
    }
};

struct RecordingLog : ramrun::RunnerLog {
    QStringList msgs, errs, all;
    void msg(const QString &t) override
    {
        msgs << t;
        all << QStringLiteral("msg: ") + t;
    }
    void err(const QString &t) override
    {
        errs << t;
        all << QStringLiteral("err: ") + t;
    }
};

struct RecordingProgress {
    std::vector<zcore::ProgressEvent> events;
    ramrun::RamFlashRunner::Progress sink()
    {
        return [this](const zcore::ProgressEvent &e) { events.push_back(e); };
    }
    // The done values of one stage's events that count against `total`.
    std::vector<qint64> done(const QString &stage, qint64 total) const
    {
        std::vector<qint64> out;
        for (const zcore::ProgressEvent &e : events) {
            if (e.stage == stage && e.total == total)
                out.push_back(e.done);
        }
        return out;
    }
};
