#pragma once
// The multi-core configuration (MCC) area of the maker's dual-core chip without widgets:
// the fields of the chip's description, their values from and to the area's bytes, and the
// key rules. The multi-core page and the command line both work on it.

#include "zelvo32_inf/McuDes.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>
#include <QSysInfo>

#include <functional>
#include <memory>

namespace zcore
{

using MccRecords = QMap<QString, MccFieldRecord>;

class MccModel
{
    // The core's own context: the catalogue looks texts up by their English words.
    Q_DECLARE_TR_FUNCTIONS(MccModel)

public:
    MccModel();

    MccField area;
    MccRecords records;
    std::unique_ptr<FlashDatas> image;
    McuErrSink err;

    // Reads the area and its fields from a description file. maxItems, when given, is the
    // most items a list field may have (a page's table rows). False without an MCC area.
    bool load(const QString &descriptionPath,
              const std::function<int(const QString &)> &maxItems = {});
    // Absent or unusable fields of the last load, in the order of MccFieldsTypeDict().
    QStringList unusable;

    // The area's bytes (little-endian words) into the image; false when the size differs.
    static bool loadImage(FlashDatas &img, const MccField &area, const QByteArray &bytes);
    // The records' values from the image; answers the keys read ("NAME" or "NAME#i").
    static QSet<QString> readValues(MccRecords &records, const FlashDatas &img,
                                    const McuErrSink &err);
    // The records' values into the image (key rules: even digit count, exact length).
    // onWritten(name) follows every field written in full.
    static bool writeValues(MccRecords &records, FlashDatas &img, const McuErrSink &err,
                            const std::function<void(const QString &)> &onWritten = {});
    static QByteArray imageBytes(const FlashDatas &img, QSysInfo::Endian order);

    bool fromBytes(const QByteArray &bytes);
    std::pair<bool, QByteArray> toBytes(QSysInfo::Endian order = QSysInfo::LittleEndian);

    // By field name (list items as NAME.INDEX), for the command line.
    QStringList valueLines() const;
    bool setByName(const QString &name, const QString &value, QString *error);

private:
    void error(const QString &t) const
    {
        if (err)
            err(t);
    }
};

} // namespace zcore
