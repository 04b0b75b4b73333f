#include "jlink_dll/jlink_arm_dll.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#ifndef Q_OS_WIN
#include <elf.h>
#endif

#include <cstring>

namespace jlink
{

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("JLinkArmDll", text);
}

#ifndef Q_OS_WIN
// The ELF header and program headers of the host's word size; every segment the loader
// maps must lie inside the file.
template <typename Ehdr, typename Phdr> bool checkElf(QFile &f, QString *why)
{
    const quint64 size = quint64(f.size());
    Ehdr eh;
    if (size < sizeof eh || f.read(reinterpret_cast<char *>(&eh), sizeof eh) != qint64(sizeof eh)) {
        *why = tr("the file ends inside its ELF header");
        return false;
    }
    if (eh.e_type != ET_DYN) {
        *why = tr("it is not a shared library");
        return false;
    }
    if (eh.e_phnum == 0 || eh.e_phentsize != sizeof(Phdr)) {
        *why = tr("its program header table is invalid");
        return false;
    }
    const quint64 tableEnd = quint64(eh.e_phoff) + quint64(eh.e_phnum) * sizeof(Phdr);
    if (quint64(eh.e_phoff) > size || tableEnd > size) {
        *why = tr("the file ends inside its program header table");
        return false;
    }
    if (!f.seek(qint64(eh.e_phoff))) {
        *why = f.errorString();
        return false;
    }
    int loadable = 0;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Phdr ph;
        if (f.read(reinterpret_cast<char *>(&ph), sizeof ph) != qint64(sizeof ph)) {
            *why = f.errorString();
            return false;
        }
        if (ph.p_type != PT_LOAD)
            continue;
        ++loadable;
        const quint64 off = quint64(ph.p_offset);
        const quint64 len = quint64(ph.p_filesz);
        if (off > size || len > size - off) {
            *why = tr("the file is truncated: %1 bytes long, but a loadable segment "
                      "ends at byte %2")
                       .arg(size)
                       .arg(off + len);
            return false;
        }
    }
    if (loadable == 0) {
        *why = tr("it has no loadable segment");
        return false;
    }
    return true;
}
#endif

} // namespace

bool checkLibraryFile(const QString &filePath, QString *why)
{
    QString reason;
    if (!why)
        why = &reason;
#ifdef Q_OS_WIN
    Q_UNUSED(filePath)
    return true;
#else
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return false;
    }
    unsigned char ident[EI_NIDENT];
    if (f.read(reinterpret_cast<char *>(ident), EI_NIDENT) != EI_NIDENT ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        *why = tr("it is not an ELF file");
        return false;
    }
    const int wantClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (ident[EI_CLASS] != wantClass) {
        *why = tr("it is built for another word size");
        return false;
    }
    const int wantData = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != wantData) {
        *why = tr("it is built for another byte order");
        return false;
    }
    f.seek(0);
    if (sizeof(void *) == 8)
        return checkElf<Elf64_Ehdr, Elf64_Phdr>(f, why);
    return checkElf<Elf32_Ehdr, Elf32_Phdr>(f, why);
#endif
}

QString versionText(quint32 version)
{
    // major * 10000 + minor * 100 + revision; revision 1 is "a", 2 "b" and so on.
    QString text = QStringLiteral("%1.%2")
                       .arg(version / 10000)
                       .arg((version / 100) % 100, 2, 10, QLatin1Char('0'));
    const quint32 rev = version % 100;
    if (rev > 0 && rev <= 26)
        text += QLatin1Char(char('a' + rev - 1));
    else if (rev > 26)
        text += QStringLiteral(".%1").arg(rev);
    return text;
}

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

// An entry point the file lacks answers with a zero value instead of crashing the caller;
// the binding refuses an operation before it relies on such an answer.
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
    QString why;
    if (!jlink::checkLibraryFile(filePath, &why)) {
        if (error)
            *error = jlink::tr("%1 is damaged and was not loaded: %2.").arg(filePath, why);
        return false;
    }
    // Loaded for the life of the process: the library keeps our handler pointers.
    auto l = std::make_unique<QLibrary>(filePath);
    if (!l->load()) {
        if (error)
            *error = jlink::tr("Failed to load %1: %2!").arg(filePath, l->errorString());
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

QString JLinkArmDll::version() const
{
    if (!lib || !has("JLINKARM_GetDLLVersion"))
        return QString();
    return jlink::versionText(JLINKARM_GetDLLVersion());
}
