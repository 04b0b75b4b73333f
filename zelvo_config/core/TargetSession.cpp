#include "TargetSession.h"

#include "FirmwareFile.h"
#include "ImageCompare.h"
#include "cbinop/cbin_op.h"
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
namespace
{

const QString kOptBank = QStringLiteral("optbytes");

quint32 wordLe(const QByteArray &b)
{
    return cbin_op::uint8s_to_uint32(uchar(b[0]), uchar(b[1]), uchar(b[2]), uchar(b[3]));
}

class ReportsLog : public ramrun::RunnerLog
{
public:
    ReportsLog(SessionReports &r, std::function<void(const QString &)> error)
        : out(r), errorOut(std::move(error))
    {
    }
    void msg(const QString &t) override { out.msg(t); }
    void err(const QString &t) override { errorOut(t); }

private:
    SessionReports &out;
    std::function<void(const QString &)> errorOut;
};

class ReportsProgress : public ramrun::RunnerProgress
{
public:
    explicit ReportsProgress(SessionReports &r) : out(r) {}
    void setMaximum(int m) override { maximum = m; }
    void setValue(int v) override { out.progress({stage, v, maximum}); }
    void setStage(const QString &s, qint64) override { stage = s; }

private:
    SessionReports &out;
    QString stage = QStringLiteral("Program");
    int maximum = 0;
};

// The last entries of a numbered report list, enough for one operation.
void keepLast(QVector<QPair<qint64, QString>> &log, qint64 seq, const QString &text)
{
    log.append({seq, text});
    if (log.size() > 64)
        log.remove(0, log.size() - 32);
}

} // namespace

TargetSession::TargetSession(DebugerTool &worker, const VendorDevices &devices,
                             SessionQuestions &questions, SessionReports &reports,
                             std::function<QString(const QString &)> core)
    : tool(worker), devs(devices), ask(questions), out(reports), coreOf(std::move(core))
{
    options.err = [this](const QString &t) { error(t); };
    // Reports reach the session on the worker object's thread (the caller's), also those sent
    // from the worker's own thread. The library's download and erase progress, stage by stage:
    stageLink = QObject::connect(&tool, &DebugerTool::si_stageProgress, &tool,
                                 [this](const QString &stage, qint64 done, qint64 total) {
                                     out.progress({stage, done, total});
                                 });
    // the reads' progress:
    readLink =
        QObject::connect(&tool, &DebugerTool::si_readProgress, &tool, [this](int total, int done) {
            out.progress({QStringLiteral("Read"), done, total});
        });
    // the background read's end, which ends the worker's thread too;
    readEndLink = QObject::connect(&tool, &DebugerTool::si_readEnd, &tool, [this](int ok) {
        bgEnded = true;
        bgOk = ok;
        tool.quit();
        tool.wait(5000);
    });
    // the library's own words, the reason of a failure.
    libLink = QObject::connect(&tool, &DebugerTool::err_out, &tool,
                               [this](const QString &t) { libraryError(t); });
}

TargetSession::~TargetSession()
{
    QObject::disconnect(stageLink);
    QObject::disconnect(readLink);
    QObject::disconnect(libLink);
    QObject::disconnect(readEndLink);
    disconnect();
}

const QString TargetSession::optionBank = QStringLiteral("optbytes");

void TargetSession::error(const QString &text)
{
    keepLast(errLog, ++errSeq, text);
    out.err(text);
}

void TargetSession::libraryError(const QString &text)
{
    QString t = text;
    if (t.startsWith(QLatin1String("JLink:")))
        t.remove(0, 6);
    keepLast(libLog, ++libSeq, t.trimmed());
}

bool TargetSession::saysLocked(const QString &reason)
{
    return reason.contains(QLatin1String("read protection"), Qt::CaseInsensitive) ||
           reason.contains(QLatin1String("locked"), Qt::CaseInsensitive);
}

TargetResult TargetSession::resultSince(const Mark &m, Outcome outcome) const
{
    TargetResult r;
    r.outcome = outcome;
    for (auto it = errLog.crbegin(); it != errLog.crend() && it->first > m.errors; ++it) {
        r.text = it->second; // the last one: the summary of what failed
        break;
    }
    for (const auto &e : libLog)
        if (e.first > m.library) {
            r.reason = e.second; // the first one: the cause
            break;
        }
    return r;
}

bool TargetSession::selectDevice(const QString &device)
{
    if (!useDevice(device)) {
        error(tr("Failed to connect %1").arg(device));
        error(tr("No corresponding [FlashInfo] description found!"));
        return false;
    }
    return options.load(device, settings.descriptionLink, settings.descriptionDir);
}

bool TargetSession::useDevice(const QString &device)
{
    if (!devs.dev_info.contains(device))
        return false;
    dev = device;
    return true;
}

