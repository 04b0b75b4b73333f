// The target commands of the command line.
#include "CliApp.h"
#include "CliLedger.h"
#include "zelvo_config_fields.h"

#include "BankImages.h"
#include "FirmwareFile.h"
#include "SerialNumberStore.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

namespace cli
{

const QVector<Command> &commands()
{
    static const QVector<Command> list = {
        {QStringLiteral("devices"), QStringLiteral("devices"),
         QString::fromLatin1(
             QT_TRANSLATE_NOOP("ZelvoCli", "the maker's devices of the J-Link installation")),
         false, &cmdDevices},
        {QStringLiteral("probes"), QStringLiteral("probes"),
         QString::fromLatin1(QT_TRANSLATE_NOOP("ZelvoCli", "the probes found")), false, &cmdProbes},
        {QStringLiteral("info"), QStringLiteral("info"),
         QString::fromLatin1(QT_TRANSLATE_NOOP(
             "ZelvoCli", "core id, UID, read-protection level and banks of the target")),
         true, &cmdInfo},
        {QStringLiteral("read"), QStringLiteral("read BANK ADDR SIZE -o FILE"),
         QString::fromLatin1(QT_TRANSLATE_NOOP("ZelvoCli", "read memory into a .hex or .bin file")),
         true, &cmdRead},
        {QStringLiteral("erase"), QStringLiteral("erase [BANK | --chip]"),
         QString::fromLatin1(
             QT_TRANSLATE_NOOP("ZelvoCli", "erase a bank (default: the first) or the whole chip")),
         true, &cmdErase},
        {QStringLiteral("program"),
         QStringLiteral("program FILE [--verify] [--chip-erase | --erase sector|auto] [--run] "
                        "[--addr ADDR] "
                        "[--probes all|SN,SN,... [-j N]] [--serial-at ADDR --serial-start N "
                        "[--serial-step K] [--serial-state FILE]] [--log FILE]"),
         QString::fromLatin1(
             QT_TRANSLATE_NOOP("ZelvoCli", "program an ELF, S-record, HEX or binary file")),
         true, &cmdProgram},
        {QStringLiteral("verify"), QStringLiteral("verify FILE [--addr ADDR]"),
         QString::fromLatin1(
             QT_TRANSLATE_NOOP("ZelvoCli", "compare the target's memory with a file")),
         true, &cmdVerify},
        {QStringLiteral("options"),
         QStringLiteral("options show | options set FIELD=VALUE... [--confirm-level2] [--unlock]"),
         QString::fromLatin1(
             QT_TRANSLATE_NOOP("ZelvoCli", "show or set the option bytes by field name")),
         true, &cmdOptions},
        {QStringLiteral("mcc"),
         QStringLiteral("mcc show | set FIELD=VALUE... | load FILE | save FILE"),
         QString::fromLatin1(
             QT_TRANSLATE_NOOP("ZelvoCli", "the multi-core configuration of the dual-core chip")),
         true, &cmdMcc},
        {QStringLiteral("report"),
         QStringLiteral("report --ledger LEDGER [--lot LOT] [--csv FILE] "
                        "[--html FILE]"),
         QString::fromLatin1(QT_TRANSLATE_NOOP(
             "ZelvoCli", "yield, failures and step times per station and probe from a ledger")),
         false, &cmdReport},
        {QStringLiteral("pool"), QStringLiteral("pool add|import|list ... --ledger LEDGER"),
         QString::fromLatin1(
             QT_TRANSLATE_NOOP("ZelvoCli", "the ledger's counters and lists of per-unit values")),
         false, &cmdPool},
        {QStringLiteral("ledger"),
         QStringLiteral("ledger init --ledger LEDGER [--station-role ROLE]"),
         QString::fromLatin1(QT_TRANSLATE_NOOP(
             "ZelvoCli", "make or update a ledger's schema, grant the stations' role")),
         false, &cmdLedger},
        {QStringLiteral("uid"), QStringLiteral("uid"),
         QString::fromLatin1(QT_TRANSLATE_NOOP("ZelvoCli", "the target's unique ID")), true,
         &cmdUid},
        {QStringLiteral("reset"), QStringLiteral("reset [--halt]"),
         QString::fromLatin1(QT_TRANSLATE_NOOP("ZelvoCli", "reset the target")), true, &cmdReset},
        {QStringLiteral("convert"), QStringLiteral("convert IN OUT [--addr ADDR]"),
         QString::fromLatin1(
             QT_TRANSLATE_NOOP("ZelvoCli", "convert firmware to HEX, S-records or binary")),
         false, &cmdConvert},
        {QStringLiteral("merge"), QStringLiteral("merge OUT FILE[+OFFSET] FILE.bin@ADDR..."),
         QString::fromLatin1(QT_TRANSLATE_NOOP(
             "ZelvoCli", "merge files at their own addresses, gaps filled with 0xFF")),
         false, &cmdMerge},
        {QStringLiteral("crc"), QStringLiteral("crc FILE..."),
         QString::fromLatin1(
             QT_TRANSLATE_NOOP("ZelvoCli", "standard CRC-32 of the data and of the file")),
         false, &cmdCrc},
        {QStringLiteral("job"),
         QStringLiteral("job plan|run JOB [--probes all|SN,...] [--require-signed] [--job-key "
                        "PUB] [--log FILE] | job sign JOB --key KEY | job station "
                        "[require-signed on|off | key PUB|-]"),
         QString::fromLatin1(QT_TRANSLATE_NOOP(
             "ZelvoCli", "production jobs: show the plan for each target, run it, sign a job")),
         false, &cmdJob},
    };
    return list;
}

namespace
{

int needArgs(App &app, int min, int max)
{
    if (app.args.size() < min || (max >= 0 && app.args.size() > max))
        return app.usage(QCoreApplication::translate("ZelvoCli", "usage: zelvo-cli %1").arg([&app] {
            for (const Command &c : commands())
                if (c.name == app.commandName)
                    return c.synopsis;
            return app.commandName;
        }()));
    return -1;
}

// The main bank: the first bank of the device.
QString firstBank(App &app)
{
    const auto &b = app.session().banks();
    return b.isEmpty() ? QString() : b.first().flash_name;
}

// For the commands without arguments: the probe opened, the target connected at its main
// bank; else the exit code.
int connectWithoutArgs(App &app)
{
    if (const int r = needArgs(app, 0, 0); r >= 0)
        return r;
    if (const int r = app.openProbe(); r != ExitDone)
        return r;
    return app.connect(firstBank(app));
}

// A firmware file of any format at its own addresses (a binary file at --addr, else at
// the first bank), cut into one image per bank of the device; reported when it cannot be.
bool openImages(App &app, const QString &path, zcore::FirmwareImage *img,
                QVector<zcore::BankImage> *parts)
{
    const QString file = app.userPath(path);
    quint64 addr = 0;
    if (app.parser.isSet(QStringLiteral("addr"))) {
        if (!App::number(app.parser.value(QStringLiteral("addr")), &addr) || addr > 0xFFFFFFFFu) {
            app.usage(QCoreApplication::translate("ZelvoCli", "--addr takes an address"));
            return false;
        }
    } else if (const FlashBankRecord *first = app.session().bank(firstBank(app))) {
        addr = zcore::TargetSession::bankStart(*first);
    }
    auto err = [&app](const QString &t) { app.error(t); };
    auto loaded = zcore::FirmwareFile::load(file, quint32(addr), err);
    if (!loaded)
        return false;
    *img = std::move(*loaded);
    if (img->segments.isEmpty()) {
        app.error(QCoreApplication::translate("ZelvoCli", "%1 holds no data").arg(file));
        return false;
    }
    QString why;
    if (!zcore::BankImages::split(img->segments, app.session().banks(), parts, &why)) {
        app.error(why);
        return false;
    }
    return true;
}

// Compares a bank's image with the target: by the CRCs of its blocks computed on the
// target, or by reading it all back (--verify=readback, or where the target cannot compute
// them). VerifyMismatch names the first differing address.
zcore::TargetResult verifyPart(App &app, const zcore::BankImage &p)
{
    QElapsedTimer clock;
    clock.start();
    zcore::TargetSession &s = app.session();
    zcore::TargetResult r;
    // Its reads are the verify step's in the bar.
    app.countReadsAs(QStringLiteral("Verify"));
    if (app.parser.isSet(QStringLiteral("readback"))) {
        app.doc.insert(QStringLiteral("verify"), QStringLiteral("readback"));
        r = s.verify(p.bytes, p.addr);
    } else {
        zcore::TargetSession::CrcCompare c;
        r = s.verifyByCrc(p.bytes, p.addr, &c);
        app.doc.insert(QStringLiteral("verify"),
                       c.ran ? QStringLiteral("crc") : QStringLiteral("readback"));
        if (c.ran) {
            const int blocks = int((quint64(p.bytes.size()) + c.blockSize - 1) / c.blockSize);
            app.info(QCoreApplication::translate(
                         "ZelvoCli",
                         "%1: %2 of %3 blocks of %4 bytes differ by the CRC computed on "
                         "the target")
                         .arg(p.bank.flash_name)
                         .arg(c.differing.size())
                         .arg(blocks)
                         .arg(c.blockSize));
        } else if (r.outcome != zcore::Outcome::ReadProtected) {
            app.info(QCoreApplication::translate(
                         "ZelvoCli", "%1: the target cannot compute the CRC; read everything back")
                         .arg(p.bank.flash_name));
        }
    }
    const double before = app.doc.value(QStringLiteral("verify_seconds")).toDouble();
    app.doc.insert(QStringLiteral("verify_seconds"), before + double(clock.nsecsElapsed()) / 1e9);
    return r;
}

// The standard CRC-32 of the data from its first to its last address, holes 0xFF.
quint32 imageCrc(const QVector<zcore::BankImage> &parts)
{
    zcore::FirmwareSegments segs;
    for (const zcore::BankImage &p : parts)
        segs.append({p.addr, p.bytes});
    return zcore::FirmwareFile::standardCrc(segs);
}

// Writes value little-endian at addr into image (which starts at base); the image grows
// with erased bytes when addr lies past its end. Firmware data there is never overwritten.
bool placeSerial(QByteArray &image, quint32 base, quint64 addr, quint32 value, QString *why)
{
    if (addr > 0xFFFFFFFCu) {
        *why =
            QCoreApplication::translate("ZelvoCli", "--serial-at %1 lies too far behind the image")
                .arg(zelvo_fields::hex0x8(addr));
        return false;
    }
    return production::placeSerialNumber(
        image, base, quint32(addr), value,
        quint64(base) + quint64(zcore::FirmwareFile::maxImageBytes()), why);
}

} // namespace

int fieldSettings(App &app, int from, QVector<std::pair<QString, QString>> *sets)
{
    for (int i = from; i < app.args.size(); ++i) {
        const int eq = app.args[i].indexOf(QLatin1Char('='));
        if (eq <= 0)
            return app.usage(
                QCoreApplication::translate("ZelvoCli", "%1 is not FIELD=VALUE").arg(app.args[i]));
        sets->append({app.args[i].left(eq), app.args[i].mid(eq + 1)});
    }
    return -1;
}

void showValueLines(App &app, const QStringList &lines, const QString &key)
{
    QJsonObject values;
    for (const QString &line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        values.insert(line.left(eq), line.mid(eq + 1));
        app.result(line);
    }
    app.doc.insert(key, values);
}

int cmdDevices(App &app)
{
    if (const int r = needArgs(app, 0, 0); r >= 0)
        return r;
    // The device list needs the installation's database, not its library or a probe.
    if (const int r = app.openDeviceDatabase(); r != ExitDone)
        return r;
    QJsonArray list;
    QStringList names = app.devices().chip_name_list;
    names.sort();
    for (const QString &n : names) {
        const DevInfoRecord &d = app.devices().dev_info.value(n);
        QJsonArray banks;
        QStringList bankText;
        for (const FlashBankRecord &b : d.flash_list) {
            banks.append(QJsonObject{{QStringLiteral("name"), b.flash_name},
                                     {QStringLiteral("addr"), b.addr},
                                     {QStringLiteral("size"), b.size}});
            bankText << QStringLiteral("%1 %2+%3").arg(b.flash_name, b.addr, b.size);
        }
        list.append(QJsonObject{{QStringLiteral("name"), n},
                                {QStringLiteral("core"), d.core},
                                {QStringLiteral("banks"), banks}});
        app.result(
            QStringLiteral("%1\t%2\t%3").arg(n, d.core, bankText.join(QStringLiteral(", "))));
    }
    app.doc.insert(QStringLiteral("devices"), list);
    return ExitDone;
}

int cmdInfo(App &app)
{
    if (const int r = needArgs(app, 0, 0); r >= 0)
        return r;
    if (const int r = app.openProbe(); r != ExitDone)
        return r;
    zcore::TargetSession &s = app.session();
    // The option bytes' bank serves every read below, so the target is connected once.
    if (const int r =
            app.connect(s.bank(zcore::TargetSession::optionBank) ? zcore::TargetSession::optionBank
                                                                 : firstBank(app));
        r != ExitDone)
        return r;
    const QString core = s.coreIdText();
    const int prot = s.isReadProtected();
    const auto uid = s.readUid();
    QString level;
    if (s.readOptions())
        level = s.options.rdpLevelText();
    QJsonArray banks;
    app.result(QStringLiteral("device: %1").arg(app.deviceName));
    app.result(QStringLiteral("core id: %1").arg(core));
    app.result(
        QStringLiteral("uid: %1").arg(uid.first ? zelvo_fields::uidHex(uid.second) : QString()));
    app.result(QStringLiteral("read protection: %1%2")
                   .arg(level.isEmpty() ? QStringLiteral("unknown") : level,
                        prot == 1 ? QStringLiteral(" (protected)") : QString()));
    for (const FlashBankRecord &b : s.banks()) {
        banks.append(QJsonObject{{QStringLiteral("name"), b.flash_name},
                                 {QStringLiteral("addr"), b.addr},
                                 {QStringLiteral("size"), b.size},
                                 {QStringLiteral("chip"), b.chip_name}});
        app.result(QStringLiteral("bank: %1 %2 %3").arg(b.flash_name, b.addr, b.size));
    }
    app.doc.insert(QStringLiteral("core_id"), core);
    app.doc.insert(QStringLiteral("uid"), uid.first ? zelvo_fields::uidHex(uid.second) : QString());
    app.doc.insert(QStringLiteral("read_protection"), level);
    app.doc.insert(QStringLiteral("read_protected"), prot == 1);
    app.doc.insert(QStringLiteral("banks"), banks);
    s.reset(false);
    return ExitDone;
}

int cmdRead(App &app)
{
    if (const int r = needArgs(app, 3, 3); r >= 0)
        return r;
    const QString out = app.parser.value(QStringLiteral("output"));
    if (out.isEmpty())
        return app.usage(QCoreApplication::translate("ZelvoCli", "read needs -o FILE"));
    const bool hex = out.endsWith(QLatin1String(".hex"), Qt::CaseInsensitive);
    if (!hex && !out.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
        return app.usage(QCoreApplication::translate("ZelvoCli", "-o takes a .hex or .bin file"));
    quint64 addr = 0, size = 0;
    if (!App::number(app.args[1], &addr) || addr > 0xFFFFFFFFu ||
        !App::number(app.args[2], &size) || size == 0 || size > 0x7FFFFFFFu)
        return app.usage(QCoreApplication::translate("ZelvoCli", "read takes BANK ADDR SIZE"));
    const QString path = app.userPath(out);
    // The bank and the range are checked before the probe is opened.
    if (const int r = app.resolveDevice(); r != ExitDone)
        return r;
    const DevInfoRecord device = app.devices().dev_info.value(app.deviceName);
    const FlashBankRecord *bank = nullptr;
    for (const FlashBankRecord &b : device.flash_list)
        if (b.flash_name == app.args[0])
            bank = &b;
    if (!bank)
        return app.usage(QCoreApplication::translate("ZelvoCli", "%1 has no bank %2")
                             .arg(app.deviceName, app.args[0]));
    quint64 bankAddr = 0, bankSize = 0;
    if (App::number(bank->addr, &bankAddr) && App::number(bank->size, &bankSize) &&
        (addr < bankAddr || addr + size > bankAddr + bankSize))
        return app.usage(
            QCoreApplication::translate("ZelvoCli", "%1 bytes at %2 lie outside %3 (%4 to %5)")
                .arg(size)
                .arg(zelvo_fields::hex0x8(addr), bank->flash_name, zelvo_fields::hex0x8(bankAddr),
                     zelvo_fields::hex0x8(bankAddr + bankSize - 1)));
    if (const int r = app.openProbe(); r != ExitDone)
        return r;
    const zcore::TargetRead data = app.session().readBank(app.args[0], quint32(addr), int(size));
    if (!data.ok())
        return app.fail(data.result);
    app.session().reset(false);
    if (!zcore::FirmwareFile::save(path, data.bytes, quint32(addr), hex,
                                   [&app](const QString &t) { app.error(t); }))
        return ExitTargetFailed;
    app.doc.insert(QStringLiteral("file"), path);
    app.doc.insert(QStringLiteral("addr"), zelvo_fields::hex0x8(addr));
    app.doc.insert(QStringLiteral("size"), qint64(size));
    app.doc.insert(QStringLiteral("crc"),
                   zelvo_fields::hex0x8(zcore::FirmwareFile::crc(data.bytes)));
    app.info(QCoreApplication::translate("ZelvoCli", "Read %1 bytes from %2 into %3")
                 .arg(size)
                 .arg(zelvo_fields::hex0x8(addr), path));
    return ExitDone;
}

int cmdErase(App &app)
{
    if (const int r = needArgs(app, 0, 1); r >= 0)
        return r;
    const bool chip = app.parser.isSet(QStringLiteral("chip"));
    if (chip && !app.args.isEmpty())
        return app.usage(QCoreApplication::translate("ZelvoCli", "erase takes a BANK or --chip"));
    if (const int r = app.openProbe(); r != ExitDone)
        return r;
    const QString bank = app.args.isEmpty() ? firstBank(app) : app.args[0];
    if (!app.session().bank(bank))
        return app.usage(
            QCoreApplication::translate("ZelvoCli", "%1 has no bank %2").arg(app.deviceName, bank));
    const zcore::TargetResult r = chip ? app.session().eraseChip() : app.session().eraseBank(bank);
    app.session().reset(false);
    app.doc.insert(QStringLiteral("bank"), chip ? QStringLiteral("chip") : bank);
    if (!r.ok())
        return app.fail(r);
    app.info(
        QCoreApplication::translate("ZelvoCli", "Erased %1").arg(chip ? app.deviceName : bank));
    return ExitDone;
}

int cmdProgram(App &app)
{
    QElapsedTimer clock, stepClock;
    clock.start();
    stepClock.start();
    QJsonArray steps;
    // Each step with the time since the step before (or since the connection began).
    auto step = [&steps, &stepClock](const char *name, bool ok) {
        steps.append(
            QJsonObject{{QStringLiteral("step"), QString::fromLatin1(name)},
                        {QStringLiteral("ok"), ok},
                        {QStringLiteral("seconds"), double(stepClock.restart()) / 1000.0}});
    };
    const QString probe = app.parser.value(QStringLiteral("probe"));
    app.doc.insert(QStringLiteral("probe"), probe);
    app.doc.insert(QStringLiteral("device"), app.parser.value(QStringLiteral("device")));
    app.doc.insert(QStringLiteral("uid"), QString());
    app.doc.insert(QStringLiteral("file"), app.args.value(0));
    app.doc.insert(QStringLiteral("crc"), QString());
    app.doc.insert(QStringLiteral("serial_number"), QJsonValue());
    LedgerUnit unit;
    auto done = [&](int code) {
        const double seconds = double(clock.elapsed()) / 1000.0;
        code = unit.finish(app, code, steps, seconds);
        app.doc.insert(QStringLiteral("steps"), steps);
        app.doc.insert(QStringLiteral("seconds"), seconds);
        return code;
    };
    if (const int r = needArgs(app, 1, 1); r >= 0)
        return done(r);
    const bool ledger = LedgerUnit::wanted(app);
    if (!ledger && (app.parser.isSet(QStringLiteral("field")) ||
                    app.parser.isSet(QStringLiteral("new-number"))))
        return done(app.usage(
            QCoreApplication::translate("ZelvoCli", "--field and --new-number need --ledger")));
    // --serial-number is the gang's own: a user gives --serial-at with --serial-start.
    const bool serial = !ledger && app.parser.isSet(QStringLiteral("serial-number"));
    if (!ledger && !serial && app.parser.isSet(QStringLiteral("serial-at")))
        return done(app.usage(
            QCoreApplication::translate("ZelvoCli", "--serial-at needs --serial-start N")));
    if (!ledger && serial && !app.parser.isSet(QStringLiteral("serial-at")))
        return done(app.usage(QCoreApplication::translate(
            "ZelvoCli", "--serial-number and --serial-at go together")));
    quint64 serialNo = 0, serialAt = 0;
    if (serial && (!App::number(app.parser.value(QStringLiteral("serial-number")), &serialNo) ||
                   serialNo > 0xFFFFFFFFu ||
                   !App::number(app.parser.value(QStringLiteral("serial-at")), &serialAt) ||
                   serialAt > 0xFFFFFFFFu))
        return done(app.usage(QCoreApplication::translate(
            "ZelvoCli", "--serial-number takes a 32-bit number, --serial-at an address")));
    const QString eraseKind = app.parser.isSet(QStringLiteral("erase"))
                                  ? app.parser.value(QStringLiteral("erase"))
                                  : QStringLiteral("sector");
    if (eraseKind != QLatin1String("sector") && eraseKind != QLatin1String("auto"))
        return done(
            app.usage(QCoreApplication::translate("ZelvoCli", "--erase takes sector or auto")));
    const bool autoErase = eraseKind == QLatin1String("auto");
    if (autoErase && app.parser.isSet(QStringLiteral("chip-erase")))
        return done(app.usage(QCoreApplication::translate(
            "ZelvoCli", "--erase auto and --chip-erase exclude each other")));
    const QString path = app.userPath(app.args[0]);
    app.doc.insert(QStringLiteral("file"), path);
    if (!QFileInfo(path).isFile())
        return done(app.usage(QCoreApplication::translate("ZelvoCli", "no file %1").arg(path)));
    // The ledger before the target: a unit that cannot be recorded is not programmed.
    if (ledger) {
        if (const int r = unit.open(app); r != ExitDone)
            return done(r);
    }
    if (const int r = app.openProbe(); r != ExitDone)
        return done(r);
    app.doc.insert(QStringLiteral("probe"), probe.isEmpty() ? openProbeSerial(app) : probe);
    zcore::FirmwareImage img;
    QVector<zcore::BankImage> parts;
    if (!openImages(app, path, &img, &parts))
        return done(ExitTargetFailed);
    zcore::TargetSession &s = app.session();
    // The image of the bank holding addr (a new, empty one where the file has none).
    auto partAt = [&](quint64 addr, quint64 size) -> zcore::BankImage * {
        const FlashBankRecord *b = s.bankAt(addr, size);
        if (!b)
            return nullptr;
        for (zcore::BankImage &p : parts)
            if (p.bank.flash_name == b->flash_name)
                return &p;
        parts.append({*b, quint32(addr), QByteArray()});
        return &parts.last();
    };
    auto bankEnd = [](const zcore::BankImage &p) {
        return zcore::TargetSession::bankStart(p.bank) + zcore::TargetSession::bankSize(p.bank);
    };
    if (serial) {
        QString why;
        zcore::BankImage *part = partAt(serialAt, 4);
        if (!part) {
            app.error(QCoreApplication::translate("ZelvoCli", "No bank of %1 holds address %2")
                          .arg(app.deviceName, zelvo_fields::hex0x8(serialAt)));
            return done(ExitTargetFailed);
        }
        if (!placeSerial(part->bytes, part->addr, serialAt, quint32(serialNo), &why)) {
            app.error(why);
            return done(ExitTargetFailed);
        }
        app.doc.insert(QStringLiteral("serial_number"), qint64(serialNo));
    }
    // The option bytes last: they may change what the debugger can reach.
    std::stable_partition(parts.begin(), parts.end(), [](const zcore::BankImage &p) {
        return p.bank.flash_name != zcore::TargetSession::optionBank;
    });
    stepClock.restart();
    const int connected = app.connect(parts.first().bank.flash_name);
    step("connect", connected == ExitDone);
    if (connected != ExitDone)
        return done(connected);
    const auto uid = s.readUid();
    if (uid.first)
        app.doc.insert(QStringLiteral("uid"), zelvo_fields::uidHex(uid.second));
    // The chip's own values from the ledger: in the image of their bank when the file has
    // data there, written after it otherwise.
    QVector<PlacedValue> values, later, options;
    double reserveSeconds = 0;
    if (ledger) {
        if (!uid.first) {
            const bool locked = s.isReadProtected() == 1;
            app.error(QCoreApplication::translate(
                "ZelvoCli", "The chip's UID could not be read, so it gets no ledger values"));
            return done(locked ? ExitReadProtected : ExitTargetFailed);
        }
        stepClock.restart();
        if (const int r =
                unit.reserve(app, app.doc.value(QStringLiteral("uid")).toString(), &values);
            r != ExitDone)
            return done(r);
        for (const PlacedValue &v : values) {
            if (!v.option.isEmpty()) {
                options << v;
                continue;
            }
            const FlashBankRecord *b = s.bankAt(v.addr, quint64(v.bytes.size()));
            auto in = std::find_if(parts.begin(), parts.end(), [&](const zcore::BankImage &p) {
                return b && p.bank.flash_name == b->flash_name;
            });
            if (b && in == parts.end()) {
                later << v;
                continue;
            }
            zcore::BankImage &part = b ? *in : parts.first();
            QString why;
            if (!production::placeBytes(
                    part.bytes, part.addr, v.addr, v.bytes, bankEnd(part),
                    QCoreApplication::translate("ZelvoCli", "%1 value").arg(v.value.pool), &why)) {
                app.error(why);
                return done(ExitTargetFailed);
            }
        }
        reserveSeconds = double(stepClock.restart()) / 1000.0; // goes with the data step
    }
    app.doc.insert(QStringLiteral("crc"), zelvo_fields::hex0x8(imageCrc(parts)));
    const bool chipErase = app.parser.isSet(QStringLiteral("chip-erase"));
    qint64 total = 0;
    zcore::TargetResult programmed;
    bool erased = false;
    // Programmed through the RAM runner, which verifies by the target's CRCs itself.
    bool viaRunner = false;
    for (const zcore::BankImage &p : parts) {
        app.info(QCoreApplication::translate("ZelvoCli", "%1: %2 bytes at %3")
                     .arg(p.bank.flash_name)
                     .arg(p.bytes.size())
                     .arg(zelvo_fields::hex0x8(p.addr)));
        total += p.bytes.size();
        // Chip erase and the RAM flash algorithm serve the main flash, the first bank.
        zcore::TargetSession::ProgramOptions how;
        how.chipErase = chipErase && p.bank.flash_name == firstBank(app);
        how.autoErase = autoErase && p.bank.flash_name == firstBank(app);
        erased = erased || how.chipErase || how.autoErase;
        viaRunner = viaRunner || how.chipErase || how.autoErase;
        programmed = s.programImage(p.bytes, p.addr, how);
        if (how.autoErase && !s.eraseChoice.isEmpty()) {
            app.info(s.eraseChoice);
            app.doc.insert(QStringLiteral("erase"), s.eraseChoice);
        }
        // Refused before anything was written: no step ran.
        if (programmed.outcome == zcore::Outcome::ReadProtected)
            return done(app.fail(programmed));
        if (programmed.ok() && !how.chipErase && !how.autoErase && s.lastSkip.sectors >= 0) {
            app.info(QCoreApplication::translate(
                         "ZelvoCli", "%1: %2 of %3 sectors unchanged by their CRC on the "
                                     "target, skipped")
                         .arg(p.bank.flash_name)
                         .arg(s.lastSkip.skipped)
                         .arg(s.lastSkip.sectors));
            app.doc.insert(QStringLiteral("sectors_skipped"),
                           app.doc.value(QStringLiteral("sectors_skipped")).toInt() +
                               s.lastSkip.skipped);
        }
        if (!programmed.ok())
            break;
    }
    if (erased)
        step("erase", programmed.ok());
    step("program", programmed.ok());
    if (!programmed.ok())
        return done(app.fail(programmed));
    if (viaRunner && parts.size() == 1 && !serial && values.isEmpty() &&
        app.parser.isSet(QStringLiteral("verify"))) {
        step("verify", true);
    } else if (app.parser.isSet(QStringLiteral("verify")) || serial || !values.isEmpty()) {
        zcore::TargetResult same;
        bool serialSame = true;
        for (const zcore::BankImage &p : parts) {
            same = verifyPart(app, p);
            if (serial && s.bankAt(serialAt, 4) &&
                s.bankAt(serialAt, 4)->flash_name == p.bank.flash_name) {
                // The number's bytes read back as written when the first difference lies
                // past them.
                serialSame = same.ok() || same.mismatch >= qint64(serialAt) + 4;
            }
            if (!same.ok())
                break;
        }
        step("verify", same.ok());
        if (serial)
            step("serial", serialSame);
        if (!same.ok())
            return done(app.fail(same));
    }
    if (const int r = writeValuesAfterImage(app, later, options, step); r != ExitDone)
        return done(r);
    if (!values.isEmpty() && later.isEmpty() && options.isEmpty())
        step("data", true);
    if (!values.isEmpty()) {
        QJsonObject last = steps.last().toObject();
        last.insert(QStringLiteral("seconds"),
                    last.value(QLatin1String("seconds")).toDouble() + reserveSeconds);
        steps.replace(steps.size() - 1, last);
    }
    s.reset(!app.parser.isSet(QStringLiteral("run")));
    app.info(QCoreApplication::translate("ZelvoCli", "Programmed %1 bytes at %2 (CRC %3)")
                 .arg(total)
                 .arg(zelvo_fields::hex0x8(parts.first().addr),
                      app.doc.value(QStringLiteral("crc")).toString()));
    return done(ExitDone);
}

int cmdVerify(App &app)
{
    if (const int r = needArgs(app, 1, 1); r >= 0)
        return r;
    const QString path = app.userPath(app.args[0]);
    if (!QFileInfo(path).isFile())
        return app.usage(QCoreApplication::translate("ZelvoCli", "no file %1").arg(path));
    if (const int r = app.openProbe(); r != ExitDone)
        return r;
    zcore::FirmwareImage img;
    QVector<zcore::BankImage> parts;
    if (!openImages(app, path, &img, &parts))
        return ExitTargetFailed;
    app.doc.insert(QStringLiteral("file"), path);
    app.doc.insert(QStringLiteral("crc"), zelvo_fields::hex0x8(imageCrc(parts)));
    zcore::TargetSession &s = app.session();
    for (const zcore::BankImage &p : parts) {
        const zcore::TargetResult same = verifyPart(app, p);
        if (!same.ok()) {
            s.reset(false);
            return app.fail(same);
        }
    }
    s.reset(false);
    app.info(QCoreApplication::translate("ZelvoCli", "Verify passed"));
    return ExitDone;
}

int cmdOptions(App &app)
{
    if (app.args.isEmpty() ||
        (app.args[0] != QLatin1String("show") && app.args[0] != QLatin1String("set")) ||
        (app.args[0] == QLatin1String("show") && app.args.size() != 1) ||
        (app.args[0] == QLatin1String("set") && app.args.size() < 2))
        return app.usage(QCoreApplication::translate(
            "ZelvoCli", "usage: zelvo-cli options show | options set FIELD=VALUE..."));
    QVector<std::pair<QString, QString>> sets;
    if (const int r = fieldSettings(app, 1, &sets); r >= 0)
        return r;
    if (const int r = app.openProbe(); r != ExitDone)
        return r;
    zcore::TargetSession &s = app.session();
    if (s.options.fields.fields.isEmpty()) {
        app.error(
            QCoreApplication::translate("ZelvoCli", "%1 has no option bytes").arg(app.deviceName));
        return ExitTargetFailed;
    }
    if (const zcore::TargetResult r = s.readOptionsResult(); !r.ok())
        return app.fail(r);
    if (app.args[0] == QLatin1String("set")) {
        for (const auto &p : sets) {
            QString why;
            if (!s.options.setByName(p.first, p.second, &why))
                return app.usage(why);
        }
        if (const zcore::TargetResult w = s.writeOptionsResult(); !w.ok())
            return app.fail(w);
        if (!s.defaultedByUnlock.isEmpty()) {
            app.info(QCoreApplication::translate(
                         "ZelvoCli", "Removing read protection erased %1, which could not be "
                                     "read; they were written with their default values")
                         .arg(s.defaultedByUnlock.join(QStringLiteral(", "))));
            app.doc.insert(QStringLiteral("defaulted"),
                           QJsonArray::fromStringList(s.defaultedByUnlock));
        }
        // Level 2 locks the debugger out at the reset: there is nothing to read back.
        if (OptionBytesModel::isLevel2Text(s.options.rdpLevelText())) {
            app.info(QCoreApplication::translate(
                "ZelvoCli", "Read protection Level 2 is set; the debugger can no longer connect"));
            app.doc.insert(QStringLiteral("read_protection"), s.options.rdpLevelText());
            return ExitDone;
        }
        // What the chip holds now.
        if (const zcore::TargetResult r = s.readOptionsResult(); !r.ok())
            return app.fail(r);
    }
    // Values read protection hides are not shown as if they had been read.
    const QStringList unread = s.options.unreadNames();
    QStringList lines = s.options.valueLines();
    for (QString &line : lines)
        if (const int eq = line.indexOf(QLatin1Char('=')); unread.contains(line.left(eq)))
            line = line.left(eq + 1) + QLatin1Char('?');
    showValueLines(app, lines, QStringLiteral("options"));
    if (!unread.isEmpty()) {
        app.info(QCoreApplication::translate(
                     "ZelvoCli", "Not readable while the chip is read-protected (shown as ?): %1")
                     .arg(unread.join(QStringLiteral(", "))));
        app.doc.insert(QStringLiteral("unread"), QJsonArray::fromStringList(unread));
    }
    app.doc.insert(QStringLiteral("read_protection"), s.options.rdpLevelText());
    s.reset(false);
    return ExitDone;
}

int cmdUid(App &app)
{
    if (const int r = connectWithoutArgs(app); r != ExitDone)
        return r;
    const zcore::TargetRead uid = app.session().uid();
    app.session().reset(false);
    if (!uid.ok())
        return app.fail(uid.result);
    app.result(zelvo_fields::uidHex(uid.bytes));
    app.doc.insert(QStringLiteral("uid"), zelvo_fields::uidHex(uid.bytes));
    return ExitDone;
}

int cmdReset(App &app)
{
    if (const int r = connectWithoutArgs(app); r != ExitDone)
        return r;
    const bool halt = app.parser.isSet(QStringLiteral("halt"));
    if (const auto m = app.session().mark(); !app.session().reset(halt))
        return app.fail(app.session().resultSince(m, zcore::Outcome::Failed));
    app.doc.insert(QStringLiteral("halted"), halt);
    app.result(halt ? QCoreApplication::translate("ZelvoCli", "Reset %1, the core is halted")
                          .arg(app.deviceName)
                    : QCoreApplication::translate("ZelvoCli", "Reset %1, the core runs")
                          .arg(app.deviceName));
    return ExitDone;
}

} // namespace cli
