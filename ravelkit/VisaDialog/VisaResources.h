#pragma once
// VISA resource strings of the USB test-and-measurement instruments attached to this
// machine, read from the kernel's USB device tree instead of a vendor VISA library.

#include <QList>
#include <QString>
#include <QStringList>

struct UsbInstrumentRecord {
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serial;
    int interfaceNumber = 0;
    bool usbtmc = false; // an interface of class 0xFE, subclass 0x03 (USB488 / USBTMC)
};

namespace VisaResources
{

// Every device below root (normally /sys/bus/usb/devices) that has a USBTMC interface.
QList<UsbInstrumentRecord>
enumerateUsb(const QString &root = QStringLiteral("/sys/bus/usb/devices"));
// "USB0::0x0957::0x1907::MY12345678::0::INSTR" for each USBTMC record.
QStringList resourceStrings(const QList<UsbInstrumentRecord> &records);
// The resources of this machine (enumerateUsb, then resourceStrings).
QStringList listResources();
// The frequency counter the bench uses: vendor 0x0957, product 0x1907, serial MY...,
// with the ids written in decimal or in hexadecimal.
bool isWantedResource(const QString &resource);

} // namespace VisaResources
