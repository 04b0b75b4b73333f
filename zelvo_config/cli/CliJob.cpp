// Production jobs on the command line: job sign, job plan, job run, job station, and the
// hidden per-target step (job target) each probe's child process runs.
#include "CliApp.h"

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
    return QDir(usr_def::tmpFirmwareDir()).filePath(QStringLiteral("station.json"));
}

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

// One firmware file of the job as an image placed in a bank of the device.
struct PlacedImage {
    QString file;
    zcore::FirmwareImage img;
    FlashBankRecord bank;
};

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

enum class Signature { Check, Skip };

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

// Loads the job and checks its signature (unless the parent did) and files; the job, or
// the exit code (reported).
std::optional<Job> openJob(App &app, const QString &path, bool signatureNeeded, int *code,
                           Signature signature = Signature::Check)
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
                     (kind == QLatin1String("chip")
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
    std::signal(SIGINT, [](int) { stopRequested() = true; });
    std::signal(SIGTERM, [](int) { stopRequested() = true; });
    app.info(QCoreApplication::translate(
                 "ZelvoCli", "Running %1 on %2 fixtures; put a board on a fixture, Ctrl-C ends")
                 .arg(job.path)
                 .arg(o.probes.size()));
    const production::LoopTally t = production::JobLoop::run(
        o, stopRequested(), [&app](const QString &line) { app.result(line); });
    app.info(QCoreApplication::translate("ZelvoCli", "Stopped: %1")
                 .arg(production::JobLoop::tallyText(t)));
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
    o.workingDir = app.startDir;
    o.recordFields.insert(QStringLiteral("job"), job->path);
    o.recordFields.insert(QStringLiteral("job_sha256"), job->hashHex());
    if (run && app.parser.isSet(QStringLiteral("log")))
        o.logPath = app.userPath(app.parser.value(QStringLiteral("log")));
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

// ---- one target (the child of a probe) -----------------------------------------------------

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
    void step(const char *name, bool ok)
    {
        steps.append(QJsonObject{{QStringLiteral("step"), QString::fromLatin1(name)},
                                 {QStringLiteral("ok"), ok}});
    }
    int makePlan();
    int execute();
    static QJsonArray changes(const QStringList &before, const QStringList &after);

    App &app;
    const Job &job;
    QVector<PlacedImage> images;
    QJsonObject plan;
    QJsonArray steps;
    bool protectedTarget = false;
    qint64 serialNumber = -1;
};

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
    for (int i = 0; i < images.size(); ++i) {
        const PlacedImage &p = images[i];
        if (job.has(QStringLiteral("program"))) {
            bool ok = false;
            if (i == 0 && job.eraseKind == QLatin1String("chip")) {
                ok = s.programWithChipErase(p.img.bytes, p.img.start);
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
            app.doc.insert(QStringLiteral("crc"),
                           zelvo_fields::hex0x8(zcore::FirmwareFile::crc(p.img.bytes)));
        }
        if (job.has(QStringLiteral("verify"))) {
            if (app.connect(p.bank.flash_name) != ExitDone)
                return ExitTargetFailed;
            const auto back = s.read(p.img.start, p.img.bytes.size());
            const bool same = back.first && back.second == p.img.bytes;
            step("verify", same);
            if (!back.first)
                return ExitTargetFailed;
            if (!same) {
                int at = 0;
                while (at < back.second.size() && back.second[at] == p.img.bytes[at])
                    ++at;
                app.error(QCoreApplication::translate("ZelvoCli", "Verify failed at %1")
                              .arg(zelvo_fields::hex0x8(p.img.start + quint32(at))));
                return ExitVerifyMismatch;
            }
        }
    }
    if (serialNumber >= 0)
        step("serial", true); // read back with the image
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
    int code = app.openProbe();
    if (code == ExitDone) {
        app.doc.insert(QStringLiteral("probe"), openProbeSerial(app));
        code = makePlan();
    }
    if (code == ExitDone && !planOnly)
        code = execute();
    app.doc.insert(QStringLiteral("plan"), plan);
    app.doc.insert(QStringLiteral("steps"), steps);
    app.doc.insert(QStringLiteral("seconds"), double(clock.elapsed()) / 1000.0);
    return code;
}

int cmdJobTarget(App &app)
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

void addJobOptions(QCommandLineParser &parser)
{
    parser.addOptions({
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
    });
    for (const char *hidden : {"job-sha256"}) {
        QCommandLineOption o(QString::fromLatin1(hidden), QString(), QStringLiteral("HASH"));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
    QCommandLineOption planOnly(QStringLiteral("plan-only"));
    planOnly.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(planOnly);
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
        return cmdJobTarget(app);
    return app.usage(QCoreApplication::translate(
        "ZelvoCli", "usage: zelvo-cli job plan|run JOB | job sign JOB --key KEY | job "
                    "station"));
}

} // namespace cli
