#pragma once
// A session with one target device through the probe, the fronts' only way to it: it owns
// the connection to a bank of the device (every bank is a J-Link device of its own) and every
// operation: read, erase, program, verify, the option-bytes transfer with its read-protection
// flows, and programming with chip erase through the RAM flash runner. No widgets: questions
// go to SessionQuestions, reports and progress to SessionReports; operations answer a
// TargetResult with the library's reason.

#include "TargetResult.h"
#include "jlink_dll/jlink_dev_info.h"
#include "ramrun/RamFlashRunner.h"
#include "zelvo32_inf/OptionBytesModel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class DebugerTool;
class QTemporaryDir;

namespace zcore
{

// What the session must ask the user.
class SessionQuestions
{
public:
    virtual ~SessionQuestions() = default;
    // Setting read protection to Level 2 locks the debugger out for good.
    virtual bool confirmLevel2() = 0;
    // The target is read-protected; removing it erases the flash.
    virtual bool confirmUnlock() = 0;
};

class SessionReports
{
public:
    virtual ~SessionReports() = default;
    virtual void msg(const QString &text) = 0;
    virtual void err(const QString &text) = 0;
    // The stage of the running transfer and its bytes done of total.
    virtual void progress(const ProgressEvent &event) = 0;
};

// Bytes read from the target, or why not.
struct TargetRead {
    TargetResult result;
    QByteArray bytes;
    bool ok() const { return result.ok(); }
};

// The steps of writing the option bytes that a front takes its own way (the window: its
// page's values and bank selection); the session keeps their order.
class OptionWriteSteps
{
public:
    virtual ~OptionWriteSteps() = default;
    // False (reported) when the values may not be written as they stand.
    virtual bool mayWrite() { return true; }
    // The read-protection level the values set.
    virtual QString levelText() = 0;
    // Makes the option bank the one read-protection is asked on; false (reported) when not.
    virtual bool toOptionBank() = 0;
    // Removes read protection by erasing the option area.
    virtual bool unlock() = 0;
    // Writes the values over the chip's option area: 1 written, -1 failed.
    virtual int writeValues() = 0;
};

// What holds the option values: the session's model, or the window's Option Bytes page. The
// session reads and writes the chip; the holder turns bytes into values and back.
class OptionValues
{
public:
    virtual ~OptionValues() = default;
    // The option area's bytes, or the registers' words when protection hides the area,
    // become the values; false (reported) when refused.
    virtual bool fromArea(const QByteArray &image) = 0;
    virtual bool fromRegs(const OptWordMap &regs) = 0;
    // The values written over the chip's image (bits no field covers stay as they are).
    virtual std::pair<bool, QByteArray> toArea(const QByteArray &image) = 0;
};

struct SessionSettings {
    int probe = 0;                                 // the worker's probe kind: J-Link
    QString interfaceName = QStringLiteral("SWD"); // SWD, JTAG or cJTAG
    int speedKHz = 4000;                           // 0: automatic
    int resetType = 0;
    QString descriptionDir;  // the chips' description files
    QString descriptionLink; // the part-number link file
    QString preDataPath;     // pre-data of Cortex-M RAM algorithms
};

class TargetSession
{
    Q_DECLARE_TR_FUNCTIONS(TargetSession)

public:
    static const QString optionBank; // "optbytes"

    // devices: the maker's devices of the installation; core: the J-Link core name of a
    // part number (for the RAM runner).
    TargetSession(DebugerTool &worker, const VendorDevices &devices, SessionQuestions &ask,
                  SessionReports &out, std::function<QString(const QString &)> coreOf);
    ~TargetSession();

    SessionSettings settings;
    OptionBytesModel options;
    // The option fields the last unlock erased unread: written with their default values.
    QStringList defaultedByUnlock;

