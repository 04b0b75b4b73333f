// The per-target step of a production job, run by one child process per probe (the probe
// library serves one probe per process): connect, check the target against the plan's
// assumptions, make the plan and, unless only the plan is asked for, do exactly its steps.
#include "CliJob.h"

#include "CliLedger.h"
#include "MccModel.h"
#include "SerialNumberStore.h"
#include "zelvo_config_fields.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QMap>

#include <csignal>

namespace cli::jobs
{

namespace
{

using production::Job;

// The debug port ID a core of the device answers with; 0 when the device gives none to
// check against.
quint32 expectedCoreId(const QString &core)
{
    if (core == QLatin1String("JLINK_CORE_CORTEX_M0"))
        return 0x0BB11477u;
    if (core == QLatin1String("JLINK_CORE_CORTEX_M3") ||
        core == QLatin1String("JLINK_CORE_CORTEX_M4"))
        return 0x2BA01477u;
    return 0;
}

// The erase planning's choice by name, as a job's plan records it.
QString eraseChoiceName(const zcore::TargetSession::AutoErase &a)
{
    if (a.viaLibrary)
        return QStringLiteral("library");
    switch (a.plan.kind) {
    case ramrun::ErasePlan::Kind::Nothing:
        return QStringLiteral("none");
    case ramrun::ErasePlan::Kind::Mass:
        return QStringLiteral("mass");
    case ramrun::ErasePlan::Kind::Sectors:
        break;
    }
    return QStringLiteral("sectors");
}

class TargetStep
{
public:
    TargetStep(App &a, const Job &j) : app(a), job(j) {}

    int run(bool planOnly);

private:
    int stop(int code, const QString &why)
    {
        plan.insert(QStringLiteral("stopped"), why);
        app.error(why);
        return code;
    }
    // Each step with the time since the step before (or since the connection began).
    void step(const char *name, bool ok)
    {
        steps.append(
            QJsonObject{{QStringLiteral("step"), QString::fromLatin1(name)},
                        {QStringLiteral("ok"), ok},
                        {QStringLiteral("seconds"), double(stepClock.restart()) / 1000.0}});
    }
    int makePlan();
    int execute();
    int placeValues();
    int verifyImage(const PlacedImage &p);
    static QJsonArray changes(const QStringList &before, const QStringList &after);

