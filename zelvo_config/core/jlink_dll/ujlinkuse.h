#pragma once

#include "jlink_dll/jlink_arm_dll.h"
#include "jlink_dll/jlink_dev_info.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <atomic>
#include <initializer_list>
#include <memory>

// Constants of the probe library, named as the binding names them.
namespace Interface
{
enum : int {
    JLINKARM_TIF_JTAG = 0,
    JLINKARM_TIF_SWD = 1,
    JLINKARM_TIF_BDM3 = 2,
    JLINKARM_TIF_FINE = 3,
    JLINKARM_TIF_ICSP = 4,
    JLINKARM_TIF_SPI = 5,
    JLINKARM_TIF_C2 = 6,
    JLINKARM_TIF_CJTAG = 7,
    JLINKARM_TIF_SWIM = 8,
    JLINKARM_TIF_PDI = 9,
    JLINKARM_TIF_MC2WJTAG_TDI = 10,
    JLINKARM_TIF_SPI_IDLE_CLK_LOW = 11,
    JLINKARM_TIF_I2C = 12,
    JLINKARM_TIF_SPI2FE = 13,
    JLINKARM_TIF_NUMTIFS = 14,
};
}
namespace Speed
{
enum : unsigned {
    JLINKARM_SPEED_AUTO = 0,
    JLINKARM_SPEED_INVALID = 0xFFFE,
    JLINKARM_SPEED_ADAPTIVE = 0xFFFF
};
}
namespace HostInterface
{
enum : int { JLINKARM_HOSTIF_USB = 1, JLINKARM_HOSTIF_IP = 2 };
}
namespace DeviceFamilies
{
enum : int {
    JLINKARM_DEV_FAMILY_CM1 = 1,
    JLINKARM_DEV_FAMILY_CM3 = 3,
    JLINKARM_DEV_FAMILY_CM0 = 6,
    JLINKARM_DEV_FAMILY_ARM7 = 7,
    JLINKARM_DEV_FAMILY_CORTEX_A8 = 8,
    JLINKARM_DEV_FAMILY_ARM9 = 9,
    JLINKARM_DEV_FAMILY_ARM10 = 10,
    JLINKARM_DEV_FAMILY_ARM11 = 11,
    JLINKARM_DEV_FAMILY_CORTEX_R4 = 12,
    JLINKARM_DEV_FAMILY_CM4 = 14,
    JLINKARM_DEV_FAMILY_CORTEX_A5 = 15,
    JLINK_DEV_FAMILY_RISC_V = 19,
    JLINK_DEV_FAMILY_CORTEX_AR_ARMV8 = 20,
};
}
namespace Cores
{
enum : jlink::U32 {
    JLINK_CORE_CORTEX_M1 = 0x010000FF,
    JLINK_CORE_CORTEX_M3 = 0x030000FF,
    JLINK_CORE_CORTEX_M3_R1P0 = 0x03000010,
    JLINK_CORE_CORTEX_M3_R1P1 = 0x03000011,
    JLINK_CORE_CORTEX_M3_R2P0 = 0x03000020,
    JLINK_CORE_CORTEX_M3_R2P1 = 0x03000021,
    JLINK_CORE_CORTEX_M0 = 0x060000FF,
    JLINK_CORE_CORTEX_M23 = 0x060100FF,
    JLINK_CORE_CORTEX_A8 = 0x080000FF,
    JLINK_CORE_CORTEX_A7 = 0x080800FF,
    JLINK_CORE_CORTEX_A9 = 0x080900FF,
    JLINK_CORE_CORTEX_A12 = 0x080A00FF,
    JLINK_CORE_CORTEX_A15 = 0x080B00FF,
    JLINK_CORE_CORTEX_A17 = 0x080C00FF,
    JLINK_CORE_CORTEX_R4 = 0x0C0000FF,
    JLINK_CORE_CORTEX_R5 = 0x0C0100FF,
    JLINK_CORE_CORTEX_R8 = 0x0C0200FF,
    JLINK_CORE_CORTEX_M4 = 0x0E0000FF,
    JLINK_CORE_CORTEX_M7 = 0x0E0100FF,
    JLINK_CORE_CORTEX_M33 = 0x0E0200FF,
    JLINK_CORE_CORTEX_M55 = 0x0E0300FF,
    JLINK_CORE_RV32 = (19u << 24) | 0xFFFFFF,
    JLINK_CORE_RV64 = (19u << 24) | 0xFFFF,
    JLINK_CORE_CORTEX_A53 = 0x1400FFFF,
    JLINK_CORE_CORTEX_A57 = 0x1401FFFF,
    JLINK_CORE_CORTEX_A72 = 0x1402FFFF,
    JLINK_CORE_CORTEX_A35 = 0x1403FFFF,
};
}
namespace CoreCode
{
enum : jlink::U32 {
    JLINK_CORE_NONE = 0,
    JLINK_CORE_CORTEX_M0 = 0x060000FF,
    JLINK_CORE_ARM7 = 0x07FFFFFF,
    JLINK_CORE_CORTEX_M3 = 0x030000FF,
    JLINK_CORE_CORTEX_M1 = 0x010000FF,
    JLINK_CORE_CORTEX_M4 = 0x0E0000FF,
    JLINK_CORE_CORTEX_M7 = 0x0E0100FF,
};
}
namespace GlobalErrCode
{
enum : int {
    JLINK_ERR_EMU_NO_CONNECTION = -256,
    JLINK_ERR_EMU_COMM_ERROR = -257,
    JLINK_ERR_DLL_NOT_OPEN = -258,
    JLINK_ERR_VCC_FAILURE = -259,
    JLINK_ERR_INVALID_HANDLE = -260,
    JLINK_ERR_NO_CPU_FOUND = -261,
    JLINK_ERR_EMU_FEATURE_NOT_SUPPORTED = -262,
    JLINK_ERR_EMU_NO_MEMORY = -263,
    JLINK_ERR_TIF_STATUS_ERROR = -264,
    JLINK_ERR_FLASH_PROG_COMPARE_FAILED = -265,
    JLINK_ERR_FLASH_PROG_PROGRAM_FAILED = -266,
    JLINK_ERR_FLASH_PROG_VERIFY_FAILED = -267,
    JLINK_ERR_OPEN_FILE_FAILED = -268,
    JLINK_ERR_UNKNOWN_FILE_FORMAT = -269,
    JLINK_ERR_WRITE_TARGET_MEMORY_FAILED = -270,
    JLINK_ERR_DEVICE_FEATURE_NOT_SUPPORTED = -271,
    JLINK_ERR_WRONG_USER_CONFIG = -272,
    JLINK_ERR_NO_TARGET_DEVICE_SELECTED = -273,
    JLINK_ERR_CPU_IN_LOW_POWER_MODE = -274,
};
}
// Register numbers of the library's register functions for RISC-V cores.
namespace RISCV_Regs
{
enum : jlink::U32 {
    x0 = 0x1000,
    x1,
    x2,
    x3,
    x4,
    x5,
    x6,
    x7,
    x8,
    x9,
    x10,
    x11,
    x12,
    x13,
    x14,
    x15,
    x16,
    x17,
    x18,
    x19,
    x20,
    x21,
    x22,
    x23,
    x24,
    x25,
    x26,
    x27,
    x28,
    x29,
    x30,
    x31,
    zero = x0,
    ra = x1,
    sp = x2,
    gp = x3,
    tp = x4,
    t0 = x5,
    t1 = x6,
    t2 = x7,
    s0 = x8,
    s1 = x9,
    a0 = x10,
    a1 = x11,
    a2 = x12,
    a3 = x13,
    a4 = x14,
    a5 = x15,
    a6 = x16,
    a7 = x17,
    s2 = x18,
    s3 = x19,
    s4 = x20,
    s5 = x21,
    s6 = x22,
    s7 = x23,
    s8 = x24,
    s9 = x25,
    s10 = x26,
    s11 = x27,
    t3 = x28,
    t4 = x29,
    t5 = x30,
    t6 = x31,
    dpc = 0x1080,
};
}