const QVector<FlashBankRecord> &TargetSession::banks() const
{
    static const QVector<FlashBankRecord> none;
    const auto it = devs.dev_info.constFind(dev);
    return it == devs.dev_info.constEnd() ? none : it->flash_list;
}

const FlashBankRecord *TargetSession::bank(const QString &name) const
{
    // Two records of one name connect with the last, as the window does.
    const FlashBankRecord *found = nullptr;
    for (const FlashBankRecord &r : banks())
        if (r.flash_name.compare(name, Qt::CaseInsensitive) == 0)
            found = &r;
    return found;
}

quint64 TargetSession::bankStart(const FlashBankRecord &b)
{
    return b.addr.toULongLong(nullptr, 16);
}

quint64 TargetSession::bankSize(const FlashBankRecord &b)
{
    return b.size.toULongLong(nullptr, 16);
}

const FlashBankRecord *TargetSession::bankAt(quint64 addr, quint64 size) const
{
    for (const FlashBankRecord &r : banks()) {
        const quint64 s = bankStart(r);
        if (addr >= s && addr + size <= s + bankSize(r))
            return bank(r.flash_name);
    }
    return nullptr;
}

TargetResult TargetSession::connectBank(const QString &bankName)
{
    const Mark m = mark();
    const FlashBankRecord *b = bank(bankName);
    if (!b) {
        error(tr("Current device has no corresponding Flash bank: %1!").arg(bankName));
        return resultSince(m, Outcome::Failed);
    }
    disconnect();
    const int r = openBank(*b);
    if (r == 1) {
        curBank = b->flash_name;
        return TargetResult::done();
    }
    tool.disconnect_target_mcu();
    TargetResult res = resultSince(m, Outcome::Failed);
    res.text = tr("Failed to connect %1").arg(dev + QStringLiteral(" / ") + b->flash_name);
    if (saysLocked(res.reason))
        res.outcome = Outcome::ReadProtected;
    return res;
}

int TargetSession::openBank(const FlashBankRecord &b)
{
    tool.set_debug_interface(settings.probe, settings.interfaceName);
    QString script;
    if (!options.mcuInf.jlinkScriptFile.isEmpty())
        script = settings.descriptionDir + QLatin1Char('/') + options.mcuInf.jlinkScriptFile;
    curBank.clear();
    const int r =
        tool.connect_target_mcu(b.chip_name, settings.speedKHz, settings.resetType, script);
    if (r == 1) {
        curBank = b.flash_name;
        out.msg(tr("%1 connected successfully.").arg(b.chip_name));
    }
    return r;
}

int TargetSession::disconnect()
{
    int r = 1;
    if (tool.is_connected() == 1)
        r = tool.disconnect_target_mcu();
    curBank.clear();
    return r;
}

void TargetSession::closeProbe()
{
    tool.disconnect_target_mcu();
    curBank.clear();
}

int TargetSession::probeConnected()
{
    return tool.is_connected();
}

void TargetSession::setInterface(int probe, const QString &interfaceName)
{
    settings.probe = probe;
    settings.interfaceName = interfaceName;
    tool.set_debug_interface(probe, interfaceName);
}

bool TargetSession::busy() const
{
    return tool.jobRunning();
}

bool TargetSession::halt()
{
    return tool.halt();
}

void TargetSession::go()
{
    tool.go();
}

bool TargetSession::isHalted()
{
    return tool.is_halted();
}

void TargetSession::setDownloadChecks(bool verify, bool compare)
{
    tool.SetVerifyDownload(verify ? 1 : 0);
    tool.SetCompareMode(compare ? 1 : 0);
}

std::optional<bool> TargetSession::onWorker(std::function<bool()> job, qint64 bytes)
{
    return tool.inWorker(std::move(job), DebugerTool::jobBoundMs(bytes));
}

TargetResult TargetSession::ensureBankResult(const QString &bankName)
{
    const FlashBankRecord *b = bank(bankName);
    if (b && curBank == b->flash_name && tool.is_connected() == 1)
        return TargetResult::done();
    lastConnect = connectBank(bankName);
    return lastConnect;
}

bool TargetSession::ensureBank(const QString &bankName)
{
    return ensureBankResult(bankName).ok();
}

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

TargetResult TargetSession::eraseBank(const QString &bankName)
{
    if (const TargetResult c = ensureBankResult(bankName); !c.ok())
        return c;
    if (curBank != optionBank)
        if (const TargetResult g = guardReadProtection(); !g.ok())
            return g;
    const Mark m = mark();
    return eraseConnected(curBank) ? TargetResult::done() : resultSince(m, Outcome::Failed);
}

