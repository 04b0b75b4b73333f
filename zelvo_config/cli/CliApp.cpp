#include "CliApp.h"

#include "CliGang.h"

#include "MessageCatalog.h"
#include "MoCatalog/UMoCatalog.h"
#include "NoticeHook/UNotice.h"
#include "jlink_patch/DeviceSupport.h"
#include "jlink_patch/jlinkpatch.h"
#include "usetting/UsrSetting.h"
#include "usr_def.h"
#include "zelvo_config_fields.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QTextStream>

#include <pugixml.hpp>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace cli
{
namespace
{

// Results go to the process's real standard output; the libraries' console lines go to
// the error output, so a JSON document on stdout stays whole.
FILE *&resultStream()
{
    static FILE *f = stdout;
    return f;
}

void writeLine(FILE *f, const QString &line)
{
    const QByteArray b = line.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), f);
    std::fputc('\n', f);
    std::fflush(f);
}

QString plain(QString t)
{
    t.replace(QStringLiteral("<br>"), QStringLiteral(" "));
    return t;
}

} // namespace

App::App()
{
    stderrTty = isatty(STDERR_FILENO) == 1;
    const int fd = dup(STDOUT_FILENO);
    if (fd >= 0) {
        if (FILE *f = fdopen(fd, "w")) {
            resultStream() = f;
            dup2(STDERR_FILENO, STDOUT_FILENO);
        } else {
            close(fd);
        }
    }
    unotice::setHandler([this](const unotice::Notice &n) { error(plain(n.text)); });
}

App::~App()
{
    sess.reset();
    tool.reset();
    unotice::setHandler(nullptr);
}

