#pragma once

// Readers of the link file and the chip description files (no widgets): they fill the
// records and report every problem through the sink, in the order the checks run.

#include "zelvo32_inf/McuDes.h"

#include <pugixml.hpp>

namespace mcudes
{

// Loads the link entry of partNumber and the option part of its description into des,
// fields and regAddrList (refilled in place). False on the first problem.
bool loadMcuInfo(const QString &partNumber, const QString &linkFilePath,
                 const QString &descriptionDir, McuDes &des, OptFieldList &fields,
                 QVector<uint32_t> &regAddrList, const McuErrSink &err);

// Device names of the link file in ascending order; false with a report on failure.
std::pair<bool, QStringList> getDevsSupported(const QString &linkFilePath, bool isForSirvane,
                                              const McuErrSink &err);

// Below an MCC area element: the area's own attributes (false with a report when one
// is missing or malformed) ...
bool readMccAreaAttrs(const pugi::xml_node &mccField, MccField &area, const McuErrSink &err);

// ... and one field record, looked up by name anywhere below the area element.
enum class MccReadStatus { Absent, Ok, Failed };
MccReadStatus readMccFieldRecord(const pugi::xml_node &mccField, const QString &name,
                                 const QString &kind, MccFieldRecord &rec, const McuErrSink &err);

// First element of that name at any depth below node (not node itself).
pugi::xml_node elementBelow(const pugi::xml_node &node, const char *name);
// Every element of that name below node, in document order.
QVector<pugi::xml_node> allBelow(const pugi::xml_node &node, const char *name);

} // namespace mcudes
