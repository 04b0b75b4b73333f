#pragma once

// Records of the per-chip description files: the loaded chip (McuDes), its option
// fields, the multi-core configuration (MCC) fields, and the word image of a
// configuration area (FlashDatas). Plain data, no widgets.

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

namespace pugi
{
class xml_document;
}

// Where a report goes; the owner decides whether it becomes a signal or a console line.
using McuErrSink = std::function<void(const QString &)>;

enum class UsrOptFieldTypeEnum { VList = 0, Bool = 1, SValue = 2, WRPs = 3, UDatas = 4 };

struct JLinkCoreStr {
    static inline const QString Core_CM1 = QStringLiteral("JLINK_CORE_CORTEX_M1");
    static inline const QString Core_CM3 = QStringLiteral("JLINK_CORE_CORTEX_M3");
    static inline const QString Core_CM0 = QStringLiteral("JLINK_CORE_CORTEX_M0");
    static inline const QString Core_ARM7 = QStringLiteral("JLINK_CORE_ARM7");
    static inline const QString Core_CORTEX_A8 = QStringLiteral("JLINK_CORE_CORTEX_A8");
    static inline const QString Core_ARM9 = QStringLiteral("JLINK_CORE_ARM9");
    static inline const QString Core_ARM11 = QStringLiteral("JLINK_CORE_ARM11");
    static inline const QString Core_CORTEX_R4 = QStringLiteral("JLINK_CORE_CORTEX_R4");
    static inline const QString Core_CM4 = QStringLiteral("JLINK_CORE_CORTEX_M4");
    static inline const QString Core_CORTEX_A5 = QStringLiteral("JLINK_CORE_CORTEX_A5");
    static inline const QString Core_RISC_V = QStringLiteral("JLINK_CORE_RISC_V");
};

struct McuDes {
    QString partNumber;
    QString OptDesFile;
    QString jlinkScriptFile;
    QString devID, devID2, engID;
    qint64 mainFlashSize = -1;
    qint64 mainFlashSizeRegAddr = -1;
    qint64 sirvaneWrSizeOfMainFlash = -1;
    qint64 UID_Addr = -1;
    qint64 UID_BytesLen = -1;
    QString UID_ShowName;
    qint64 mainFlashPageSize = -1;
    // Time of one page erase and of one mass erase of the main flash (ms); -1 unknown.
    qint64 mainFlashPageEraseMs = -1;
    qint64 mainFlashMassEraseMs = -1;
    qint64 mainFlashStartAddr = -1;
    qint64 optFlashStartAddr = -1;
    qint64 optFlashSize = -1;
    bool optFlashReadableByDebuggerWhenRDP = true;
    qint64 sirvaneWrSizeOfOptFlash = -1;
    qint64 maxOptFlashAddrForSirvane = 0;
    bool CallFunInRAM = false;
    bool usedBySirvane = false;
};

// Descriptions keyed "en" and "cn".
using DesMap = QMap<QString, QString>;

struct OptFieldValue {
    bool IsDefault = false;
    uint32_t RegValue = 0;
    uint32_t OptValue = 0;
    QString TextShow;
    DesMap DesStr;
};

// The bit placement shared by every field and item kind.
struct OptPlacement {
    bool RegvalueIncluded = false;
    uint32_t RegAddr = 0, RegOffset = 0, RegBitWidth = 1;
    uint32_t OptFlashAddr = 0, OptFlashOffset = 0, OptFlashBitWidth = 1;
};

struct OptFieldBool : OptPlacement {
    static inline const QString FIELD_TYPE = QStringLiteral("Bool");
    bool IsExist = false;
    QString Name, ShowName;
    bool ifComVer = false;
    bool defaultTrue = false;
    OptFieldValue ValueTrue, valueFalse;
};

struct OptFieldWithValueList : OptPlacement {
    static inline const QString FIELD_TYPE = QStringLiteral("VList");
    bool IsExist = false;
    QString Name, ShowName;
    bool ifComVer = false;
    bool sirvaneWriteAble = true;
    int ValueNumber = 0;
    QVector<OptFieldValue> Values;
};

struct OptFieldSingleValue : OptPlacement {
    static inline const QString FIELD_TYPE = QStringLiteral("SValue");
    bool IsExist = false;
    bool IsReadAble = true;
    QString Name, ShowName;
    bool ifComVer = false;
    QString DefaultValue;
    DesMap ValueDes;
};

struct OptWrpItem : OptPlacement {
    QString Name;
    QString SectorAddr;
    QString ProtectSize;
    DesMap Des;
};

struct OptFieldWRPs {
    static inline const QString FIELD_TYPE = QStringLiteral("WRPs");
    bool IsExist = false;
    QString Name, ShowName;
    bool ifComVer = false;
    uint32_t EnableValueInReg = 0, EnableValueInOptFlash = 0;
    uint32_t DisableValueInReg = 0, DisableValueInOptFlash = 0;
    bool DefaultTrue = false;
    int WRPsNumber = 0;
    QVector<OptWrpItem> items;
};

struct OptDataItem : OptPlacement {
    QString Name;
    QString DefaultValue;
    DesMap Des;
};

struct OptFieldDatas {
    static inline const QString FIELD_TYPE = QStringLiteral("UDatas");
    bool IsExist = false;
    QString Name, ShowName;
    bool ifComVer = false;
    int itemNum = 0;
    QVector<OptDataItem> items;
};

// The variant's index is the field kind's UsrOptFieldTypeEnum value.
using OptField = std::variant<OptFieldWithValueList, OptFieldBool, OptFieldSingleValue,
                              OptFieldWRPs, OptFieldDatas>;

