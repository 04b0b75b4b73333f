// Production jobs on the command line: job sign, job plan, job run (also --loop) and job
// station; the per-target step each probe's child runs is in CliJobTarget.cpp.
#include "CliJob.h"

#include "CliLedger.h"
#include "FirmwareFile.h"
#include "GangRunner.h"
#include "Job.h"
#include "JobLoop.h"
#include "JobSignature.h"
#include "MccModel.h"
#include "SerialNumberStore.h"
#include "usr_def.h"
#include "zelvo_config_fields.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSysInfo>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace cli
{

namespace
{

using production::Job;
using production::JobSignature;

QString stationFile()
{
    return production::StationSettings::fileIn(usr_def::tmpFirmwareDir());
}

// The signature state of a job at this station ("signed", "unsigned" or "bad"), and whether
// it may run here; why when not.
bool signatureAccepted(App &app, const Job &job, bool signatureNeeded, QString *stateText,
                       QString *why)
{
    const production::StationSettings station = production::StationSettings::load(stationFile());
    const QString keyFile = app.parser.isSet(QStringLiteral("job-key"))
                                ? app.userPath(app.parser.value(QStringLiteral("job-key")))
                                : station.jobKey;
    QString keyWhy;
    const UMinisignKey key = JobSignature::trustedKey(keyFile, usr_def::program_dir(), &keyWhy);
    const JobSignature::State state = JobSignature::check(job, key, why);
    *stateText = state == JobSignature::State::Signed     ? QStringLiteral("signed")
                 : state == JobSignature::State::Unsigned ? QStringLiteral("unsigned")
                                                          : QStringLiteral("bad");
    if (state == JobSignature::State::Unsigned && (signatureNeeded || station.requireSigned)) {
        *why = QCoreApplication::translate(
                   "ZelvoCli", "this station runs signed jobs only, and it has no signature %1")
                   .arg(job.signaturePath());
        return false;
    }
    return state != JobSignature::State::Bad;
}

// The ledger of a run: --ledger (the station's), else the job's; empty: none.
QString ledgerFor(App &app, const Job &job)
{
    if (!app.parser.isSet(QStringLiteral("ledger")))
        return job.ledgerAddress();
    const QString v = app.parser.value(QStringLiteral("ledger"));
    return v.startsWith(QLatin1String("postgres")) ? v : app.userPath(v);
}

QStringList fieldPools(const Job &job)
{
    QStringList pools;
    for (const production::JobField &f : job.fields)
        pools << f.pool;
    return pools;
}

// The ledger takes writes and has every pool of the job; ExitDone or the exit code.
int checkLedger(App &app, const Job &job)
{
    const QString address = ledgerFor(app, job);
    if (address.isEmpty()) {
        if (job.fields.isEmpty())
            return ExitDone;
        return app.usage(QCoreApplication::translate(
            "ZelvoCli", "The job's fields need a ledger: \"ledger\" in the job or --ledger"));
    }
    if (job.serial.enabled)
        return app.usage(QCoreApplication::translate(
            "ZelvoCli", "With a ledger the serial number is a field of the job (serial@ADDR), "
                        "not its \"serial\" counter"));
    production::LedgerAddress a;
    QString why;
    if (!production::LedgerAddress::parse(address, &a, &why))
        return app.usage(why);
    production::Ledger ledger;
    if (!a.postgres && !QFileInfo::exists(a.file)) {
        app.error(QCoreApplication::translate(
                      "ZelvoCli", "The ledger %1 does not exist (zelvo-cli ledger init makes it)")
                      .arg(a.file));
        return ExitRecordsUnwritable;
    }
    if (!ledger.open(address, &why) || !ledger.checkPools(fieldPools(job), &why)) {
        app.error(why);
        return ExitRecordsUnwritable;
    }
    app.doc.insert(QStringLiteral("ledger"), ledger.shownAddress());
    return ExitDone;
}

// What each planned target's fields would get from the ledger, without taking anything: a
// chip's own values again, else the next ones in the order of the targets.
bool previewFields(App &app, const Job &job, QVector<production::GangTarget> &targets, QString *why)
{
    production::Ledger ledger;
    if (!ledger.open(ledgerFor(app, job), why))
        return false;
    QHash<QString, int> taken;
    for (production::GangTarget &t : targets) {
        QJsonObject plan = t.record.value(QLatin1String("plan")).toObject();
        if (plan.isEmpty() || plan.contains(QLatin1String("stopped")))
            continue;
        const QString uid = t.record.value(QLatin1String("uid")).toString();
        QJsonArray fields;
        for (const production::JobField &f : job.fields) {
            production::LedgerValue v;
            bool own = false;
            if (!ledger.preview(uid, f.pool, taken.value(f.pool), &v, &own, why))
                return false;
            if (!own)
                taken[f.pool] += 1;
            fields.append(QJsonObject{{QStringLiteral("pool"), f.pool},
                                      {QStringLiteral("place"), f.place()},
                                      {QStringLiteral("value"), v.value},
                                      {QStringLiteral("format"), v.format},
                                      {QStringLiteral("own"), own}});
        }
        plan.insert(QStringLiteral("fields"), fields);
        t.record.insert(QStringLiteral("plan"), plan);
    }
    return true;
}

} // namespace

namespace jobs
{

bool placeImages(App &app, const Job &job, const QString &device, QVector<PlacedImage> *out,
                 QString *why)
{
    const DevInfoRecord dev = app.devices().dev_info.value(device);
    auto bankAt = [&dev](quint64 addr, quint64 size) -> const FlashBankRecord * {
        for (const FlashBankRecord &b : dev.flash_list) {
            const quint64 s = zcore::TargetSession::bankStart(b);
            if (addr >= s && addr + size <= s + zcore::TargetSession::bankSize(b))
                return &b;
        }
        return nullptr;
    };
    for (const production::JobFirmware &fw : job.firmware) {
        QString err;
        const auto sink = [&err](const QString &t) { err = t; };
        std::optional<zcore::FirmwareImage> img;
        if (fw.path.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive)) {
            const quint64 at = fw.hasAddr || dev.flash_list.isEmpty()
                                   ? fw.addr
                                   : zcore::TargetSession::bankStart(dev.flash_list.first());
            img = zcore::FirmwareFile::open(fw.path, at, 0, false, sink);
        } else {
            img = zcore::FirmwareFile::open(fw.path, 0, 0, false, sink);
        }
        if (!img) {
            *why = err.isEmpty()
                       ? QCoreApplication::translate("ZelvoCli", "Cannot open %1").arg(fw.path)
                       : err;
            return false;
        }
        const FlashBankRecord *b = bankAt(img->start, quint64(img->bytes.size()));
        if (!b) {
            *why =
                QCoreApplication::translate(
                    "ZelvoCli", "The firmware %1 (%2 bytes at %3) does not fit into a bank of %4")
                    .arg(fw.file)
                    .arg(img->bytes.size())
                    .arg(zelvo_fields::hex0x8(img->start), device);
            return false;
        }
        out->append({fw.file, *img, *b});
    }
    return true;
}

// The serial number's place: in the nearest image below it in the same bank, erased
// there or past its end.
int serialImage(const Job &job, QVector<PlacedImage> &images, quint32 number, QString *why)
{
    int best = -1;
    for (int i = 0; i < images.size(); ++i) {
        const FlashBankRecord &b = images[i].bank;
        const quint64 s = zcore::TargetSession::bankStart(b);
        if (job.serial.at >= s && job.serial.at < s + zcore::TargetSession::bankSize(b) &&
            job.serial.at >= images[i].img.start &&
            (best < 0 || images[i].img.start > images[best].img.start))
            best = i;
    }
    if (best < 0) {
        *why =
            QCoreApplication::translate(
                "ZelvoCli", "No firmware file of the job lies before the serial number's place %1")
                .arg(zelvo_fields::hex0x8(job.serial.at));
        return -1;
    }
    const FlashBankRecord &b = images[best].bank;
    if (!production::placeSerialNumber(
            images[best].img.bytes, images[best].img.start, job.serial.at, number,
            zcore::TargetSession::bankStart(b) + zcore::TargetSession::bankSize(b), why))
        return -1;
    return best;
}

// Two images of the job that share an address; empty when none do.
QString overlap(const QVector<PlacedImage> &images)
{
    for (int i = 0; i < images.size(); ++i)
        for (int k = i + 1; k < images.size(); ++k) {
            const quint64 a0 = images[i].img.start, a1 = a0 + quint64(images[i].img.bytes.size());
            const quint64 b0 = images[k].img.start, b1 = b0 + quint64(images[k].img.bytes.size());
            if (a0 < b1 && b0 < a1)
                return QCoreApplication::translate(
                           "ZelvoCli", "The firmware files %1 and %2 of the job overlap")
                    .arg(images[i].file, images[k].file);
        }
    return QString();
}

std::optional<Job> openJob(App &app, const QString &path, bool signatureNeeded, int *code,
                           Signature signature)
{
    QString why;
    auto job = Job::load(path, &why);
    if (!job) {
        *code = app.usage(why);
        return std::nullopt;
    }
    app.doc.insert(QStringLiteral("job"), job->path);
    app.doc.insert(QStringLiteral("job_sha256"), job->hashHex());
    bool ok = true;
    if (signature == Signature::Check) {
        QString state;
        ok = signatureAccepted(app, *job, signatureNeeded, &state, &why);
        app.doc.insert(QStringLiteral("signature"), state);
    }
    if (!ok || !job->checkFiles(&why)) {
        app.error(QCoreApplication::translate("ZelvoCli", "The job %1 is refused: %2")
                      .arg(job->path, why));
        *code = ExitUsage;
        return std::nullopt;
    }
    return job;
}

} // namespace jobs

