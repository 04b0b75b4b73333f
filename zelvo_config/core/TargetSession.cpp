#include "TargetSession.h"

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
namespace
{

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
    // A new connection resets the core: an algorithm kept in its RAM is loaded again.
    if (keptAlgorithm)
        keptAlgorithm->reader.reset();
    lastConnect = connectBank(bankName);
    return lastConnect;
}

bool TargetSession::ensureBank(const QString &bankName)
{
    return ensureBankResult(bankName).ok();
}

} // namespace zcore
