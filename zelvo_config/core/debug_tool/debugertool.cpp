#include "debug_tool/debugertool.h"

#include "TimeFun/TimeFun.h"

#include <QFileInfo>
#include <QMetaObject>

const QString DebugerTool::DEBUG_INTERFACE_SWD = QStringLiteral("SWD");
const QString DebugerTool::DEBUG_INTERFACE_JTAG = QStringLiteral("JTAG");
const QString DebugerTool::DEBUG_INTERFACE_cJTAG = QStringLiteral("cJTAG");

DebugerTool::DebugerTool(QObject *parent) : QThread(parent), jlink(new UJlinkUse(this))
{
    // Reports from the worker thread reach the GUI queued, those from the GUI thread
    // directly.
    connect(jlink, &UJlinkUse::err_out, this,
            [this](const QString &t) { emit err_out(QStringLiteral("JLink:") + t); });
    connect(jlink, &UJlinkUse::msg_out, this,
            [this](const QString &t) { emit msg_out(QStringLiteral("JLink:") + t); });
    connect(jlink, &UJlinkUse::flash_progress, this, [this](const QString &action, int percent) {
        const qint64 total = m_downloadBytes;
        emit si_stageProgress(action, total * percent / 100, total);
    });
}

DebugerTool::~DebugerTool()
{
    requestInterruption();
    wait();
}

int DebugerTool::set_debug_interface(int tool, const QString &interfaceName)
{
    debug_tool = tool;
    if (interfaceName == DEBUG_INTERFACE_SWD || interfaceName == DEBUG_INTERFACE_cJTAG ||
        interfaceName == DEBUG_INTERFACE_JTAG) {
        debug_interface = interfaceName;
        return 1;
    }
    return -1;
}

bool DebugerTool::SetCompareMode(int mode)
{
    return isJlink() && !busyForCaller() && jlink->SetCompareMode(mode);
}

bool DebugerTool::SetVerifyDownload(int mode)
{
    return isJlink() && !busyForCaller() && jlink->SetVerifyDownload(mode);
}

int DebugerTool::connect_target_mcu(const QString &name, int speed, int resetType,
                                    const QString &scriptPath)
{
    if (signal_en)
        emit si_connect(tr("Connect to device: %1.").arg(name));
    curMcuName = name;
    if (!isJlink() || busyForCaller())
        return 0;
    return jlink->connect_device(name, debug_interface, speed, resetType, scriptPath);
}

int DebugerTool::disconnect_target_mcu()
{
    if (signal_en)
        emit si_connect(tr("disconnect from %1.").arg(curMcuName));
    if (!isJlink() || busyForCaller())
        return 0;
    jlink->close_jlink();
    return 1;
}

int DebugerTool::is_connected()
{
    return isJlink() && !busyForCaller() ? jlink->is_connected_mcu() : 0;
}

int DebugerTool::down_file(const QString &path, quint32 addr, bool chipErase)
{
    if (!isJlink())
        return 0;
    if (busyForCaller())
        return -1;
    const qint64 bytes = QFileInfo(path).size();
    m_downloadBytes = bytes;
    if (!inWorkerThread()) {
        // Busy until the library reports its first stage; a library without progress
        // reports leaves it so.
        emit si_stageProgress(QStringLiteral("Program"), 0, 0);
        return inWorker<int>(
                   [this, path, addr, chipErase] { return down_file(path, addr, chipErase); },
                   jobBoundMs(bytes))
            .value_or(-1);
    }
    jlink->reset_chip(true);
    return jlink->download_file(path, addr, chipErase);
}

bool DebugerTool::reset_mcu(bool halt)
{
    if (signal_en) {
        emit si_reset(halt ? tr("Reset and halt mcu: %1.").arg(curMcuName)
                           : tr("Reset mcu with no halt: %1.").arg(curMcuName));
    }
    return isJlink() && !busyForCaller() && jlink->reset_chip(halt);
}

QPair<bool, int> DebugerTool::write_mem(quint32 addr, int count, const QByteArray &data)
{
    if (!isJlink() || busyForCaller())
        return {false, 0};
    return jlink->write_mem(addr, count, data);
}

bool DebugerTool::is_halted()
{
    return isJlink() && !busyForCaller() && jlink->is_halted();
}

void DebugerTool::go()
{
    if (isJlink() && !busyForCaller())
        jlink->go();
}

bool DebugerTool::halt(bool wait, int rounds)
{
    if (!isJlink() || busyForCaller())
        return false;
    if (wait) {
        for (int i = 0; i < rounds; ++i) {
            if (jlink->is_halted())
                return true;
            jlink->halt();
            usrDelayMs(10);
        }
    }
    if (signal_en)
        emit si_reset(tr("debugger: Failed to halt mcu!"));
    return false;
}

