#include "TargetSession.h"

#include "cbinop/cbin_op.h"
#include "debug_tool/debugertool.h"
#include "ramrun/RamFlashRunner.h"
#include "ramrun/WorkerTarget.h"
#include "zelvo_config_fields.h"

#include <QDir>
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
    explicit ReportsLog(SessionReports &r) : out(r) {}
    void msg(const QString &t) override { out.msg(t); }
    void err(const QString &t) override { out.err(t); }

private:
    SessionReports &out;
};

class ReportsProgress : public ramrun::RunnerProgress
{
public:
    explicit ReportsProgress(SessionReports &r) : out(r) {}
    void setMaximum(int m) override { maximum = m; }
    void setValue(int v) override { out.progress(v, maximum); }

private:
    SessionReports &out;
    int maximum = 0;
};

} // namespace

TargetSession::TargetSession(DebugerTool &worker, const VendorDevices &devices,
                             SessionQuestions &questions, SessionReports &reports,
                             std::function<QString(const QString &)> core)
    : tool(worker), devs(devices), ask(questions), out(reports), coreOf(std::move(core))
{
    options.err = [this](const QString &t) { out.err(t); };
    // The library's download and erase progress, stage by stage.
    stageLink = QObject::connect(&tool, &DebugerTool::si_stageProgress,
                                 [this](const QString &, qint64 done, qint64 total) {
                                     if (total > 0)
                                         out.progress(done, total);
                                 });
    // The chunked reads' progress, where they run.
    readLink = QObject::connect(&tool, &DebugerTool::si_readProgress,
                                [this](int total, int done) { out.progress(done, total); });
}

TargetSession::~TargetSession()
{
    QObject::disconnect(stageLink);
    QObject::disconnect(readLink);
    disconnect();
}

bool TargetSession::selectDevice(const QString &device)
{
    if (!devs.dev_info.contains(device)) {
        out.err(tr("Failed to connect %1").arg(device));
        out.err(tr("No corresponding [FlashInfo] description found!"));
        return false;
    }
    dev = device;
    return options.load(device, settings.descriptionLink, settings.descriptionDir);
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

int TargetSession::connectBank(const QString &bankName)
{
    const FlashBankRecord *b = bank(bankName);
    if (!b) {
        out.err(tr("Current device has no corresponding Flash bank: %1!").arg(bankName));
        return 0;
    }
    disconnect();
    const int r = openBank(*b);
    if (r == 1) {
        curBank = b->flash_name;
        return 1;
    }
    tool.disconnect_target_mcu();
    return r;
}

int TargetSession::openBank(const FlashBankRecord &b)
{
    tool.set_debug_interface(settings.probe, settings.interfaceName);
    QString script;
    if (!options.mcuInf.jlinkScriptFile.isEmpty())
        script = settings.descriptionDir + QLatin1Char('/') + options.mcuInf.jlinkScriptFile;
    const int r =
        tool.connect_target_mcu(b.chip_name, settings.speedKHz, settings.resetType, script);
    if (r == 1)
        out.msg(tr("%1 connected successfully.").arg(b.chip_name));
    return r;
}

void TargetSession::disconnect()
{
    if (!curBank.isEmpty() && tool.is_connected() == 1)
        tool.disconnect_target_mcu();
    curBank.clear();
}

bool TargetSession::ensureBank(const QString &bankName)
{
    const FlashBankRecord *b = bank(bankName);
    if (b && curBank == b->flash_name && tool.is_connected() == 1)
        return true;
    return connectBank(bankName) == 1;
}

std::pair<bool, QByteArray> TargetSession::read(quint32 addr, int count)
{
    if (count <= 0) {
        out.err(tr("The number of bytes to read must be greater than 0!"));
        return {false, {}};
    }
    if (hasReader())
        return readRaw(addr, count);
    const auto r = readChunks(addr, count);
    if (!r.first)
        out.err(tr("Failed to read data with debugger!"));
    return r;
}

bool TargetSession::hasReader() const
{
    return memoryReader && !tool.inWorkerThread();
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
    out.progress(0, count);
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
        out.err(tr("User option: Failed to get read protection information!"));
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

bool TargetSession::eraseBank(const QString &bankName)
{
    return ensureBank(bankName) && eraseConnected(bankName);
}

bool TargetSession::eraseConnected(const QString &bankName)
{
    if (tool.erase_target_mcu() != 1) {
        out.err(tr("Erase Failed!"));
        return false;
    }
    out.msg(bankName == kOptBank ? tr("Erase OPT area successfully.") : tr("Erase sucessfully."));
    return true;
}

QString TargetSession::writeImageFile(const QTemporaryDir &dir, const QByteArray &image)
{
    if (!dir.isValid()) {
        out.err(tr("Failed to program!"));
        return QString();
    }
    const QString path = dir.filePath(QStringLiteral("firmware.bin"));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size() || !f.commit()) {
        out.err(tr("Failed to save %1: %2").arg(path, f.errorString()));
        return QString();
    }
    return path;
}

bool TargetSession::writeAreaFile(const QString &path, quint32 addr, qint64 size, bool compare)
{
    tool.SetCompareMode(compare ? 1 : 0);
    out.progress(0, size);
    const bool ok = tool.down_file(path, addr) == 1;
    if (ok)
        out.progress(size, size);
    return ok;
}

const FlashBankRecord *TargetSession::connectBankAt(quint64 addr, quint64 size)
{
    const FlashBankRecord *b = bankAt(addr, size);
    if (!b) {
        out.err(tr("No matching flash bank information is available!"));
        return nullptr;
    }
    return ensureBank(b->flash_name) ? b : nullptr;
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
        out.err(tr("Failed to program!"));
        return false;
    }
    return programFile(b->flash_name, path, addr, image.size(), compare, verifyDownload);
}

