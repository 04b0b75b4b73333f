#include "jlink_dll/ujlinkuse.h"
#include "jlink_dll/DeviceLayout.h"
#include "jlink_dll/JLinkInstallation.h"

#include "NoticeHook/UNotice.h"
#include "ProcessCtl/UProcessControl.h"
#include "TimeFun/TimeFun.h"
#include "usr_def.h"
#include "zelvo_config_fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>
#include <QtEndian>

#include <pugixml.hpp>

#include <vector>

namespace
{

constexpr quint32 DHCSR = 0xE000EDF0;
constexpr quint32 DEMCR = 0xE000EDFC;
constexpr quint32 kMinVersion = 60000;

// The library keeps one error handler for the process; it reaches the binding that
// registered last (the worker's, which is the one that connects).
std::atomic<UJlinkUse *> g_errorTarget{nullptr};
// The progress handler carries no context either: it reaches the binding downloading.
std::atomic<UJlinkUse *> g_progressTarget{nullptr};

void console(const char *kind, const QString &text)
{
    if (!usr_def::consoleDiagnostics())
        return;
    QTextStream(stdout) << "[ " << kind << " ] vjlink: " << text << Qt::endl;
}

struct RegistryKey {
    bool readable = false;
    QString path;
    quint32 version = 0;
};

RegistryKey readKey(bool user)
{
#ifdef Q_OS_WIN
    const QSettings::Format fmt =
        sizeof(void *) == 4 ? QSettings::Registry32Format : QSettings::Registry64Format;
    QSettings s(user ? QStringLiteral("HKEY_CURRENT_USER\\Software\\SEGGER\\J-Link")
                     : QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\SEGGER\\J-Link"),
                fmt);
#else
    QSettings s(QSettings::IniFormat, user ? QSettings::UserScope : QSettings::SystemScope,
                QStringLiteral("SEGGER"), QStringLiteral("J-Link"));
    s.setFallbacksEnabled(false);
#endif
    RegistryKey k;
    if (!s.contains(QStringLiteral("InstallPath")) || !s.contains(QStringLiteral("CurrentVersion")))
        return k;
    bool ok = false;
    k.version = s.value(QStringLiteral("CurrentVersion")).toString().trimmed().toUInt(&ok);
    k.path = s.value(QStringLiteral("InstallPath")).toString();
    k.readable = ok;
    return k;
}

bool usable(const RegistryKey &k)
{
    return k.readable && k.version >= kMinVersion && !k.path.isEmpty() && QFileInfo(k.path).isDir();
}

QString trimmedReport(const QString &text)
{
    QString t = text;
    t.remove(QChar(0));
    return t.trimmed();
}

} // namespace

QString &UJlinkUse::standard_install_dir()
{
    static QString dir = QStringLiteral("/opt/SEGGER/JLink");
    return dir;
}

UJlinkUse::UJlinkUse(QObject *parent)
    : QObject(parent), jlink_install_path(usr_def::jlink_install_path())
{
    if (usr_def::jlink_install_path().isEmpty())
        get_jlink_driver_install_path();
    if (!jlink_install_path.isEmpty()) {
        const QString lib = QDir(jlink_install_path).filePath(jlink::libraryFileName());
        if (!QFileInfo::exists(lib)) {
            unotice::show({tr("JLink"), tr("JLinkARM.dll not foun!"), tr("Yes"),
                           unotice::Icon::File, QStringLiteral(":/img/img/提示.png"), false});
            UProcessControl::instance().exitNow(1);
        } else {
            auto d = std::make_unique<JLinkArmDll>();
            QString err;
            if (d->load(lib, &err)) {
                if (!d->missing.isEmpty())
                    console("err", QStringLiteral("%1 lacks %2").arg(lib, d->missing.join(", ")));
                dll = std::move(d);
                jlink_arm_dll = dll.get();
            } else {
                // Nothing listens yet: the owner shows it (libraryLoadError).
                m_loadError = err;
                report_err(err);
            }
        }
    }
    jlinkArmDllErrCallback = &UJlinkUse::errorTrampoline;
}