bool DebugerTool::writeReg(quint32 reg, quint32 value)
{
    return isJlink() && !busyForCaller() && jlink->writeReg(reg, value);
}

QPair<bool, quint32> DebugerTool::readReg(quint32 reg)
{
    if (!isJlink() || busyForCaller())
        return {false, 0};
    return jlink->readReg(reg);
}

int DebugerTool::erase_target_mcu()
{
    if (!isJlink() || busyForCaller())
        return -1;
    if (!inWorkerThread()) {
        // The library tells nothing while it erases.
        emit si_stageProgress(QStringLiteral("Erase"), 0, 0);
        return inWorker<int>([this] { return erase_target_mcu(); }, jobBoundMs(0)).value_or(-1);
    }
    return jlink->erase_chip() >= 0 ? 1 : -1;
}

QPair<bool, QByteArray> DebugerTool::read_memory_chunked(quint32 addr, int count)
{
    if (count <= 0 || !isJlink() || busyForCaller())
        return {false, QByteArray()};
    QByteArray out;
    out.reserve(count);
    while (out.size() < count) {
        const int chunk = qMin(READ_CHUNK, count - out.size());
        const QPair<int, QByteArray> r = jlink->read_memory(addr + quint32(out.size()), chunk);
        if (r.first != 1)
            return {false, QByteArray()};
        out.append(r.second);
        if (signal_en && signal_process_en)
            emit si_readProgress(count, out.size());
    }
    return {true, out};
}

bool DebugerTool::runJob(std::function<void()> job, qint64 boundMs)
{
    if (isRunning() || m_jobRunning) {
        emit err_out(tr("The debugger is still busy with an earlier operation!"));
        return false;
    }
    m_job = [this, job = std::move(job)] {
        job();
        m_jobRunning = false;
    };
    m_jobRunning = true;
    // The caller's thread waits in its event loop for the thread's end, which is delivered
    // after every report of the job: no polling, and the window stays live meanwhile.
    if (!usrWaitForSignal(this, &QThread::finished, boundMs, [this] { start(); })) {
        const QString why = tr("The probe library did not return within %1 s!").arg(boundMs / 1000);
        emit err_out(why);
        emit si_libraryTimeout(why);
        return false;
    }
    wait(5000);
    return true;
}

void DebugerTool::read_target_memory(quint32 addr, int count)
{
    if (isRunning() || busyForCaller()) {
        // The running read or job owns the buffer and the counters.
        emit err_out(tr("A memory read is still running!"));
        return;
    }
    rDataStartAddr = addr;
    rDataBytesLen = count;
    rDataBytesCnt = 0;
    rData.reset();
    if (count <= 0 || !isJlink()) {
        // Nothing to read (or no probe to read with): the caller waits for an end report,
        // so it gets a failed one at once, delivered like that of a real read.
        QMetaObject::invokeMethod(
            this,
            [this, count] {
                if (signal_en)
                    emit si_readEnd(0);
                if (signal_en && signal_process_en)
                    emit si_readProgress(count, 0);
            },
            Qt::QueuedConnection);
        return;
    }
    start();
}

void DebugerTool::run()
{
    if (m_job) {
        const std::function<void()> job = std::move(m_job);
        m_job = nullptr;
        job();
        return;
    }
    const int len = rDataBytesLen;
    while (rDataBytesCnt < len) {
        if (isInterruptionRequested()) {
            if (signal_en)
                emit si_readEnd(0);
            break;
        }
        const int chunk = qMin(READ_CHUNK, len - rDataBytesCnt);
        const QPair<int, QByteArray> r =
            jlink->read_memory(rDataStartAddr + quint32(rDataBytesCnt), chunk);
        if (r.first != 1) {
            if (signal_en)
                emit si_readEnd(0);
            break;
        }
        if (rData)
            rData->append(r.second);
        else
            rData = r.second;
        rDataBytesCnt += chunk;
        if (signal_en && signal_process_en)
            emit si_readProgress(len, rDataBytesCnt);
        if (rDataBytesCnt == len) {
            if (signal_en)
                emit si_readEnd(1);
            break;
        }
    }
    if (signal_en && signal_process_en)
        emit si_readProgress(len, rDataBytesCnt);
}

bool DebugerTool::jlink_set_log_out(jlink::LogHandler fn)
{
    return isJlink() && jlink->set_log_out(fn);
}

void DebugerTool::enableChipEraseWhenProgramming()
{
    if (isJlink())
        jlink->enableChipEraseWhenProgramming();
}

void DebugerTool::resetChipByTrst()
{
    if (isJlink())
        jlink->resetChipByTrst();
}