// A probe the library found on the host.
struct JLinkProbeInfo {
    quint32 serial = 0;
    QString product;
};

// The programmer's only door to the probe library: finds the J-Link installation, loads
// the library from it, reads the maker's devices from its database and wraps the library
// calls the programmer needs. Reports go out on err_out / msg_out.
class UJlinkUse : public QObject
{
    Q_OBJECT

public:
    explicit UJlinkUse(QObject *parent = nullptr);
    ~UJlinkUse() override;

    bool signal_en = true;
    // While connecting, how often (ms) to ask again whether the core has halted within each
    // 100 ms round (the first question comes at once); the window asks again at the end of
    // the round, a command line sooner.
    int haltPollMs = 100;
    QString jlink_install_path;
    quint32 interfaceSupport = 0;
    // The loaded library, or null while no installation is known. The RAM runner also
    // calls the breakpoint and run functions through it.
    JLinkArmDll *jlink_arm_dll = nullptr;
    // The error-output function handed to the library; valid for the life of the process.
    jlink::LogHandler jlinkArmDllErrCallback = nullptr;

    // True while an operation is inside the library; write_mem does not start then.
    bool is_jlink_in_use() const { return inUse.load() > 0; }

    // The installation the registry (or the standard folder) names, without side effects;
    // registryReadable tells whether the machine-wide key could be read at all.
    struct Installation {
        QString path;
        quint32 version = 0;
        bool registryReadable = false;
    };
    static Installation searchInstallation();
    // Where searchInstallation looks, in its order (the registry keys or their stand-in
    // files, the standard folder), for the message when nothing is found.
    static QStringList searchedPlaces();

