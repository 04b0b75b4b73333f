#include "core/TargetSession.h"

#include "cbinop/cbin_op.h"
#include "debug_tool/debugertool.h"
#include "ramrun/RamFlashRunner.h"
#include "ramrun/WorkerTarget.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

namespace zcore
{
namespace
{

const QString kOptBank = QStringLiteral("optbytes");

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
}

TargetSession::~TargetSession()
{
    QObject::disconnect(stageLink);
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
    const QString ifaceName = settings.interfaceName;
    tool.set_debug_interface(DebugerTool::DEBUG_TOOL_JLINK, ifaceName);
    QString script;
    if (!options.mcuInf.jlinkScriptFile.isEmpty())
        script = settings.descriptionDir + QLatin1Char('/') + options.mcuInf.jlinkScriptFile;
    const int r =
        tool.connect_target_mcu(b->chip_name, settings.speedKHz, settings.resetType, script);
    if (r == 1) {
        curBank = b->flash_name;
        out.msg(tr("%1 connected successfully.").arg(b->chip_name));
        return 1;
    }
    tool.disconnect_target_mcu();
    curBank.clear();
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
    QByteArray data;
    data.reserve(count);
    out.progress(0, count);
    while (data.size() < count) {
        const int chunk = qMin(DebugerTool::READ_CHUNK, count - data.size());
        const QPair<int, QByteArray> r =
            tool.jlink->read_memory(addr + quint32(data.size()), chunk);
        if (r.first != 1 || r.second.size() != chunk) {
            out.err(tr("Failed to read data with debugger!"));
            return {false, {}};
        }
        data.append(r.second);
        out.progress(data.size(), count);
    }
    return {true, data};
}

int TargetSession::isReadProtected()
{
    const std::optional<RdpRegMsg> rdp = options.regMsgOfRDP();
    if (!rdp || rdp->rbwidth == 0)
        return -1;
    const QPair<int, QByteArray> r = tool.jlink->read_memory(rdp->raddr, 4);
    if (r.first != 1 || r.second.size() != 4) {
        out.err(tr("User option: Failed to get read protection information!"));
        return -1;
    }
    const quint32 word = cbin_op::uint8s_to_uint32(uchar(r.second[0]), uchar(r.second[1]),
                                                   uchar(r.second[2]), uchar(r.second[3]));
    out.msg(tr("FLASH_OBR value: 0x%1").arg(word, 8, 16, QLatin1Char('0')).toUpper());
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
    const QPair<int, QByteArray> r = tool.jlink->read_memory(quint32(addr), int(len));
    if (r.first != 1 || r.second.size() != len)
        return {false, {}};
    return {true, r.second};
}

bool TargetSession::reset(bool halt)
{
    return tool.reset_mcu(halt);
}

bool TargetSession::eraseBank(const QString &bankName)
{
    if (!ensureBank(bankName))
        return false;
    if (tool.erase_target_mcu() != 1) {
        out.err(tr("Erase Failed!"));
        return false;
    }
    out.msg(bankName == kOptBank ? tr("Erase OPT area successfully.") : tr("Erase sucessfully."));
    return true;
}

bool TargetSession::download(const QByteArray &image, quint32 addr)
{
    // The library downloads files; the image goes through a private temporary one, so
    // parallel programs never share it.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        out.err(tr("Failed to program!"));
        return false;
    }
    const QString path = dir.filePath(QStringLiteral("firmware.bin"));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size() || !f.commit()) {
        out.err(tr("Failed to save %1: %2").arg(path, f.errorString()));
        return false;
    }
    out.progress(0, image.size());
    const bool ok = tool.down_file(path, addr) == 1;
    if (ok)
        out.progress(image.size(), image.size());
    return ok;
}

bool TargetSession::program(const QByteArray &image, quint32 addr, bool compare,
                            bool verifyDownload)
{
    const FlashBankRecord *b = bankAt(addr, quint64(image.size()));
    if (!b) {
        out.err(tr("No matching flash bank information is available!"));
        return false;
    }
    if (!ensureBank(b->flash_name))
        return false;
    tool.SetVerifyDownload(verifyDownload ? 1 : 0);
    tool.SetCompareMode(compare && b->flash_name != kOptBank ? 1 : 0);
    out.msg(tr("%1 bytes of data will be programed to the target memory.").arg(image.size()));
    if (!download(image, addr)) {
        out.err(tr("Failed to program!"));
        return false;
    }
    out.msg(tr("Program sucessfully."));
    return true;
}

