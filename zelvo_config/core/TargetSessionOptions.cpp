// TargetSession: option bytes read and write, option files and areas.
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
    if (!ensureBank(optionBank))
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
    const bool ok = ensureBank(optionBank) && eraseConnected(optionBank);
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
    bool toOptionBank() override { return s.ensureBank(optionBank); }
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
            if (path.isEmpty() || !s.ensureBank(optionBank)) {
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
    if (!ensureBank(optionBank))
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