TargetResult TargetSession::eraseChip()
{
    const bool hasOptions = bank(optionBank) != nullptr;
    // Connected to the main bank first: a Level 2 chip fails here, with its reason.
    const QString first = banks().isEmpty() ? QString() : banks().first().flash_name;
    if (const TargetResult c = ensureBankResult(first); !c.ok())
        return c;
    bool optionsDone = false;
    if (isReadProtected() == 1) {
        if (!hasOptions)
            return guardReadProtection();
        // Only the option area's erase lifts the protection that refuses the others'.
        const Mark m = mark();
        if (!eraseOptions())
            return resultSince(m, Outcome::ReadProtected);
        optionsDone = true;
    }
    TargetResult result;
    for (const FlashBankRecord &b : banks()) {
        if (b.flash_name == optionBank)
            continue;
        const TargetResult r = eraseBank(b.flash_name);
        if (!r.ok() && result.ok())
            result = r;
    }
    if (hasOptions && !optionsDone) {
        const Mark m = mark();
        if (!eraseOptions() && result.ok())
            result = resultSince(m, Outcome::Failed);
    }
    return result;
}

bool TargetSession::eraseConnected(const QString &bankName)
{
    if (tool.erase_target_mcu() != 1) {
        error(tr("Erase Failed!"));
        return false;
    }
    out.msg(bankName == kOptBank ? tr("Erase OPT area successfully.") : tr("Erase sucessfully."));
    return true;
}

QString TargetSession::writeImageFile(const QTemporaryDir &dir, const QByteArray &image)
{
    if (!dir.isValid()) {
        error(tr("Failed to program!"));
        return QString();
    }
    const QString path = dir.filePath(QStringLiteral("firmware.bin"));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size() || !f.commit()) {
        error(tr("Failed to save %1: %2").arg(path, f.errorString()));
        return QString();
    }
    return path;
}

bool TargetSession::writeAreaFile(const QString &path, quint32 addr, qint64 size, bool compare)
{
    tool.SetCompareMode(compare ? 1 : 0);
    return downloadFile(path, addr, size);
}

TargetResult TargetSession::downloadGuarded(const QString &path, quint32 addr, qint64 size)
{
    if (curBank != optionBank)
        if (const TargetResult g = guardReadProtection(); !g.ok())
            return g;
    const Mark m = mark();
    return downloadFile(path, addr, size) ? TargetResult::done() : resultSince(m, Outcome::Failed);
}

bool TargetSession::downloadFile(const QString &path, quint32 addr, qint64 size)
{
    out.progress({QStringLiteral("Program"), 0, size});
    const bool ok = tool.down_file(path, addr) == 1;
    if (ok)
        out.progress({QStringLiteral("Program"), size, size});
    return ok;
}

const FlashBankRecord *TargetSession::connectBankAt(quint64 addr, quint64 size)
{
    const FlashBankRecord *b = bankAt(addr, size);
    if (!b) {
        error(tr("No matching flash bank information is available!"));
        return nullptr;
    }
    return ensureBank(b->flash_name) ? b : nullptr;
}

TargetResult TargetSession::connectGuarded(quint64 addr, quint64 size, const FlashBankRecord **bank)
{
    const Mark m = mark();
    const FlashBankRecord *b = bankAt(addr, size);
    if (!b) {
        error(tr("No matching flash bank information is available!"));
        return resultSince(m, Outcome::Failed);
    }
    if (const TargetResult c = ensureBankResult(b->flash_name); !c.ok())
        return c;
    if (b->flash_name != optionBank)
        if (const TargetResult g = guardReadProtection(); !g.ok())
            return g;
    *bank = b;
    return TargetResult::done();
}

TargetResult TargetSession::programImage(const QByteArray &image, quint32 addr,
                                         const ProgramOptions &how)
{
    const Mark m = mark();
    const FlashBankRecord *b = nullptr;
    if (const TargetResult g = connectGuarded(addr, quint64(image.size()), &b); !g.ok())
        return g;
    const bool ok = how.chipErase   ? programWithChipErase(image, addr)
                    : how.autoErase ? programWithAutoErase(image, addr)
                                    : program(image, addr);
    if (!ok)
        return resultSince(m, Outcome::Failed);
    // Programming through the RAM runner verifies what it programmed itself.
    const bool runnerVerified = how.chipErase || how.autoErase;
    return how.verify && !runnerVerified ? verify(image, addr) : TargetResult::done();
}