int App::parse(const QStringList &argv)
{
    // The language first: the help text is built in it.
    QString lang;
    for (int i = 1; i < argv.size(); ++i) {
        if (argv[i] == QLatin1String("--lang") && i + 1 < argv.size())
            lang = argv[i + 1];
        else if (argv[i].startsWith(QLatin1String("--lang=")))
            lang = argv[i].mid(7);
    }
    if (!lang.isEmpty() && lang != QLatin1String("en") &&
        lang.compare(QLatin1String("zh_CN"), Qt::CaseInsensitive) != 0)
        return usage(tr("--lang takes en or zh_CN"));
    if (lang.isEmpty())
        lang = UsrSetting::readSaved().language == QLatin1String("zh_cn") ? QStringLiteral("zh_CN")
                                                                          : QString();
    loadLanguage(lang);
    parser.setApplicationDescription(
        tr("Zelvo Config command line: programs and inspects the maker's chips through a J-Link "
           "probe.\n\nCommands:\n%1\nExit codes: 0 done, 1 target operation failed, 2 usage, "
           "3 read-protected target, 4 no probe library or no probe, 5 verify mismatch.")
            .arg([] {
                QString s;
                for (const Command &c : commands())
                    s += QStringLiteral("  %1\n      %2\n")
                             .arg(c.synopsis, QCoreApplication::translate(
                                                  "ZelvoCli", c.summary.toUtf8().constData()));
                return s;
            }()));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addOption({QStringLiteral("version"), tr("Displays version information.")});
    parser.addPositionalArgument(QStringLiteral("command"), tr("The command to run."));
    helpOptions = {
        {{QStringLiteral("d"), QStringLiteral("device")},
         tr("Device part number."),
         QStringLiteral("NAME")},
        {QStringLiteral("probe"), tr("Serial number of the probe to use."),
         QStringLiteral("SERIAL")},
        {QStringLiteral("interface"), tr("Target interface: SWD, JTAG or cJTAG."),
         QStringLiteral("IF"), QStringLiteral("SWD")},
        {QStringLiteral("speed"), tr("Interface speed in kHz (0: automatic)."),
         QStringLiteral("KHZ"), QStringLiteral("4000")},
        {QStringLiteral("reset-type"), tr("Reset type number of the probe library."),
         QStringLiteral("N"), QStringLiteral("0")},
        {QStringLiteral("jlink-dir"), tr("J-Link installation folder."), QStringLiteral("DIR")},
        {QStringLiteral("json"), tr("Print one JSON document on stdout.")},
        {{QStringLiteral("q"), QStringLiteral("quiet")}, tr("Print only results and errors.")},
        {{QStringLiteral("v"), QStringLiteral("verbose")}, tr("Print the progress of every step.")},
        {QStringLiteral("lang"), tr("Language of the messages: en or zh_CN."),
         QStringLiteral("LANG")},
        {{QStringLiteral("o"), QStringLiteral("output")},
         tr("Output file (.hex or .bin)."),
         QStringLiteral("FILE")},
        {QStringLiteral("chip"), tr("erase: the whole chip.")},
        {QStringLiteral("verify"),
         tr("program: compare afterwards by CRC computed on the target (--verify=readback: "
            "read everything back).")},
        {QStringLiteral("chip-erase"),
         tr("program: erase the whole chip and program through the RAM flash algorithm.")},
        {QStringLiteral("erase"),
         tr("program: sector (the default: erase the sectors the image needs) or auto (one "
            "mass erase of the bank instead when that is quicker; it also clears what lies "
            "outside the image)."),
         QStringLiteral("KIND")},
        {QStringLiteral("run"), tr("program: let the target run afterwards.")},
        {QStringLiteral("halt"), tr("reset: halt after the reset.")},
        {QStringLiteral("confirm-level2"),
         tr("options set: allow read protection Level 2 (the debugger is locked out for good).")},
        {QStringLiteral("unlock"),
         tr("options set: remove read protection first (this erases the flash).")},
        {QStringLiteral("addr"), tr("convert, crc, program: start address of a .bin file."),
         QStringLiteral("ADDR")},
        {QStringLiteral("serial-at"),
         tr("program: the address of each target's 32-bit serial number (little-endian; with "
            "--serial-start)."),
         QStringLiteral("ADDR")},
    };
    parser.addOptions(helpOptions);
    // The number one target of a gang gets from its parent.
    QCommandLineOption serialNumber(QStringLiteral("serial-number"), QString(),
                                    QStringLiteral("N"));
    serialNumber.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(serialNumber);
    helpOptions += addGangOptions(parser);
    helpOptions += addJobOptions(parser);

    // --verify=readback and --verify=crc name the way of comparing; plain --verify is the
    // CRC computed on the target.
    QStringList given = argv;
    for (QString &a : given) {
        if (a == QLatin1String("--verify=crc")) {
            a = QStringLiteral("--verify");
        } else if (a == QLatin1String("--verify=readback")) {
            a = QStringLiteral("--verify");
            given.append(QStringLiteral("--readback"));
            break;
        } else if (a.startsWith(QLatin1String("--verify="))) {
            return usage(tr("--verify takes crc or readback"));
        }
    }
    QCommandLineOption readback(QStringLiteral("readback"));
    readback.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(readback);
    if (!parser.parse(given))
        return usage(parser.errorText());
    json = parser.isSet(QStringLiteral("json"));
    quiet = parser.isSet(QStringLiteral("quiet"));
    verbose = parser.isSet(QStringLiteral("verbose"));
    if (verbose)
        usr_def::consoleDiagnostics() = true;
    // The libraries' console lines are shown with -v only.
    if (!verbose && resultStream() != stdout) {
        std::fflush(stdout);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            ::close(devnull);
        }
    }
    QStringList pos = parser.positionalArguments();
    // --help, --help-all, COMMAND --help, help [COMMAND].
    bool help = parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
    if (!pos.isEmpty() && pos.first() == QLatin1String("help")) {
        help = true;
        pos.removeFirst();
    }
    if (help) {
        if (pos.isEmpty()) {
            writeLine(resultStream(), parser.helpText());
            return ExitDone;
        }
        return commandHelp(pos.first());
    }
    if (parser.isSet(QStringLiteral("version"))) {
        writeLine(resultStream(), QStringLiteral("zelvo-cli ") + usr_def::SoftWareVersion);
        return ExitDone;
    }
    if (pos.isEmpty())
        return usage(tr("no command given (zelvo-cli --help lists them)"));
    commandName = pos.takeFirst();
    args = pos;
    return -1;
}