inline UsrOptFieldTypeEnum optFieldType(const OptField &f)
{
    return static_cast<UsrOptFieldTypeEnum>(f.index());
}

// Option fields of one chip in document order.
struct OptFieldList {
    QVector<std::pair<QString, OptField>> fields;
    bool contains(const QString &name) const;
    const OptField *find(const QString &name) const;
    void clear() { fields.clear(); }
};

// ---- MCC records ----------------------------------------------------------------------

struct MccFielsType {
    static inline const QString TMccLongKey = QStringLiteral("MccLongKeyField");
    static inline const QString TMccValue = QStringLiteral("MccValueField");
    static inline const QString TMccBool = QStringLiteral("MccBoolField");
    static inline const QString TMccValueList = QStringLiteral("MccValueList");
    static inline const QString TMccBoolList = QStringLiteral("MccBoolList");
};

// The 28 field names and kinds, in the order the fields are written into the image.
const QVector<std::pair<QString, QString>> &MccFieldsTypeDict();

struct MccLongKeyField {
    bool IsExist = false;
    QString ShowName;
    bool Readable = false;
    QString FlashAddr;
    int Len = 0;
    QString DefaultValue;
    QString Value;
    DesMap DesStr;
};

struct MccValueField {
    bool IsExist = false;
    QString ShowName;
    QString FlashAddr;
    uint32_t FlashOffset = 0;
    uint32_t FlashBitWidth = 0;
    QString DefaultValue;
    QString Value;
    DesMap DesStr;
};

struct MccBoolValueItem {
    QString FlashValue;
    DesMap DesStr;
};

struct MccBoolField {
    bool IsExist = false;
    QString ShowName;
    QString FlashAddr;
    uint32_t FlashOffset = 0;
    uint32_t FlashBitWidth = 0;
    bool DefaultTrue = false;
    bool State = false;
    MccBoolValueItem ValueTrue, ValueFalse;
};

struct MccBoolListItem {
    QString Name;
    QString FlashAddr;
    uint32_t FlashOffset = 0;
    DesMap DesStr;
    QString DefaultValue;
    bool State = false;
};

struct MccBoolList {
    bool IsExist = false;
    int Count = 0;
    QString ShowName;
    uint32_t FlashBitWidth = 0;
    QString FlashValueTrue, FlashValueFalse;
    bool DefaultTrue = false;
    QVector<MccBoolListItem> Items;
    int size() const { return Items.size(); }
    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }
};

struct MccValueListItem {
    QString Name;
    QString FlashAddr;
    uint32_t FlashOffset = 0;
    QString DefaultValue;
    QString Value;
    DesMap DesStr;
};

struct MccValueList {
    bool IsExist = false;
    QString ShowName;
    QString MinValue, MaxValue;
    int Count = 0;
    uint32_t FlashBitWidth = 0;
    QVector<MccValueListItem> Items;
    int size() const { return Items.size(); }
    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }
};

using MccFieldRecord = std::variant<std::monostate, MccLongKeyField, MccValueField, MccBoolField,
                                    MccBoolList, MccValueList>;

bool mccRecordExists(const MccFieldRecord &r);

struct MccField {
    bool IsExist = false;
    qint64 FlashAddr = -1;
    qint64 FlashLen = -1;
    bool ReadableWhenRDP = false;
    // One record per name of MccFieldsTypeDict().
    QMap<QString, MccFieldRecord> fields;
};

// ---- FlashDatas -----------------------------------------------------------------------

// A configuration area as 32-bit words; a new block is erased flash (0xFFFFFFFF).
class FlashDatas
{
public:
    struct Result {
        bool ok = false;
        uint32_t value = 0;
        QString error;
    };

    FlashDatas(qint64 startAddr, int wordCount);
    FlashDatas(const QString &startAddr, int wordCount);

    bool isValid() const { return valid_; }
    const QString &constructError() const { return ctorError_; }

    qint64 addr() const { return StartAddr; }
    qint64 bytesLen() const { return 4 * qint64(DataList.size()); }
    int wordLen() const { return DataList.size(); }
    void clear() { DataList.clear(); }
    auto begin() const { return DataList.begin(); }
    auto end() const { return DataList.end(); }

    Result dataWrite(qint64 address, uint32_t bitOffset, uint32_t bitWidth, uint32_t value);
    Result dataWrite(const QString &address, uint32_t bitOffset, uint32_t bitWidth,
                     const QString &value);
    Result dataWrite(qint64 address, uint32_t bitOffset, uint32_t bitWidth, const QString &value);
    Result dataRead(qint64 address, uint32_t bitOffset, uint32_t bitWidth) const;
    Result dataRead(const QString &address, uint32_t bitOffset, uint32_t bitWidth) const;

    qint64 StartAddr = 0;
    int WordCount = 0;
    QVector<uint32_t> DataList;

private:
    Result checkAddr(qint64 address) const;
    bool valid_ = true;
    QString ctorError_;
};

// ---- FunsForMcu -----------------------------------------------------------------------

class FunsForMcu : public QObject
{
    Q_OBJECT
public:
    // signal_En false prints the errors to standard output instead of signalling them.
    explicit FunsForMcu(bool signal_En = true, QObject *parent = nullptr);
    QString getMemorySize(const QString &text);
    static QString getCoreName(const QString &text);

signals:
    void errOut(const QString &text);

private:
    void err(const QString &text);
    bool signal_En_;
};

// ---- XML ------------------------------------------------------------------------------

// Reads and parses an XML file; absent (nullptr) with a report when it cannot.
std::unique_ptr<pugi::xml_document> parseXmlFile(const QString &path, const McuErrSink &err);
