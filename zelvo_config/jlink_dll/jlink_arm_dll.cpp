#include "jlink_dll/jlink_arm_dll.h"

namespace jlink
{

QString libraryFileName()
{
#if defined(Q_OS_WIN)
#if defined(_WIN64)
    return QStringLiteral("JLink_x64.dll");
#else
    return QStringLiteral("JLinkARM.dll");
#endif
#else
    return QStringLiteral("libjlinkarm.so");
#endif
}

} // namespace jlink

namespace
{

// An entry point the file lacks answers with a zero value instead of crashing the caller.
template <typename F> struct Stub;
template <typename R, typename... A> struct Stub<R (*)(A...)> {
    static R call(A...) { return R(); }
};
#if defined(_WIN32) && !defined(_WIN64)
template <typename R, typename... A> struct Stub<R(__stdcall *)(A...)> {
    static R __stdcall call(A...) { return R(); }
};
#endif

template <typename F> void bind(QLibrary &lib, const char *name, F &slot, QStringList &missing)
{
    slot = reinterpret_cast<F>(lib.resolve(name));
    if (!slot) {
        missing << QString::fromLatin1(name);
        slot = &Stub<F>::call;
    }
}

} // namespace

bool JLinkArmDll::load(const QString &filePath, QString *error)
{
    // Loaded for the life of the process: the library keeps our handler pointers.
    auto l = std::make_unique<QLibrary>(filePath);
    if (!l->load()) {
        if (error)
            *error = l->errorString();
        return false;
    }
    missing.clear();
#define ZELVO_BIND(name) bind(*l, #name, name, missing)
    ZELVO_BIND(JLINKARM_Open);
    ZELVO_BIND(JLINKARM_IsOpen);
    ZELVO_BIND(JLINKARM_Close);
    ZELVO_BIND(JLINKARM_SetErrorOutHandler);
    ZELVO_BIND(JLINKARM_EnableLogCom);
    ZELVO_BIND(JLINKARM_GetEmuCaps);
    ZELVO_BIND(JLINKARM_GetDLLVersion);
    ZELVO_BIND(JLINKARM_TIF_GetAvailable);
    ZELVO_BIND(JLINKARM_TIF_Select);
    ZELVO_BIND(JLINKARM_ExecCommand);
    ZELVO_BIND(JLINKARM_SetSpeed);
    ZELVO_BIND(JLINKARM_SetLogFile);
    ZELVO_BIND(JLINKARM_IsConnected);
    ZELVO_BIND(JLINKARM_Connect);
    ZELVO_BIND(JLINKARM_GetId);
    ZELVO_BIND(JLINKARM_WriteU32);
    ZELVO_BIND(JLINKARM_IsHalted);
    ZELVO_BIND(JLINKARM_Reset);
    ZELVO_BIND(JLINKARM_ResetNoHalt);
    ZELVO_BIND(JLINKARM_Go);
    ZELVO_BIND(JLINKARM_Halt);
    ZELVO_BIND(JLINKARM_ReadMem);
    ZELVO_BIND(JLINKARM_BeginDownload);
    ZELVO_BIND(JLINKARM_WriteMem);
    ZELVO_BIND(JLINKARM_EndDownload);
    ZELVO_BIND(JLINK_DownloadFile);
    ZELVO_BIND(JLINK_EraseChip);
    ZELVO_BIND(JLINK_SetFlashProgProgressCallback);
    ZELVO_BIND(JLINKARM_ReadReg);
    ZELVO_BIND(JLINKARM_WriteReg);
    ZELVO_BIND(JLINKARM_SetBPEx);
    ZELVO_BIND(JLINKARM_ClrBPEx);
    ZELVO_BIND(JLINKARM_GoEx);
    ZELVO_BIND(JLINKARM_ClrRESET);
    ZELVO_BIND(JLINKARM_SetRESET);
    ZELVO_BIND(JLINKARM_ClrTRST);
    ZELVO_BIND(JLINKARM_SetTRST);
    ZELVO_BIND(JLINKARM_ResetTRST);
    ZELVO_BIND(JLINKARM_EMU_GetList);
    ZELVO_BIND(JLINKARM_EMU_SelectByUSBSN);
    ZELVO_BIND(JLINKARM_GetSN);
#undef ZELVO_BIND
    lib = std::move(l);
    return true;
}