    // Selects a device: its banks and option fields. False when unknown.
    bool selectDevice(const QString &device);
    // The device's banks only, for a front that keeps the option fields itself (and hands
    // them over in options). False when unknown.
    bool useDevice(const QString &device);
    QString device() const { return dev; }
    const QVector<FlashBankRecord> &banks() const;
    const FlashBankRecord *bank(const QString &name) const;
    // The bank holding [addr, addr + size), or null.
    const FlashBankRecord *bankAt(quint64 addr, quint64 size) const;
    static quint64 bankStart(const FlashBankRecord &b);
    static quint64 bankSize(const FlashBankRecord &b);

    // Connects to the bank's J-Link device, the session's connection from then on. A failure
    // carries the library's reason; one that says the debug port is locked (read protection
    // Level 2) is ReadProtected.
    TargetResult connectBank(const QString &bankName);
    // Connects the probe to the bank's J-Link device as things stand: nothing is closed
    // before, nor after a failure (closeProbe then). On success the connection is the
    // session's, to that bank. 1, or the library's result.
    int openBank(const FlashBankRecord &bank);
    // Disconnects when connected: 1, or 0 when the worker is busy and could not.
    int disconnect();
    // Closes the probe whatever its state (after a failed open).
    void closeProbe();
    bool connected() const { return !curBank.isEmpty(); }
    QString connectedBank() const { return curBank; }
    // 1 when the probe is connected to a target (the library's own answer).
    int probeConnected();
    // The probe kind and interface the next connection uses.
    void setInterface(int probe, const QString &interfaceName);
    // True while a job of the worker runs (one that outlived its wait still owns the probe).
    bool busy() const;

    // Target control.
    bool halt();
    void go();
    bool isHalted();
    // The library checks a download: verify what was written, compare to skip what is
    // already there.
    void setDownloadChecks(bool verify, bool compare);
    // Runs job on the worker's thread while the caller keeps processing events, bounded by
    // the time bytes take through the probe; nothing when it did not end in time.
    std::optional<bool> onWorker(std::function<bool()> job, qint64 bytes);

    // Where set, memory reads off the worker thread go through it and it reports its own
    // failures (the window: readInBackground with its bar's bookkeeping); otherwise, and on
    // the worker thread, the session reads in chunks itself.
    std::function<QPair<bool, QByteArray>(quint32 addr, int count)> memoryReader;

    // What an operation failed with: the session's last error text and the library's first
    // complaint since a mark taken at its start.
    struct Mark {
        qint64 errors = 0;
        qint64 library = 0;
    };
    Mark mark() const { return {errSeq, libSeq}; }
    TargetResult resultSince(const Mark &m, Outcome outcome) const;

    // Blocking read, reporting progress.
    std::pair<bool, QByteArray> read(quint32 addr, int count);
    // The read on the worker's thread while the caller keeps processing events, bounded by
    // readWaitBoundMs (or readWaitLimitMs); a read past its bound is stopped after the chunk
    // in hand. Reports its failures. (true, bytes) or (false, nothing).
    std::pair<bool, QByteArray> readInBackground(quint32 addr, int count);
    // The longest wait for a read of bytes at speedKhz (0: automatic speed), in ms: several
    // times the wire time, so a slow but healthy read is never cut off.
    static qint64 readWaitBoundMs(qint64 bytes, int speedKhz);
    // Above 0: the background read's bound in ms, in place of the one the speed gives.
    qint64 readWaitLimitMs = 0;
    // True when the last background read was stopped at its bound.
    bool readWasStopped() const { return bgStopped; }
    // Asked while a background read waits: true stops it after the chunk in hand (the
    // user's Cancel); readWasCancelled() then tells it.
    std::function<bool()> cancelRequested;
    bool readWasCancelled() const { return bgCancelled; }
    // Whether the worker reports the progress of its reads.
    bool readProgressShown() const;
    // The bank connected and guarded (except the option bank, which read protection leaves
    // readable), then read.
    TargetRead readBank(const QString &bankName, quint32 addr, int count);
    // Done when read protection leaves the target's memory to the debugger; ReadProtected
    // (with its text) when it hides it.
    TargetResult guardReadProtection();
    // 1 read-protected, 0 not, -1 unknown.
    int isReadProtected();
    QString coreIdText();
    std::pair<bool, QByteArray> readUid();
    // The UID, with the reason of a failure (read protection, or none found).
    TargetRead uid();
    bool reset(bool halt);