UJlinkUse::~UJlinkUse()
{
    UJlinkUse *self = this;
    g_errorTarget.compare_exchange_strong(self, nullptr);
    self = this;
    g_progressTarget.compare_exchange_strong(self, nullptr);
}

void UJlinkUse::progressTrampoline(const char *action, const char *progress, int percent)
{
    Q_UNUSED(progress)
    UJlinkUse *b = g_progressTarget.load();
    if (!b)
        return;
    // The library reports every sector; each report the download thread sends wakes the
    // receiver's thread, which costs more than the bar gains from it. A stage's first and
    // last report always pass, so that the stages and their ends are all seen.
    const QByteArray stage(action ? action : "");
    const int p = qBound(0, percent, 100);
    const bool newStage = stage != b->m_progressAction;
    if (!newStage && (p == b->m_progressPercent || (p < 100 && b->m_progressClock.isValid() &&
                                                    b->m_progressClock.elapsed() < 100)))
        return;
    b->m_progressAction = stage;
    b->m_progressPercent = p;
    b->m_progressClock.start();
    emit b->flash_progress(QString::fromUtf8(stage), p);
}

void UJlinkUse::errorTrampoline(const char *text)
{
    if (UJlinkUse *b = g_errorTarget.load())
        b->onLibraryError(text);
}

void UJlinkUse::onLibraryError(const char *text)
{
    QString t = QString::fromUtf8(text ? text : "");
    t.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    t.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    t.replace(QLatin1Char('\r'), QLatin1String("<br>"));
    report_err(t);
}

void UJlinkUse::report_err(const QString &text)
{
    if (signal_en) {
        emit err_out(text);
        return;
    }
    const QString t = trimmedReport(text);
    if (!t.isEmpty())
        console("err", t);
}

void UJlinkUse::report_msg(const QString &text)
{
    if (signal_en) {
        emit msg_out(text);
        return;
    }
    const QString t = trimmedReport(text);
    if (!t.isEmpty())
        console("msg", t);
}

bool UJlinkUse::ready(std::initializer_list<const char *> names)
{
    if (!jlink_arm_dll) {
        report_err(tr("The JLink library is not loaded!"));
        return false;
    }
    // A missing entry point answers 0, which several callers would read as success.
    for (const char *name : names) {
        if (jlink_arm_dll->has(name))
            continue;
        const QString version = jlink_arm_dll->version();
        report_err(tr("The JLink library %1 (version %2) has no function %3!")
                       .arg(jlink_arm_dll->fileName(), version.isEmpty() ? tr("unknown") : version,
                            QString::fromLatin1(name)));
        return false;
    }
    return true;
}

bool UJlinkUse::requireEntryPoints(std::initializer_list<const char *> names)
{
    return ready(names);
}

UJlinkUse::Installation UJlinkUse::searchInstallation()
{
    Installation found;
    const RegistryKey user = readKey(true);
    if (usable(user)) {
        found.path = user.path;
        found.version = user.version;
        return found;
    }
    const RegistryKey machine = readKey(false);
    found.registryReadable = machine.readable;
    if (usable(machine)) {
        found.path = machine.path;
        found.version = machine.version;
        return found;
    }
#ifndef Q_OS_WIN
    // No registry here: the standard folder, with the version the library reports.
    const QString dir = standard_install_dir();
    const QString lib = QDir(dir).filePath(jlink::libraryFileName());
    if (QFileInfo(dir).isDir() && QFileInfo::exists(lib)) {
        JLinkArmDll probe;
        if (probe.load(lib, nullptr) && probe.has("JLINKARM_GetDLLVersion")) {
            const quint32 v = probe.JLINKARM_GetDLLVersion();
            if (v >= kMinVersion) {
                found.path = dir;
                found.version = v;
            }
        }
    }
#endif
    return found;
}

QStringList UJlinkUse::searchedPlaces()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("HKEY_CURRENT_USER\\Software\\SEGGER\\J-Link"),
            QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\SEGGER\\J-Link")};
#else
    QStringList places;
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
        places << QSettings(QSettings::IniFormat, scope, QStringLiteral("SEGGER"),
                            QStringLiteral("J-Link"))
                      .fileName();
    places << standard_install_dir();
    return places;
