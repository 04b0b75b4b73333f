#pragma once
// The command line's shared pieces: options, output (text or one JSON document), progress
// bar, exit codes, and the probe set-up every target command starts with.

#include "TargetSession.h"
#include "debug_tool/debugertool.h"
#include "jlink_dll/jlink_dev_info.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace zcore
{
class MccModel;
}

namespace cli
{

enum Exit : int {
    ExitDone = 0,
    ExitTargetFailed = 1,
    ExitUsage = 2,
    ExitReadProtected = 3,
    ExitNoProbe = 4,
    ExitVerifyMismatch = 5,
};

class App;

// One command: its name, what it takes, and the function that runs it.
struct Command {
    QString name;
    QString synopsis;
    QString summary;
    bool needsProbe = true;
    int (*run)(App &app) = nullptr;
};
const QVector<Command> &commands();

class App : public zcore::SessionReports, public zcore::SessionQuestions
{
    Q_DECLARE_TR_FUNCTIONS(ZelvoCli)

public:
    App();
    ~App() override;

    QCommandLineParser parser;
    QStringList args; // positional arguments after the command
    QString commandName;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    QJsonObject doc; // the command's JSON document

    // Parses; on a usage error prints one line and answers ExitUsage, on --help/--version
    // prints and answers ExitDone; -1 to go on.
    int parse(const QStringList &argv);
    int run();
    // The help of one command: its synopsis, its own options and the common ones.
    int commandHelp(const QString &name);

    // Output: results on stdout (text mode), messages on stderr.
    void result(const QString &line);
    // One compact JSON line on stdout, also in JSON mode (for a stream of events).
    void jsonLine(const QJsonObject &object);
    void info(const QString &line);   // shown unless -q
    void detail(const QString &line); // shown with -v
    void error(const QString &line);  // always, also recorded in the document
    int usage(const QString &line);
    int finish(int code); // prints the document in JSON mode, answers code

    // User paths are taken before the program moves to its own folder.
    QString userPath(const QString &p) const;

    // Probe set-up: installation, library, device support, device selection.
    // The installation, its library and the maker's devices (no probe needed).
    int openInstallation();
    // The installation found and made ready, and the maker's devices read from its
    // database, without loading the probe library.
    int openDeviceDatabase();
    // Set by a gang's parent for its children: the J-Link installation it already made
    // ready, which they then use without taking the installation lock again.
    static constexpr const char *kPreparedInstallationEnv = "ZELVO_CLI_PREPARED_JLINK_DIR";
    void markInstallationPrepared() const;
    // The installation and the device (-d or the window's last one), without the probe.
    int resolveDevice();
    int openProbe();
    int connect(const QString &bank);
    // A failed target operation: its text with the library's reason printed (and recorded
    // as the error), its exit code answered.
    int fail(const zcore::TargetResult &r);
    static int exitCode(zcore::Outcome outcome);
    zcore::TargetSession &session() { return *sess; }
    UJlinkUse &binding() { return *tool->jlink; }
    const VendorDevices &devices() const { return devs; }
    QString deviceName;
    QString jlinkDir;
    QString startDir;

    // SessionReports
    void msg(const QString &text) override { detail(text); }
    void err(const QString &text) override;
    void progress(const zcore::ProgressEvent &event) override;
    // The step the reads that follow count for in the bar ("Verify" for a read-back).
    void countReadsAs(const QString &stage);
    // SessionQuestions
    bool confirmLevel2() override;
    bool confirmUnlock() override;

    // Numbers: decimal or 0x hex.
    static bool number(const QString &text, quint64 *value);
    QString lastError;

private:
    int installDeviceSupport();
    void loadLanguage(const QString &lang);
    std::unique_ptr<DebugerTool> tool;
    std::unique_ptr<zcore::TargetSession> sess;
    VendorDevices devs;
    QList<QCommandLineOption> helpOptions; // every option --help lists
    QElapsedTimer progressTimer;
    qint64 progressLast = -1;
    QString progressStage;
    QSet<QString> progressEnded; // "STAGE TOTAL" of the bars that ended full
    QString readStage;
    // The stage the next bar counts for ("Erase", "Program", "Verify", ...; the library's
    // stage texts are mapped to these); a change ends the bar of the last one.
    void setStage(const QString &stage);
    bool progressShown = false;
    bool stderrTty = false;
    QJsonArray errors;
};

// Commands (CliCommands.cpp, CliFileCommands.cpp, CliProbes.cpp, CliMcc.cpp).
int cmdDevices(App &app);
int cmdProbes(App &app);
int cmdInfo(App &app);
int cmdRead(App &app);
int cmdErase(App &app);
int cmdProgram(App &app);
int cmdVerify(App &app);
int cmdOptions(App &app);
int cmdMcc(App &app);
int cmdUid(App &app);
int cmdReset(App &app);
int cmdConvert(App &app);
int cmdMerge(App &app);
int cmdCrc(App &app);

// Probe selection by serial number (CliProbes.cpp): false with a reason when impossible.
bool selectProbe(App &app, const QString &serial, QString *error);
QString openProbeSerial(App &app);

// Shared by `options` and `mcc` (CliCommands.cpp): the FIELD=VALUE words from args[from] on
// into sets; -1, or the exit code of the usage error for a word without '='.
int fieldSettings(App &app, int from, QVector<std::pair<QString, QString>> *sets);
// NAME=VALUE lines as results, and as one object under key in the JSON document.
void showValueLines(App &app, const QStringList &lines, const QString &key);

// The MCC area (CliMcc.cpp): read into m at its bank; write m's values and read them back.
int mccRead(App &app, zcore::MccModel &m);
int mccWrite(App &app, zcore::MccModel &m);

// Production jobs (CliJob.cpp) and their options.
int cmdJob(App &app);
QList<QCommandLineOption> addJobOptions(QCommandLineParser &parser);

} // namespace cli