    App &app;
    const Job &job;
    QVector<PlacedImage> images;
    QJsonObject plan;
    QJsonArray steps;
    bool protectedTarget = false;
    qint64 serialNumber = -1;
    QElapsedTimer stepClock;
    LedgerUnit unit;
    // The ledger's values outside the images: in other banks, and in the option bytes.
    QVector<PlacedValue> later, optionValues;
    bool haveValues = false;
};

// The chip's values from the ledger, reserved by its UID: those in a bank of an image go
// into the nearest image below them, the others are written after the images.
int TargetStep::placeValues()
{
    zcore::TargetSession &s = app.session();
    QString uid = app.doc.value(QStringLiteral("uid")).toString();
    if (uid.isEmpty()) {
        // A target that was read-protected shows its UID once it is unlocked.
        const auto again = s.readUid();
        if (again.first)
            uid = zelvo_fields::uidHex(again.second);
        app.doc.insert(QStringLiteral("uid"), uid);
    }
    if (uid.isEmpty()) {
        app.error(QCoreApplication::translate(
            "ZelvoCli", "The chip's UID could not be read, so it gets no ledger values"));
        return ExitTargetFailed;
    }
    QVector<PlacedValue> values;
    if (const int r = unit.reserve(app, uid, &values); r != ExitDone)
        return r;
    haveValues = !values.isEmpty();
    for (const PlacedValue &v : values) {
        if (!v.option.isEmpty()) {
            optionValues << v;
            continue;
        }
        // The image of the value's bank that starts nearest below it (any of that bank
        // when none does: placing then names the address as outside it).
        int best = -1;
        auto below = [&](int i) { return v.addr >= images[i].img.start; };
        for (int i = 0; i < images.size(); ++i) {
            const FlashBankRecord &b = images[i].bank;
            const quint64 start = zcore::TargetSession::bankStart(b);
            if (v.addr >= start && v.addr < start + zcore::TargetSession::bankSize(b) &&
                (best < 0 ||
                 (below(i) && (!below(best) || images[i].img.start > images[best].img.start))))
                best = i;
        }
        if (best < 0) {
            later << v;
            continue;
        }
        PlacedImage &p = images[best];
        QString why;
        if (!production::placeBytes(
                p.img.bytes, quint32(p.img.start), v.addr, v.bytes,
                zcore::TargetSession::bankStart(p.bank) + zcore::TargetSession::bankSize(p.bank),
                QCoreApplication::translate("ZelvoCli", "%1 value").arg(v.value.pool), &why)) {
            app.error(why);
            return ExitTargetFailed;
        }
    }
    return ExitDone;
}

// The image against the target: by the block CRCs computed on the target, or read back.
int TargetStep::verifyImage(const PlacedImage &p)
{
    zcore::TargetSession &s = app.session();
    if (app.connect(p.bank.flash_name) != ExitDone)
        return ExitTargetFailed;
    zcore::TargetResult same;
    if (job.verifyKind == QLatin1String("crc")) {
        zcore::TargetSession::CrcCompare c;
        same = s.verifyByCrc(p.img.bytes, quint32(p.img.start), &c);
        app.doc.insert(QStringLiteral("verify"),
                       c.ran ? QStringLiteral("crc") : QStringLiteral("readback"));
    } else {
        same = s.verify(p.img.bytes, quint32(p.img.start));
        app.doc.insert(QStringLiteral("verify"), QStringLiteral("readback"));
    }
    step("verify", same.ok());
    return same.ok() ? ExitDone : app.fail(same);
}

QJsonArray TargetStep::changes(const QStringList &before, const QStringList &after)
{
    QMap<QString, QString> old;
    for (const QString &l : before)
        old.insert(l.section(QLatin1Char('='), 0, 0), l.section(QLatin1Char('='), 1));
    QJsonArray out;
    for (const QString &l : after) {
        const QString k = l.section(QLatin1Char('='), 0, 0), v = l.section(QLatin1Char('='), 1);
        if (old.value(k) != v)
            out.append(QJsonObject{{QStringLiteral("field"), k},
                                   {QStringLiteral("old"), old.value(k)},
                                   {QStringLiteral("new"), v}});
    }
    return out;
}

int TargetStep::makePlan()
{
    zcore::TargetSession &s = app.session();
    QString why;
    if (!placeImages(app, job, job.device, &images, &why))
        return stop(ExitUsage, why);
    if (app.parser.isSet(QStringLiteral("serial-number"))) {
        quint64 n = 0;
        if (!App::number(app.parser.value(QStringLiteral("serial-number")), &n) || n > 0xFFFFFFFFu)
            return stop(ExitUsage, QCoreApplication::translate(
                                       "ZelvoCli", "--serial-number takes a 32-bit number"));
        serialNumber = qint64(n);
        if (serialImage(job, images, quint32(n), &why) < 0)
            return stop(ExitUsage, why);
        app.doc.insert(QStringLiteral("serial_number"), serialNumber);
        plan.insert(QStringLiteral("serial_number"), double(serialNumber));
        plan.insert(QStringLiteral("serial_at"), zelvo_fields::hex0x8(job.serial.at));
    }
    const QString firstBank =
        images.isEmpty() ? s.banks().value(0).flash_name : images.first().bank.flash_name;
    if (app.connect(firstBank) != ExitDone) {
        app.doc.insert(QStringLiteral("target"), QStringLiteral("absent"));
        return stop(ExitTargetFailed,
                    QCoreApplication::translate("ZelvoCli",
                                                "No connection to a %1 (another chip, or no chip?)")
                        .arg(job.device));
    }
    step("connect", true);
    const QString core = s.coreIdText();
    plan.insert(QStringLiteral("core_id"), core);
    const quint32 want = expectedCoreId(app.devices().dev_info.value(job.device).core);
    if (want != 0 && core.toUInt(nullptr, 16) != want)
        return stop(
            ExitTargetFailed,
            QCoreApplication::translate("ZelvoCli", "Another chip: its core ID is %1, a %2 has %3")
                .arg(core, job.device,
                     QStringLiteral("%1").arg(want, 8, 16, QLatin1Char('0')).toUpper()));
    const auto uid = s.readUid();
    if (uid.first)
        app.doc.insert(QStringLiteral("uid"), zelvo_fields::uidHex(uid.second));
    protectedTarget = s.isReadProtected() == 1;
    const bool haveOptions = !s.options.fields.fields.isEmpty() && s.readOptions();
    const QString level = haveOptions ? s.options.rdpLevelText() : QString();
    plan.insert(QStringLiteral("read_protection"), level);
    if (protectedTarget && !job.unlock)
        return stop(
            ExitReadProtected,
            QCoreApplication::translate(
                "ZelvoCli", "The target is read-protected (%1) and the job does not unlock it")
                .arg(level));
    if (protectedTarget && OptionBytesModel::isLevel2Text(level))
        return stop(ExitReadProtected, QCoreApplication::translate(
                                           "ZelvoCli", "The target is locked for good (Level 2)"));
    plan.insert(QStringLiteral("mass_erase"), protectedTarget);

    // Flash: sectors to erase, bytes to program, bytes already equal.
    QJsonArray program;
    QJsonArray sectors;
    for (const PlacedImage &p : images) {
        QByteArray now;
        if (!protectedTarget) {
            if (app.connect(p.bank.flash_name) != ExitDone)
                return stop(ExitTargetFailed,
                            QCoreApplication::translate("ZelvoCli", "No connection to %1")
                                .arg(p.bank.flash_name));
            const auto r = s.read(p.img.start, p.img.bytes.size());
            if (r.first)
                now = r.second;
        } else {
            now = QByteArray(p.img.bytes.size(), char(0xFF)); // after the mass erase
        }
        qint64 equal = -1;
        if (now.size() == p.img.bytes.size()) {
            equal = 0;
            for (int i = 0; i < now.size(); ++i)
                equal += now[i] == p.img.bytes[i] ? 1 : 0;
        }
        program.append(QJsonObject{{QStringLiteral("file"), p.file},
                                   {QStringLiteral("addr"), zelvo_fields::hex0x8(p.img.start)},
                                   {QStringLiteral("bytes"), p.img.bytes.size()},
                                   {QStringLiteral("equal"), double(equal)}});
        // A sector needs erasing when a bit must go from 0 to 1.
        const quint64 page = quint64(qMax<qint64>(1, s.options.mcuInf.mainFlashPageSize));
        const quint64 bankStart = zcore::TargetSession::bankStart(p.bank);
        for (quint64 a = p.img.start - (p.img.start - bankStart) % page;
             a < p.img.start + quint64(p.img.bytes.size()); a += page) {
            bool needs = now.size() != p.img.bytes.size();
            for (quint64 b = qMax<quint64>(a, p.img.start);
                 !needs && b < qMin<quint64>(a + page, p.img.start + p.img.bytes.size()); ++b) {
                const int i = int(b - p.img.start);
                needs = (quint8(now[i]) & quint8(p.img.bytes[i])) != quint8(p.img.bytes[i]);
            }
            if (needs && !protectedTarget)
                sectors.append(zelvo_fields::hex0x8(a));
        }
    }
    if (job.has(QStringLiteral("erase")) || !sectors.isEmpty()) {
        QJsonObject erase{{QStringLiteral("kind"), job.eraseKind}};
        if (job.eraseKind == QLatin1String("sectors"))
            erase.insert(QStringLiteral("sectors"), sectors);
        else if (job.eraseKind == QLatin1String("bank") && !images.isEmpty())
            erase.insert(QStringLiteral("bank"), images.first().bank.flash_name);
        if (job.eraseKind == QLatin1String("auto") && !images.isEmpty() &&
            job.has(QStringLiteral("program"))) {
            // The same planning as the run's, read-only; an unlocked target is blank.
            const PlacedImage &p = images.first();
            QString choice, reason;
            if (protectedTarget) {
                choice = QStringLiteral("none");
                reason = QCoreApplication::translate(
                    "ZelvoCli", "Erase: none, removing the read protection erases the flash.");
            } else {
                const zcore::TargetSession::AutoErase a =
                    app.connect(p.bank.flash_name) == ExitDone
                        ? s.planAutoErase(p.img.bytes, p.img.start)
                        : zcore::TargetSession::AutoErase();
                if (!a.ok)
                    return stop(ExitTargetFailed,
                                QCoreApplication::translate("ZelvoCli", "No connection to %1")
                                    .arg(p.bank.flash_name));
                choice = eraseChoiceName(a);
                reason = a.choice;
                QJsonArray at;
                for (const quint32 sector : a.plan.eraseSectors)
                    at.append(zelvo_fields::hex0x8(sector));
                erase.insert(QStringLiteral("sectors"), at);
            }
            erase.insert(QStringLiteral("bank"), p.bank.flash_name);
            erase.insert(QStringLiteral("choice"), choice);
            erase.insert(QStringLiteral("reason"), reason);
        }
        if (job.has(QStringLiteral("program")))
            plan.insert(QStringLiteral("erase"), erase);
    }
    if (job.has(QStringLiteral("program")))
        plan.insert(QStringLiteral("program"), program);

    // Option bytes and MCC: old -> new.
    if (job.has(QStringLiteral("options"))) {
        OptionBytesModel next = s.options;
        for (const auto &p : job.options)
            if (!next.setByName(p.first, p.second, &why))
                return stop(ExitUsage, why);
        plan.insert(QStringLiteral("options"), changes(s.options.valueLines(), next.valueLines()));
    }
    if (job.has(QStringLiteral("mcc"))) {
        zcore::MccModel m;
        if (protectedTarget) {
            plan.insert(QStringLiteral("mcc"), QJsonArray());
        } else {
            if (const int r = mccRead(app, m); r != ExitDone)
                return stop(r, QCoreApplication::translate(
                                   "ZelvoCli", "The multi-core configuration cannot be read"));
            const QStringList before = m.valueLines();
            for (const auto &p : job.mcc)
                if (!m.setByName(p.first, p.second, &why))
                    return stop(ExitUsage, why);
            plan.insert(QStringLiteral("mcc"), changes(before, m.valueLines()));
        }
    }
    if (job.has(QStringLiteral("lock")))
        plan.insert(QStringLiteral("lock"), job.lockLevel);
    plan.insert(QStringLiteral("run"), job.has(QStringLiteral("run")));
    return ExitDone;
}

int TargetStep::execute()
{
    zcore::TargetSession &s = app.session();
    // Nothing was written yet; the target is what the plan saw.
    if (protectedTarget) {
        if (!s.options.setByName(QStringLiteral("RDP"), QStringLiteral("Level 0"), nullptr) ||
            s.writeOptions() != 1) {
            step("unlock", false);
            return ExitTargetFailed;
        }
        step("unlock", true);
    }
    if (unit.active()) {
        if (const int r = placeValues(); r != ExitDone)
            return r;
    }
    for (int i = 0; i < images.size(); ++i) {
        const PlacedImage &p = images[i];
        if (job.has(QStringLiteral("program"))) {
            bool ok = false;
            if (i == 0 && job.eraseKind == QLatin1String("chip")) {
                ok = s.programWithChipErase(p.img.bytes, p.img.start);
                step("erase", ok);
            } else if (i == 0 && job.eraseKind == QLatin1String("auto")) {
                // Erases as it planned and verifies by the target's CRCs, as the program
                // command's --erase auto does.
                ok = app.connect(p.bank.flash_name) == ExitDone &&
                     s.programWithAutoErase(p.img.bytes, p.img.start);
                if (!s.eraseChoice.isEmpty()) {
                    app.info(s.eraseChoice);
                    app.doc.insert(QStringLiteral("erase"), s.eraseChoice);
                }
                step("erase", ok);
            } else {
                if (i == 0 && job.eraseKind == QLatin1String("bank")) {
                    const bool erased = s.eraseBank(p.bank.flash_name).ok();
                    step("erase", erased);
                    if (!erased)
                        return ExitTargetFailed;
                }
                ok = app.connect(p.bank.flash_name) == ExitDone &&
                     s.program(p.img.bytes, p.img.start);
            }
            step("program", ok);
            if (!ok)
                return ExitTargetFailed;
        }
        if (i == 0) {
            app.doc.insert(QStringLiteral("file"), job.firmware.first().path);
            // The standard CRC-32 of everything written, as the program command gives it.
            zcore::FirmwareSegments segs;
            for (const PlacedImage &each : images)
                segs.append({each.img.start, each.img.bytes});
            app.doc.insert(QStringLiteral("crc"),
                           zelvo_fields::hex0x8(zcore::FirmwareFile::standardCrc(segs)));
        }
        // A value from the ledger is committed only once the chip holds it.
        if (job.has(QStringLiteral("verify")) || haveValues) {
            if (const int r = verifyImage(p); r != ExitDone)
                return r;
        }
    }
    if (serialNumber >= 0)
        step("serial", true); // read back with the image
    const auto write = [this](const char *name, bool ok) { step(name, ok); };
    if (const int r = writeValuesAfterImage(app, later, optionValues, write); r != ExitDone)
        return r;
    if (haveValues && later.isEmpty() && optionValues.isEmpty())
        step("data", true);
    if (job.has(QStringLiteral("options"))) {
        bool ok = s.readOptions();
        for (const auto &p : job.options)
            ok = ok && s.options.setByName(p.first, p.second, nullptr);
        ok = ok && s.writeOptions() == 1 && s.readOptions();
        // What the chip holds now is what the job asked for.
        OptionBytesModel want = s.options;
        for (const auto &p : job.options)
            want.setByName(p.first, p.second, nullptr);
        ok = ok && want.valueLines() == s.options.valueLines();
        step("options", ok);
        if (!ok)
            return ExitTargetFailed;
    }
    if (job.has(QStringLiteral("mcc"))) {
        zcore::MccModel m;
        bool ok = mccRead(app, m) == ExitDone;
        for (const auto &p : job.mcc)
            ok = ok && m.setByName(p.first, p.second, nullptr);
        ok = ok && mccWrite(app, m) == ExitDone;
        step("mcc", ok);
        if (!ok)
            return ExitTargetFailed;
    }
    if (job.has(QStringLiteral("lock"))) {
        const bool ok = s.readOptions() &&
                        s.options.setByName(QStringLiteral("RDP"), job.lockLevel, nullptr) &&
                        s.writeOptions() == 1;
        step("lock", ok);
        if (!ok)
            return ExitTargetFailed;
    }
    const bool started = s.reset(!job.has(QStringLiteral("run")));
    if (job.has(QStringLiteral("run")))
        step("run", started);
    return ExitDone;
}

int TargetStep::run(bool planOnly)
{
    QElapsedTimer clock;
    clock.start();
    app.doc.insert(QStringLiteral("uid"), QString());
    app.doc.insert(QStringLiteral("crc"), QString());
    app.doc.insert(QStringLiteral("serial_number"), QJsonValue());
    app.doc.insert(QStringLiteral("file"),
                   job.firmware.isEmpty() ? QString() : job.firmware.first().path);
    stepClock.start();
    // The ledger before the target: a unit that cannot be recorded is not programmed.
    int code = !planOnly && LedgerUnit::wanted(app) ? unit.open(app) : ExitDone;
    if (code == ExitDone)
        code = app.openProbe();
    if (code == ExitDone) {
        app.doc.insert(QStringLiteral("probe"), openProbeSerial(app));
        code = makePlan();
    }
    if (code == ExitDone && !planOnly)
        code = execute();
    const double seconds = double(clock.elapsed()) / 1000.0;
    code = unit.finish(app, code, steps, seconds);
    app.doc.insert(QStringLiteral("plan"), plan);
    app.doc.insert(QStringLiteral("steps"), steps);
    app.doc.insert(QStringLiteral("seconds"), seconds);
    return code;
}

} // namespace

int cmdTarget(App &app)
{
    if (app.args.size() != 2)
        return app.usage(QCoreApplication::translate(
            "ZelvoCli", "usage: zelvo-cli job target JOB --job-sha256 HASH"));
    // A station's Ctrl-C is for the loop: it lets the board being run finish.
    if (app.parser.isSet(QStringLiteral("loop")))
        std::signal(SIGINT, SIG_IGN);
    int code = ExitDone;
    // The job this child was started for, byte for byte (its signature was checked by the
    // parent), and its files as they were checked.
    auto job = openJob(app, app.userPath(app.args[1]), false, &code, Signature::Skip);
    if (!job)
        return code;
    if (job->hashHex() != app.parser.value(QStringLiteral("job-sha256"))) {
        app.error(QCoreApplication::translate("ZelvoCli", "The job %1 changed after it was checked")
                      .arg(job->path));
        return ExitUsage;
    }
    TargetStep t(app, *job);
    return t.run(app.parser.isSet(QStringLiteral("plan-only")));
}

} // namespace cli::jobs