#endif
}

QPair<QString, QString> UJlinkUse::get_jlink_driver_install_path()
{
    const zcore::InstallationLookup found = zcore::findInstallation();
    if (found.kind != zcore::InstallationLookup::NotFound) {
        usr_def::jlink_install_path() = found.path;
        jlink_install_path = found.path;
        return qMakePair(found.path, QString::number(found.version));
    }
    if (!found.registryReadable)
        unotice::show({tr("JLink error"), tr("No valid JLink drive detected!"), tr("Yes"),
                       unotice::Icon::Warning, QString(), false});
    return qMakePair(QString(), QString());
}

VendorDevices UJlinkUse::readVendorDevices(const QString &path, const QString &vendor,
                                           QString *error)
{
    VendorDevices out;
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
    };
    if (!QFileInfo::exists(path)) {
        fail(tr("Can not find %1!").arg(path));
        return out;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(tr("Failed to open %1!").arg(path));
        return out;
    }
    const QByteArray data = f.readAll();
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_buffer(data.constData(), size_t(data.size()));
    if (!r) {
        // Where the text goes wrong: a truncated or hand-edited file is found at once.
        const int off = int(qBound<ptrdiff_t>(0, r.offset, data.size()));
        const int line = data.left(off).count('\n') + 1;
        const int column = off - (off > 0 ? data.lastIndexOf('\n', off - 1) + 1 : 0) + 1;
        fail(tr("The J-Link device database %1 is damaged: %2 at line %3, column %4!")
                 .arg(path, QString::fromUtf8(r.description()))
                 .arg(line)
                 .arg(column));
        return out;
    }
    const QByteArray wanted = vendor.toUtf8();
    // The database's entries are DataBase/Device/ChipInfo; a file laid out otherwise is
    // searched at every depth.
    std::vector<pugi::xml_node> chips;
    const pugi::xml_node db = doc.child("DataBase");
    if (db) {
        for (pugi::xml_node dev = db.child("Device"); dev; dev = dev.next_sibling("Device")) {
            for (pugi::xml_node c = dev.child("ChipInfo"); c; c = c.next_sibling("ChipInfo"))
                chips.push_back(c);
        }
    } else {
        for (const pugi::xpath_node &xn : doc.select_nodes("//ChipInfo"))
            chips.push_back(xn.node());
    }
    for (const pugi::xml_node &chip : chips) {
        if (wanted != chip.attribute("Vendor").value())
            continue;
        const QString name = QString::fromUtf8(chip.attribute("Name").value());
        if (!name.contains(QLatin1Char('-')))
            out.chip_name_list << name;
        const pugi::xml_node bank = chip.parent().child("FlashBankInfo");
        if (!bank) {
            fail(tr("[FlashBankInfo] field is None in [%1]!").arg(name));
            return VendorDevices();
        }
        FlashBankRecord rec;
        rec.flash_name = QString::fromUtf8(bank.attribute("Name").value());
        rec.addr = QString::fromUtf8(bank.attribute("BaseAddr").value());
        rec.size = QString::fromUtf8(bank.attribute("MaxSize").value());
        rec.chip_name = name;
        out.part_core.insert(name, QString::fromUtf8(chip.attribute("Core").value()));
        // The flash algorithm's layout of the maker's devices, asked for later in the run.
        devicedb::remember(path, data, name, devicedb::layoutOf(chip));
        const QString device = name.section(QLatin1Char('-'), 0, 0);
        auto it = out.dev_info.find(device);
        if (it != out.dev_info.end()) {
            it->flash_list.append(rec);
        } else {
            DevInfoRecord dev;
            dev.mcu_name = device;
            dev.core = QString::fromUtf8(chip.attribute("Core").value());
            dev.ram_addr = QString::fromUtf8(chip.attribute("WorkRAMAddr").value());
            dev.ram_size = QString::fromUtf8(chip.attribute("WorkRAMSize").value());
            dev.flash_list.append(rec);
            out.dev_info.insert(device, dev);
        }
    }
    return out;
}

