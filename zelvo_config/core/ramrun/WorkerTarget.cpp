#include "ramrun/WorkerTarget.h"

#include "debug_tool/debugertool.h"

namespace ramrun
{

WorkerTarget::WorkerTarget(DebugerTool &w, ReadFn readMemory)
    : worker(w), read(std::move(readMemory))
{
}

QString WorkerTarget::curMcuName() const
{
    return worker.curMcuName;
}

bool WorkerTarget::reset_mcu(bool halt)
{
    return worker.reset_mcu(halt);
}

bool WorkerTarget::is_halted()
{
    return worker.is_halted();
}

bool WorkerTarget::halt(bool wait)
{
    // The worker gives up after its last attempt without looking again; a core halted
    // by that attempt still counts.
    return worker.halt(wait) || worker.is_halted();
}

void WorkerTarget::go()
{
    worker.go();
}

bool WorkerTarget::writeReg(quint32 reg, quint32 value)
{
    return worker.writeReg(reg, value);
}

QPair<bool, quint32> WorkerTarget::readReg(quint32 reg)
{
    return worker.readReg(reg);
}

QPair<bool, int> WorkerTarget::write_mem(quint32 addr, int count, const QByteArray &data)
{
    return worker.write_mem(addr, count, data);
}

void WorkerTarget::setReadProgressEnabled(bool enabled)
{
    worker.signal_process_en = enabled;
}

QPair<bool, QByteArray> WorkerTarget::readMemory(quint32 addr, int count)
{
    if (!read)
        return {false, QByteArray()};
    return read(addr, count);
}

int WorkerTarget::setBreakpoint(quint32 addr, quint32 type)
{
    JLinkArmDll *dll = worker.jlink ? worker.jlink->jlink_arm_dll : nullptr;
    return dll && worker.jlink->requireEntryPoints({"JLINKARM_SetBPEx"})
               ? dll->JLINKARM_SetBPEx(addr, type)
               : 0;
}

int WorkerTarget::clearBreakpoint(int handle)
{
    JLinkArmDll *dll = worker.jlink ? worker.jlink->jlink_arm_dll : nullptr;
    return dll && worker.jlink->requireEntryPoints({"JLINKARM_ClrBPEx"})
               ? dll->JLINKARM_ClrBPEx(handle)
               : -1;
}

void WorkerTarget::goEx(quint32 maxInstructions, quint32 flags)
{
    JLinkArmDll *dll = worker.jlink ? worker.jlink->jlink_arm_dll : nullptr;
    if (dll && worker.jlink->requireEntryPoints({"JLINKARM_GoEx"}))
        dll->JLINKARM_GoEx(maxInstructions, flags);
}

} // namespace ramrun
