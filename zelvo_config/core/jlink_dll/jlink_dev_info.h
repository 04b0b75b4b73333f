#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// One memory bank of a device: a device entry of the J-Link database of its own.
struct FlashBankRecord {
    QString flash_name; // FlashBankInfo Name ("Main Flash", "optbytes", "Mcc Flash", ...)
    QString addr;       // BaseAddr text, "0x..."
    QString size;       // MaxSize text, "0x..."
    QString chip_name;  // ChipInfo Name: the J-Link device to connect with for this bank
};

// A device of the maker and all its banks in database order.
struct DevInfoRecord {
    QString mcu_name;
    QString core;     // Core of the device's first entry
    QString ram_addr; // WorkRAMAddr of that entry
    QString ram_size; // WorkRAMSize of that entry
    QVector<FlashBankRecord> flash_list;
};

using DevInfoMap = QMap<QString, DevInfoRecord>;

// Device list (names without "-", in file order) and the device records.
struct VendorDevices {
    QStringList chip_name_list;
    DevInfoMap dev_info;
    QMap<QString, QString> part_core; // Core of every entry (bank) by its ChipInfo Name
};
