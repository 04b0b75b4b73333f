#include "elfFileInfo/ElfFileReader.h"

#include "ElfParse/ElfParser.h"
#include "jlink_dll/DeviceLayout.h"
#include "usr_def.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace
{

const QString kRiscVCore = QStringLiteral("JLINK_CORE_RISC_V");
const QString kDeviceDatabase = QStringLiteral("JLinkDevices.xml");
constexpr qint64 kMinLeftOver = 310;

void consoleErr(const QString &text)
{
    const QByteArray line = (QStringLiteral("[ err ] ElfFileReader: ") + text + '\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

} // namespace

ElfFileReader::ElfFileReader(const QString &partNumber) : partNum(partNumber)
{
    ifDone = getMcuInfo() && getLoaderInfo();
}

bool ElfFileReader::getMcuInfo()
{
    const QString installDir = usr_def::jlink_install_path();
    if (installDir.isEmpty())
        return false;
    const std::optional<DeviceLayout> l =
        devicedb::layout(QDir(installDir).filePath(kDeviceDatabase), partNum);
    if (!l)
        return false;
    core = l->core;
    ramAddr = l->ramAddr;
    ramSize = l->ramSize;
    flashAddr = l->flashAddr;
    flashSize = l->flashSize;
    // The database is written for Windows; its relative paths may use either separator.
    QString loader = l->loader;
    loader.replace(QLatin1Char('\\'), QLatin1Char('/'));
    loaderPath = QDir::cleanPath(installDir + QLatin1Char('/') + loader);
    return true;
}

bool ElfFileReader::getLoaderInfo()
{
    ElfParser elf;
    if (!elf.parseElfFile(loaderPath))
        return false;

    const ElfProgramHeader *load = nullptr;
    for (const ElfProgramHeader &p : elf.ProgramHeaderTable) {
        if (p.p_type_str == QLatin1String("LOAD") && p.p_flags_str.contains(QLatin1Char('X'))) {
            load = &p;
            break;
        }
    }
    if (!load)
        return false;
    // The segment's bytes must all be in the file.
    const quint64 fileSize = quint64(elf.curElfDatas.size());
    if (load->p_offset > fileSize || load->p_filesz > fileSize - load->p_offset)
        return false;
    // Zero-initialised data behind the file's bytes is loaded as zeros, so that it is
    // neither left with stale RAM contents nor overlapped by the stack.
    const quint64 memSize = qMax(load->p_memsz, load->p_filesz);
    if (memSize > 0xFFFFFFFFull)
        return false;
    dataPtLoadOff = quint32(load->p_offset);
    dataLoadSize = quint32(memSize);
    if (!calcSiz())
        return false;
    dataPtLoad = elf.curElfDatas.mid(int(load->p_offset), int(load->p_filesz));
    dataPtLoad.append(QByteArray(int(memSize - load->p_filesz), '\0'));
    if (!layout())
        return false;

    struct Entry {
        const char *name;
        quint32 *addr;
        int count;
        bool placed;
    };
    Entry entries[] = {{"Init", &funAddr_Init, 0, false},
                       {"UnInit", &funAddr_Uninit, 0, false},
                       {"EraseChip", &funAddr_EraseChip, 0, false},
                       {"EraseSector", &funAddr_EraseSector, 0, false},
                       {"ProgramPage", &funAddr_ProgramPage, 0, false}};
    const bool riscv = core == kRiscVCore;
    for (const ElfSymbolHeader &sym : elf.SymbolTable) {
        // The optional block CRC routine: a global function of its own name, once.
        if (sym.st_name_str == QLatin1String("CalcCRC32") &&
            sym.st_bind_str == QLatin1String("GLOBAL"))
            funAddr_CalcCRC32 = funAddr_CalcCRC32 ? 0xFFFFFFFFu
                                                  : (riscv ? quint32(sym.st_value)
                                                           : quint32(sym.st_value) + ramAddr);
        for (Entry &e : entries) {
            if (sym.st_name_str != QLatin1String(e.name))
                continue;
            ++e.count;
            const quint32 value = quint32(sym.st_value);
            if (sym.st_bind_str == QLatin1String("GLOBAL")) {
                // A RISC-V algorithm is linked to run at its work RAM address.
                *e.addr = riscv ? value : value + ramAddr;
                e.placed = true;
            } else if (sym.st_bind_str == QLatin1String("LOCAL")) {
                *e.addr = value + ramAddr;
                e.placed = true;
            }
        }
    }
    if (funAddr_CalcCRC32 == 0xFFFFFFFFu)
        funAddr_CalcCRC32 = 0; // doubled: not to be called
    // Each entry function exactly once, and with an address: a missing, doubled or
    // weak-only function would otherwise leave a call going to a wrong address.
    bool ok = true;
    for (const Entry &e : entries) {
        if (e.count != 1 || !e.placed) {
            consoleErr(QStringLiteral("The start address of function %1() was not found in %2.")
                           .arg(QLatin1String(e.name), loaderPath));
            ok = false;
        }
    }
    return ok;
}

bool ElfFileReader::calcSiz()
{
    const qint64 left = qint64(ramSize) - qint64(dataLoadSize);
    if (left < kMinLeftOver)
        return false;
    if (left < 2048) {
        loaderStackSize = 150;
        dataBufferSize = quint32(left - 160);
    } else if (left < 14336) {
        loaderStackSize = 1024;
        dataBufferSize = 1024;
    } else if (left < 24576) {
        loaderStackSize = 4096;
        dataBufferSize = 10220;
    } else {
        loaderStackSize = 4096;
        dataBufferSize = 20460;
    }
    return true;
}

// Loaded bytes, a gap of at least 8 bytes, the stack growing down from loaderStackTop,
// 8 bytes of gap, then the data buffer. In the lower size bands the buffer as sized by
// calcSiz() would end a few bytes past the work RAM; it is shortened to end with it.
bool ElfFileReader::layout()
{
    const quint64 top = (quint64(ramAddr) + dataLoadSize + loaderStackSize + 8 + 3) & ~quint64(3);
    const quint64 buffer = top + 8;
    const quint64 ramEnd = quint64(ramAddr) + ramSize;
    if (buffer >= ramEnd || buffer > 0xFFFFFFFFull)
        return false;
    loaderStackTop = quint32(top);
    dataBufferAddr = quint32(buffer);
    if (buffer + dataBufferSize > ramEnd)
        dataBufferSize = quint32(ramEnd - buffer);
    return true;
}

bool ElfFileReader::addPreData(const QByteArray &bytes)
{
    if (bytes.size() % 4 != 0)
        return false;
    const ElfFileReader before = *this;
    const quint32 len = quint32(bytes.size());
    dataPtLoad = bytes + dataPtLoad;
    dataLoadSize += len;
    funAddr_Init += len;
    funAddr_Uninit += len;
    funAddr_EraseChip += len;
    funAddr_EraseSector += len;
    funAddr_ProgramPage += len;
    if (funAddr_CalcCRC32)
        funAddr_CalcCRC32 += len;
    calcSiz(); // when the rest no longer fits a band, the earlier sizes stay
    if (!layout()) {
        *this = before; // no room left for a buffer: refused, nothing changed
        return false;
    }
    return true;
}
