#pragma once
// The runner's probe interface over the debugger worker and its binding.

#include "ramrun/RamFlashRunner.h"

#include <functional>

class DebugerTool;

namespace ramrun
{

class WorkerTarget : public RunnerTarget
{
public:
    using ReadFn = std::function<QPair<bool, QByteArray>(quint32, int)>;
    // readMemory is the main window's blocking read through the worker.
    WorkerTarget(DebugerTool &worker, ReadFn readMemory);

    QString curMcuName() const override;
    bool reset_mcu(bool halt) override;
    bool is_halted() override;
    bool halt(bool wait) override;
    void go() override;
    bool writeReg(quint32 reg, quint32 value) override;
    QPair<bool, quint32> readReg(quint32 reg) override;
    QPair<bool, int> write_mem(quint32 addr, int count, const QByteArray &data) override;
    void setReadProgressEnabled(bool enabled) override;
    QPair<bool, QByteArray> readMemory(quint32 addr, int count) override;
    int setBreakpoint(quint32 addr, quint32 type) override;
    int clearBreakpoint(int handle) override;
    void goEx(quint32 maxInstructions, quint32 flags) override;

private:
    DebugerTool &worker;
    ReadFn read;
};

} // namespace ramrun
