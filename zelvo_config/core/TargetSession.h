#pragma once
// A session with one target device through the probe: connect to a bank of the device
// (every bank is a J-Link device of its own), read, erase, program, the option-bytes
// transfer with its read-protection flows, and programming with chip erase through the
// RAM flash runner. No widgets: questions go to SessionQuestions, reports to
// SessionReports.

#include "jlink_dll/jlink_dev_info.h"
#include "ramrun/RamFlashRunner.h"
#include "zelvo32_inf/OptionBytesModel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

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
    // Bytes done of total for the running transfer.
    virtual void progress(qint64 done, qint64 total) = 0;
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
    Q_DECLARE_TR_FUNCTIONS(McuProgrammer)

public:
    // devices: the maker's devices of the installation; core: the J-Link core name of a
    // part number (for the RAM runner).
    TargetSession(DebugerTool &worker, const VendorDevices &devices, SessionQuestions &ask,
                  SessionReports &out, std::function<QString(const QString &)> coreOf);
    ~TargetSession();

    SessionSettings settings;
    OptionBytesModel options;

    // Selects a device: its banks and option fields. False when unknown.
    bool selectDevice(const QString &device);
    QString device() const { return dev; }
    const QVector<FlashBankRecord> &banks() const;
    const FlashBankRecord *bank(const QString &name) const;
    // The bank holding [addr, addr + size), or null.
    const FlashBankRecord *bankAt(quint64 addr, quint64 size) const;
    static quint64 bankStart(const FlashBankRecord &b);
    static quint64 bankSize(const FlashBankRecord &b);

    // 1 connected; otherwise the library's result (0 or negative).
    int connectBank(const QString &bankName);
    // Connects the probe to the bank's J-Link device as things stand: nothing is closed
    // before, nor after a failure, and the session does not take the connection as its own
    // (for a front that keeps the connection itself). 1, or the library's result.
    int openBank(const FlashBankRecord &bank);
    void disconnect();
    bool connected() const { return !curBank.isEmpty(); }
    QString connectedBank() const { return curBank; }

    // Where set, memory reads off the worker thread go through it and it reports its own
    // failures (the window's bounded read on the worker thread with its progress bar);
    // otherwise, and on the worker thread, the session reads in chunks itself.
    std::function<QPair<bool, QByteArray>(quint32 addr, int count)> memoryReader;

    // Blocking read, reporting progress.
    std::pair<bool, QByteArray> read(quint32 addr, int count);
    // 1 read-protected, 0 not, -1 unknown.
    int isReadProtected();
    QString coreIdText();
    std::pair<bool, QByteArray> readUid();
    bool reset(bool halt);

    // Erases the bank, connecting to it first where needed.
    bool eraseBank(const QString &bankName);
    // Erases what the probe is connected to, which is the named bank.
    bool eraseConnected(const QString &bankName);
    // Programs image at addr through the library's download into the bank holding it.
    bool program(const QByteArray &image, quint32 addr, bool compare = true,
                 bool verifyDownload = true);
    // Programs the image file of size bytes at addr on the probe as it is connected, which
    // is the named bank (never comparing the option area); reports the result.
    bool programFile(const QString &bankName, const QString &path, quint32 addr, qint64 size,
                     bool compare, bool verifyDownload);
    // Erases the whole chip and programs through the flash algorithm in target RAM (also
    // when the flash holds the image already), then reads the image back to verify it.
    bool programWithChipErase(const QByteArray &image, quint32 addr);
    // Programs through the flash algorithm in target RAM, erasing by estimated time: the
    // sectors that hold other data and are not blank, or one mass erase of the bank when
    // those would take longer (the device's page and mass-erase times); says which and
    // why. Every byte goes over the wire once to find what the flash holds, once to
    // program it and once to verify it. A bank without a sector layout in the description
    // is programmed through the library.
    bool programWithAutoErase(const QByteArray &image, quint32 addr);
    // The last programWithAutoErase's choice of erase and its reason, as reported.
    QString eraseChoice;
    // The same for count bytes of bytes on the probe as it is connected, on the calling thread (the
    // worker's, for a front that must stay responsive); core gives the device's J-Link core. Every
    // report, also of a failed read, goes to log and progress.
    bool runChipEraseProgram(quint32 addr, int count, const QByteArray &bytes,
                             const std::function<QString()> &core, ramrun::RunnerLog &log,
                             ramrun::RunnerProgress &progress,
                             const ramrun::RamFlashRunner::Options &runnerOptions);

    // Option bytes: the area's bytes, or the registers when protection hides the area.
    bool readOptions();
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
    // The raw bytes of an area written through the library (option or MCC area).
    bool writeArea(const QString &bankName, quint32 addr, const QByteArray &bytes,
                   bool compare = false);

    // An area's image file of size bytes written at addr on the probe as it is connected,
    // compared first where compare (what is already there is left).
    bool writeAreaFile(const QString &path, quint32 addr, qint64 size, bool compare);

    DebugerTool &worker() { return tool; }

private:
    class OwnOptionSteps;

    bool hasReader() const;
    // Through the reader where it applies (which reports its own failures), else the
    // chunked read, which reports nothing but its progress.
    std::pair<bool, QByteArray> readRaw(quint32 addr, int count);
    // The chunked read, reporting nothing but its progress.
    std::pair<bool, QByteArray> readChunks(quint32 addr, int count);
    bool ensureBank(const QString &bankName);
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
};

} // namespace zcore
