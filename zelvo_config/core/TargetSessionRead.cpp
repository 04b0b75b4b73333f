// TargetSession: reads, the read-protection guard, UID and reset.
#include "TargetSession.h"
#include "TargetSessionDetail.h"

#include "FirmwareFile.h"
#include "ImageCompare.h"
#include "debug_tool/debugertool.h"
#include "ramrun/RamFlashRunner.h"
#include "ramrun/WorkerTarget.h"
#include "zelvo_config_fields.h"

#include "TimeFun/TimeFun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

namespace zcore
{
using session_detail::wordLe;

std::pair<bool, QByteArray> TargetSession::read(quint32 addr, int count)
{
    if (count <= 0) {
        error(tr("The number of bytes to read must be greater than 0!"));
        return {false, {}};
    }
    if (hasReader())
        return readRaw(addr, count);
    const auto r = readChunks(addr, count);
    if (!r.first)
        error(tr("Failed to read data with debugger!"));
    return r;
}

qint64 TargetSession::readWaitBoundMs(qint64 bytes, int speedKhz)
{
    // The automatic speed may settle anywhere: take the slowest one offered.
    const qint64 khz = speedKhz > 0 ? speedKhz : 5;
    // Ten bits on the wire per byte (a byte and the protocol around it); a kHz clock moves
    // `khz` bits per millisecond. Each chunk adds a round trip through the probe.
    const qint64 wireMs = (qMax<qint64>(bytes, 0) * 10 + khz - 1) / khz;
    const qint64 chunks =
        (qMax<qint64>(bytes, 0) + DebugerTool::READ_CHUNK - 1) / DebugerTool::READ_CHUNK;
    return 10000 + 4 * wireMs + 100 * chunks;
}

bool TargetSession::readProgressShown() const
{
    return tool.signal_process_en;
}

std::pair<bool, QByteArray> TargetSession::readInBackground(quint32 addr, int count)
{
    const std::pair<bool, QByteArray> failed{false, QByteArray()};
    bgStopped = false;
    bgCancelled = false;
    if (count <= 0) {
        // The worker would never report the end of a read of nothing.
        error(tr("The number of bytes to read must be greater than 0!"));
        return failed;
    }
    if (tool.isRunning()) {
        error(tr("Failed to read data with debugger!"));
        return failed;
    }
    bgEnded = false;
    tool.read_target_memory(addr, count);
    // Bounded: a probe that stops answering must not hold the caller for ever.
    const int speed = settings.speedKHz;
    const qint64 limitMs = readWaitLimitMs > 0 ? readWaitLimitMs : readWaitBoundMs(count, speed);
    // The event loop runs until the end report arrives (the session's own handler,
    // connected first, sets the flag), the user cancels or the bound passes. While a
    // cancel is possible the loop wakes every 50 ms to look at it.
    QElapsedTimer t;
    t.start();
    bool cancelled = false;
    while (!bgEnded) {
        const qint64 left = limitMs - t.elapsed();
        if (left <= 0)
            break;
        usrWaitForSignal(&tool, &DebugerTool::si_readEnd,
                         cancelRequested ? qMin<qint64>(left, 50) : left);
        if (!bgEnded && cancelRequested && cancelRequested()) {
            cancelled = true;
            break;
        }
    }
    if (!bgEnded) {
        // Stop the read for real: it ends after the chunk in hand. Its end report is
        // delivered here, not in the middle of the next read.
        tool.requestInterruption();
        if (tool.isRunning())
            usrWaitForSignal(&tool, &QThread::finished,
                             readWaitBoundMs(DebugerTool::READ_CHUNK, speed));
        tool.wait(100);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        bgStopped = true;
        if (tool.isRunning())
            error(tr("The debugger does not answer, the read could not be stopped!"));
        if (cancelled) {
            bgCancelled = true;
            error(tr("Read cancelled: a read changes nothing on the target device."));
            return failed;
        }
        error(tr("Failed to read data with debugger!"));
        return failed;
    }
    const std::optional<QByteArray> data = tool.recDatas();
    if (bgOk != 1 || !data || data->size() != count) {
        error(tr("Failed to read data with debugger!"));
        return failed;
    }
    return {true, *data};
}

bool TargetSession::hasReader() const
{
    return memoryReader && !tool.inWorkerThread();
}

TargetResult TargetSession::guardReadProtection()
{
    if (isReadProtected() != 1)
        return TargetResult::done();
    return TargetResult::failed(Outcome::ReadProtected, tr("The target is read-protected"));
}

TargetRead TargetSession::readBank(const QString &bankName, quint32 addr, int count)
{
    TargetRead r;
    r.result = ensureBankResult(bankName);
    if (!r.ok())
        return r;
    if (curBank != optionBank) {
        r.result = guardReadProtection();
        if (!r.result.ok())
            return r;
    }
    const Mark m = mark();
    const auto data = read(addr, count);
    if (!data.first) {
        r.result = resultSince(m, Outcome::Failed);
        // Protection set since the guard looked, or hiding what the guard cannot see.
        if (isReadProtected() == 1)
            r.result.outcome = Outcome::ReadProtected;
        return r;
    }
    r.bytes = data.second;
    return r;
}

std::pair<bool, QByteArray> TargetSession::readRaw(quint32 addr, int count)
{
    if (!hasReader())
        return readChunks(addr, count);
    const QPair<bool, QByteArray> r = memoryReader(addr, count);
    return {r.first, r.second};
}

std::pair<bool, QByteArray> TargetSession::readChunks(quint32 addr, int count)
{
    // Reports go out on the caller's thread only; on the worker's the read's own signals
    // carry its progress there.
    if (!tool.inWorkerThread())
        out.progress({QStringLiteral("Read"), 0, count});
    const QPair<bool, QByteArray> r = tool.read_memory_chunked(addr, count);
    if (!r.first || r.second.size() != count)
        return {false, {}};
    return {true, r.second};
}

int TargetSession::isReadProtected()
{
    const std::optional<RdpRegMsg> rdp = options.regMsgOfRDP();
    if (!rdp || rdp->rbwidth == 0)
        return -1;
    const auto r = readRaw(rdp->raddr, 4);
    if (!r.first || r.second.size() != 4) {
        error(tr("User option: Failed to get read protection information!"));
        return -1;
    }
    const quint32 word = wordLe(r.second);
    out.msg(tr("FLASH_OBR value: 0x%1").arg(zelvo_fields::hex8(word)));
    return options.isReadProtectedByRegValue(word) ? 1 : 0;
}

QString TargetSession::coreIdText()
{
    return tool.jlink->getCoreID();
}

std::pair<bool, QByteArray> TargetSession::readUid()
{
    const qint64 addr = options.mcuInf.UID_Addr;
    const qint64 len = options.mcuInf.UID_BytesLen;
    if (len <= 0 || addr < 0)
        return {false, {}};
    const auto r = readRaw(quint32(addr), int(len));
    if (!r.first || r.second.size() != len)
        return {false, {}};
    return r;
}

bool TargetSession::reset(bool halt)
{
    return tool.reset_mcu(halt);
}

TargetRead TargetSession::uid()
{
    TargetRead r;
    const auto read = readUid();
    if (read.first) {
        r.bytes = read.second;
        return r;
    }
    if (isReadProtected() == 1)
        r.result = TargetResult::failed(Outcome::ReadProtected,
                                        tr("Failed to read UID: read protection is enabled!"));
    else
        r.result = TargetResult::failed(Outcome::Failed, tr("Failed to read UID!"));
    return r;
}

} // namespace zcore