int App::commandHelp(const QString &name)
{
    // The options each command has beyond the common ones.
    static const QMap<QString, QStringList> own = {
        {QStringLiteral("read"), {QStringLiteral("output")}},
        {QStringLiteral("erase"),
         {QStringLiteral("chip"), QStringLiteral("probes"), QStringLiteral("jobs"),
          QStringLiteral("log"), QStringLiteral("child-timeout")}},
        {QStringLiteral("program"),
         {QStringLiteral("verify"),        QStringLiteral("chip-erase"),
          QStringLiteral("erase"),         QStringLiteral("run"),
          QStringLiteral("addr"),          QStringLiteral("probes"),
          QStringLiteral("jobs"),          QStringLiteral("serial-at"),
          QStringLiteral("serial-start"),  QStringLiteral("serial-step"),
          QStringLiteral("serial-state"),  QStringLiteral("log"),
          QStringLiteral("child-timeout"), QStringLiteral("ledger"),
          QStringLiteral("station"),       QStringLiteral("operator"),
          QStringLiteral("lot"),           QStringLiteral("lease"),
          QStringLiteral("field"),         QStringLiteral("new-number")}},
        {QStringLiteral("report"),
         {QStringLiteral("ledger"), QStringLiteral("lot"), QStringLiteral("csv"),
          QStringLiteral("html")}},
        {QStringLiteral("pool"),
         {QStringLiteral("ledger"), QStringLiteral("counter"), QStringLiteral("step"),
          QStringLiteral("format"), QStringLiteral("on-fail"), QStringLiteral("column"),
          QStringLiteral("header")}},
        {QStringLiteral("ledger"), {QStringLiteral("ledger"), QStringLiteral("station-role")}},
        {QStringLiteral("job"),
         {QStringLiteral("key"), QStringLiteral("require-signed"), QStringLiteral("loop"),
          QStringLiteral("job-key"), QStringLiteral("probes"), QStringLiteral("jobs"),
          QStringLiteral("log")}},
        {QStringLiteral("verify"),
         {QStringLiteral("addr"), QStringLiteral("probes"), QStringLiteral("jobs"),
          QStringLiteral("log"), QStringLiteral("child-timeout")}},
        {QStringLiteral("options"),
         {QStringLiteral("confirm-level2"), QStringLiteral("unlock"), QStringLiteral("probes"),
          QStringLiteral("jobs"), QStringLiteral("log"), QStringLiteral("child-timeout")}},
        {QStringLiteral("mcc"),
         {QStringLiteral("probes"), QStringLiteral("jobs"), QStringLiteral("log"),
          QStringLiteral("child-timeout")}},
        {QStringLiteral("reset"), {QStringLiteral("halt")}},
        {QStringLiteral("convert"), {QStringLiteral("addr")}},
        {QStringLiteral("crc"), {QStringLiteral("addr")}},
    };
    static const QStringList probeCommon = {
        QStringLiteral("device"), QStringLiteral("probe"),      QStringLiteral("interface"),
        QStringLiteral("speed"),  QStringLiteral("reset-type"), QStringLiteral("jlink-dir")};
    static const QStringList common = {QStringLiteral("json"), QStringLiteral("quiet"),
                                       QStringLiteral("verbose"), QStringLiteral("lang")};
    const Command *cmd = nullptr;
    for (const Command &c : commands())
        if (c.name == name)
            cmd = &c;
    if (!cmd)
        return usage(tr("unknown command %1 (zelvo-cli --help lists them)").arg(name));
    const auto lines = [this](const QStringList &names) {
        QStringList out;
        for (const QCommandLineOption &o : helpOptions) {
            if (!names.contains(o.names().last()))
                continue;
            QStringList spelled;
            for (const QString &n : o.names())
                spelled << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
            QString left = QStringLiteral("  ") + spelled.join(QStringLiteral(", "));
            if (!o.valueName().isEmpty())
                left += QStringLiteral(" <%1>").arg(o.valueName());
            out << left.leftJustified(30) + QStringLiteral(" ") + o.description();
        }
        return out;
    };
    QStringList text;
    text << tr("Usage: zelvo-cli [options] %1").arg(cmd->synopsis)
         << QStringLiteral("  ") +
                QCoreApplication::translate("ZelvoCli", cmd->summary.toUtf8().constData());
    const QStringList mine = lines(own.value(cmd->name));
    if (!mine.isEmpty())
        text << QString() << tr("Options of %1:").arg(cmd->name) << mine;
    text << QString() << tr("Common options:")
         << lines(cmd->needsProbe ? probeCommon + common : common);
    writeLine(resultStream(), text.join(QLatin1Char('\n')));
    return ExitDone;
}