VendorDevices UJlinkUse::find_dev_list_of_vender(const QString &path, const QString &vendor)
{
    QString error;
    VendorDevices out = readVendorDevices(path, vendor, &error);
    if (!error.isEmpty())
        report_err(error);
    return out;
}

int UJlinkUse::open_jlink()
{
    if (!ready({"JLINKARM_Open", "JLINKARM_IsOpen"}))
        return 0;
    UJlinkInUse guard(*this);
    const char *err = jlink_arm_dll->JLINKARM_Open();
    last_open_error = err ? QString::fromUtf8(err) : QString();
    if (err)
        console("msg", last_open_error);
    return jlink_arm_dll->JLINKARM_IsOpen() == 1 ? 1 : 0;
}

int UJlinkUse::close_jlink()
{
    if (ready({"JLINKARM_Close"})) {
        UJlinkInUse guard(*this);
        jlink_arm_dll->JLINKARM_Close();
    }
    return 1;
}

int UJlinkUse::is_connected_mcu()
{
    if (!ready({"JLINKARM_IsOpen"}))
        return 0;
    UJlinkInUse guard(*this);
    return jlink_arm_dll->JLINKARM_IsOpen() == 1 ? 1 : 0;
}

int UJlinkUse::runCommand(const QString &cmd, int ansSize)
{
    if (!ready({"JLINKARM_ExecCommand"}))
        return -1;
    UJlinkInUse guard(*this);
    const QByteArray c = cmd.toUtf8();
    QByteArray answer(ansSize > 0 ? ansSize : 0, '\0');
    const int r = jlink_arm_dll->JLINKARM_ExecCommand(
        c.constData(), ansSize > 0 ? answer.data() : nullptr, ansSize > 0 ? ansSize : 0);
    if (ansSize > 0) {
        const QString a = QString::fromUtf8(answer.constData(),
                                            int(qstrnlen(answer.constData(), uint(answer.size()))));
        if (!a.isEmpty())
            console("msg", cmd + QStringLiteral(": ") + a);
    }
    return r;
}

QPair<bool, int> UJlinkUse::ifInterfaceAvailable(const QString &name)
{
    if (!ready({"JLINKARM_TIF_GetAvailable"}))
        return {false, 0};
    const QString up = name.toUpper();
    unsigned char buf[4] = {0, 0, 0, 0};
    {
        UJlinkInUse guard(*this);
        jlink_arm_dll->JLINKARM_TIF_GetAvailable(reinterpret_cast<jlink::U32 *>(buf));
    }
    interfaceSupport = qFromLittleEndian<quint32>(buf);
    int tif = -1;
    if (up == QLatin1String("JTAG"))
        tif = Interface::JLINKARM_TIF_JTAG;
    else if (up == QLatin1String("SWD"))
        tif = Interface::JLINKARM_TIF_SWD;
    else if (up == QLatin1String("CJTAG"))
        tif = Interface::JLINKARM_TIF_CJTAG;
    if (tif < 0) {
        console("err", QStringLiteral("unknown debug interface: ") + name);
        return {false, 0};
    }
    if (!((interfaceSupport >> tif) & 1u)) {
        report_msg(tr("当前调试器不支持%1!").arg(name));
        return {false, 0};
    }
    return {true, tif};
}

QPair<quint32, QString> UJlinkUse::getSupportedFuncs()
{
    if (!ready())
        return {0, QString()};
    // Only printed: a library without it still connects.
    if (!jlink_arm_dll->has("JLINKARM_GetEmuCaps"))
        return {0, QString()};
    quint32 caps = 0;
    {
        UJlinkInUse guard(*this);
        caps = jlink_arm_dll->JLINKARM_GetEmuCaps();
    }
    const QString hex = zelvo_fields::hex8(caps);
    console("msg", QStringLiteral("emulator capabilities: 0x") + hex);
    return {caps, hex};
}

