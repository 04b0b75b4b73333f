#include "zelvo32_inf/ZelvoUsrOpt.h"

#include "ui_usrOption.h"
#include "zelvo32_inf/DesValueForms.h"
#include "zelvo32_inf/McuDesReader.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableWidget>
#include <QTextStream>
#include <QTranslator>
#include <QVBoxLayout>

namespace
{

const QString kBoolPrefix = QStringLiteral("chkBool_");
const QString kFlashStateStyle = QStringLiteral("color:#FFFFFF;");
const QString kRegStateStyle = QStringLiteral("color:#FF9966;");
const QString kWrpBoxStyle = QStringLiteral("QCheckBox{color:#000000;font-size:9pt;spacing:5px;}"
                                            "QCheckBox::indicator{width:13px;height:13px;}"
                                            "QCheckBox[chkti=\"2\"]{color:#FF9966;}");

const char *kEditorStyle = R"(
* { font-size: 10pt; }
#scrollAreaOtherUserOptions, #scrollAreaWcOtherUserOptions { background: transparent; }
QTableWidget::item { color: #000000; }
QTableWidget::item:hover { background-color: rgba(92, 188, 227, 200); }
QTableWidget::item:selected { background-color: #1B89A1; }
QHeaderView::section, QTableCornerButton::section {
    padding: 3px; margin: 0px; color: #DCDCDC;
    border: 1px solid #242424; border-left-width: 0px; border-top-width: 0px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #646464, stop:1 #525252);
}
QTableWidget { background-color: #FFFFFF; border: 1px solid #000000; }
QCheckBox { color: #FFFFFF; }
QLineEdit[leti="1"] { color: #000000; border: none; background: transparent; }
QLineEdit[leti="2"] { color: #FF9966; border: none; }
QCheckBox[chkti="1"] { color: #000000; }
QCheckBox[chkti="2"] { color: #FF9966; }
QLabel[lbti="1"] { color: #000000; }
QLabel[lbti="2"] { color: #FF9966; }
)";

// With translation disabled in English, the editor's own texts stay as written even
// when a catalogue for the application is installed.
class IdentityTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char * = nullptr,
                      int = -1) const override
    {
        const QByteArray ctx(context ? context : "");
        if (ctx == "ZelvoUsrOpt" || ctx == "usrOption" || ctx == "McuDes")
            return QString::fromUtf8(sourceText);
        return QString();
    }
};

QWidget *centredCell(QWidget *child)
{
    auto *frame = new QFrame;
    auto *ly = new QHBoxLayout(frame);
    ly->setContentsMargins(0, 0, 0, 0);
    ly->addStretch();
    ly->addWidget(child);
    ly->addStretch();
    return frame;
}

// A cell holding one widget at full width.
QWidget *plainCell(QWidget *child)
{
    auto *frame = new QFrame;
    auto *ly = new QHBoxLayout(frame);
    ly->setContentsMargins(0, 0, 0, 0);
    ly->addWidget(child);
    return frame;
}

// Both tables: fixed rows and columns, the first two headers centred, the last column
// stretched.
void setUpTable(QTableWidget *t, const QStringList &headers, const QVector<int> &widths,
                QAbstractItemView::EditTriggers edit, int rows)
{
    t->clear();
    t->setColumnCount(headers.size());
    t->setHorizontalHeaderLabels(headers);
    for (int c = 0; c < 2; ++c)
        t->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignCenter);
    QHeaderView *h = t->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setStretchLastSection(true);
    h->setFixedHeight(25);
    for (int c = 0; c < widths.size(); ++c)
        t->setColumnWidth(c, widths[c]);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(25);
    t->verticalHeader()->setVisible(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(edit);
    t->setRowCount(rows);
}

} // namespace

UsrOptEntry *UsrOptDict::find(const QString &name)
{
    for (auto &p : entries)
        if (p.first == name)
            return &p.second;
    return nullptr;
}

const UsrOptEntry *UsrOptDict::find(const QString &name) const
{
    for (const auto &p : entries)
        if (p.first == name)
            return &p.second;
    return nullptr;
}

ZelvoUsrOpt::ZelvoUsrOpt(bool isChineseLanguage, bool usedBySirvane, bool disableTranslate,
                         bool signal_En, QWidget *parent)
    : QFrame(parent), ui(new Ui::usrOption), isChineseLanguage_(isChineseLanguage),
      usedBySirvane_(usedBySirvane), disableTranslate_(disableTranslate), signal_En_(signal_En)
{
    if (disableTranslate_ && !isChineseLanguage_ && qApp) {
        identityTranslator = new IdentityTranslator(this);
        QCoreApplication::installTranslator(identityTranslator);
    }
    ui->setupUi(this);
    setLayout(ui->hlyAll);
    mcuInf = McuDes();
    mcuInf.usedBySirvane = usedBySirvane_;
    lyOtherOptions = new QVBoxLayout;
    lyOtherOptions->setContentsMargins(4, 4, 4, 4);
    ui->scrollAreaWcOtherUserOptions->setLayout(lyOtherOptions);
    initWrpTable(16);
    initUserDataTable(2);
    // The form's own rules (labels white, disabled boxes grey, ...) stay; the editor's
    // rules come after them. Qt parsed the form's sheet while the children were built and
    // drops that parse on a sheet change only for a polished widget: unpolished, every
    // control made before the first show (the user-data names) would miss the editor's
    // rules and stay white on the white table.
    ensurePolished();
    setStyleSheet(styleSheet() + QLatin1Char('\n') + QString::fromLatin1(kEditorStyle));
}

ZelvoUsrOpt::~ZelvoUsrOpt()
{
    if (identityTranslator)
        QCoreApplication::removeTranslator(identityTranslator);
    delete ui;
}

QTableWidget *ZelvoUsrOpt::wrpTable() const
{
    return ui->tableWidget_WriteProtection;
}
QTableWidget *ZelvoUsrOpt::userDataTable() const
{
    return ui->tableWidget_UserData;
}

void ZelvoUsrOpt::emitMsg(const QString &t)
{
    if (signal_En_)
        emit msgOut(t);
    else
        QTextStream(stdout) << "[ msg ] zelvoUsrOpt: " << t << "\n";
}

void ZelvoUsrOpt::emitErr(const QString &t)
{
    if (signal_En_)
        emit errOut(t);
    else
        QTextStream(stdout) << "[ err ] zelvoUsrOpt: " << t << "\n";
}

QString ZelvoUsrOpt::lang(const DesMap &des) const
{
    return des.value(isChineseLanguage_ ? QStringLiteral("cn") : QStringLiteral("en"));
}

void ZelvoUsrOpt::initWrpTable(int rows)
{
    setUpTable(ui->tableWidget_WriteProtection,
               {tr("WRPs"), tr("Protection address"), tr("Description")}, {100, 150, 80},
               QAbstractItemView::NoEditTriggers, rows);
}

void ZelvoUsrOpt::initUserDataTable(int rows)
{
    setUpTable(ui->tableWidget_UserData, {tr("Name"), tr("Value")}, {100, 100},
               QAbstractItemView::DoubleClicked, rows);
}

void ZelvoUsrOpt::clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *l = item->layout())
            clearLayout(l); // the nested layout is deleted with its item below
        delete item;
    }
}

void ZelvoUsrOpt::clearPage()
{
    dictUsrOpts.clear();
    clearLayout(lyOtherOptions);
    // Controls of fields that were read but never laid out (a failed load) have no layout.
    const auto stray = ui->scrollAreaWcOtherUserOptions->findChildren<QWidget *>(
        QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *w : stray)
        delete w;
    initWrpTable(16);
    initUserDataTable(2);
}

void ZelvoUsrOpt::restyle(QWidget *w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

void ZelvoUsrOpt::setBoolToolTip(QCheckBox *box, const OptFieldBool &f, bool checked) const
{
    box->setToolTip(lang(checked ? f.ValueTrue.DesStr : f.valueFalse.DesStr));
}

bool ZelvoUsrOpt::getMcuInfo(const QString &partNumber, const QString &linkFilePath,
                             const QString &descriptionDir)
{
    OptFieldList fields;
    mcuInf.usedBySirvane = usedBySirvane_;
    const bool ok =
        mcudes::loadMcuInfo(partNumber, linkFilePath, descriptionDir, mcuInf, fields,
                            usrOptFieldsRegAddrList, [this](const QString &t) { emitErr(t); });
    // The previous chip's fields never stay on the page, also not after a failed load.
    clearPage();
    if (!ok)
        return false;
    for (const auto &p : fields.fields) {
        UsrOptEntry e;
        e.field = p.second;
        dictUsrOpts.entries.append({p.first, e});
    }
    int wrpRows = 0;
    int udRows = 0;
    for (auto &p : dictUsrOpts.entries) {
        if (p.second.type() == UsrOptFieldTypeEnum::WRPs)
            wrpRows += std::get<OptFieldWRPs>(p.second.field).items.size();
        if (p.second.type() == UsrOptFieldTypeEnum::UDatas)
            udRows += std::get<OptFieldDatas>(p.second.field).items.size();
    }
    if (wrpRows > 0)
        ui->tableWidget_WriteProtection->setRowCount(0);
    if (udRows > 0)
        ui->tableWidget_UserData->setRowCount(0);
    for (auto &p : dictUsrOpts.entries)
        buildControls(p.first, p.second);
    layoutOtherUsrOption();
    return true;
}

std::pair<bool, QStringList> ZelvoUsrOpt::getDevsSupported(const QString &linkFilePath,
                                                           bool isForSirvane)
{
    return mcudes::getDevsSupported(linkFilePath, isForSirvane,
                                    [this](const QString &t) { emitErr(t); });
}

void ZelvoUsrOpt::buildControls(const QString &name, UsrOptEntry &entry)
{
    QWidget *host = ui->scrollAreaWcOtherUserOptions;
    switch (entry.type()) {
    case UsrOptFieldTypeEnum::Bool: {
        const auto &f = std::get<OptFieldBool>(entry.field);
        auto *box = new QCheckBox(f.ShowName.isEmpty() ? name : f.ShowName, host);
        box->setObjectName(kBoolPrefix + name);
        box->setChecked(f.defaultTrue);
        setBoolToolTip(box, f, f.defaultTrue);
        connect(box, &QCheckBox::stateChanged, this, &ZelvoUsrOpt::usrOptBoolFieldCheckStateChange);
        entry.chkWidget = box;
        break;
    }
    case UsrOptFieldTypeEnum::VList: {
        const auto &f = std::get<OptFieldWithValueList>(entry.field);
        auto *lb = new QLabel(f.ShowName.isEmpty() ? name : f.ShowName, host);
        lb->setObjectName(QStringLiteral("lbVList_") + name);
        auto *cbb = new QComboBox(host);
        cbb->setObjectName(QStringLiteral("cbbVList_") + name);
        int current = -1;
        for (int i = 0; i < f.Values.size(); ++i) {
            cbb->addItem(f.Values[i].TextShow);
            cbb->setItemData(i, lang(f.Values[i].DesStr), Qt::ToolTipRole);
            if (f.Values[i].IsDefault)
                current = i;
        }
        cbb->setCurrentIndex(current < 0 ? 0 : current);
        entry.lbWidget = lb;
        entry.cbbWidget = cbb;
        break;
    }
    case UsrOptFieldTypeEnum::SValue: {
        const auto &f = std::get<OptFieldSingleValue>(entry.field);
        auto *lb = new QLabel(f.ShowName.isEmpty() ? name : f.ShowName, host);
        lb->setObjectName(QStringLiteral("lbSValue_") + name);
        auto *le = new QLineEdit(f.DefaultValue, host);
        le->setObjectName(QStringLiteral("leSValue_") + name);
        le->setAlignment(Qt::AlignCenter);
        le->setToolTip(lang(f.ValueDes));
        entry.lbWidget = lb;
        entry.leWidget = le;
        break;
    }
    case UsrOptFieldTypeEnum::WRPs: {
        const auto &f = std::get<OptFieldWRPs>(entry.field);
        QTableWidget *t = ui->tableWidget_WriteProtection;
        for (const OptWrpItem &it : f.items) {
            const int row = t->rowCount();
            t->insertRow(row);
            auto *box = new QCheckBox(it.Name);
            box->setStyleSheet(kWrpBoxStyle);
            box->setProperty("chkti", QStringLiteral("1"));
            box->setObjectName(QStringLiteral("chkWRPs_") + it.Name);
            box->setChecked(f.DefaultTrue);
            t->setCellWidget(row, 0, centredCell(box));
            auto *addr = new QTableWidgetItem(it.SectorAddr);
            addr->setTextAlignment(Qt::AlignCenter);
            t->setItem(row, 1, addr);
            auto *des = new QTableWidgetItem(lang(it.Des));
            des->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            t->setItem(row, 2, des);
            entry.chkWidgets.insert(it.Name, box);
            entry.wrpBoxes.append(box);
        }
        break;
    }
    case UsrOptFieldTypeEnum::UDatas: {
        const auto &f = std::get<OptFieldDatas>(entry.field);
        QTableWidget *t = ui->tableWidget_UserData;
        for (const OptDataItem &it : f.items) {
            const int row = t->rowCount();
            t->insertRow(row);
            auto *lb = new QLabel(it.Name);
            lb->setAlignment(Qt::AlignCenter);
            lb->setProperty("lbti", QStringLiteral("1"));
            lb->setToolTip((isChineseLanguage_ ? QString::fromUtf8("%1(%2 bits)。")
                                               : QStringLiteral("%1(%2 bits)."))
                               .arg(lang(it.Des))
                               .arg(it.OptFlashBitWidth));
            t->setCellWidget(row, 0, plainCell(lb));
            auto *le = new QLineEdit(it.DefaultValue);
            le->setAlignment(Qt::AlignCenter);
            le->setProperty("leti", QStringLiteral("1"));
            t->setCellWidget(row, 1, plainCell(le));
            entry.udLabels.append(lb);
            entry.udEdits.append(le);
        }
        break;
    }
    }
}

void ZelvoUsrOpt::layoutOtherUsrOption()
{
    clearLayout(lyOtherOptions);
    for (const auto &p : dictUsrOpts.entries) {
        if (p.second.type() != UsrOptFieldTypeEnum::VList)
            continue;
        auto *row = new QHBoxLayout;
        row->addWidget(p.second.lbWidget);
        row->addWidget(p.second.cbbWidget);
        lyOtherOptions->addLayout(row);
    }
    QHBoxLayout *pair = nullptr;
    for (const auto &p : dictUsrOpts.entries) {
        if (p.second.type() != UsrOptFieldTypeEnum::Bool)
            continue;
        if (!pair) {
            pair = new QHBoxLayout;
            pair->addWidget(p.second.chkWidget);
            lyOtherOptions->addLayout(pair);
        } else {
            pair->addWidget(p.second.chkWidget);
            pair = nullptr;
        }
    }
    for (const auto &p : dictUsrOpts.entries) {
        if (p.second.type() != UsrOptFieldTypeEnum::SValue)
            continue;
        auto *row = new QHBoxLayout;
        row->addWidget(p.second.lbWidget);
        row->addWidget(p.second.leWidget);
        lyOtherOptions->addLayout(row);
    }
    lyOtherOptions->addStretch();
}

void ZelvoUsrOpt::usrOptBoolFieldCheckStateChange(int state)
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    QString name = box->objectName();
    // Remove the prefix as a whole: field names may start with any of its letters.
    if (name.startsWith(kBoolPrefix))
        name = name.mid(kBoolPrefix.size());
    const UsrOptEntry *e = dictUsrOpts.find(name);
    if (!e || e->type() != UsrOptFieldTypeEnum::Bool)
        return;
    setBoolToolTip(box, std::get<OptFieldBool>(e->field), state == Qt::Checked);
}

void ZelvoUsrOpt::setAllWRPsStates(Qt::CheckState state)
{
    const UsrOptEntry *e = dictUsrOpts.find(QStringLiteral("WRPs"));
    if (!e)
        return;
    for (const auto &box : e->wrpBoxes)
        if (box)
            box->setCheckState(state);
}

const UsrOptEntry *ZelvoUsrOpt::rdpEntry() const
{
    const UsrOptEntry *e = dictUsrOpts.find(QStringLiteral("RDP"));
    if (!e || e->type() != UsrOptFieldTypeEnum::VList)
        return nullptr;
    return e;
}

QString ZelvoUsrOpt::getRdpLevelTxt() const
{
    const UsrOptEntry *e = rdpEntry();
    if (!e || !e->cbbWidget)
        return QString();
    return e->cbbWidget->currentText();
}

bool ZelvoUsrOpt::ifSirvaneCanModifyRDP() const
{
    const UsrOptEntry *e = rdpEntry();
    if (!e)
        return true;
    return std::get<OptFieldWithValueList>(e->field).sirvaneWriteAble;
}

// ---- Conversions ----------------------------------------------------------------------

std::pair<bool, OptWordMap> ZelvoUsrOpt::makeDataDictWithBytes(const QByteArray &image)
{
    if (image.size() % 4 != 0) {
        emitErr(tr("The byte size of OPT FLASH area is not a multiple of 4!"));
        return {false, {}};
    }
    OptWordMap map;
    const uint32_t start = uint32_t(mcuInf.optFlashStartAddr);
    const auto *b = reinterpret_cast<const uint8_t *>(image.constData());
    for (int k = 0; k < image.size() / 4; ++k) {
        const uint32_t w = uint32_t(b[4 * k]) | uint32_t(b[4 * k + 1]) << 8 |
                           uint32_t(b[4 * k + 2]) << 16 | uint32_t(b[4 * k + 3]) << 24;
        map.insert(start + 4u * uint32_t(k), w);
    }
    return {true, map};
}

std::pair<bool, QByteArray> ZelvoUsrOpt::makeBytesWithWordsDict(const OptWordMap &words)
{
    QByteArray out;
    const uint32_t start = uint32_t(mcuInf.optFlashStartAddr);
    for (int k = 0; k < words.size(); ++k) {
        const uint32_t a = start + 4u * uint32_t(k);
        const auto it = words.constFind(a);
        if (it == words.constEnd()) {
            emitErr(
                tr("Unable to find Addr [%1] in user option datas dict!").arg(desforms::hex0x(a)));
            return {false, {}};
        }
        for (int i = 0; i < 4; ++i)
            out.append(char((it.value() >> (8 * i)) & 0xFF));
    }
    return {true, out};
}

bool ZelvoUsrOpt::updateUiByFlashDatas(const QByteArray &image)
{
    const auto dm = makeDataDictWithBytes(image);
    if (!dm.first)
        return false;
    const OptWordMap &map = dm.second;
    auto checkFails = [](bool ifComVer, uint32_t word, uint32_t offset) {
        return ifComVer && desforms::complementOk(word, offset) == 0;
    };
    for (const auto &p : dictUsrOpts.entries) {
        const QString &name = p.first;
        const UsrOptEntry &e = p.second;
        switch (e.type()) {
        case UsrOptFieldTypeEnum::Bool: {
            const auto &f = std::get<OptFieldBool>(e.field);
            if (!e.chkWidget || !map.contains(f.OptFlashAddr)) {
                emitErr(QStringLiteral("1 %1").arg(name));
                return false;
            }
            const uint32_t word = map.value(f.OptFlashAddr);
            const uint32_t v = desforms::readBits(word, f.OptFlashBitWidth, f.OptFlashOffset);
            e.chkWidget->setStyleSheet(kFlashStateStyle);
            bool checked = v == f.ValueTrue.OptValue;
            if (checkFails(f.ifComVer, word, f.OptFlashOffset))
                checked = f.defaultTrue;
            QSignalBlocker block(e.chkWidget);
            e.chkWidget->setChecked(checked);
            setBoolToolTip(e.chkWidget, f, checked);
            break;
        }
        case UsrOptFieldTypeEnum::SValue: {
            const auto &f = std::get<OptFieldSingleValue>(e.field);
            if (!e.leWidget || !e.lbWidget || !map.contains(f.OptFlashAddr)) {
                emitErr(QStringLiteral("2 %1").arg(name));
                return false;
            }
            const uint32_t word = map.value(f.OptFlashAddr);
            const uint32_t v = desforms::readBits(word, f.OptFlashBitWidth, f.OptFlashOffset);
            QString text = QStringLiteral("0x") + desforms::hexUpper(v);
            if (checkFails(f.ifComVer, word, f.OptFlashOffset))
                text = QStringLiteral("0x") + f.DefaultValue.toUpper().remove(QStringLiteral("0X"));
            e.leWidget->setText(text);
            e.lbWidget->setStyleSheet(kFlashStateStyle);
            break;
        }
        case UsrOptFieldTypeEnum::VList: {
            const auto &f = std::get<OptFieldWithValueList>(e.field);
            if (!e.cbbWidget || !e.lbWidget || !map.contains(f.OptFlashAddr)) {
                emitErr(QStringLiteral("3 %1").arg(name));
                return false;
            }
            const uint32_t word = map.value(f.OptFlashAddr);
            const uint32_t v = desforms::readBits(word, f.OptFlashBitWidth, f.OptFlashOffset);
            e.lbWidget->setStyleSheet(kFlashStateStyle);
            int firstDefault = -1;
            for (int i = 0; i < f.Values.size() && firstDefault < 0; ++i)
                if (f.Values[i].IsDefault)
                    firstDefault = i;
            if (checkFails(f.ifComVer, word, f.OptFlashOffset) && firstDefault >= 0) {
                e.cbbWidget->setCurrentIndex(firstDefault);
                break;
            }
            int sel = -1;
            for (int i = 0; i < f.Values.size() && sel < 0; ++i)
                if (f.Values[i].OptValue == v)
                    sel = i;
            if (sel < 0 && name == QLatin1String("RDP") && f.Values.size() == 3)
                sel = 1;
            if (sel < 0)
                sel = firstDefault;
            if (sel < 0) {
                emitErr(QStringLiteral("3 %1").arg(name));
                return false;
            }
            e.cbbWidget->setCurrentIndex(sel);
            break;
        }
        case UsrOptFieldTypeEnum::WRPs: {
            const auto &f = std::get<OptFieldWRPs>(e.field);
            for (int i = 0; i < f.items.size(); ++i) {
                const OptWrpItem &it = f.items[i];
                QCheckBox *box = i < e.wrpBoxes.size() ? e.wrpBoxes[i].data() : nullptr;
                if (!box || !map.contains(it.OptFlashAddr)) {
                    emitErr(QStringLiteral("4 %1").arg(name));
                    return false;
                }
                const uint32_t word = map.value(it.OptFlashAddr);
                box->setChecked(true);
                const uint32_t v = desforms::readBits(word, it.OptFlashBitWidth, it.OptFlashOffset);
                if (checkFails(f.ifComVer, word, it.OptFlashOffset) && !f.DefaultTrue) {
                    box->setChecked(false);
                    continue;
                }
                if (v != f.EnableValueInOptFlash)
                    box->setChecked(false);
                box->setProperty("chkti", QStringLiteral("1"));
                restyle(box);
            }
            break;
        }
        case UsrOptFieldTypeEnum::UDatas: {
            const auto &f = std::get<OptFieldDatas>(e.field);
            for (int i = 0; i < f.items.size(); ++i) {
                const OptDataItem &it = f.items[i];
                QLineEdit *le = i < e.udEdits.size() ? e.udEdits[i].data() : nullptr;
                QLabel *lb = i < e.udLabels.size() ? e.udLabels[i].data() : nullptr;
                if (!le || !lb || !map.contains(it.OptFlashAddr)) {
                    emitErr(QStringLiteral("5 %1").arg(name));
                    return false;
                }
                const uint32_t word = map.value(it.OptFlashAddr);
                const uint32_t v = desforms::readBits(word, it.OptFlashBitWidth, it.OptFlashOffset);
                QString text = desforms::hexUpper(v);
                if (checkFails(f.ifComVer, word, it.OptFlashOffset))
                    text = it.DefaultValue.toUpper().remove(QStringLiteral("0X"));
                le->setText(QStringLiteral("0x") + text);
                lb->setProperty("lbti", QStringLiteral("1"));
                restyle(lb);
            }
            break;
        }
        }
    }
    return true;
}

bool ZelvoUsrOpt::updateUiByRegDatas(const OptWordMap &regs)
{
    emitMsg(tr("Start using register data to update Usr-OPT's Ui..."));
    for (const auto &p : dictUsrOpts.entries) {
        const QString &name = p.first;
        const UsrOptEntry &e = p.second;
        switch (e.type()) {
        case UsrOptFieldTypeEnum::Bool: {
            const auto &f = std::get<OptFieldBool>(e.field);
            if (!e.chkWidget || (f.RegvalueIncluded && !regs.contains(f.RegAddr))) {
                emitErr(QStringLiteral("1 %1").arg(name));
                return false;
            }
            if (!f.RegvalueIncluded) {
                e.chkWidget->setStyleSheet(kRegStateStyle);
                break;
            }
            const uint32_t v =
                desforms::readBits(regs.value(f.RegAddr), f.RegBitWidth, f.RegOffset);
            const bool checked = v == f.ValueTrue.RegValue;
            QSignalBlocker block(e.chkWidget);
            e.chkWidget->setChecked(checked);
            setBoolToolTip(e.chkWidget, f, checked);
            break;
        }
        case UsrOptFieldTypeEnum::SValue: {
            const auto &f = std::get<OptFieldSingleValue>(e.field);
            if (!e.lbWidget || !e.leWidget || (f.RegvalueIncluded && !regs.contains(f.RegAddr))) {
                emitErr(QStringLiteral("2 %1").arg(name));
                return false;
            }
            if (!f.RegvalueIncluded) {
                e.lbWidget->setStyleSheet(kRegStateStyle);
                break;
            }
            const uint32_t v =
                desforms::readBits(regs.value(f.RegAddr), f.RegBitWidth, f.RegOffset);
            e.leWidget->setText(QStringLiteral("0x") + desforms::hexUpper(v));
            break;
        }
        case UsrOptFieldTypeEnum::VList: {
            const auto &f = std::get<OptFieldWithValueList>(e.field);
            if (!e.lbWidget || !e.cbbWidget || (f.RegvalueIncluded && !regs.contains(f.RegAddr))) {
                emitErr(QStringLiteral("3 %1").arg(name));
                return false;
            }
            if (!f.RegvalueIncluded) {
                e.lbWidget->setStyleSheet(kRegStateStyle);
                break;
            }
            const uint32_t v =
                desforms::readBits(regs.value(f.RegAddr), f.RegBitWidth, f.RegOffset);
            int sel = -1;
            for (int i = 0; i < f.Values.size() && sel < 0; ++i)
                if (f.Values[i].RegValue == v)
                    sel = i;
            if (sel < 0 && name == QLatin1String("RDP") && f.Values.size() == 3)
                sel = 1;
            for (int i = 0; i < f.Values.size() && sel < 0; ++i)
                if (f.Values[i].IsDefault)
                    sel = i;
            if (sel < 0) {
                emitErr(QStringLiteral("3 %1").arg(name));
                return false;
            }
            e.cbbWidget->setCurrentIndex(sel);
            break;
        }
        case UsrOptFieldTypeEnum::WRPs: {
            const auto &f = std::get<OptFieldWRPs>(e.field);
            for (int i = 0; i < f.items.size(); ++i) {
                const OptWrpItem &it = f.items[i];
                QCheckBox *box = i < e.wrpBoxes.size() ? e.wrpBoxes[i].data() : nullptr;
                if (!box || (it.RegvalueIncluded && !regs.contains(it.RegAddr))) {
                    emitErr(QStringLiteral("4 %1").arg(name));
                    return false;
                }
                if (!it.RegvalueIncluded) {
                    box->setProperty("chkti", QStringLiteral("2"));
                    restyle(box);
                    continue;
                }
                const uint32_t v =
                    desforms::readBits(regs.value(it.RegAddr), it.RegBitWidth, it.RegOffset);
                box->setChecked(v == f.EnableValueInReg);
            }
            break;
        }
        case UsrOptFieldTypeEnum::UDatas: {
            const auto &f = std::get<OptFieldDatas>(e.field);
            for (int i = 0; i < f.items.size(); ++i) {
                const OptDataItem &it = f.items[i];
                QLineEdit *le = i < e.udEdits.size() ? e.udEdits[i].data() : nullptr;
                QLabel *lb = i < e.udLabels.size() ? e.udLabels[i].data() : nullptr;
                if (!le || !lb || (it.RegvalueIncluded && !regs.contains(it.RegAddr))) {
                    emitErr(QStringLiteral("5 %1").arg(name));
                    return false;
                }
                if (!it.RegvalueIncluded) {
                    lb->setProperty("lbti", QStringLiteral("2"));
                    restyle(lb);
                    continue;
                }
                const uint32_t v =
                    desforms::readBits(regs.value(it.RegAddr), it.RegBitWidth, it.RegOffset);
                le->setText(QStringLiteral("0x") + desforms::hexUpper(v));
            }
            break;
        }
        }
    }
    emitMsg(tr("The orange font indicates that the current device has this parameter, but it "
               "cannot be obtained when the read protection is enabled!"));
    return true;
}

std::pair<bool, QByteArray> ZelvoUsrOpt::updateUsrOptDatasByUi(const QByteArray &image)
{
    auto dm = makeDataDictWithBytes(image);
    if (!dm.first)
        return {false, {}};
    OptWordMap &map = dm.second;
    const OptWordMap read = map;
    auto put = [&](const OptPlacement &pl, uint32_t value) {
        auto it = map.find(pl.OptFlashAddr);
        if (it == map.end()) {
            emitErr(tr("Unable to find Addr [%1] in user option datas dict!")
                        .arg(desforms::hex0x(pl.OptFlashAddr)));
            return false;
        }
        it.value() = desforms::writeBits(it.value(), pl.OptFlashBitWidth, pl.OptFlashOffset, value);
        return true;
    };
    for (const auto &p : dictUsrOpts.entries) {
        const QString &name = p.first;
        const UsrOptEntry &e = p.second;
        switch (e.type()) {
        case UsrOptFieldTypeEnum::Bool: {
            const auto &f = std::get<OptFieldBool>(e.field);
            if (!e.chkWidget)
                return {false, {}};
            const bool on = e.chkWidget->isChecked();
            if (!put(f, on ? f.ValueTrue.OptValue : f.valueFalse.OptValue))
                return {false, {}};
            break;
        }
        case UsrOptFieldTypeEnum::SValue: {
            const auto &f = std::get<OptFieldSingleValue>(e.field);
            const auto v = e.leWidget ? desforms::hexNumber(e.leWidget->text()) : std::nullopt;
            if (!v) {
                emitErr(tr("Input format error for [%1]!").arg(name));
                return {false, {}};
            }
            if (!put(f, *v))
                return {false, {}};
            break;
        }
        case UsrOptFieldTypeEnum::VList: {
            const auto &f = std::get<OptFieldWithValueList>(e.field);
            if (!e.cbbWidget)
                return {false, {}};
            const QString cur = e.cbbWidget->currentText();
            const OptFieldValue *chosen = nullptr;
            for (const OptFieldValue &v : f.Values)
                if (v.TextShow == cur) {
                    chosen = &v;
                    break;
                }
            if (!chosen || !put(f, chosen->OptValue))
                return {false, {}};
            break;
        }
        case UsrOptFieldTypeEnum::WRPs: {
            const auto &f = std::get<OptFieldWRPs>(e.field);
            for (int i = 0; i < f.items.size(); ++i) {
                QCheckBox *box = i < e.wrpBoxes.size() ? e.wrpBoxes[i].data() : nullptr;
                if (!box)
                    return {false, {}};
                const uint32_t v =
                    box->isChecked() ? f.EnableValueInOptFlash : f.DisableValueInOptFlash;
                if (!put(f.items[i], v))
                    return {false, {}};
            }
            break;
        }
        case UsrOptFieldTypeEnum::UDatas: {
            const auto &f = std::get<OptFieldDatas>(e.field);
            for (int i = 0; i < f.items.size(); ++i) {
                QLineEdit *le = i < e.udEdits.size() ? e.udEdits[i].data() : nullptr;
                const auto v = le ? desforms::hexNumber(le->text()) : std::nullopt;
                if (!v) {
                    emitErr(tr("[%1] format error in [%2]").arg(f.items[i].Name, name));
                    return {false, {}};
                }
                if (!put(f.items[i], *v))
                    return {false, {}};
            }
            break;
        }
        }
    }
    refreshComplements(map, read);
    return makeBytesWithWordsDict(map);
}

void ZelvoUsrOpt::refreshComplements(OptWordMap &map, const OptWordMap &read) const
{
    // The option flash algorithm programs each half-word as given and the chip rejects a
    // value byte whose upper byte is not its complement, so a value byte the page changed
    // carries its new complement. Unchanged bytes keep what was read, bit for bit; only
    // value bytes of fields stored with a complement are touched.
    auto fix = [&map, &read](bool ifComVer, const OptPlacement &pl) {
        if (!ifComVer || (pl.OptFlashOffset % 16) + pl.OptFlashBitWidth > 8)
            return;
        auto it = map.find(pl.OptFlashAddr);
        if (it == map.end())
            return;
        const uint32_t half = pl.OptFlashOffset / 16;
        const uint32_t value = desforms::readBits(it.value(), 8, 16 * half);
        if (value == desforms::readBits(read.value(pl.OptFlashAddr), 8, 16 * half))
            return;
        it.value() = desforms::writeBits(it.value(), 8, 16 * half + 8, ~value & 0xFFu);
    };
    for (const auto &p : dictUsrOpts.entries) {
        const OptField &f = p.second.field;
        if (const auto *b = std::get_if<OptFieldBool>(&f))
            fix(b->ifComVer, *b);
        else if (const auto *v = std::get_if<OptFieldWithValueList>(&f))
            fix(v->ifComVer, *v);
        else if (const auto *s = std::get_if<OptFieldSingleValue>(&f))
            fix(s->ifComVer, *s);
        else if (const auto *w = std::get_if<OptFieldWRPs>(&f))
            for (const OptWrpItem &it : w->items)
                fix(w->ifComVer, it);
        else if (const auto *d = std::get_if<OptFieldDatas>(&f))
            for (const OptDataItem &it : d->items)
                fix(d->ifComVer, it);
    }
}

std::optional<RdpRegMsg> ZelvoUsrOpt::regMsgOfRDP() const
{
    const UsrOptEntry *e = rdpEntry();
    if (!e)
        return std::nullopt;
    const auto &f = std::get<OptFieldWithValueList>(e->field);
    return RdpRegMsg{f.RegAddr, f.RegOffset, f.RegBitWidth};
}

bool ZelvoUsrOpt::isReadProtectedByRegValue(uint32_t regWord) const
{
    const UsrOptEntry *e = rdpEntry();
    if (!e)
        return true;
    const auto &f = std::get<OptFieldWithValueList>(e->field);
    const uint32_t bits = desforms::readBits(regWord, f.RegBitWidth, f.RegOffset);
    for (const OptFieldValue &v : f.Values)
        if (v.RegValue == bits &&
            (v.TextShow == QLatin1String("Level 0") || v.TextShow == QLatin1String("Disable")))
            return false;
    return true;
}