int App::run()
{
    for (const Command &c : commands()) {
        if (c.name != commandName)
            continue;
        doc.insert(QStringLiteral("command"), commandName);
        return finish(c.run(*this));
    }
    return usage(tr("unknown command %1 (zelvo-cli --help lists them)").arg(commandName));
}

void App::loadLanguage(const QString &lang)
{
    if (lang.compare(QLatin1String("zh_CN"), Qt::CaseInsensitive) != 0)
        return;
    if (UMoTranslator *cat = zcore::loadMessageCatalog(QCoreApplication::instance()))
        QCoreApplication::installTranslator(cat);
}

void App::result(const QString &line)
{
    if (!json)
        writeLine(resultStream(), line);
}

void App::jsonLine(const QJsonObject &object)
{
    writeLine(resultStream(),
              QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void App::info(const QString &line)
{
    if (!quiet)
        writeLine(stderr, plain(line));
}

void App::detail(const QString &line)
{
    if (verbose && !quiet)
        writeLine(stderr, plain(line));
}

void App::error(const QString &line)
{
    const QString t = plain(line);
    lastError = t;
    errors.append(t);
    writeLine(stderr, QStringLiteral("zelvo-cli: ") + t);
}

void App::err(const QString &text)
{
    // The session's reports of the steps; the command prints the result that sums them up
    // (fail), with the library's reason.
    detail(text);
}

int App::exitCode(zcore::Outcome outcome)
{
    switch (outcome) {
    case zcore::Outcome::Done:
        return ExitDone;
    case zcore::Outcome::Failed:
        return ExitTargetFailed;
    case zcore::Outcome::ReadProtected:
        return ExitReadProtected;
    case zcore::Outcome::NoProbe:
        return ExitNoProbe;
    case zcore::Outcome::VerifyMismatch:
        return ExitVerifyMismatch;
    case zcore::Outcome::Cancelled:
        // A question the options did not answer (--confirm-level2).
        return ExitUsage;
    }
    return ExitTargetFailed;
}

int App::fail(const zcore::TargetResult &r)
{
    const QString text = r.message();
    // A question's refusal has said why already.
    if (!text.isEmpty())
        error(text);
    else if (lastError.isEmpty())
        error(tr("The operation on the target failed"));
    return exitCode(r.outcome);
}

int App::usage(const QString &line)
{
    writeLine(stderr, QStringLiteral("zelvo-cli: ") + plain(line));
    lastError = plain(line);
    if (json && !commandName.isEmpty()) {
        doc.insert(QStringLiteral("error"), lastError);
        return finish(ExitUsage);
    }
    return ExitUsage;
}

int App::finish(int code)
{
    if (progressShown) {
        writeLine(stderr, QString());
        progressShown = false;
    }
    if (json) {
        doc.insert(QStringLiteral("exit_code"), code);
        // Every target command's document names the probe, the device and the chip ("" when
        // not known), as program's and the production log's lines do.
        for (const Command &c : commands()) {
            if (c.name != commandName || !c.needsProbe)
                continue;
            for (const char *key : {"probe", "device", "uid"})
                if (!doc.contains(QLatin1String(key)))
                    doc.insert(QLatin1String(key), QString());
        }
        if (!doc.contains(QStringLiteral("error")))
            doc.insert(QStringLiteral("error"), code == ExitDone ? QString() : lastError);
        if (!doc.contains(QStringLiteral("result")))
            doc.insert(QStringLiteral("result"),
                       code == ExitDone ? QStringLiteral("passed") : QStringLiteral("failed"));
        writeLine(resultStream(),
                  QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)).trimmed());
        json = false; // one document per command
    }
    return code;
}

QString App::userPath(const QString &p) const
{
    return QFileInfo(p).isAbsolute() ? p : QDir(startDir).absoluteFilePath(p);
}