TargetResult TargetSession::verify(const QByteArray &image, quint32 addr)
{
    const FlashBankRecord *b = bankAt(addr, quint64(image.size()));
    const TargetRead back =
        b ? readBank(b->flash_name, addr, image.size())
          : TargetRead{
                TargetResult::failed(Outcome::Failed, tr("No matching flash bank information is "
                                                         "available!")),
                {}};
    if (!back.ok())
        return back.result;
    const qint64 at = firstDifference(back.bytes, image);
    if (at < 0)
        return TargetResult::done();
    TargetResult r = TargetResult::failed(
        Outcome::VerifyMismatch,
        tr("Verify failed at %1")
            .arg(QStringLiteral("0x") + zelvo_fields::hex8(addr + quint32(at))));
    r.mismatch = qint64(addr) + at;
    return r;
}

bool TargetSession::program(const QByteArray &image, quint32 addr, bool compare,
                            bool verifyDownload)
{
    const FlashBankRecord *b = connectBankAt(addr, quint64(image.size()));
    if (!b)
        return false;
    out.msg(tr("%1 bytes of data will be programed to the target memory.").arg(image.size()));
    QTemporaryDir dir;
    const QString path = writeImageFile(dir, image);
    if (path.isEmpty()) {
        error(tr("Failed to program!"));
        return false;
    }
    return programFile(b->flash_name, path, addr, image.size(), compare, verifyDownload);
}

bool TargetSession::programFile(const QString &bankName, const QString &path, quint32 addr,
                                qint64 size, bool compare, bool verifyDownload)
{
    tool.SetVerifyDownload(verifyDownload ? 1 : 0);
    lastSkip = SkipReport();
    if (compare && bankName != kOptBank) {
        if (const std::optional<bool> done =
                programChangedSectors(bankName, path, addr, size, verifyDownload)) {
            if (!*done) {
                error(tr("Failed to program!"));
                return false;
            }
            out.msg(tr("Program sucessfully."));
            return true;
        }
    }
    if (!writeAreaFile(path, addr, size, compare && bankName != kOptBank)) {
        error(tr("Failed to program!"));
        return false;
    }
    out.msg(tr("Program sucessfully."));
    return true;
}

bool TargetSession::programWithChipErase(const QByteArray &image, quint32 addr)
{
    const FlashBankRecord *b = connectBankAt(addr, quint64(image.size()));
    if (!b)
        return false;
    ReportsLog log(out, [this](const QString &t) { error(t); });
    ReportsProgress progress(out);
    ramrun::RamFlashRunner::Options runnerOptions;
    runnerOptions.preDataPath = settings.preDataPath;
    // The chip is erased whatever it holds, so the flash is not read first to find out
    // whether it holds the image already; the target's CRCs verify it afterwards.
    runnerOptions.noComparison = true;
    runnerOptions.noVerification = true;
    const QString device = dev;
    return runChipEraseProgram(
               addr, image.size(), image,
               [this, device] { return coreOf ? coreOf(device) : QString(); }, log, progress,
               runnerOptions) &&
           verifiedByCrc(image, addr);
}

bool TargetSession::verifiedByCrc(const QByteArray &image, quint32 addr)
{
    const TargetResult v = verifyByCrc(image, addr);
    if (!v.ok())
        error(v.message());
    return v.ok();
}

TargetSession::AutoErase TargetSession::planAutoErase(const QByteArray &image, quint32 addr)
{
    AutoErase a;
    const FlashBankRecord *b = connectBankAt(addr, quint64(image.size()));
    if (!b)
        return a;
    const McuDes &d = options.mcuInf;
    const quint64 bankStart = b->addr.toULongLong(nullptr, 0);
    const quint64 bankEnd = bankStart + b->size.toULongLong(nullptr, 0);
    const bool mainFlash = d.mainFlashStartAddr >= 0 && quint64(d.mainFlashStartAddr) == bankStart;
    if (!mainFlash || d.mainFlashPageSize <= 0 || image.isEmpty()) {
        a.ok = true;
        a.viaLibrary = true;
        a.choice = tr("Erase: sector by sector through the probe library (the description "
                      "gives no sector layout for %1).")
                       .arg(b->flash_name);
        return a;
    }
    const quint32 sector = quint32(d.mainFlashPageSize);
    const quint32 first = ramrun::ErasePlanner::alignedStart(quint32(bankStart), sector, addr);
    const quint64 end =
        qMin(bankEnd, ramrun::ErasePlanner::alignedEnd(quint32(bankStart), sector,
                                                       quint64(addr) + quint64(image.size())));
    const auto current = sectorsForPlan(first, int(end - first), sector, addr, image);
    if (!current.first) {
        error(tr("Failed to read data with debugger!"));
        return a;
    }
    ramrun::EraseTimes times;
    times.pageEraseMs = d.mainFlashPageEraseMs;
    times.massEraseMs = d.mainFlashMassEraseMs;
    a.plan =
        ramrun::ErasePlanner::plan(quint32(bankStart), sector, addr, image, current.second, times);
    a.ok = true;
    const ramrun::ErasePlan &plan = a.plan;
    switch (plan.kind) {
    case ramrun::ErasePlan::Kind::Nothing:
        a.choice = tr("Erase: none, the flash holds the data already.");
        break;
    case ramrun::ErasePlan::Kind::Mass:
        a.choice = tr("Erase: one mass erase of %1 (about %2 ms) instead of %3 sector erases "
                      "(about %4 ms); it also clears what lies outside the image.")
                       .arg(b->flash_name)
                       .arg(plan.massEraseMs)
                       .arg(plan.differing - plan.blank)
                       .arg(plan.sectorEraseMs);
        break;
    case ramrun::ErasePlan::Kind::Sectors:
        if (times.known())
            a.choice =
                tr("Erase: %1 of %2 sectors (about %3 ms; one mass erase takes about %4 ms); "
                   "%5 blank sectors are programmed without erasing.")
                    .arg(plan.eraseSectors.size())
                    .arg(plan.sectors)
                    .arg(plan.sectorEraseMs)
                    .arg(plan.massEraseMs)
                    .arg(plan.blank);
        else
            a.choice = tr("Erase: %1 of %2 sectors (the description gives no erase times); %3 "
                          "blank sectors are programmed without erasing.")
                           .arg(plan.eraseSectors.size())
                           .arg(plan.sectors)
                           .arg(plan.blank);
        break;
    }
    return a;
}