    // Why the library file of the installation was not loaded (it is damaged or the loader
    // refused it); empty when it was loaded or no installation is known.
    QString libraryLoadError() const { return m_loadError; }

    // True when the library is loaded and exports every named entry point; otherwise the
    // first one that is missing (or the unloaded library) is reported on err_out.
    bool requireEntryPoints(std::initializer_list<const char *> names);

    QPair<QString, QString> get_jlink_driver_install_path();
    VendorDevices find_dev_list_of_vender(const QString &path, const QString &vendor);
    // The same without a binding (no library loaded); the failure's text in *error.
    static VendorDevices readVendorDevices(const QString &path, const QString &vendor,
                                           QString *error);

    int open_jlink();
    int close_jlink();
    int is_connected_mcu();
    int runCommand(const QString &cmd, int ansSize = 0);
    QPair<bool, int> ifInterfaceAvailable(const QString &name);
    QPair<quint32, QString> getSupportedFuncs();
    int connect_device(const QString &name, const QString &interfaceName, int speed,
                       int resetType = 0, const QString &scriptPath = QString());
    void setHaltAfterRstEn(bool enable);
    int erase_chip();
    QPair<int, QByteArray> read_memory(quint32 addr, int count);
    QPair<bool, int> write_mem(quint32 addr, int count, const QByteArray &data);
    bool reset_chip(bool halt = true);
    bool SetCompareMode(int mode = 1);
    bool SetVerifyDownload(int mode = 1);
    int download_file(const QString &path, quint32 addr, bool chipErase = false);
    bool is_halted();
    void go();
    void halt();
    QPair<bool, quint32> readReg(quint32 reg);
    bool writeReg(quint32 reg, quint32 value);

    void set_reset_ms_delay(int ms);
    bool set_log_out(jlink::LogHandler fn);
    void clrResetPins();
    void setResetPins();
    void resetChipByTrst();
    QString getCoreID();
    void enableChipEraseWhenProgramming();

    // Several probes (ujlinkuse_probes.cpp). The library serves one probe per process.
    // The probes on USB; empty (with a report) when the library cannot list them.
    QVector<JLinkProbeInfo> list_probes();
    // Chooses the probe the next open uses; an open connection to another probe is closed
    // first. False (with a report) when no probe has that serial number.
    bool select_probe(quint32 serial);
    // Serial number of the open probe, or -1 while none is open.
    qint64 probe_serial();
    // The text the library gave when the last open failed, empty after a good open.
    QString last_open_error;

    // Folder searched when the registry names no usable installation (not on Windows).
    static QString &standard_install_dir();

signals:
    void err_out(const QString &text);
    void msg_out(const QString &text);
    // The library's download progress: its stage text and percentage. Sent on the thread
    // that runs the download: a stage's first and last report, the others at most every
    // 100 ms.
    void flash_progress(const QString &action, int percent);

private:
    friend struct UJlinkInUse;
    std::unique_ptr<JLinkArmDll> dll;
    std::atomic<int> inUse{0};
    QString m_loadError;

    bool ready(std::initializer_list<const char *> names = {});
    void report_err(const QString &text);
    void report_msg(const QString &text);
    void onLibraryError(const char *text);
    static void errorTrampoline(const char *text);
    static void progressTrampoline(const char *action, const char *progress, int percent);
    // The reports of the running download passed on so far (see progressTrampoline).
    QByteArray m_progressAction;
    int m_progressPercent = -1;
    QElapsedTimer m_progressClock;
};

// Marks the binding as inside the library for the lifetime of the guard.
struct UJlinkInUse {
    explicit UJlinkInUse(UJlinkUse &b) : binding(b) { binding.inUse.fetch_add(1); }
    ~UJlinkInUse() { binding.inUse.fetch_sub(1); }
    UJlinkUse &binding;
};
