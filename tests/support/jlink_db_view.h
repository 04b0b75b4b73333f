#pragma once
// What the tests of the installation patch compare in a J-Link device database.

#include "test_support.h"

#include <QStringList>

#include <pugixml.hpp>
#include <sstream>

namespace testsupport
{

// The maker's device entries, in the order the patch writes them.
inline const QStringList &makerDevices()
{
    static const QStringList names = {"Zelvo32M0A",     "Zelvo32M0A-OPT",  "Zelvo32M0A-EEPROM",
                                      "Zelvo32V103",    "Zelvo32V103-OPT", "Zelvo32V103-MCC",
                                      "Zelvo32V103N205"};
    return names;
}

// Serialized foreign entries and the names of the maker's entries, in file order.
struct DbView {
    QStringList foreign;
    QStringList maker;
};

inline DbView viewDb(const QString &path)
{
    DbView v;
    pugi::xml_document doc;
    const QByteArray data = readAll(path);
    if (!doc.load_buffer(data.constData(), size_t(data.size())))
        return v;
    for (pugi::xpath_node n : doc.select_nodes("//Device")) {
        const pugi::xml_node chip = n.node().child("ChipInfo");
        const QString vendor = QString::fromUtf8(chip.attribute("Vendor").value());
        if (vendor.contains("ZelvoSemi")) {
            v.maker << QString::fromUtf8(chip.attribute("Name").value());
        } else {
            std::ostringstream os;
            n.node().print(os, "", pugi::format_raw);
            v.foreign << QString::fromStdString(os.str());
        }
    }
    return v;
}

} // namespace testsupport