int UJlinkUse::connect_device(const QString &name, const QString &interfaceName, int speed,
                              int resetType, const QString &scriptPath)
{
    // Every call whose answer the sequence relies on; the error handler, the capability
    // mask, the log file and the is-connected diagnostic may be missing.
    if (!ready({"JLINKARM_Open", "JLINKARM_IsOpen", "JLINKARM_TIF_GetAvailable",
                "JLINKARM_TIF_Select", "JLINKARM_ExecCommand", "JLINKARM_SetSpeed",
                "JLINKARM_Connect", "JLINKARM_GetId", "JLINKARM_IsHalted", "JLINKARM_Reset"}))
        return 0;
    const bool n205 = name.contains(QLatin1String("N205"));
    if (!n205 && !ready({"JLINKARM_WriteU32"}))
        return 0;
    JLinkArmDll &d = *jlink_arm_dll;
    if (d.JLINKARM_IsOpen() != 1) {
        UJlinkInUse guard(*this);
        const char *err = d.JLINKARM_Open();
        last_open_error = err ? QString::fromUtf8(err) : QString();
        if (err)
            console("msg", last_open_error);
        if (d.JLINKARM_IsOpen() != 1)
            return 0;
    }

    g_errorTarget.store(this);
    if (d.has("JLINKARM_SetErrorOutHandler"))
        d.JLINKARM_SetErrorOutHandler(jlinkArmDllErrCallback);
    getSupportedFuncs();

    const QPair<bool, int> tif = ifInterfaceAvailable(interfaceName);
    if (!tif.first)
        return -1;
    {
        UJlinkInUse guard(*this);
        if (d.JLINKARM_TIF_Select(tif.second) < 0)
            return -2;
    }
    runCommand(QStringLiteral("SetResetType=%1").arg(resetType));
    runCommand(QStringLiteral("device = ") + name);
    if (!scriptPath.isEmpty()) {
        if (!QFileInfo::exists(scriptPath)) {
            report_err(QStringLiteral("Jlink script file not found: %1!").arg(scriptPath));
            return -1;
        }
        runCommand(QStringLiteral("ScriptFile = ") + scriptPath);
    }

    jlink::U32 coreId = 0;
    {
        UJlinkInUse guard(*this);
        d.JLINKARM_SetSpeed(jlink::U32(speed < 0 ? 0 : speed));
        if (d.has("JLINKARM_SetLogFile"))
            d.JLINKARM_SetLogFile(nullptr);
        if (d.has("JLINKARM_IsConnected") && d.JLINKARM_IsConnected() == 1)
            console("msg", QStringLiteral("already connected, connecting again"));
        const int r = d.JLINKARM_Connect();
        if (r < 0)
            return r;
        coreId = d.JLINKARM_GetId();
    }
    if (coreId == 0)
        return -1;

    // The N205 is the RISC-V core of the dual-core device: no Cortex-M debug registers,
    // and it is reset into halt in every round.
    if (n205)
        coreId = 0;
    else
        setHaltAfterRstEn(true);

    // A round with a core ID waits up to 100 ms for the halted core: it asks at once (the
    // halt request above has usually stopped the core already), then every haltPollMs.
    const int pollMs = qBound(1, haltPollMs, 100);
    const int checks = 100 / pollMs;
    for (int round = 0; round < 20; ++round) {
        bool halted = false;
        if (coreId != 0) {
            if (round == 5)
                coreId = 0;
            for (int k = 0; k <= checks && !halted; ++k) {
                if (k > 0)
                    usrDelayMs(pollMs);
                halted = is_halted();
            }
        } else {
            usrDelayMs(100);
            if (!reset_chip(true))
                return -1;
            halted = is_halted();
        }
        if (halted) {
            if (!n205)
                setHaltAfterRstEn(false);
            return 1;
        }
    }
    return -1;
}

void UJlinkUse::setHaltAfterRstEn(bool enable)
{
    if (!ready({"JLINKARM_WriteU32"}))
        return;
    UJlinkInUse guard(*this);
    JLinkArmDll &d = *jlink_arm_dll;
    if (enable) {
        if (d.JLINKARM_WriteU32(DHCSR, 0xA05F0003u) != 0) {
            console("err", QStringLiteral("failed to write DHCSR"));
            return;
        }
        if (d.JLINKARM_WriteU32(DEMCR, 0x01000001u) != 0)
            console("err", QStringLiteral("failed to write DEMCR"));
    } else if (d.JLINKARM_WriteU32(DEMCR, 0x01000000u) != 0) {
        console("err", QStringLiteral("failed to write DEMCR"));
    }
}