bool TargetSession::programWithChipErase(const QByteArray &image, quint32 addr)
{
    const FlashBankRecord *b = bankAt(addr, quint64(image.size()));
    if (!b) {
        out.err(tr("No matching flash bank information is available!"));
        return false;
    }
    if (!ensureBank(b->flash_name))
        return false;
    ramrun::WorkerTarget target(tool, [this](quint32 a, int n) {
        const auto r = read(a, n);
        return qMakePair(r.first, r.second);
    });
    ReportsLog log(out);
    ReportsProgress progress(out);
    const QString device = dev;
    ramrun::RamFlashRunner runner(target, log, progress,
                                  [this, device] { return coreOf ? coreOf(device) : QString(); });
    runner.options.preDataPath = settings.preDataPath;
    return runner.ProgramPagesWithChipErase(addr, image.size(), image);
}

bool TargetSession::readOptions()
{
    if (!ensureBank(kOptBank))
        return false;
    const int prot = isReadProtected();
    if (prot != 0 && !options.mcuInf.optFlashReadableByDebuggerWhenRDP) {
        OptWordMap regs;
        for (const uint32_t addr : options.regAddrs) {
            const QPair<int, QByteArray> r = tool.jlink->read_memory(addr, 4);
            if (r.first != 1 || r.second.size() != 4) {
                out.err(tr("User option: Error occurred while reading register addressed %1!")
                            .arg(QStringLiteral("0x") + QString::number(addr, 16)));
                return false;
            }
            regs.insert(addr, cbin_op::uint8s_to_uint32(uchar(r.second[0]), uchar(r.second[1]),
                                                        uchar(r.second[2]), uchar(r.second[3])));
        }
        const auto res = options.readRegs(regs);
        if (!res.ok && !res.error.isEmpty())
            out.err(res.error);
        return res.ok;
    }
    const qint64 start = options.mcuInf.optFlashStartAddr;
    const qint64 size = options.mcuInf.optFlashSize;
    const auto image = start >= 0 && size > 0 ? read(quint32(start), int(size))
                                              : std::pair<bool, QByteArray>{false, {}};
    if (!image.first) {
        out.err(tr("Failed to read the data of user option area!"));
        return false;
    }
    const auto res = options.readFlash(image.second);
    if (!res.ok && !res.error.isEmpty())
        out.err(res.error);
    return res.ok;
}

bool TargetSession::eraseOptions()
{
    const bool ok = eraseBank(kOptBank);
    tool.reset_mcu(false);
    return ok;
}

int TargetSession::writeOptions()
{
    const QString level = options.rdpLevelText();
    if (level.isEmpty()) {
        out.err(tr("Unable to obtain the user configured read protection level from Ui!"));
        return -1;
    }
    if (OptionBytesModel::isLevel2Text(level) && !ask.confirmLevel2())
        return 0;
    if (!ensureBank(kOptBank))
        return -1;
    if (isReadProtected() == 1) {
        if (!ask.confirmUnlock())
            return 0;
        if (!eraseOptions())
            return -1;
        tool.reset_mcu(true);
        if (!ensureBank(kOptBank))
            return -1;
    }
    const qint64 start = options.mcuInf.optFlashStartAddr;
    const qint64 size = options.mcuInf.optFlashSize;
    const auto read = start >= 0 && size > 0 ? this->read(quint32(start), int(size))
                                             : std::pair<bool, QByteArray>{false, {}};
    if (!read.first) {
        out.err(tr("Failed to read the data of user option area!"));
        return -1;
    }
    const auto merged = options.toBytes(read.second);
    if (!merged.first)
        return -1;
    if (merged.second.size() != size) {
        out.err(tr("User option: The size of user option area in JLinkDevices.xml is different "
                   "from that in the user option word description file of current device!"));
        return -1;
    }
    out.msg(tr("User option: Program user option area with cached data..."));
    if (!writeArea(kOptBank, quint32(start), merged.second)) {
        out.err(tr("User option: Failed to program user option area!"));
        return -1;
    }
    out.msg(tr("User option: Program user option area successfully."));
    tool.reset_mcu(false);
    return 1;
}

bool TargetSession::writeArea(const QString &bankName, quint32 addr, const QByteArray &bytes,
                              bool compare)
{
    if (!ensureBank(bankName))
        return false;
    tool.SetCompareMode(compare ? 1 : 0);
    return download(bytes, addr);
}

} // namespace zcore