    // Erases the bank, connecting to it first where needed; refused on a read-protected
    // chip except for the option bank (whose erase removes the protection).
    TargetResult eraseBank(const QString &bankName);
    // Erases every bank. On a read-protected chip the option area goes first, which removes
    // the protection (and erases the flash); otherwise last.
    TargetResult eraseChip();
    // Erases what the probe is connected to, which is the named bank.
    bool eraseConnected(const QString &bankName);
    struct ProgramOptions {
        bool chipErase = false; // erase the chip, then program through the RAM algorithm
        bool autoErase = false; // programWithAutoErase: erase by estimated time
        bool verify = false;    // read back and compare afterwards
    };
    // Programs image at addr into the bank holding it (connected and guarded first).
    TargetResult programImage(const QByteArray &image, quint32 addr, const ProgramOptions &how);
    // Reads back the image's place and compares: VerifyMismatch names the first address that
    // differs.
    TargetResult verify(const QByteArray &image, quint32 addr);
    // Programs image at addr through the library's download into the bank holding it.
    bool program(const QByteArray &image, quint32 addr, bool compare = true,
                 bool verifyDownload = true);
    // Programs the image file of size bytes at addr on the probe as it is connected, which
    // is the named bank (never comparing the option area); reports the result.
    bool programFile(const QString &bankName, const QString &path, quint32 addr, qint64 size,
                     bool compare, bool verifyDownload);
    // What the last programFile found by the target's sector CRCs: sectors compared (-1
    // when it did not compare them) and how many of them were unchanged and skipped.
    struct SkipReport {
        int sectors = -1;
        int skipped = 0;
    };
    SkipReport lastSkip;
    // Erases the whole chip and programs through the flash algorithm in target RAM (also
    // when the flash holds the image already), then verifies by the target's CRC of each
    // sector (a read-back where the CRC cannot be had): the image crosses the wire once.
    bool programWithChipErase(const QByteArray &image, quint32 addr);
    // Programs through the flash algorithm in target RAM, erasing by estimated time: the
    // sectors that hold other data and are not blank, or one mass erase of the bank when
    // those would take longer (the device's page and mass-erase times); says which and
    // why. What the flash holds is found by the target's CRC of each sector (sectorsForPlan);
    // every byte goes over the wire once to program it; it is verified by the target's CRC
    // of each sector. A bank without a
    // sector layout in the description is programmed through the library.
    bool programWithAutoErase(const QByteArray &image, quint32 addr);
    // What programWithAutoErase would do, from the target's CRCs of the touched sectors;
    // writes no flash.
    struct AutoErase {
        bool ok = false;         // planned (else the reason is reported)
        bool viaLibrary = false; // no sector layout: programmed through the library
        ramrun::ErasePlan plan;
        QString choice; // "Erase: ..." with the choice and its reason
    };
    AutoErase planAutoErase(const QByteArray &image, quint32 addr);
    // The last programWithAutoErase's choice of erase and its reason, as reported.
    QString eraseChoice;
    // verifyByCrc after programming through the RAM runner; its reason reported.
    bool verifiedByCrc(const QByteArray &image, quint32 addr);
    // The same for count bytes of bytes on the probe as it is connected, on the calling thread (the
    // worker's, for a front that must stay responsive); core gives the device's J-Link core. Every
    // report, also of a failed read, goes to log and progress; cancelled is asked between
    // pages.
    bool runChipEraseProgram(quint32 addr, int count, const QByteArray &bytes,
                             const std::function<QString()> &core, ramrun::RunnerLog &log,
                             const ramrun::RamFlashRunner::Progress &progress,
                             const std::function<bool()> &cancelled,
                             const ramrun::RamFlashRunner::Options &runnerOptions);