int UJlinkUse::erase_chip()
{
    if (!ready({"JLINK_EraseChip"}))
        return -1;
    UJlinkInUse guard(*this);
    return jlink_arm_dll->JLINK_EraseChip();
}

QPair<int, QByteArray> UJlinkUse::read_memory(quint32 addr, int count)
{
    if (count < 0 || !ready({"JLINKARM_ReadMem"}))
        return {-1, QByteArray()};
    UJlinkInUse guard(*this);
    QByteArray buf(count, char(0x66));
    if (jlink_arm_dll->JLINKARM_ReadMem(addr, jlink::U32(count), buf.data()) == 0)
        return {1, buf};
    return {-1, QByteArray()};
}

QPair<bool, int> UJlinkUse::write_mem(quint32 addr, int count, const QByteArray &data)
{
    if (!jlink_arm_dll)
        return {false, 0};
    if (!ready({"JLINKARM_BeginDownload", "JLINKARM_WriteMem", "JLINKARM_EndDownload"}))
        return {false, 0};
    int idle = 0;
    if (!inUse.compare_exchange_strong(idle, 1))
        return {false, 0};
    struct Release {
        std::atomic<int> &n;
        ~Release() { n.fetch_sub(1); }
    } release{inUse};
    // Never let the library read past the bytes we were given.
    if (count < 0 || count > data.size()) {
        report_err(
            tr("Cannot write %1 bytes from a buffer of %2 bytes!").arg(count).arg(data.size()));
        return {false, 0};
    }
    JLinkArmDll &d = *jlink_arm_dll;
    d.JLINKARM_BeginDownload(0);
    const int r = d.JLINKARM_WriteMem(addr, jlink::U32(count), data.constData());
    d.JLINKARM_EndDownload();
    return {true, r};
}

bool UJlinkUse::reset_chip(bool halt)
{
    if (!ready({halt ? "JLINKARM_Reset" : "JLINKARM_ResetNoHalt", "JLINKARM_GetId"}))
        return false;
    UJlinkInUse guard(*this);
    JLinkArmDll &d = *jlink_arm_dll;
    if (!halt) {
        d.JLINKARM_ResetNoHalt();
        usrDelayMs(10);
        return d.JLINKARM_GetId() != 0;
    }
    for (int i = 0; i < 20; ++i) {
        // The library's reset returns with the core held, so its ID answers at once; the
        // waits are for a core that does not answer yet (a fixed wait first would cost
        // every run of the RAM runner and every download 10 ms).
        d.JLINKARM_Reset();
        if (d.JLINKARM_GetId() != 0)
            return true;
        console("err", QStringLiteral("Error Core ID: 0x0."));
        usrDelayMs(20);
    }
    return false;
}

bool UJlinkUse::SetCompareMode(int mode)
{
    if (mode < 0 || mode > 3) {
        report_err(tr("Error in setting the comparison mode parameter. The input parameter is "
                      "%1, and the allowed parameter is 0~3.")
                       .arg(mode));
        return false;
    }
    if (!ready({"JLINKARM_ExecCommand"}))
        return false;
    runCommand(QStringLiteral("setcomparemode = %1").arg(mode), 512);
    return true;
}

bool UJlinkUse::SetVerifyDownload(int mode)
{
    if (mode < 0 || mode > 8) {
        report_err(tr("Error setting the verification mode parameter. The input parameter is "
                      "%1, and the allowed parameters are 0~8.")
                       .arg(mode));
        return false;
    }
    if (!ready({"JLINKARM_ExecCommand"}))
        return false;
    runCommand(QStringLiteral("setverifydownload = %1").arg(mode), 512);
    return true;
}