std::pair<bool, QByteArray> TargetSession::sectorsForPlan(quint32 first, int size, quint32 sector,
                                                          quint32 addr, const QByteArray &image)
{
    const auto crcs = blockCrcsConnected(first, quint32(size), sector);
    if (!crcs || qint64(crcs->size()) != (qint64(size) + sector - 1) / sector)
        return readChunks(first, size);
    const qint64 lead = qint64(addr) - qint64(first);
    QByteArray now;
    now.reserve(size);
    for (int i = 0; i < crcs->size(); ++i) {
        const qint64 off = qint64(i) * sector;
        const int n = int(qMin<qint64>(sector, size - off));
        const QByteArray blank(n, char(0xFF));
        if (crcs->at(i) == FirmwareFile::standardCrc(blank)) {
            now += blank;
            continue;
        }
        // A sector the image covers only in part keeps the rest: that is read.
        if (off < lead || off + n > lead + image.size()) {
            const auto r = readChunks(first + quint32(off), n);
            if (!r.first)
                return r;
            now += r.second;
            continue;
        }
        const QByteArray want = image.mid(int(off - lead), n);
        if (crcs->at(i) == FirmwareFile::standardCrc(want)) {
            now += want;
            continue;
        }
        // Other data, neither blank nor the image's: the image replaces every byte of it.
        now += QByteArray(n, want.count(char(0)) == n ? char(1) : char(0));
    }
    return {true, now};
}

bool TargetSession::programWithAutoErase(const QByteArray &image, quint32 addr)
{
    const AutoErase a = planAutoErase(image, addr);
    eraseChoice = a.choice;
    if (!a.ok)
        return false;
    out.msg(eraseChoice);
    if (a.viaLibrary)
        return program(image, addr);
    const ramrun::ErasePlan &plan = a.plan;
    ReportsLog log(out, [this](const QString &t) { error(t); });
    ReportsProgress progress(out);
    ramrun::WorkerTarget target(tool, [this](quint32 at, int n) {
        const auto r = readChunks(at, n);
        return qMakePair(r.first, r.second);
    });
    const QString device = dev;
    ramrun::RamFlashRunner runner(target, log, progress,
                                  [this, device] { return coreOf ? coreOf(device) : QString(); });
    runner.options.preDataPath = settings.preDataPath;
    // Verified by the target's CRCs of the image's sectors, not by reading them back.
    runner.options.noVerification = true;
    if (!runner.programPlan(plan))
        return false;
    return plan.kind == ramrun::ErasePlan::Kind::Nothing || verifiedByCrc(image, addr);
}

bool TargetSession::runChipEraseProgram(quint32 addr, int count, const QByteArray &bytes,
                                        const std::function<QString()> &core,
                                        ramrun::RunnerLog &log, ramrun::RunnerProgress &progress,
                                        const ramrun::RamFlashRunner::Options &runnerOptions)
{
    ramrun::WorkerTarget target(tool, [this, &log](quint32 a, int n) {
        const auto r = readChunks(a, n);
        if (!r.first)
            log.err(tr("Failed to read data with debugger!"));
        return qMakePair(r.first, r.second);
    });
    ramrun::RamFlashRunner runner(target, log, progress, core);
    runner.options = runnerOptions;
    return runner.ProgramPagesWithChipErase(addr, count, bytes);
}

