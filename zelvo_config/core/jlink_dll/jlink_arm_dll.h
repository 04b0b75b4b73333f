#pragma once

#include <QLibrary>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

// Our own declarations of the probe library's C entry points, with the library's real
// C types: a `char` result read as `int` would pick up garbage bits.
namespace jlink
{

using U32 = std::uint32_t;
// Error and log output handler: one NUL-terminated text, no result.
using LogHandler = void (*)(const char *);
// Download progress handler: the stage ("Erase", "Program", "Verify", ...), a progress
// text that may be null, and the stage's percentage.
using FlashProgressHandler = void (*)(const char *action, const char *progress, int percent);

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows this one function uses the stdcall convention, the others cdecl.
#define ZELVO_JLINK_STDCALL __stdcall
#else
#define ZELVO_JLINK_STDCALL
#endif

// File name of the probe library inside the installation folder for this word size.
QString libraryFileName();

// Checks a library file before it is handed to the loader: a truncated ELF file would be
// mapped past its end and kill the process at the first touch of a missing page. True
// when the file may be loaded; otherwise *why says what is wrong with it. Only ELF files
// are checked (on Windows the loader refuses a damaged file by itself).
bool checkLibraryFile(const QString &filePath, QString *why);

// The library's version number (e.g. 78200) as the vendor writes it: "7.82", "7.82a".
QString versionText(quint32 version);

// One probe as the library's list function describes it: 264 bytes with the platform's
// natural alignment. We read only the serial number, the connection kind and the product.
struct ProbeRecord {
    U32 serialNumber;
    unsigned char connection; // 1: USB
    U32 usbAddress;
    unsigned char ipAddress[16];
    int time;
    std::uint64_t timeMicroseconds;
    U32 hardwareVersion;
    unsigned char macAddress[6];
    char product[32];
    char nickname[32];
    char firmware[112];
    unsigned char flags[4];
    unsigned char reserved[34];
};
static_assert(sizeof(ProbeRecord) == 264, "probe record layout");
static_assert(offsetof(ProbeRecord, connection) == 4 && offsetof(ProbeRecord, usbAddress) == 8 &&
                  offsetof(ProbeRecord, timeMicroseconds) == 32 &&
                  offsetof(ProbeRecord, product) == 50 && offsetof(ProbeRecord, flags) == 226,
              "probe record layout");

// Host interfaces of the list function.
constexpr int kHostUsb = 1;

} // namespace jlink

// The loaded probe library: one function pointer per entry point the programmer calls.
// An entry point the library does not export is bound to a stand-in that answers 0 and
// is listed in `missing`; callers must ask `has` before they rely on an answer.
struct JLinkArmDll {
    using U32 = jlink::U32;

    const char *(*JLINKARM_Open)() = nullptr;
    char (*JLINKARM_IsOpen)() = nullptr;
    void (*JLINKARM_Close)() = nullptr;
    void (*JLINKARM_SetErrorOutHandler)(jlink::LogHandler) = nullptr;
    void (*JLINKARM_EnableLogCom)(jlink::LogHandler) = nullptr;
    U32 (*JLINKARM_GetEmuCaps)() = nullptr;
    U32 (*JLINKARM_GetDLLVersion)() = nullptr;
    void (*JLINKARM_TIF_GetAvailable)(U32 *) = nullptr;
    int (*JLINKARM_TIF_Select)(int) = nullptr;
    int (*JLINKARM_ExecCommand)(const char *, char *, int) = nullptr;
    void (*JLINKARM_SetSpeed)(U32) = nullptr;
    void (*JLINKARM_SetLogFile)(const char *) = nullptr;
    char (*JLINKARM_IsConnected)() = nullptr;
    int (*JLINKARM_Connect)() = nullptr;
    U32 (*JLINKARM_GetId)() = nullptr;
    int (*JLINKARM_WriteU32)(U32, U32) = nullptr;
    char (*JLINKARM_IsHalted)() = nullptr;
    int (*JLINKARM_Reset)() = nullptr;
    void (*JLINKARM_ResetNoHalt)() = nullptr;
    void (*JLINKARM_Go)() = nullptr;
    char (*JLINKARM_Halt)() = nullptr;
    int (*JLINKARM_ReadMem)(U32, U32, void *) = nullptr;
    void (*JLINKARM_BeginDownload)(U32) = nullptr;
    int (*JLINKARM_WriteMem)(U32, U32, const void *) = nullptr;
    int (*JLINKARM_EndDownload)() = nullptr;
    int(ZELVO_JLINK_STDCALL *JLINK_DownloadFile)(const char *, U32) = nullptr;
    int (*JLINK_EraseChip)() = nullptr;
    void (*JLINK_SetFlashProgProgressCallback)(jlink::FlashProgressHandler) = nullptr;
    U32 (*JLINKARM_ReadReg)(U32) = nullptr;
    char (*JLINKARM_WriteReg)(U32, U32) = nullptr;
    int (*JLINKARM_SetBPEx)(U32, U32) = nullptr;
    int (*JLINKARM_ClrBPEx)(int) = nullptr;
    void (*JLINKARM_GoEx)(U32, U32) = nullptr;
    void (*JLINKARM_ClrRESET)() = nullptr;
    void (*JLINKARM_SetRESET)() = nullptr;
    void (*JLINKARM_ClrTRST)() = nullptr;
    void (*JLINKARM_SetTRST)() = nullptr;
    void (*JLINKARM_ResetTRST)() = nullptr;
    int (*JLINKARM_EMU_GetList)(int, jlink::ProbeRecord *, int) = nullptr;
    int (*JLINKARM_EMU_SelectByUSBSN)(U32) = nullptr;
    int (*JLINKARM_GetSN)() = nullptr;

    // Checks and loads the library file and binds every entry point it has. False (with
    // a text that names the file and the reason) when the file is damaged or cannot be
    // loaded at all.
    bool load(const QString &filePath, QString *error);
    QString fileName() const { return lib ? lib->fileName() : QString(); }
    // Names of the entry points the file does not export (bound to the stand-in).
    QStringList missing;
    bool has(const char *name) const { return !missing.contains(QLatin1String(name)); }
    // The library's own version ("7.82"), or empty when it does not tell.
    QString version() const;

private:
    std::unique_ptr<QLibrary> lib;
};
