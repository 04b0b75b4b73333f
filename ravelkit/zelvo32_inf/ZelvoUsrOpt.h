#pragma once

// The option-bytes editor: shows every option field of the selected chip as a control,
// built from the chip's description file. The conversions between the controls' values,
// the option words of the chip and the option registers are the option-bytes model's.

#include "zelvo32_inf/McuDes.h"
#include "zelvo32_inf/OptionBytesModel.h"

#include <QFrame>
#include <QMap>
#include <QPointer>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QLayout;
class QTableWidget;
class QTranslator;

namespace Ui
{
class usrOption;
}

// One field of the page with the controls that show it.
struct UsrOptEntry {
    OptField field;
    QPointer<QCheckBox> chkWidget; // Bool
    QPointer<QLabel> lbWidget;     // VList, SValue
    QPointer<QComboBox> cbbWidget; // VList
    QPointer<QLineEdit> leWidget;  // SValue
    // WRPs: by item name, and in item order (names are not required to be unique).
    QMap<QString, QPointer<QCheckBox>> chkWidgets;
    QVector<QPointer<QCheckBox>> wrpBoxes;
    // UDatas: row i belongs to item i.
    QVector<QPointer<QLabel>> udLabels;
    QVector<QPointer<QLineEdit>> udEdits;

    UsrOptFieldTypeEnum type() const { return optFieldType(field); }
};

// Option fields in document order with their controls.
struct UsrOptDict {
    QVector<std::pair<QString, UsrOptEntry>> entries;
    UsrOptEntry *find(const QString &name);
    const UsrOptEntry *find(const QString &name) const;
    bool contains(const QString &name) const { return find(name) != nullptr; }
    int size() const { return entries.size(); }
    void clear() { entries.clear(); }
};

class ZelvoUsrOpt : public QFrame
{
    Q_OBJECT
public:
    explicit ZelvoUsrOpt(bool isChineseLanguage = false, bool usedBySirvane = false,
                         bool disableTranslate = false, bool signal_En = true,
                         QWidget *parent = nullptr);
    ~ZelvoUsrOpt() override;

    bool getMcuInfo(const QString &partNumber, const QString &linkFilePath,
                    const QString &descriptionDir);
    std::pair<bool, QStringList> getDevsSupported(const QString &linkFilePath,
                                                  bool isForSirvane = false);

    void setAllWRPsStates(Qt::CheckState state);
    QString getRdpLevelTxt() const;
    bool ifSirvaneCanModifyRDP() const;

    std::pair<bool, OptWordMap> makeDataDictWithBytes(const QByteArray &image);
    std::pair<bool, QByteArray> makeBytesWithWordsDict(const OptWordMap &words);
    bool updateUiByFlashDatas(const QByteArray &image);
    bool updateUiByRegDatas(const OptWordMap &regs);
    std::pair<bool, QByteArray> updateUsrOptDatasByUi(const QByteArray &image);
    // The model of the page's fields at their defaults (the chip's description).
    OptionBytesModel model() const;
    std::optional<RdpRegMsg> regMsgOfRDP() const;
    bool isReadProtectedByRegValue(uint32_t regWord) const;

    McuDes mcuInf;
    UsrOptDict dictUsrOpts;
    QVector<uint32_t> usrOptFieldsRegAddrList;

    QTableWidget *wrpTable() const;
    QTableWidget *userDataTable() const;
    QVBoxLayout *otherOptionsLayout() const { return lyOtherOptions; }

signals:
    void msgOut(const QString &text);
    void errOut(const QString &text);

public slots:
    void usrOptBoolFieldCheckStateChange(int state);

private:
    void emitMsg(const QString &t);
    void emitErr(const QString &t);
    QString lang(const DesMap &des) const;
    void initWrpTable(int rows);
    void initUserDataTable(int rows);
    void clearPage();
    void buildControls(const QString &name, UsrOptEntry &entry);
    void layoutOtherUsrOption();
    static void clearLayout(QLayout *layout);
    static void restyle(QWidget *w);
    void setBoolToolTip(QCheckBox *box, const OptFieldBool &f, bool checked) const;
    const UsrOptEntry *rdpEntry() const;
    // The model of the page's fields with the controls' values.
    std::optional<OptionBytesModel> modelFromPage() const;
    bool hasControls(int entry, int items) const;
    // Shows a read's values: every field it reached (all of them, or up to the one it failed
    // at) with the number of items it got. False where the page lacks a field's controls or
    // the read failed (its error is reported).
    bool showRead(
        const OptionBytesModel &m, const OptionBytesModel::ReadResult &r,
        const std::function<void(const UsrOptEntry &e, const OptFieldState &s, int items)> &show);

    Ui::usrOption *ui;
    QVBoxLayout *lyOtherOptions = nullptr;
    QTranslator *identityTranslator = nullptr;
    bool isChineseLanguage_;
    bool usedBySirvane_;
    bool disableTranslate_;
    bool signal_En_;
};