    // What a comparison of an image with the target by block CRCs found.
    struct CrcCompare {
        bool ran = false;       // the target's CRCs were had (else the reason is reported)
        quint32 blockSize = 0;  // the block size compared
        QVector<int> differing; // the blocks that differ, in order
        qint64 firstDiff = -1;  // the first differing address (of the first such block)
    };
    // The size of the blocks a bank is compared and skipped in: the main flash's page (its
    // erase unit), the whole bank for the small areas.
    quint32 crcBlockSize(const FlashBankRecord &bank) const;
    // Compares image at addr with the bank holding it by the standard CRC-32 of each block,
    // computed on the target by the flash algorithm's CRC routine in RAM; the first
    // differing block is read to find its first differing address when findFirst. The
    // blocks start at addr.
    CrcCompare compareByCrc(const QByteArray &image, quint32 addr, bool findFirst = true);
    // verify() by the CRCs of the blocks computed on the target (guarded against read
    // protection first); where the target cannot compute them, by the read-back, and
    // found->ran is false. VerifyMismatch names the first address that differs.
    TargetResult verifyByCrc(const QByteArray &image, quint32 addr, CrcCompare *found = nullptr);

    // Option bytes: the area's bytes, or the registers when protection hides the area, into
    // the model (connected to the option bank first)...
    bool readOptions();
    // ... or into a front's holder, on the connection as it stands.
    bool readOptionsInto(OptionValues &values);
    // The holder's values over the chip's current area, handed as the image to write (the
    // front's or the session's way to the option bank): 1 written, -1 failed.
    int writeOptionValues(OptionValues &values,
                          const std::function<int(const QByteArray &image)> &write);
    // The option area's bytes as they are on the chip.
    std::pair<bool, QByteArray> readOptionArea();
    // The option registers' words, by address.
    std::optional<OptWordMap> readOptionRegs();
    // Writes the model's values; asks before Level 2 and removes read protection first.
    // 1 written, 0 refused by a question, -1 failed.
    int writeOptions();
    // The same in the order of the session with a front's own steps.
    int writeOptions(OptionWriteSteps &steps);
    // Programs the option area's image file on the probe as it is connected to the option
    // bank, and resets the target so that the new values take effect.
    bool programOptionFile(const QString &path);
    // Erases the option area (removes read protection, which erases the flash).
    bool eraseOptions();
    // readOptions() and writeOptions() as results: Cancelled when a question was answered no
    // (read protection in place: ReadProtected); a chip the debugger cannot reach carries the
    // connection's failure.
    TargetResult readOptionsResult();
    TargetResult writeOptionsResult();
    // The raw bytes of an area written through the library (option or MCC area).
    bool writeArea(const QString &bankName, quint32 addr, const QByteArray &bytes,
                   bool compare = false);

    // An area's image file of size bytes written at addr on the probe as it is connected,
    // compared first where compare (what is already there is left).
    bool writeAreaFile(const QString &path, quint32 addr, qint64 size, bool compare);
    // The image file of size bytes downloaded at addr on the probe as it is connected, with
    // the library's checks as they are set; reports nothing but its progress.
    bool downloadFile(const QString &path, quint32 addr, qint64 size);
    // The same into the connected bank, refused first on a read-protected chip (except for
    // the option bank).
    TargetResult downloadGuarded(const QString &path, quint32 addr, qint64 size);

    DebugerTool &worker() { return tool; }

private:
    // Builds the RAM runner on this session's worker (a failed read is logged), with the
    // session's pre-data file and the algorithm kept loaded, and returns what use returns.
    bool withRunner(ramrun::RunnerLog &log, const ramrun::RamFlashRunner::Progress &progress,
                    const std::function<QString()> &core,
                    const std::function<bool(ramrun::RamFlashRunner &)> &use);
    // The session's progress and the device's J-Link core, as the runner asks for them.
    ramrun::RamFlashRunner::Progress reportProgress();
    std::function<QString()> deviceCore() const;

    class OwnOptionSteps;
    class ModelValues;