void App::setStage(const QString &stage)
{
    // The library's own names differ between versions ("Erase", "Erasing", ...).
    const QString s = stage.toLower();
    QString label = stage;
    if (s.startsWith(QLatin1String("eras")))
        label = tr("Erase");
    else if (s.startsWith(QLatin1String("program")))
        label = tr("Program");
    else if (s.startsWith(QLatin1String("verif")))
        label = tr("Verify");
    else if (s.startsWith(QLatin1String("compar")))
        label = tr("Compare");
    else if (s == QLatin1String("read"))
        label = tr("Read");
    if (label == progressStage)
        return;
    if (progressShown) {
        std::fputc('\n', stderr);
        progressShown = false;
    }
    // A stage named before its first bar keeps the clock of its transfer.
    if (!progressStage.isEmpty())
        progressTimer.invalidate();
    progressStage = label;
    progressLast = -1;
}

void App::countReadsAs(const QString &stage)
{
    readStage = stage;
}

void App::progress(const zcore::ProgressEvent &event)
{
    const qint64 done = event.done;
    const qint64 total = event.total;
    // A read that checks what was written is that step's.
    setStage(event.stage == QLatin1String("Read") && !readStage.isEmpty() ? readStage
                                                                          : event.stage);
    // Transfers of a few bytes (an ID, a status register) are over before a bar says
    // anything.
    if (!stderrTty || quiet || total < 1024)
        return;
    if (!progressTimer.isValid())
        progressTimer.start();
    // The start of a transfer only starts its clock: its stage may not be known yet.
    if (done == 0 && !progressShown)
        return;
    // A later end report of a stage whose bar already ended full says nothing new.
    if (!progressShown && done >= total &&
        progressEnded.contains(progressStage + QLatin1Char(' ') + QString::number(total)))
        return;
    const qint64 ms = progressTimer.elapsed();
    if (done < total && progressLast >= 0 && ms - progressLast < 100)
        return;
    progressLast = done >= total ? -1 : ms;
    const int width = 30;
    const int filled = int(width * qMin(done, total) / total);
    const double seconds = double(progressTimer.nsecsElapsed()) / 1e9;
    const QString rate =
        seconds > 0.0005
            ? QStringLiteral("  %1 KiB/s").arg(double(done) / 1024.0 / seconds, 0, 'f', 1)
            : QString();
    const QString bar =
        QStringLiteral("\r%1 [%2%3] %4/%5 B%6")
            .arg(progressStage.isEmpty() ? tr("Read") : progressStage, -8)
            .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char(' ')))
            .arg(done)
            .arg(total)
            .arg(rate);
    const QByteArray b = bar.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
    progressShown = true;
    if (done >= total) {
        std::fputc('\n', stderr);
        progressShown = false;
        // The next transfer is a stage of its own.
        progressEnded.insert(progressStage + QLatin1Char(' ') + QString::number(total));
        progressStage.clear();
        progressTimer.invalidate();
    }
}

bool App::confirmLevel2()
{
    if (parser.isSet(QStringLiteral("confirm-level2")))
        return true;
    error(tr("Read protection Level 2 locks the debugger out for good; it is set only with "
             "--confirm-level2"));
    return false;
}

bool App::confirmUnlock()
{
    if (parser.isSet(QStringLiteral("unlock")))
        return true;
    error(tr("The target is read-protected; --unlock removes the protection (this erases the "
             "flash)"));
    return false;
}

bool App::number(const QString &text, quint64 *value)
{
    bool ok = false;
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        *value = t.mid(2).toULongLong(&ok, 16);
    else
        *value = t.toULongLong(&ok, 10);
    return ok && !t.isEmpty();
}

void App::markInstallationPrepared() const
{
    qputenv(kPreparedInstallationEnv, QFile::encodeName(QDir::cleanPath(jlinkDir)));
}

