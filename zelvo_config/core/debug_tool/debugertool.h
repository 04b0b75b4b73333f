#pragma once

#include "jlink_dll/ujlinkuse.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPair>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The programmer's front to the probe. Short target operations run on the caller's (GUI)
// thread through the worker's own binding. The chunked memory read, downloads, erasing and
// any job handed to inWorker run on the worker's thread, while the calling thread keeps
// processing events; their reports reach the caller through queued signals, in the order
// sent, before the operation returns there.
class DebugerTool : public QThread
{
    Q_OBJECT

public:
    enum DebugTool { DEBUG_TOOL_JLINK = 0, DEBUG_TOOL_ZELVOLINK = 1 };
    static const QString DEBUG_INTERFACE_SWD;
    static const QString DEBUG_INTERFACE_JTAG;
    static const QString DEBUG_INTERFACE_cJTAG;
    static constexpr int READ_CHUNK = 4096;

    explicit DebugerTool(QObject *parent = nullptr);
    ~DebugerTool() override;

    int debug_tool = DEBUG_TOOL_JLINK;
    QString debug_interface = DEBUG_INTERFACE_SWD;
    std::atomic<bool> signal_en{true};
    std::atomic<bool> signal_process_en{true};
    QString curMcuName;
    UJlinkUse *jlink = nullptr;
    std::optional<QByteArray> rData;
    quint32 rDataStartAddr = 0;
    int rDataBytesLen = 0;
    int rDataBytesCnt = 0;

    int set_debug_interface(int tool, const QString &interfaceName);
    bool SetCompareMode(int mode = 1);
    bool SetVerifyDownload(int mode = 1);
    int connect_target_mcu(const QString &name, int speed, int resetType = 0,
                           const QString &scriptPath = QString());
    int disconnect_target_mcu();
    int is_connected();
    int down_file(const QString &path, quint32 addr, bool chipErase = false);
    bool reset_mcu(bool halt = true);
    QPair<bool, int> write_mem(quint32 addr, int count, const QByteArray &data);
    bool is_halted();
    void go();
    bool halt(bool wait = true, int rounds = 10);
    bool writeReg(quint32 reg, quint32 value);
    QPair<bool, quint32> readReg(quint32 reg);
    int erase_target_mcu();
    void read_target_memory(quint32 addr, int count);
    std::optional<QByteArray> recDatas() const { return rData; }
    // Reads in chunks on the calling thread, with the progress reports of the background
    // read; for jobs already on the worker thread. (true, bytes) or (false, nothing).
    QPair<bool, QByteArray> read_memory_chunked(quint32 addr, int count);

    // Runs job on the worker thread; the calling thread processes events until it has
    // ended and its reports have been delivered. On the worker thread itself, and where no
    // event loop could deliver the end (no application, or a thread other than the
    // worker object's), the job runs at once. Nothing when the worker is busy, or when the
    // job has not ended within boundMs: it then goes on alone and the worker stays busy
    // until it returns. The job must own what it uses (it may outlive the call).
    template <typename R> std::optional<R> inWorker(std::function<R()> job, qint64 boundMs)
    {
        if (inWorkerThread() || !QCoreApplication::instance() ||
            QThread::currentThread() != thread())
            return job();
        auto result = std::make_shared<std::optional<R>>();
        if (!runJob([job, result] { *result = job(); }, boundMs))
            return std::nullopt;
        return *result;
    }
    bool inWorkerThread() const { return QThread::currentThread() == this; }
    // True from the start of a job until it has returned.
    bool jobRunning() const { return m_jobRunning; }
    // Bound of a job that moves the given number of bytes through the probe, far above
    // what the slowest interface speed and flash need.
    static qint64 jobBoundMs(qint64 bytes) { return 120000 + bytes / 8; }

    bool jlink_set_log_out(jlink::LogHandler fn);
    void enableChipEraseWhenProgramming();
    void resetChipByTrst();

signals:
    void msg_out(const QString &text);
    void err_out(const QString &text);
    void si_connect(const QString &text);
    void si_reset(const QString &text);
    void si_readEnd(int ok);
    void si_readProgress(int requested, int done);
    // A stage of a long operation (the library's stage text: "Erase", "Program",
    // "Verify", ...) and its bytes done of total; total 0 when the operation tells no
    // amount. Delivered on the GUI thread.
    void si_stageProgress(const QString &stage, qint64 done, qint64 total);
    // A job that did not end within its bound (the text is also on err_out): a front that
    // shows err_out only on request still tells its user.
    void si_libraryTimeout(const QString &text);

protected:
    void run() override;

private:
    bool isJlink() const { return debug_tool == DEBUG_TOOL_JLINK; }
    // True when the GUI thread asks while a job is inside the library: the call is
    // refused rather than entering the library from two threads at once.
    bool busyForCaller() const { return m_jobRunning && !inWorkerThread(); }
    bool runJob(std::function<void()> job, qint64 boundMs);

    std::function<void()> m_job;
    std::atomic<bool> m_jobRunning{false};
    // Bytes of the download running, to turn the library's percentages into bytes.
    std::atomic<qint64> m_downloadBytes{0};
};
