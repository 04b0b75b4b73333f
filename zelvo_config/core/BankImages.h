#pragma once
// A firmware file's data cut into one image per memory bank of the device (main flash,
// EEPROM, option bytes, multi-core area), each programmed through its bank's own loader.

#include "FirmwareFormats.h"
#include "jlink_dll/jlink_dev_info.h"

#include <QCoreApplication>
#include <QString>
#include <QVector>

namespace zcore
{

struct BankImage {
    FlashBankRecord bank;
    quint32 addr = 0; // the first address with data in the bank
    QByteArray bytes; // to the last address with data, holes 0xFF
};

class BankImages
{
    Q_DECLARE_TR_FUNCTIONS(BankImages)

public:
    // One image per bank holding data, in the order of the device's banks. False with *why
    // naming the first range that lies in no bank.
    static bool split(const FirmwareSegments &segs, const QVector<FlashBankRecord> &banks,
                      QVector<BankImage> *out, QString *why);
};

} // namespace zcore