int App::installDeviceSupport()
{
    if (!jlinkDir.isEmpty() &&
        QFile::decodeName(qgetenv(kPreparedInstallationEnv)) == QDir::cleanPath(jlinkDir))
        return ExitDone;
    JLinkPatch patch(true);
    QObject::connect(&patch, &JLinkPatch::errOut, [this](const QString &t) { error(t); });
    QObject::connect(&patch, &JLinkPatch::msgOut, [this](const QString &t) { detail(t); });
    patch.initJlinkInstallPath(jlinkDir);
    // The support in place (the stamp is written last): nothing to install or to lock.
    if (zcore::checkDeviceSupport(patch, jlinkDir).kind == zcore::SupportCheck::Current)
        return ExitDone;
    // Several runs may start at once on a fresh installation (a script, a gang run): one
    // at a time installs, the others then find the support in place.
    QLockFile lock(
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("zelvo-cli-install-%1.lock")
                          .arg(QString::fromLatin1(
                              QCryptographicHash::hash(QDir::cleanPath(jlinkDir).toUtf8(),
                                                       QCryptographicHash::Sha1)
                                  .toHex()
                                  .left(16)))));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(120000)) {
        error(tr("Another run keeps the J-Link installation %1 locked").arg(jlinkDir));
        return ExitNoProbe;
    }
    const zcore::SupportCheck support = zcore::checkDeviceSupport(patch, jlinkDir);
    if (support.kind == zcore::SupportCheck::Current)
        return ExitDone;
    if (support.kind == zcore::SupportCheck::NoPermission) {
        error(tr("No permission to modify %1, <br>please re-run this software as an "
                 "administrator!")
                  .arg(support.deniedPath));
        return ExitNoProbe;
    }
    if (patch.zelvoJlinkPatch(support.databaseExists) != 1) {
        error(tr("JLink patch installation failed!"));
        return ExitNoProbe;
    }
    writeLine(stderr, tr("Installed the Zelvo device support into %1").arg(jlinkDir));
    return ExitDone;
}

int App::openDeviceDatabase()
{
    if (!devs.chip_name_list.isEmpty())
        return ExitDone;
    if (parser.isSet(QStringLiteral("jlink-dir"))) {
        jlinkDir = userPath(parser.value(QStringLiteral("jlink-dir")));
    } else {
        jlinkDir = UJlinkUse::searchInstallation().path;
    }
    if (jlinkDir.isEmpty() || !QFileInfo(jlinkDir).isDir()) {
        const QStringList looked = parser.isSet(QStringLiteral("jlink-dir"))
                                       ? QStringList{jlinkDir}
                                       : UJlinkUse::searchedPlaces();
        error(tr("No JLink driver above 6.0 found! Looked in %1.")
                  .arg(looked.join(QStringLiteral(", "))));
        return ExitNoProbe;
    }
    if (!QFileInfo::exists(QDir(jlinkDir).filePath(jlink::libraryFileName()))) {
        error(tr("%1 not found in %2").arg(jlink::libraryFileName(), jlinkDir));
        return ExitNoProbe;
    }
    usr_def::jlink_install_path() = jlinkDir;
    if (const int r = installDeviceSupport(); r != ExitDone)
        return r;
    QString why;
    devs = UJlinkUse::readVendorDevices(QDir(jlinkDir).filePath(usr_def::jlinkDevicesXmlName),
                                        usr_def::zelvoJlinkVendor, &why);
    if (!why.isEmpty())
        detail(QStringLiteral("JLink:") + why);
    if (devs.chip_name_list.isEmpty()) {
        error(tr("No Zelvo-MCU found, please install JLink patch!"));
        return ExitNoProbe;
    }
    return ExitDone;
}

int App::openInstallation()
{
    if (tool)
        return ExitDone;
    if (const int r = openDeviceDatabase(); r != ExitDone)
        return r;
    tool = std::make_unique<DebugerTool>();
    tool->signal_en = true;
    // A halted core ends the connect's wait as soon as it is seen.
    tool->jlink->haltPollMs = 5;
    QObject::connect(tool.get(), &DebugerTool::err_out, [this](const QString &t) { detail(t); });
    // The worker's bound, the window's: a probe library call that does not return is told.
    QObject::connect(tool.get(), &DebugerTool::si_libraryTimeout,
                     [this](const QString &t) { error(t); });
    QObject::connect(tool.get(), &DebugerTool::si_connect, [this](const QString &t) { detail(t); });
    QObject::connect(tool.get(), &DebugerTool::si_reset, [this](const QString &t) { detail(t); });
    if (!tool->jlink->jlink_arm_dll) {
        error(tr("Failed to load %1").arg(QDir(jlinkDir).filePath(jlink::libraryFileName())));
        return ExitNoProbe;
    }
    if (parser.isSet(QStringLiteral("probe"))) {
        QString why;
        if (!selectProbe(*this, parser.value(QStringLiteral("probe")), &why)) {
            error(why);
            return ExitNoProbe;
        }
    }
    return ExitDone;
}