namespace
{

using namespace jobs;

// ---- the preflight ----------------------------------------------------------------------

// Everything a run needs, checked before any target is touched; the probes to use.
int preflight(App &app, const Job &job, QVector<quint32> *probes)
{
    if (const int r = app.openInstallation(); r != ExitDone)
        return r;
    if (!app.devices().dev_info.contains(job.device)) {
        app.error(QCoreApplication::translate(
                      "ZelvoCli",
                      "The device %1 of the job is not installed (zelvo-cli devices lists them)")
                      .arg(job.device));
        return ExitUsage;
    }
    QString why;
    QVector<PlacedImage> images;
    if (!placeImages(app, job, job.device, &images, &why)) {
        app.error(why);
        return ExitUsage;
    }
    if (job.serial.enabled && serialImage(job, images, 0, &why) < 0) {
        app.error(why);
        return ExitUsage;
    }
    // With the number in place (the image may grow up to it), no two images share a byte.
    if (const QString o = overlap(images); !o.isEmpty()) {
        app.error(o);
        return ExitUsage;
    }
    // The settings' names and values, against the chip's description.
    if (!job.options.isEmpty() || !job.lockLevel.isEmpty()) {
        OptionBytesModel m;
        if (!m.load(job.device, usr_def::mcu_opt_des_link_file_path,
                    usr_def::mcu_opt_des_files_dir)) {
            app.error(
                QCoreApplication::translate("ZelvoCli", "%1 has no option bytes").arg(job.device));
            return ExitUsage;
        }
        auto sets = job.options;
        if (!job.lockLevel.isEmpty())
            sets.append({QStringLiteral("RDP"), job.lockLevel});
        for (const auto &p : sets)
            if (!m.setByName(p.first, p.second, &why)) {
                app.error(QCoreApplication::translate("ZelvoCli", "Job: %1").arg(why));
                return ExitUsage;
            }
    }
    if (!job.mcc.isEmpty()) {
        OptionBytesModel o;
        zcore::MccModel m;
        if (!o.load(job.device, usr_def::mcu_opt_des_link_file_path,
                    usr_def::mcu_opt_des_files_dir) ||
            !m.load(usr_def::mcu_opt_des_files_dir + QLatin1Char('/') + o.mcuInf.OptDesFile) ||
            !m.area.IsExist) {
            app.error(QCoreApplication::translate("ZelvoCli", "%1 has no multi-core configuration")
                          .arg(job.device));
            return ExitUsage;
        }
        for (const auto &p : job.mcc)
            if (!m.setByName(p.first, p.second, &why)) {
                app.error(QCoreApplication::translate("ZelvoCli", "Job: %1").arg(why));
                return ExitUsage;
            }
    }
    if (const int r = checkLedger(app, job); r != ExitDone)
        return r;
    if (job.serial.enabled && serialSourceFor(job)->peek(&why) < 0) {
        app.error(why);
        return ExitUsage;
    }
    if (app.parser.isSet(QStringLiteral("log"))) {
        const QString log = app.userPath(app.parser.value(QStringLiteral("log")));
        QFile f(log);
        if (!f.open(QIODevice::Append)) {
            app.error(QCoreApplication::translate("ZelvoCli", "The log %1 cannot be written: %2")
                          .arg(log, f.errorString()));
            return ExitUsage;
        }
    }
    // The probes, present.
    QSet<quint32> present;
    for (const JLinkProbeInfo &p : app.binding().list_probes())
        present.insert(p.serial);
    const QString list = app.parser.value(QStringLiteral("probes"));
    if (list.isEmpty() || list == QLatin1String("all")) {
        for (quint32 sn : present)
            probes->append(sn);
        std::sort(probes->begin(), probes->end());
        if (list.isEmpty() && !probes->isEmpty())
            probes->resize(1);
    } else {
        for (const QString &part : list.split(QLatin1Char(','))) {
            quint64 sn = 0;
            if (!App::number(part, &sn) || sn == 0 || sn > 0x7FFFFFFFu ||
                probes->contains(quint32(sn)))
                return app.usage(QCoreApplication::translate(
                                     "ZelvoCli",
                                     "--probes takes all or serial numbers separated by commas, "
                                     "not \"%1\"")
                                     .arg(list));
            if (!present.contains(quint32(sn))) {
                app.error(
                    QCoreApplication::translate("ZelvoCli", "No J-Link with serial number %1 found")
                        .arg(sn));
                return ExitNoProbe;
            }
            probes->append(quint32(sn));
        }
    }
    if (probes->isEmpty()) {
        app.error(QCoreApplication::translate("ZelvoCli", "No J-Link probe found"));
        return ExitNoProbe;
    }
    return ExitDone;
}

// ---- plan and run on several probes ---------------------------------------------------------

QString planText(const QJsonObject &rec)
{
    const QJsonObject plan = rec.value(QLatin1String("plan")).toObject();
    QStringList lines;
    lines << QCoreApplication::translate("ZelvoCli", "probe %1  UID %2  core %3  %4")
                 .arg(rec.value(QLatin1String("probe")).toString(),
                      rec.value(QLatin1String("uid")).toString(QStringLiteral("-")),
                      plan.value(QLatin1String("core_id")).toString(QStringLiteral("-")),
                      plan.value(QLatin1String("read_protection")).toString(QStringLiteral("-")));
    const QString stopped = plan.value(QLatin1String("stopped")).toString();
    if (!stopped.isEmpty() || plan.isEmpty()) {
        lines << QStringLiteral("  ") + QCoreApplication::translate("ZelvoCli", "stopped: %1")
                                            .arg(stopped.isEmpty()
                                                     ? rec.value(QLatin1String("error")).toString()
                                                     : stopped);
        return lines.join(QLatin1Char('\n'));
    }
    if (plan.value(QLatin1String("mass_erase")).toBool())
        lines << QStringLiteral("  ") +
                     QCoreApplication::translate(
                         "ZelvoCli",
                         "mass erase: removing the read protection erases the whole flash");
    const QJsonObject erase = plan.value(QLatin1String("erase")).toObject();
    if (!erase.isEmpty()) {
        QStringList at;
        for (const QJsonValue &v : erase.value(QLatin1String("sectors")).toArray())
            at << v.toString();
        const QString kind = erase.value(QLatin1String("kind")).toString();
        lines << QStringLiteral("  ") +
                     (kind == QLatin1String("auto")
                          ? QCoreApplication::translate("ZelvoCli", "erase (auto, %1): %2")
                                .arg(erase.value(QLatin1String("choice")).toString(),
                                     erase.value(QLatin1String("reason")).toString())
                      : kind == QLatin1String("chip")
                          ? QCoreApplication::translate("ZelvoCli", "erase: the whole chip")
                      : kind == QLatin1String("bank")
                          ? QCoreApplication::translate("ZelvoCli", "erase: the bank %1")
                                .arg(erase.value(QLatin1String("bank")).toString())
                      : at.isEmpty()
                          ? QCoreApplication::translate("ZelvoCli", "erase: no sector needs it")
                          : QCoreApplication::translate("ZelvoCli", "erase: %1 sectors %2")
                                .arg(at.size())
                                .arg(at.join(QStringLiteral(", "))));
    }
    for (const QJsonValue &v : plan.value(QLatin1String("program")).toArray()) {
        const QJsonObject p = v.toObject();
        const qint64 equal = qint64(p.value(QLatin1String("equal")).toDouble(-1));
        lines << QStringLiteral("  ") +
                     QCoreApplication::translate("ZelvoCli",
                                                 "program %1: %2 bytes at %3, %4 already equal")
                         .arg(p.value(QLatin1String("file")).toString())
                         .arg(qint64(p.value(QLatin1String("bytes")).toDouble()))
                         .arg(p.value(QLatin1String("addr")).toString(),
                              equal < 0 ? QCoreApplication::translate("ZelvoCli", "unknown")
                                        : QString::number(equal));
    }
    for (const char *k : {"options", "mcc"}) {
        const QJsonArray changes = plan.value(QLatin1String(k)).toArray();
        if (!plan.contains(QLatin1String(k)))
            continue;
        QStringList c;
        for (const QJsonValue &v : changes) {
            const QJsonObject o = v.toObject();
            c << QStringLiteral("%1 %2 -> %3")
                     .arg(o.value(QLatin1String("field")).toString(),
                          o.value(QLatin1String("old")).toString(),
                          o.value(QLatin1String("new")).toString());
        }
        lines << QStringLiteral("  %1: %2")
                     .arg(QLatin1String(k),
                          c.isEmpty() ? QCoreApplication::translate("ZelvoCli", "no change")
                                      : c.join(QStringLiteral(", ")));
    }
    if (plan.contains(QLatin1String("lock")))
        lines << QStringLiteral("  ") + QCoreApplication::translate("ZelvoCli", "lock: %1")
                                            .arg(plan.value(QLatin1String("lock")).toString());
    if (plan.contains(QLatin1String("serial_number")))
        lines << QStringLiteral("  ") +
                     QCoreApplication::translate("ZelvoCli", "serial number: %1 at %2")
                         .arg(qint64(plan.value(QLatin1String("serial_number")).toDouble()))
                         .arg(plan.value(QLatin1String("serial_at")).toString());
    for (const QJsonValue &v : plan.value(QLatin1String("fields")).toArray()) {
        const QJsonObject f = v.toObject();
        lines << QStringLiteral("  ") +
                     (f.value(QLatin1String("own")).toBool()
                          ? QCoreApplication::translate("ZelvoCli",
                                                        "field %1 at %2: %3 (the chip's own)")
                          : QCoreApplication::translate("ZelvoCli", "field %1 at %2: %3 (next)"))
                         .arg(f.value(QLatin1String("pool")).toString(),
                              f.value(QLatin1String("place")).toString(),
                              f.value(QLatin1String("value")).toString());
    }
    if (plan.value(QLatin1String("run")).toBool())
        lines << QStringLiteral("  ") +
                     QCoreApplication::translate("ZelvoCli", "run: the target starts its firmware");
    return lines.join(QLatin1Char('\n'));
}

std::atomic<bool> &stopRequested()
{
    static std::atomic<bool> stop{false};
    return stop;
}

// The station keeps running the job on every fixture until Ctrl-C.
int runLoop(App &app, const Job &job, const production::GangOptions &gang)
{
    production::LoopOptions o;
    o.program = gang.program;
    o.childArgs = gang.childArgs;
    o.childArgs.removeAll(QStringLiteral("--plan-only"));
    o.childArgs << QStringLiteral("--loop");
    o.probes = gang.probes;
    o.childTimeoutMs = gang.childTimeoutMs;
    o.logPath = gang.logPath;
    o.recordFields = gang.recordFields;
    o.workingDir = gang.workingDir;
    std::unique_ptr<production::SerialSource> source;
    if (job.serial.enabled) {
        source = serialSourceFor(job);
        o.takeNumber = [&source](quint32 *n, QString *why) {
            QVector<quint32> one;
            if (!source->take(1, &one, why))
                return false;
            *n = one.value(0);
            return true;
        };
    }
    // With a ledger each board gets a unit when its run starts; the run is the station's,
    // its lease renewed while the station runs.
    production::Ledger ledger;
    qint64 runId = -1;
    QTimer lease;
    if (!gang.ledger.isEmpty()) {
        QString why;
        if (!ledger.open(gang.ledger, &why) || ledger.reconcile(&why) < 0 ||
            (runId = ledger.beginRun(gang.run, gang.leaseSeconds, &why)) < 0) {
            app.error(why);
            return ExitRecordsUnwritable;
        }
        o.ledger = gang.ledger;
        o.startUnit = [&](quint32 probe, QString *error) {
            return ledger.startUnit(runId, gang.run, QString::number(probe), error);
        };
        o.closeUnit = [&](qint64 unit, const QJsonObject &record) {
            bool changed = false;
            QString error;
            const QJsonObject f{
                {QStringLiteral("reason"), record.value(QLatin1String("error"))},
                {QStringLiteral("exit_code"), record.value(QLatin1String("exit_code"))}};
            if (!ledger.finishUnit(unit, QStringLiteral("interrupted"), f, &changed, &error))
                qWarning("%s", qPrintable(error));
            return changed;
        };
        QObject::connect(&lease, &QTimer::timeout, [&]() {
            QString error;
            if (!ledger.renewLease(runId, gang.leaseSeconds, &error))
                qWarning("%s", qPrintable(error));
        });
        lease.start(qMax(1000, gang.leaseSeconds * 1000 / 3));
    }
    std::signal(SIGINT, [](int) { stopRequested() = true; });
    std::signal(SIGTERM, [](int) { stopRequested() = true; });
    app.info(QCoreApplication::translate(
                 "ZelvoCli", "Running %1 on %2 fixtures; put a board on a fixture, Ctrl-C ends")
                 .arg(job.path)
                 .arg(o.probes.size()));
    // With --json one compact JSON line per event, for a front that follows the station.
    if (app.json)
        o.onEvent = [&app](const QJsonObject &e) { app.jsonLine(e); };
    const production::LoopTally t = production::JobLoop::run(
        o, stopRequested(), [&app](const QString &line) { app.result(line); });
    app.info(QCoreApplication::translate("ZelvoCli", "Stopped: %1")
                 .arg(production::JobLoop::tallyText(t)));
    if (runId >= 0) {
        lease.stop();
        QString why;
        if (!ledger.endRun(runId, QStringLiteral("finished"), &why)) {
            app.error(why);
            return ExitRecordsUnwritable;
        }
    }
    app.doc.insert(QStringLiteral("passed"), t.passed);
    app.doc.insert(QStringLiteral("failed"), t.failed);
    return t.failed ? ExitTargetFailed : ExitDone;
}

int planOrRun(App &app, bool run)
{
    if (app.args.size() != 2)
        return app.usage(QCoreApplication::translate(
            "ZelvoCli", "usage: zelvo-cli job plan|run JOB [--probes all|SN,...]"));
    int code = ExitDone;
    auto job = openJob(app, app.userPath(app.args[1]),
                       run && app.parser.isSet(QStringLiteral("require-signed")), &code);
    if (!job)
        return code;
    QVector<quint32> probes;
    if (const int r = preflight(app, *job, &probes); r != ExitDone)
        return r;

    production::GangOptions o;
    o.program = QCoreApplication::applicationFilePath();
    o.childArgs = QStringList{QStringLiteral("job"),
                              QStringLiteral("target"),
                              job->path,
                              QStringLiteral("--job-sha256"),
                              job->hashHex(),
                              QStringLiteral("-d"),
                              job->device,
                              QStringLiteral("--interface"),
                              job->interfaceName,
                              QStringLiteral("--speed"),
                              QString::number(job->speedKHz),
                              QStringLiteral("--jlink-dir"),
                              app.jlinkDir};
    if (app.parser.isSet(QStringLiteral("lang")))
        o.childArgs << QStringLiteral("--lang") << app.parser.value(QStringLiteral("lang"));
    if (!run)
        o.childArgs << QStringLiteral("--plan-only");
    // The job's own answers to the questions of a read-protected target and of Level 2.
    if (job->unlock)
        o.childArgs << QStringLiteral("--unlock");
    if (job->confirmLevel2)
        o.childArgs << QStringLiteral("--confirm-level2");
    o.probes = probes;
    bool ok = false;
    const int jobs = app.parser.value(QStringLiteral("jobs")).toInt(&ok);
    o.jobs = app.parser.isSet(QStringLiteral("jobs")) && ok && jobs > 0 ? jobs : job->jobs;
    o.childTimeoutMs = job->childTimeoutS * 1000;
    o.file = job->firmware.isEmpty() ? QString() : job->firmware.first().path;
    o.device = job->device;
    // The run's fields in each record, as a gang program writes them.
    o.run.station = app.parser.value(QStringLiteral("station"));
    if (o.run.station.isEmpty())
        o.run.station = QSysInfo::machineHostName();
    o.run.host = QSysInfo::machineHostName();
    o.run.pid = QCoreApplication::applicationPid();
    o.run.operatorName = app.parser.value(QStringLiteral("operator"));
    o.run.lot = app.parser.value(QStringLiteral("lot"));
    o.run.toolVersion = QCoreApplication::applicationVersion();
    o.run.device = job->device;
    o.run.file = o.file;
    if (!job->firmware.isEmpty())
        o.run.sha256 = QString::fromLatin1(job->firmware.first().sha256.toHex());
    o.workingDir = app.startDir;
    o.recordFields.insert(QStringLiteral("job"), job->path);
    o.recordFields.insert(QStringLiteral("job_sha256"), job->hashHex());
    if (run && app.parser.isSet(QStringLiteral("log")))
        o.logPath = app.userPath(app.parser.value(QStringLiteral("log")));
    // With a ledger every target gets a unit, and its fields from the ledger's pools. The
    // units record the job and its hash (which covers the firmware files' hashes).
    const QString ledger = ledgerFor(app, *job);
    if (run && !ledger.isEmpty()) {
        for (const production::JobField &f : job->fields)
            o.childArgs << QStringLiteral("--field") << f.text();
        o.ledger = ledger;
        o.run.file = job->path;
        o.run.sha256 = job->hashHex();
        if (app.parser.isSet(QStringLiteral("lease"))) {
            quint64 lease = 0;
            if (!App::number(app.parser.value(QStringLiteral("lease")), &lease) || lease < 5 ||
                lease > 86400)
                return app.usage(QCoreApplication::translate(
                    "ZelvoCli", "--lease takes seconds from 5 to 86400"));
            o.leaseSeconds = int(lease);
        }
    }
    // The serial numbers: a run takes them from the job's source; a plan shows the ones a
    // run would take next, without taking them.
    if (app.parser.isSet(QStringLiteral("loop")))
        return runLoop(app, *job, o);
    std::unique_ptr<production::SerialSource> source;
    if (job->serial.enabled) {
        source = serialSourceFor(*job);
        o.serialNumbers = true;
        const quint32 step = job->serial.plan.step;
        o.takeNumbers = [&source, run, step](int n, QVector<quint32> *numbers, QString *error) {
            if (run)
                return source->take(n, numbers, error);
            const qint64 next = source->peek(error);
            for (int i = 0; i < n && next >= 0; ++i)
                numbers->append(quint32(next + qint64(i) * step));
            return next >= 0;
        };
    }
    QVector<production::GangTarget> targets;
    QString why;
    if (!production::GangRunner::run(o, &targets, &why)) {
        app.error(why);
        return ExitTargetFailed;
    }
    if (!run && !ledger.isEmpty() && !previewFields(app, *job, targets, &why)) {
        app.error(why);
        return ExitRecordsUnwritable;
    }
    const int exit = production::GangRunner::exitCode(targets);
    if (app.json) {
        QJsonArray docs;
        int passed = 0;
        for (const production::GangTarget &t : targets) {
            docs.append(t.record);
            passed += t.passed ? 1 : 0;
        }
        app.doc.insert(QStringLiteral("targets"), docs);
        app.doc.insert(QStringLiteral("passed"), passed);
        app.doc.insert(QStringLiteral("failed"), targets.size() - passed);
        if (exit != ExitDone)
            app.doc.insert(QStringLiteral("error"),
                           production::GangRunner::summary(targets).trimmed());
        return exit;
    }
    if (run) {
        app.result(production::GangRunner::table(targets).trimmed());
    } else {
        QStringList text;
        for (const production::GangTarget &t : targets)
            text << planText(t.record);
        app.result(text.join(QLatin1Char('\n')));
    }
    app.result(production::GangRunner::summary(targets).trimmed());
    return exit;
}

int cmdJobSign(App &app)
{
    if (app.args.size() != 2 || !app.parser.isSet(QStringLiteral("key")))
        return app.usage(QCoreApplication::translate(
            "ZelvoCli", "usage: zelvo-cli job sign JOB --key SECRET_KEY"));
    QString why;
    auto job = Job::load(app.userPath(app.args[1]), &why);
    if (!job)
        return app.usage(why);
    if (!job->checkFiles(&why)) {
        app.error(why);
        return ExitUsage;
    }
    if (!JobSignature::sign(*job, app.userPath(app.parser.value(QStringLiteral("key"))), &why)) {
        app.error(why);
        return ExitTargetFailed;
    }
    app.doc.insert(QStringLiteral("job"), job->path);
    app.doc.insert(QStringLiteral("job_sha256"), job->hashHex());
    app.doc.insert(QStringLiteral("signature"), job->signaturePath());
    app.info(QCoreApplication::translate("ZelvoCli", "Signed %1 (SHA-256 %2) into %3")
                 .arg(job->path, job->hashHex(), job->signaturePath()));
    return ExitDone;
}

int cmdJobStation(App &app)
{
    production::StationSettings st = production::StationSettings::load(stationFile());
    const QString what = app.args.value(1);
    if (app.args.size() == 3 && what == QLatin1String("require-signed") &&
        (app.args[2] == QLatin1String("on") || app.args[2] == QLatin1String("off"))) {
        st.requireSigned = app.args[2] == QLatin1String("on");
    } else if (app.args.size() == 3 && what == QLatin1String("key")) {
        st.jobKey = app.args[2] == QLatin1String("-") ? QString() : app.userPath(app.args[2]);
    } else if (app.args.size() != 1) {
        return app.usage(QCoreApplication::translate(
            "ZelvoCli", "usage: zelvo-cli job station [require-signed on|off | key PUBLIC_KEY|-]"));
    }
    QString why;
    if (app.args.size() == 3 && !st.save(stationFile(), &why)) {
        app.error(why);
        return ExitTargetFailed;
    }
    app.result(QStringLiteral("require-signed=%1").arg(st.requireSigned ? "on" : "off"));
    app.result(QStringLiteral("key=%1").arg(st.jobKey.isEmpty() ? QStringLiteral("-") : st.jobKey));
    app.doc.insert(QStringLiteral("require_signed"), st.requireSigned);
    app.doc.insert(QStringLiteral("job_key"), st.jobKey);
    return ExitDone;
}

} // namespace