bool TargetSession::programFile(const QString &bankName, const QString &path, quint32 addr,
                                qint64 size, bool compare, bool verifyDownload)
{
    tool.SetVerifyDownload(verifyDownload ? 1 : 0);
    if (!writeAreaFile(path, addr, size, compare && bankName != kOptBank)) {
        out.err(tr("Failed to program!"));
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
    ReportsLog log(out);
    ReportsProgress progress(out);
    ramrun::RamFlashRunner::Options runnerOptions;
    runnerOptions.preDataPath = settings.preDataPath;
    const QString device = dev;
    return runChipEraseProgram(
        addr, image.size(), image, [this, device] { return coreOf ? coreOf(device) : QString(); },
        log, progress, runnerOptions);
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

bool TargetSession::readOptions()
{
    if (!ensureBank(kOptBank))
        return false;
    const int prot = isReadProtected();
    if (prot != 0 && !options.mcuInf.optFlashReadableByDebuggerWhenRDP) {
        const std::optional<OptWordMap> regs = readOptionRegs();
        if (!regs)
            return false;
        const auto res = options.readRegs(*regs);
        if (!res.ok && !res.error.isEmpty())
            out.err(res.error);
        return res.ok;
    }
    const auto image = readOptionArea();
    if (!image.first)
        return false;
    const auto res = options.readFlash(image.second);
    if (!res.ok && !res.error.isEmpty())
        out.err(res.error);
    return res.ok;
}

std::pair<bool, QByteArray> TargetSession::readOptionArea()
{
    const qint64 start = options.mcuInf.optFlashStartAddr;
    const qint64 size = options.mcuInf.optFlashSize;
    const auto image = start >= 0 && size > 0 ? read(quint32(start), int(size))
                                              : std::pair<bool, QByteArray>{false, {}};
    if (!image.first)
        out.err(tr("Failed to read the data of user option area!"));
    return image;
}

std::optional<OptWordMap> TargetSession::readOptionRegs()
{
    OptWordMap regs;
    for (const uint32_t addr : options.regAddrs) {
        const auto r = readRaw(addr, 4);
        if (!r.first || r.second.size() != 4) {
            out.err(tr("User option: Error occurred while reading register addressed %1!")
                        .arg(QStringLiteral("0x") + QString::number(addr, 16)));
            return std::nullopt;
        }
        regs.insert(addr, wordLe(r.second));
    }
    return regs;
}

bool TargetSession::eraseOptions()
{
    const bool ok = eraseBank(kOptBank);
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
    bool unlock() override { return s.eraseOptions(); }
    int writeValues() override
    {
        const qint64 size = s.options.mcuInf.optFlashSize;
        const auto read = s.readOptionArea();
        if (!read.first)
            return -1;
        const auto merged = s.options.toBytes(read.second);
        if (!merged.first)
            return -1;
        if (merged.second.size() != size) {
            s.out.err(tr("User option: The size of user option area in JLinkDevices.xml is "
                         "different from that in the user option word description file of "
                         "current device!"));
            return -1;
        }
        QTemporaryDir dir;
        const QString path = s.writeImageFile(dir, merged.second);
        if (path.isEmpty() || !s.ensureBank(kOptBank)) {
            s.out.err(tr("User option: Failed to program user option area!"));
            return -1;
        }
        return s.programOptionFile(path) ? 1 : -1;
    }

private:
    TargetSession &s;
};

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
        out.err(tr("Unable to obtain the user configured read protection level from Ui!"));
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
        out.err(tr("User option: Failed to program user option area!"));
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