quint32 TargetSession::crcBlockSize(const FlashBankRecord &b) const
{
    const bool mainFlash = !banks().isEmpty() && banks().first().flash_name == b.flash_name;
    if (mainFlash && options.mcuInf.mainFlashPageSize > 0)
        return quint32(options.mcuInf.mainFlashPageSize);
    return quint32(qMax<quint64>(1, bankSize(b)));
}

TargetSession::CrcCompare TargetSession::compareByCrc(const QByteArray &image, quint32 addr,
                                                      bool findFirst)
{
    const FlashBankRecord *b = connectBankAt(addr, quint64(image.size()));
    if (!b)
        return CrcCompare();
    return compareConnected(image, addr, crcBlockSize(*b), findFirst);
}

TargetResult TargetSession::verifyByCrc(const QByteArray &image, quint32 addr, CrcCompare *found)
{
    const FlashBankRecord *b = nullptr;
    if (const TargetResult g = connectGuarded(addr, quint64(image.size()), &b); !g.ok())
        return g;
    const CrcCompare c = compareConnected(image, addr, crcBlockSize(*b), true);
    if (found)
        *found = c;
    if (!c.ran)
        return verify(image, addr);
    if (c.differing.isEmpty())
        return TargetResult::done();
    TargetResult r = TargetResult::failed(
        Outcome::VerifyMismatch,
        tr("Verify failed at %1")
            .arg(QStringLiteral("0x") + zelvo_fields::hex8(quint64(c.firstDiff))));
    r.mismatch = c.firstDiff;
    return r;
}

std::optional<bool> TargetSession::programChangedSectors(const QString &bankName,
                                                         const QString &path, quint32 addr,
                                                         qint64 size, bool verifyWritten)
{
    const FlashBankRecord *b = bank(bankName);
    if (!b || size <= 0)
        return std::nullopt;
    const quint64 sector = crcBlockSize(*b), base = bankStart(*b);
    const quint64 end = quint64(addr) + quint64(size);
    if (addr < base || sector == 0)
        return std::nullopt;
    // The whole sectors inside the data; the partial ones at its edges are always written.
    const quint64 first = base + (addr - base + sector - 1) / sector * sector;
    const quint64 last = base + (end - base) / sector * sector;
    if (last <= first || (last - first) / sector < 2)
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.read(size);
    if (bytes.size() != size)
        return std::nullopt;
    const CrcCompare c = compareConnected(bytes.mid(int(first - addr), int(last - first)),
                                          quint32(first), quint32(sector), false);
    if (!c.ran)
        return std::nullopt; // the library compares as it programs everything
    const int count = int((last - first) / sector);
    lastSkip.sectors = count;
    lastSkip.skipped = count - c.differing.size();
    out.msg(tr("%1 of %2 sectors are unchanged (by their CRC on the target) and are skipped.")
                .arg(count - c.differing.size())
                .arg(count));
    // The runs to write: the head, the differing sectors, the tail, neighbours joined.
    QVector<QPair<quint64, quint64>> runs;
    auto add = [&runs](quint64 from, quint64 to) {
        if (from >= to)
            return;
        if (!runs.isEmpty() && runs.last().second == from)
            runs.last().second = to;
        else
            runs.append({from, to});
    };
    add(addr, first);
    for (int i : c.differing)
        add(first + quint64(i) * sector, first + quint64(i + 1) * sector);
    add(last, end);
    // What was written is checked by the target's CRCs afterwards, not read back by the
    // library.
    tool.SetVerifyDownload(0);
    QTemporaryDir dir;
    for (const auto &r : runs) {
        const QString runPath =
            writeImageFile(dir, bytes.mid(int(r.first - addr), int(r.second - r.first)));
        if (runPath.isEmpty() ||
            !writeAreaFile(runPath, quint32(r.first), qint64(r.second - r.first), true))
            return false;
    }
    return !verifyWritten || runs.isEmpty() || checkWritten(bytes, addr, quint32(sector));
}

bool TargetSession::checkWritten(const QByteArray &bytes, quint32 addr, quint32 blockSize)
{
    out.progress({QStringLiteral("Verify"), 0, bytes.size()});
    const CrcCompare after = compareConnected(bytes, addr, blockSize, true);
    qint64 at = after.differing.isEmpty() ? -1 : after.firstDiff;
    if (!after.ran) {
        const auto back = readChunks(addr, bytes.size());
        if (!back.first) {
            error(tr("Failed to read data with debugger!"));
            return false;
        }
        const qint64 off = firstDifference(back.second, bytes);
        at = off < 0 ? -1 : qint64(addr) + off;
    }
    if (at < 0) {
        out.progress({QStringLiteral("Verify"), bytes.size(), bytes.size()});
        return true;
    }
    error(tr("Verify failed at %1").arg(QStringLiteral("0x") + zelvo_fields::hex8(quint64(at))));
    return false;
}

