// A production job (*.zjob): one reviewed recipe per product, read from a JSON file. It
// names the device, the firmware files with their SHA-256, the option bytes and
// multi-core settings by field name, the final read-protection level, the serial number,
// the steps and the probe settings. The format is described in README.md.
#pragma once

#include "SerialNumberStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace production
{

struct JobFirmware {
    QString file;      // as written in the job
    QString path;      // absolute (relative names are taken from the job's folder)
    QByteArray sha256; // 32 bytes
    bool hasAddr = false;
    quint32 addr = 0; // where a .bin file starts
};

// A per-unit value from a pool of the ledger and where it goes: an address in any bank
// (POOL@ADDR) or the user-data option bytes (POOL@UsrDatas, POOL@UsrDatas.Data1).
struct JobField {
    QString pool;
    QString option; // the option field or item; empty: at addr
    quint32 addr = 0;
    QString text() const; // POOL@PLACE as in the job
    QString place() const;
    // POOL@PLACE; false when it is not one.
    static bool parse(const QString &text, JobField *out);
};

struct JobSerial {
    bool enabled = false;
    quint32 at = 0; // 32-bit little-endian number at this address
    SerialPlan plan;
};

class Job
{
    Q_DECLARE_TR_FUNCTIONS(Job)

public:
    // The steps in the only order they run in; a job lists the ones it wants.
    static const QStringList &stepOrder();

    QString path;      // the job file, absolute
    QByteArray bytes;  // the file as read: what the signature and the hash cover
    QByteArray sha256; // of bytes
    QString device;
    QString interfaceName = QStringLiteral("SWD");
    int speedKHz = 4000;
    int jobs = 0;            // 0: every probe at once
    int childTimeoutS = 600; // per target
    QVector<JobFirmware> firmware;
    QVector<std::pair<QString, QString>> options; // FIELD=VALUE, without RDP
    QVector<std::pair<QString, QString>> mcc;
    QString lockLevel;          // "Level 1", "Level 2"; empty: no lock
    bool confirmLevel2 = false; // "confirm_level2": true, needed for Level 2
    bool unlock = false;        // a read-protected target may be unlocked (erases it)
    JobSerial serial;
    QString ledger;           // as written: a SQLite file or a postgresql:// address
    QVector<JobField> fields; // the ledger's values each target gets
    QStringList steps;
    QString eraseKind = QStringLiteral("sectors"); // sectors, bank, chip or auto
    QString verifyKind = QStringLiteral("crc");    // crc (computed on the target) or readback

    bool has(const QString &step) const { return steps.contains(step); }
    QString hashHex() const { return QString::fromLatin1(sha256.toHex()); }

    // Reads and checks a job file; nothing (with a reason naming the key) when it is not a
    // job this program can run as written.
    static std::optional<Job> load(const QString &path, QString *error);
    // The same from bytes, relative file names taken from dir.
    static std::optional<Job> parse(const QByteArray &bytes, const QString &path, QString *error);

    // Every firmware file present and with the SHA-256 the job names.
    bool checkFiles(QString *error) const;
    // SHA-256 of a file read in pieces; empty when it cannot be read.
    static QByteArray fileSha256(const QString &path);

    // The job's ledger as --ledger takes it (a file is taken from the job's folder);
    // empty when it names none.
    QString ledgerAddress() const;

    // The signature file beside the job.
    QString signaturePath() const { return path + QStringLiteral(".minisig"); }
};

// Where the serial numbers of a run come from. The counter of a state file is the one
// built in; a ledger's number pools plug in here.
class SerialSource
{
public:
    virtual ~SerialSource() = default;
    // Takes count numbers for this run, used up whether the targets pass or not.
    virtual bool take(int count, QVector<quint32> *numbers, QString *error) = 0;
    // The number the next target would get, without taking it (for the plan); -1 unknown.
    virtual qint64 peek(QString *error) = 0;
};

class CounterSerialSource : public SerialSource
{
public:
    explicit CounterSerialSource(SerialPlan p) : plan(std::move(p)) {}
    bool take(int count, QVector<quint32> *numbers, QString *error) override;
    qint64 peek(QString *error) override;

private:
    SerialPlan plan;
};

std::unique_ptr<SerialSource> serialSourceFor(const Job &job);

} // namespace production
