#pragma once

#include <QByteArray>
#include <QString>

// A chip's flash algorithm prepared for execution in the target's work RAM: the chip is
// looked up in the J-Link installation's device database, the algorithm of its first
// flash bank is read, and code, stack and data buffer are laid out from the start of the
// work RAM. Built afresh for every run; the database is parsed again only when its text
// changed (devicedb::layout).
class ElfFileReader
{
public:
    explicit ElfFileReader(const QString &partNumber);

    bool getMcuInfo();
    bool getLoaderInfo();
    bool calcSiz();
    bool addPreData(const QByteArray &bytes);

    QString partNum;
    QString core;
    quint32 ramAddr = 0;
    quint32 ramSize = 0;
    quint32 flashAddr = 0;
    quint32 flashSize = 0;
    QString loaderPath;
    QByteArray dataPtLoad;
    quint32 dataPtLoadOff = 0;
    quint32 dataLoadSize = 0;
    quint32 funAddr_Init = 0;
    quint32 funAddr_Uninit = 0;
    quint32 funAddr_EraseChip = 0;
    quint32 funAddr_EraseSector = 0;
    quint32 funAddr_ProgramPage = 0;
    // The block CRC routine of the maker's algorithms; 0 when the image has none.
    quint32 funAddr_CalcCRC32 = 0;
    quint32 loaderStackSize = 1024;
    quint32 loaderStackTop = 0;
    quint32 dataBufferAddr = 0;
    quint32 dataBufferSize = 1024;
    bool ifDone = false;

private:
    bool layout();
};
