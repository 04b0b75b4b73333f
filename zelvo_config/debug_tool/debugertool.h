#pragma once

#include "jlink_dll/ujlinkuse.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QThread>

#include <atomic>
#include <optional>

// The programmer's front to the probe. Every target operation runs on the caller's (GUI)
// thread through the worker's own binding, except the chunked memory read, which runs on
// the worker's thread and reports progress and its end through queued signals.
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

protected:
    void run() override;

private:
    bool isJlink() const { return debug_tool == DEBUG_TOOL_JLINK; }
};