int UJlinkUse::download_file(const QString &path, quint32 addr, bool chipErase)
{
    Q_UNUSED(chipErase)
    if (!ready({"JLINKARM_BeginDownload", "JLINK_DownloadFile", "JLINKARM_EndDownload"}))
        return -1;
    UJlinkInUse guard(*this);
    JLinkArmDll &d = *jlink_arm_dll;
    const QByteArray p = path.toUtf8();
    m_progressAction.clear();
    m_progressPercent = -1;
    m_progressClock.invalidate();
    g_progressTarget = this;
    d.JLINK_SetFlashProgProgressCallback(&UJlinkUse::progressTrampoline);
    d.JLINKARM_BeginDownload(0);
    const int r = d.JLINK_DownloadFile(p.constData(), addr);
    d.JLINKARM_EndDownload();
    d.JLINK_SetFlashProgProgressCallback(nullptr);
    return r >= 0 ? 1 : -1;
}

bool UJlinkUse::is_halted()
{
    if (!ready({"JLINKARM_IsHalted"}))
        return false;
    UJlinkInUse guard(*this);
    return static_cast<signed char>(jlink_arm_dll->JLINKARM_IsHalted()) == 1;
}

void UJlinkUse::go()
{
    if (!ready({"JLINKARM_Go"}))
        return;
    UJlinkInUse guard(*this);
    jlink_arm_dll->JLINKARM_Go();
}

void UJlinkUse::halt()
{
    if (!ready({"JLINKARM_Halt"}))
        return;
    UJlinkInUse guard(*this);
    jlink_arm_dll->JLINKARM_Halt();
}

QPair<bool, quint32> UJlinkUse::readReg(quint32 reg)
{
    if (!ready({"JLINKARM_ReadReg"}))
        return {false, 0};
    UJlinkInUse guard(*this);
    return {true, jlink_arm_dll->JLINKARM_ReadReg(reg)};
}

bool UJlinkUse::writeReg(quint32 reg, quint32 value)
{
    if (!ready({"JLINKARM_WriteReg"}))
        return false;
    UJlinkInUse guard(*this);
    return jlink_arm_dll->JLINKARM_WriteReg(reg, value) == 0;
}

void UJlinkUse::set_reset_ms_delay(int ms)
{
    runCommand(QStringLiteral("SetResetPulseLen = %1").arg(ms));
}

bool UJlinkUse::set_log_out(jlink::LogHandler fn)
{
    if (!fn) {
        report_err(tr("An error occurred while setting the JLink Log output function: the "
                      "function pointer is 0!"));
        return false;
    }
    if (!ready({"JLINKARM_EnableLogCom"}))
        return false;
    UJlinkInUse guard(*this);
    jlink_arm_dll->JLINKARM_EnableLogCom(fn);
    return true;
}

void UJlinkUse::clrResetPins()
{
    if (!ready({"JLINKARM_ClrRESET", "JLINKARM_ClrTRST"}))
        return;
    {
        UJlinkInUse guard(*this);
        jlink_arm_dll->JLINKARM_ClrRESET();
        jlink_arm_dll->JLINKARM_ClrTRST();
    }
    usrDelayMs(500);
}

void UJlinkUse::setResetPins()
{
    if (!ready({"JLINKARM_SetRESET", "JLINKARM_SetTRST"}))
        return;
    {
        UJlinkInUse guard(*this);
        jlink_arm_dll->JLINKARM_SetRESET();
    }
    usrDelayMs(30);
    UJlinkInUse guard(*this);
    jlink_arm_dll->JLINKARM_SetTRST();
}

void UJlinkUse::resetChipByTrst()
{
    if (!ready({"JLINKARM_ResetTRST"}))
        return;
    UJlinkInUse guard(*this);
    jlink_arm_dll->JLINKARM_ResetTRST();
}

QString UJlinkUse::getCoreID()
{
    if (!ready({"JLINKARM_GetId"}))
        return QString();
    UJlinkInUse guard(*this);
    return zelvo_fields::hex8(jlink_arm_dll->JLINKARM_GetId());
}

void UJlinkUse::enableChipEraseWhenProgramming()
{
    runCommand(QStringLiteral("EnableEraseAllFlashBanks"), 512);
}