TargetSession::CrcCompare TargetSession::compareConnected(const QByteArray &image, quint32 addr,
                                                          quint32 blockSize, bool findFirst)
{
    CrcCompare c;
    c.blockSize = blockSize;
    const auto crcs = blockCrcsConnected(addr, quint32(image.size()), c.blockSize);
    if (!crcs)
        return c;
    c.ran = true;
    for (int i = 0; i < crcs->size(); ++i) {
        const QByteArray part = image.mid(int(qint64(i) * c.blockSize), int(c.blockSize));
        if (FirmwareFile::standardCrc(part) != crcs->at(i))
            c.differing.append(i);
    }
    if (c.differing.isEmpty() || !findFirst)
        return c;
    // The first differing block, read to name its first differing byte.
    const qint64 off = qint64(c.differing.first()) * c.blockSize;
    const QByteArray want = image.mid(int(off), int(c.blockSize));
    const auto back = readChunks(addr + quint32(off), want.size());
    if (!back.first) {
        error(tr("Failed to read data with debugger!"));
        c.firstDiff = addr + off;
        return c;
    }
    int at = 0;
    while (at < want.size() && at < back.second.size() && back.second[at] == want[at])
        ++at;
    c.firstDiff = addr + off + at;
    return c;
}

std::optional<QVector<quint32>> TargetSession::blockCrcsConnected(quint32 start, quint32 total,
                                                                  quint32 blockSize)
{
    ReportsLog log(out, [this](const QString &t) { error(t); });
    ReportsProgress progress(out);
    ramrun::WorkerTarget target(tool, [this, &log](quint32 a, int n) {
        const auto r = readChunks(a, n);
        if (!r.first)
            log.err(tr("Failed to read data with debugger!"));
        return qMakePair(r.first, r.second);
    });
    const QString device = dev;
    ramrun::RamFlashRunner runner(target, log, progress,
                                  [this, device] { return coreOf ? coreOf(device) : QString(); });
    runner.options.preDataPath = settings.preDataPath;
    return runner.blockCrcs(start, total, blockSize);
}

// The session's own holder of the option values: its model.
class TargetSession::ModelValues : public OptionValues
{
public:
    explicit ModelValues(TargetSession &session) : s(session) {}
    bool fromArea(const QByteArray &image) override { return report(s.options.readFlash(image)); }
    bool fromRegs(const OptWordMap &regs) override { return report(s.options.readRegs(regs)); }
    // Values read protection hid are never written as if they were the chip's: they keep
    // what the area holds now (after an unlock, the erased area's defaults).
    std::pair<bool, QByteArray> toArea(const QByteArray &image) override
    {
        if (s.options.unreadNames().isEmpty())
            return s.options.toBytes(image);
        OptionBytesModel chip = s.options;
        chip.err = nullptr;
        OptionBytesModel want = s.options;
        if (chip.readFlash(image).ok)
            want.keepUnreadFrom(chip);
        return want.toBytes(image);
    }

private:
    bool report(const OptionBytesModel::ReadResult &res)
    {
        if (!res.ok && !res.error.isEmpty())
            s.error(res.error);
        return res.ok;
    }
    TargetSession &s;
};

bool TargetSession::readOptions()
{
    if (!ensureBank(kOptBank))
        return false;
    ModelValues values(*this);
    return readOptionsInto(values);
}

bool TargetSession::readOptionsInto(OptionValues &values)
{
    const int prot = isReadProtected();
    if (prot != 0 && !options.mcuInf.optFlashReadableByDebuggerWhenRDP) {
        const std::optional<OptWordMap> regs = readOptionRegs();
        return regs && values.fromRegs(*regs);
    }
    out.msg(tr("User option: Read data from user option area."));
    const auto image = readOptionArea();
    return image.first && values.fromArea(image.second);
}

int TargetSession::writeOptionValues(OptionValues &values,
                                     const std::function<int(const QByteArray &image)> &write)
{
    const auto read = readOptionArea();
    if (!read.first)
        return -1;
    const auto merged = values.toArea(read.second);
    if (!merged.first)
        return -1;
    if (merged.second.size() != options.mcuInf.optFlashSize) {
        error(tr("User option: The size of user option area in JLinkDevices.xml is different "
                 "from that in the user option word description file of current device!"));
        return -1;
    }
    return write(merged.second);
}

std::pair<bool, QByteArray> TargetSession::readOptionArea()
{
    const qint64 start = options.mcuInf.optFlashStartAddr;
    const qint64 size = options.mcuInf.optFlashSize;
    const auto image = start >= 0 && size > 0 ? read(quint32(start), int(size))
                                              : std::pair<bool, QByteArray>{false, {}};
    if (!image.first)
        error(tr("Failed to read the data of user option area!"));
    return image;
}