QList<QCommandLineOption> addJobOptions(QCommandLineParser &parser)
{
    const QList<QCommandLineOption> options = {
        {QStringLiteral("key"),
         QCoreApplication::translate("ZelvoCli", "job sign: the minisign secret key."),
         QStringLiteral("FILE")},
        {QStringLiteral("require-signed"),
         QCoreApplication::translate(
             "ZelvoCli",
             "job run: refuse a job without a good signature (also the station setting).")},
        {QStringLiteral("loop"),
         QCoreApplication::translate("ZelvoCli", "job run: keep running: each board put on a "
                                                 "fixture is run, until Ctrl-C.")},
        {QStringLiteral("job-key"),
         QCoreApplication::translate(
             "ZelvoCli", "job: the minisign public key trusted for jobs (default: the maker's)."),
         QStringLiteral("FILE")},
    };
    parser.addOptions(options);
    for (const char *hidden : {"job-sha256"}) {
        QCommandLineOption o(QString::fromLatin1(hidden), QString(), QStringLiteral("HASH"));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
    QCommandLineOption planOnly(QStringLiteral("plan-only"));
    planOnly.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(planOnly);
    return options;
}

int cmdJob(App &app)
{
    const QString sub = app.args.value(0);
    if (sub == QLatin1String("plan"))
        return planOrRun(app, false);
    if (sub == QLatin1String("run"))
        return planOrRun(app, true);
    if (sub == QLatin1String("sign"))
        return cmdJobSign(app);
    if (sub == QLatin1String("station"))
        return cmdJobStation(app);
    if (sub == QLatin1String("target"))
        return jobs::cmdTarget(app);
    return app.usage(QCoreApplication::translate(
        "ZelvoCli", "usage: zelvo-cli job plan|run JOB | job sign JOB --key KEY | job "
                    "station"));
}

} // namespace cli
