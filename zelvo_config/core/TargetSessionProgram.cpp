// TargetSession: erase, program, chip-erase programming, read-back and CRC verify.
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
namespace
{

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

} // namespace

// One programming's scope in which the runners share the algorithm they loaded.
class TargetSession::KeepAlgorithm
{
public:
    explicit KeepAlgorithm(TargetSession &s) : session(s)
    {
        session.keptAlgorithm = std::make_shared<ramrun::RamFlashRunner::KeptAlgorithm>();
    }
    ~KeepAlgorithm() { session.keptAlgorithm.reset(); }
    KeepAlgorithm(const KeepAlgorithm &) = delete;
    KeepAlgorithm &operator=(const KeepAlgorithm &) = delete;

private:
    TargetSession &session;
};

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
    out.msg(bankName == optionBank ? tr("Erase OPT area successfully.") : tr("Erase sucessfully."));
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
    if (compare && bankName != optionBank) {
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
    if (!writeAreaFile(path, addr, size, compare && bankName != optionBank)) {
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
    ramrun::RamFlashRunner::Options runnerOptions;
    runnerOptions.preDataPath = settings.preDataPath;
    // The chip is erased whatever it holds, so the flash is not read first to find out
    // whether it holds the image already; the target's CRCs verify it afterwards.
    runnerOptions.noComparison = true;
    runnerOptions.noVerification = true;
    const KeepAlgorithm keep(*this);
    return runChipEraseProgram(addr, image.size(), image, deviceCore(), log, reportProgress(), {},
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
    const KeepAlgorithm keep(*this);
    const AutoErase a = planAutoErase(image, addr);
    eraseChoice = a.choice;
    if (!a.ok)
        return false;
    out.msg(eraseChoice);
    if (a.viaLibrary)
        return program(image, addr);
    const ramrun::ErasePlan &plan = a.plan;
    ReportsLog log(out, [this](const QString &t) { error(t); });
    const bool programmed =
        withRunner(log, reportProgress(), deviceCore(), [&plan](ramrun::RamFlashRunner &runner) {
            // Verified by the target's CRCs of the image's
            // sectors, not by reading them back.
            runner.options.noVerification = true;
            return runner.programPlan(plan);
        });
    if (!programmed)
        return false;
    return plan.kind == ramrun::ErasePlan::Kind::Nothing || verifiedByCrc(image, addr);
}

bool TargetSession::runChipEraseProgram(quint32 addr, int count, const QByteArray &bytes,
                                        const std::function<QString()> &core,
                                        ramrun::RunnerLog &log,
                                        const ramrun::RamFlashRunner::Progress &progress,
                                        const std::function<bool()> &cancelled,
                                        const ramrun::RamFlashRunner::Options &runnerOptions)
{
    return withRunner(log, progress, core, [&](ramrun::RamFlashRunner &runner) {
        runner.options = runnerOptions;
        runner.cancelled = cancelled;
        return runner.ProgramPagesWithChipErase(addr, count, bytes);
    });
}

bool TargetSession::withRunner(ramrun::RunnerLog &log,
                               const ramrun::RamFlashRunner::Progress &progress,
                               const std::function<QString()> &core,
                               const std::function<bool(ramrun::RamFlashRunner &)> &use)
{
    ramrun::WorkerTarget target(tool, [this, &log](quint32 a, int n) {
        const auto r = readChunks(a, n);
        if (!r.first)
            log.err(tr("Failed to read data with debugger!"));
        return qMakePair(r.first, r.second);
    });
    ramrun::RamFlashRunner runner(target, log, progress, core);
    runner.options.preDataPath = settings.preDataPath;
    runner.kept = keptAlgorithm;
    return use(runner);
}

ramrun::RamFlashRunner::Progress TargetSession::reportProgress()
{
    return [this](const ProgressEvent &e) { out.progress(e); };
}

std::function<QString()> TargetSession::deviceCore() const
{
    const QString device = dev;
    return [this, device] { return coreOf ? coreOf(device) : QString(); };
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
    std::optional<QVector<quint32>> crcs;
    withRunner(log, reportProgress(), deviceCore(), [&](ramrun::RamFlashRunner &runner) {
        crcs = runner.blockCrcs(start, total, blockSize);
        return crcs.has_value();
    });
    return crcs;
}

} // namespace zcore
