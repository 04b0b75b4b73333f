#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pugi
{
class xml_node;
}

// Where a device's flash algorithm runs and what its first flash bank is, from the device's
// ChipInfo entry in the J-Link device database and the FlashBankInfo beside it.
struct DeviceLayout {
    QString core;
    quint32 ramAddr = 0;
    quint32 ramSize = 0;
    quint32 flashAddr = 0;
    quint32 flashSize = 0;
    QString loader; // as the database writes it, relative to the installation
};

namespace devicedb
{

// The layout of one ChipInfo node; nothing when a field is missing or not a number.
std::optional<DeviceLayout> layoutOf(const pugi::xml_node &chip);

// The layout of the device `part` in the database file at `path` (the first ChipInfo of that
// name). The file is read afresh at every question, but parsed only when its text differs
// from the last reading in this process: a program command asks for its device's layout
// several times, and the file holds thousands of other devices.
std::optional<DeviceLayout> layout(const QString &path, const QString &part);

// What a reading of the file at `path`, whose text was `content`, found out: `part`'s
// layout, so that later questions about the same text need no parsing of their own.
void remember(const QString &path, const QByteArray &content, const QString &part,
              const std::optional<DeviceLayout> &l);

} // namespace devicedb