int App::resolveDevice()
{
    if (const int r = openInstallation(); r != ExitDone)
        return r;
    deviceName = parser.value(QStringLiteral("device"));
    if (deviceName.isEmpty())
        deviceName = UsrSetting::readSaved().devName;
    if (deviceName.isEmpty())
        return usage(tr("no device given (-d NAME; zelvo-cli devices lists them)"));
    if (!devs.dev_info.contains(deviceName))
        return usage(tr("unknown device %1 (zelvo-cli devices lists them)").arg(deviceName));
    return ExitDone;
}

int App::openProbe()
{
    if (sess)
        return ExitDone;
    // The arguments first: a wrong one is told without touching the probe.
    if (const int r = resolveDevice(); r != ExitDone)
        return r;
    if (tool->jlink->open_jlink() != 1) {
        // The library's reason when it gave one (a probe held by another program).
        const QString why = tool->jlink->last_open_error;
        error(why.isEmpty() ? tr("No J-Link probe found") : why);
        return ExitNoProbe;
    }

    const QString iface = parser.value(QStringLiteral("interface"));
    QString ifaceName;
    for (const QString &k : {DebugerTool::DEBUG_INTERFACE_SWD, DebugerTool::DEBUG_INTERFACE_JTAG,
                             DebugerTool::DEBUG_INTERFACE_cJTAG})
        if (iface.compare(k, Qt::CaseInsensitive) == 0)
            ifaceName = k;
    if (ifaceName.isEmpty())
        return usage(tr("--interface takes SWD, JTAG or cJTAG"));
    quint64 speed = 0, resetType = 0;
    if (!number(parser.value(QStringLiteral("speed")), &speed) || speed > 100000)
        return usage(tr("--speed takes a number of kHz"));
    if (!number(parser.value(QStringLiteral("reset-type")), &resetType) || resetType > 255)
        return usage(tr("--reset-type takes a number"));

    sess = std::make_unique<zcore::TargetSession>(
        *tool, devs, *this, *this, [this](const QString &part) {
            // The database read at start knows the maker's entries already.
            const QString known = devs.part_core.value(part);
            if (!known.isEmpty())
                return known;
            JLinkPatch p(false);
            p.initJlinkInstallPath(jlinkDir);
            return p.getDeviceCore(part);
        });
    sess->settings.interfaceName = ifaceName;
    sess->settings.speedKHz = int(speed);
    sess->settings.resetType = int(resetType);
    sess->settings.descriptionDir = usr_def::mcu_opt_des_files_dir;
    sess->settings.descriptionLink = usr_def::mcu_opt_des_link_file_path;
    sess->settings.preDataPath = usr_def::alPreBinPath;
    if (const auto m = sess->mark(); !sess->selectDevice(deviceName))
        return fail(sess->resultSince(m, zcore::Outcome::Failed));
    doc.insert(QStringLiteral("device"), deviceName);
    if (!doc.contains(QStringLiteral("probe")) ||
        doc.value(QStringLiteral("probe")).toString().isEmpty())
        doc.insert(QStringLiteral("probe"), openProbeSerial(*this));
    return ExitDone;
}

int App::connect(const QString &bank)
{
    const zcore::TargetResult r = sess->connectBank(bank);
    if (!r.ok())
        return fail(r);
    // Which chip the document speaks of, as in program's.
    if (json && doc.value(QStringLiteral("uid")).toString().isEmpty()) {
        const auto uid = sess->readUid();
        if (uid.first)
            doc.insert(QStringLiteral("uid"), zelvo_fields::uidHex(uid.second));
    }
    return ExitDone;
}

} // namespace cli