std::optional<OptWordMap> TargetSession::readOptionRegs()
{
    OptWordMap regs;
    for (const uint32_t addr : options.regAddrs) {
        const auto r = readRaw(addr, 4);
        if (!r.first || r.second.size() != 4) {
            error(tr("User option: Error occurred while reading register addressed %1!")
                      .arg(QStringLiteral("0x") + QString::number(addr, 16)));
            return std::nullopt;
        }
        regs.insert(addr, wordLe(r.second));
    }
    return regs;
}

bool TargetSession::eraseOptions()
{
    const bool ok = ensureBank(kOptBank) && eraseConnected(kOptBank);
    tool.reset_mcu(false);
    return ok;
}

// The session's own ways of the option-bytes steps: the model's values, the option bank
// connected by the session.
class TargetSession::OwnOptionSteps : public OptionWriteSteps
{
public:
    explicit OwnOptionSteps(TargetSession &session) : s(session) {}
    QString levelText() override { return s.options.rdpLevelText(); }
    bool toOptionBank() override { return s.ensureBank(kOptBank); }
    bool unlock() override
    {
        s.defaultedByUnlock.clear();
        if (!s.eraseOptions())
            return false;
        // Removing the protection erased the option area: what the registers did not show
        // (and was not given) is gone and gets the description's defaults.
        s.defaultedByUnlock = s.options.unreadNames();
        if (!s.defaultedByUnlock.isEmpty())
            s.out.msg(tr("User option: %1 could not be read under read protection and were "
                         "erased with it; they are written with their default values.")
                          .arg(s.defaultedByUnlock.join(QStringLiteral(", "))));
        return true;
    }
    int writeValues() override
    {
        ModelValues values(s);
        return s.writeOptionValues(values, [this](const QByteArray &image) {
            QTemporaryDir dir;
            const QString path = s.writeImageFile(dir, image);
            if (path.isEmpty() || !s.ensureBank(kOptBank)) {
                s.error(tr("User option: Failed to program user option area!"));
                return -1;
            }
            return s.programOptionFile(path) ? 1 : -1;
        });
    }

private:
    TargetSession &s;
};

TargetResult TargetSession::readOptionsResult()
{
    const Mark m = mark();
    lastConnect = TargetResult::done();
    if (!ensureBank(kOptBank))
        return lastConnect;
    return readOptions() ? TargetResult::done() : resultSince(m, Outcome::Failed);
}

TargetResult TargetSession::writeOptionsResult()
{
    const Mark m = mark();
    lastConnect = TargetResult::done();
    const int w = writeOptions();
    if (w == 1)
        return TargetResult::done();
    if (w == 0) {
        TargetResult r = resultSince(m, Outcome::Cancelled);
        if (isReadProtected() == 1)
            r.outcome = Outcome::ReadProtected;
        return r;
    }
    if (!lastConnect.ok() && lastConnect.outcome == Outcome::ReadProtected)
        return lastConnect;
    return resultSince(m, Outcome::Failed);
}

int TargetSession::writeOptions()
{
    OwnOptionSteps steps(*this);
    return writeOptions(steps);
}

int TargetSession::writeOptions(OptionWriteSteps &steps)
{
    if (!steps.mayWrite())
        return -1;
    const QString level = steps.levelText();
    if (level.isEmpty()) {
        error(tr("Unable to obtain the user configured read protection level from Ui!"));
        return -1;
    }
    if (OptionBytesModel::isLevel2Text(level) && !ask.confirmLevel2())
        return 0;
    if (!steps.toOptionBank())
        return -1;
    if (isReadProtected() == 1) {
        if (!ask.confirmUnlock())
            return 0;
        if (!steps.unlock())
            return -1;
        tool.reset_mcu(true);
        if (!steps.toOptionBank())
            return -1;
    }
    return steps.writeValues();
}

bool TargetSession::programOptionFile(const QString &path)
{
    out.msg(tr("User option: Program user option area with cached data..."));
    if (!writeAreaFile(path, quint32(options.mcuInf.optFlashStartAddr), options.mcuInf.optFlashSize,
                       false)) {
        error(tr("User option: Failed to program user option area!"));
        return false;
    }
    out.msg(tr("User option: Program user option area successfully."));
    tool.reset_mcu(false);
    return true;
}

bool TargetSession::writeArea(const QString &bankName, quint32 addr, const QByteArray &bytes,
                              bool compare)
{
    if (!ensureBank(bankName))
        return false;
    QTemporaryDir dir;
    const QString path = writeImageFile(dir, bytes);
    return !path.isEmpty() && writeAreaFile(path, addr, bytes.size(), compare);
}

} // namespace zcore
