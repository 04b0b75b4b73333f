#pragma once
// The option bytes of one chip without widgets: the chip's option fields from its
// description file, their current values, and the conversions between those values, the
// option words of the chip's option area and its option registers. The option-bytes page
// and the command line both work on it.

#include "zelvo32_inf/McuDes.h"

#include <QCoreApplication>
#include <QMap>
#include <QStringList>
#include <QVector>

#include <optional>

struct RdpRegMsg {
    uint32_t raddr = 0;
    uint32_t rboffset = 0;
    uint32_t rbwidth = 1;
};

using OptWordMap = QMap<uint32_t, uint32_t>;

// The value of one field as the page shows it.
struct OptFieldState {
    bool on = false;    // Bool
    int index = 0;      // VList: index into Values
    QString text;       // SValue: "0x..." as shown
    QVector<bool> bits; // WRPs: one per item
    QStringList texts;  // UDatas: "0x..." per item
    // Items and fields whose value the last read set (the page marks the others).
    QVector<bool> itemRead; // WRPs / UDatas
    bool read = false;
};

class OptionBytesModel
{
    // The texts belong to the option-bytes page.
    Q_DECLARE_TR_FUNCTIONS(ZelvoUsrOpt)

public:
    McuDes mcuInf;
    OptFieldList fields;
    QVector<OptFieldState> states; // parallel to fields.fields
    QVector<uint32_t> regAddrs;
    McuErrSink err;

    // Loads the chip's fields with their default values; false (fields empty) on failure.
    bool load(const QString &partNumber, const QString &linkFilePath,
              const QString &descriptionDir);
    void setDefaults();
    int indexOf(const QString &name) const;

    std::pair<bool, OptWordMap> wordsFromBytes(const QByteArray &image) const;
    std::pair<bool, QByteArray> bytesFromWords(const OptWordMap &words) const;

    // Result of a read into the values: where it stopped on failure.
    struct ReadResult {
        bool ok = true;
        int failedField = -1;
        int failedItem = -1;
        QString error;
    };
    // Values from the option area's bytes (a stored complement that does not match
    // gives the field's default).
    ReadResult readFlash(const QByteArray &image);
    // Values from the option registers; fields the registers do not hold keep theirs.
    ReadResult readRegs(const OptWordMap &regs);
    // The option area with the current values written over the read image; value bytes
    // that changed get their new complement.
    std::pair<bool, QByteArray> toBytes(const QByteArray &readImage) const;
    void refreshComplements(OptWordMap &map, const OptWordMap &read) const;

    std::optional<RdpRegMsg> regMsgOfRDP() const;
    bool isReadProtectedByRegValue(uint32_t regWord) const;
    // Current read-protection level text ("Level 0", ...); empty without an RDP list.
    QString rdpLevelText() const;
    static bool isLevel2Text(const QString &levelText)
    {
        return levelText.contains(QLatin1String("Level 2"));
    }
    bool ifSirvaneCanModifyRDP() const;

    // By field name (WRPs and user data items as FIELD.ITEM), for the command line.
    QStringList valueLines() const;
    // The fields (and FIELD.ITEM items) whose value neither the last read nor setByName
    // gave: read protection hid them. Their values are only the description's defaults.
    QStringList unreadNames() const;
    // The unread values taken from a model read from the chip's option area as it is now.
    void keepUnreadFrom(const OptionBytesModel &chip);
    // "on/off/1/0/true/false" for Bool, the value's text for VList, a hex number otherwise.
    // A value wider than the field's bits is refused with a text naming the field and
    // its range, never cut to the field.
    bool setByName(const QString &name, const QString &value, QString *error);
    static bool fitsField(uint32_t value, uint32_t width, const QString &name, QString *error);

private:
    const OptFieldWithValueList *rdpField() const;
    void error(const QString &t) const
    {
        if (err)
            err(t);
    }
};