    // Every error report of the session goes through here (the journal of resultSince).
    void error(const QString &text);
    void libraryError(const QString &text);
    // True when the library says the debug port is locked (read protection Level 2).
    static bool saysLocked(const QString &reason);

    bool hasReader() const;
    // compareByCrc on the probe as it is connected, in blocks of blockSize.
    CrcCompare compareConnected(const QByteArray &image, quint32 addr, quint32 blockSize,
                                bool findFirst);
    // The target's CRC-32 of each block of [start, start + total) on the probe as it is
    // connected; empty (reported) when it cannot be had.
    std::optional<QVector<quint32>> blockCrcsConnected(quint32 start, quint32 total,
                                                       quint32 blockSize);
    // What the sectors [first, first + size) hold, as far as planning the erase needs it,
    // for the image at addr: by the target's CRC of each sector, a blank one and one that
    // holds the image's data already are known without reading them, and of one holding
    // other data only a sector the image covers in part is read. Read whole where the
    // target's CRCs cannot be had.
    std::pair<bool, QByteArray> sectorsForPlan(quint32 first, int size, quint32 sector,
                                               quint32 addr, const QByteArray &image);
    // Programs the image file through the library, only the whole sectors whose CRC on the
    // target differs (and the partial sectors at its edges); reports how many were skipped.
    // Where verifyWritten, what was written is compared afterwards by the target's CRCs (by
    // the read-back where they cannot be had). Empty when the target's CRCs cannot be had or
    // there is nothing to gain: then the whole file is to be programmed.
    std::optional<bool> programChangedSectors(const QString &bankName, const QString &path,
                                              quint32 addr, qint64 size, bool verifyWritten);
    // Compares what was written at addr with bytes by the target's CRCs of blocks of
    // blockSize (by the read-back where they cannot be had); reports the first differing
    // address.
    bool checkWritten(const QByteArray &bytes, quint32 addr, quint32 blockSize);
    // Through the reader where it applies (which reports its own failures), else the
    // chunked read, which reports nothing but its progress.
    std::pair<bool, QByteArray> readRaw(quint32 addr, int count);
    // The chunked read, reporting nothing but its progress.
    std::pair<bool, QByteArray> readChunks(quint32 addr, int count);
    bool ensureBank(const QString &bankName);
    TargetResult ensureBankResult(const QString &bankName);
    // The bank holding [addr, addr + size), connected and (but the option bank) guarded
    // against read protection.
    TargetResult connectGuarded(quint64 addr, quint64 size, const FlashBankRecord **bank);
    // The bank holding [addr, addr + size), connected; null (reported) when none holds it
    // or the connection fails.
    const FlashBankRecord *connectBankAt(quint64 addr, quint64 size);
    // The library downloads files: an image goes through a private temporary one, so that
    // parallel programs never share it. Its path, or empty (reported) when not written.
    QString writeImageFile(const QTemporaryDir &dir, const QByteArray &image);

    DebugerTool &tool;
    const VendorDevices &devs;
    SessionQuestions &ask;
    SessionReports &out;
    std::function<QString(const QString &)> coreOf;
    QString dev;
    QString curBank;
    QMetaObject::Connection stageLink;
    QMetaObject::Connection readLink;
    QMetaObject::Connection libLink;
    QMetaObject::Connection readEndLink;
    bool bgEnded = false;
    int bgOk = 0;
    bool bgStopped = false;
    bool bgCancelled = false;
    // The last few reports, numbered: enough for one operation's failure.
    QVector<QPair<qint64, QString>> errLog;
    QVector<QPair<qint64, QString>> libLog;
    qint64 errSeq = 0;
    qint64 libSeq = 0;
    // The last connection made for an operation (its failure, with the library's reason).
    TargetResult lastConnect;
    // While one programming through the RAM runner finds what the flash holds, programs and
    // verifies by CRC, the algorithm it loaded stays in target RAM for the next step (no
    // reset and no second download); null outside such a programming.
    std::shared_ptr<ramrun::RamFlashRunner::KeptAlgorithm> keptAlgorithm;
    class KeepAlgorithm;
};

} // namespace zcore
