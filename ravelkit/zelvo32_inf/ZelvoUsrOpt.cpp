#include "zelvo32_inf/ZelvoUsrOpt.h"

#include "ui_usrOption.h"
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
    OptionBytesModel m;
    m.mcuInf = mcuInf;
    m.mcuInf.usedBySirvane = usedBySirvane_;
    m.err = [this](const QString &t) { emitErr(t); };
    const bool ok = m.load(partNumber, linkFilePath, descriptionDir);
    mcuInf = m.mcuInf;
    usrOptFieldsRegAddrList = m.regAddrs;
    // The previous chip's fields never stay on the page, also not after a failed load.
    clearPage();
    if (!ok)
        return false;
    for (const auto &p : m.fields.fields) {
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
    return model().ifSirvaneCanModifyRDP();
}

// ---- The page over the option-bytes model ------------------------------------------------

OptionBytesModel ZelvoUsrOpt::model() const
{
    OptionBytesModel m;
    m.mcuInf = mcuInf;
    m.regAddrs = usrOptFieldsRegAddrList;
    m.err = [this](const QString &t) { const_cast<ZelvoUsrOpt *>(this)->emitErr(t); };
    for (const auto &p : dictUsrOpts.entries)
        m.fields.fields.append({p.first, p.second.field});
    m.setDefaults();
    return m;
}

std::optional<OptionBytesModel> ZelvoUsrOpt::modelFromPage() const
{
    OptionBytesModel m = model();
    for (int i = 0; i < dictUsrOpts.entries.size(); ++i) {
        const UsrOptEntry &e = dictUsrOpts.entries[i].second;
        OptFieldState &s = m.states[i];
        switch (e.type()) {
        case UsrOptFieldTypeEnum::Bool:
            if (!e.chkWidget)
                return std::nullopt;
            s.on = e.chkWidget->isChecked();
            break;
        case UsrOptFieldTypeEnum::SValue:
            // A missing control reads as a text that is no number: the input error.
            s.text = e.leWidget ? e.leWidget->text() : QString();
            break;
        case UsrOptFieldTypeEnum::VList: {
            if (!e.cbbWidget)
                return std::nullopt;
            const auto &f = std::get<OptFieldWithValueList>(e.field);
            const QString cur = e.cbbWidget->currentText();
            s.index = -1;
            for (int k = 0; k < f.Values.size() && s.index < 0; ++k)
                if (f.Values[k].TextShow == cur)
                    s.index = k;
            if (s.index < 0)
                return std::nullopt;
            break;
        }
        case UsrOptFieldTypeEnum::WRPs:
            for (int k = 0; k < s.bits.size(); ++k) {
                QCheckBox *box = k < e.wrpBoxes.size() ? e.wrpBoxes[k].data() : nullptr;
                if (!box)
                    return std::nullopt;
                s.bits[k] = box->isChecked();
            }
            break;
        case UsrOptFieldTypeEnum::UDatas:
            for (int k = 0; k < s.texts.size(); ++k) {
                QLineEdit *le = k < e.udEdits.size() ? e.udEdits[k].data() : nullptr;
                s.texts[k] = le ? le->text() : QString();
            }
            break;
        }
    }
    return m;
}

// Controls of entry i that a read of the model may set; false when one is missing.
bool ZelvoUsrOpt::hasControls(int i, int items) const
{
    const UsrOptEntry &e = dictUsrOpts.entries[i].second;
    switch (e.type()) {
    case UsrOptFieldTypeEnum::Bool:
        return e.chkWidget;
    case UsrOptFieldTypeEnum::SValue:
        return e.leWidget && e.lbWidget;
    case UsrOptFieldTypeEnum::VList:
        return e.cbbWidget && e.lbWidget;
    case UsrOptFieldTypeEnum::WRPs:
        for (int k = 0; k < items; ++k)
            if (k >= e.wrpBoxes.size() || !e.wrpBoxes[k])
                return false;
        return true;
    case UsrOptFieldTypeEnum::UDatas:
        for (int k = 0; k < items; ++k)
            if (k >= e.udEdits.size() || !e.udEdits[k] || k >= e.udLabels.size() || !e.udLabels[k])
                return false;
        return true;
    }
    return false;
}

namespace
{
int itemCount(const OptField &f)
{
    if (const auto *w = std::get_if<OptFieldWRPs>(&f))
        return w->items.size();
    if (const auto *d = std::get_if<OptFieldDatas>(&f))
        return d->items.size();
    return 0;
}
QString missingControlText(const QString &name, UsrOptFieldTypeEnum t)
{
    const int code = t == UsrOptFieldTypeEnum::Bool     ? 1
                     : t == UsrOptFieldTypeEnum::SValue ? 2
                     : t == UsrOptFieldTypeEnum::VList  ? 3
                     : t == UsrOptFieldTypeEnum::WRPs   ? 4
                                                        : 5;
    return QStringLiteral("%1 %2").arg(code).arg(name);
}
} // namespace

std::pair<bool, OptWordMap> ZelvoUsrOpt::makeDataDictWithBytes(const QByteArray &image)
{
    return model().wordsFromBytes(image);
}

std::pair<bool, QByteArray> ZelvoUsrOpt::makeBytesWithWordsDict(const OptWordMap &words)
{
    return model().bytesFromWords(words);
}

bool ZelvoUsrOpt::showRead(
    const OptionBytesModel &m, const OptionBytesModel::ReadResult &r,
    const std::function<void(const UsrOptEntry &e, const OptFieldState &s, int items)> &show)
{
    const int fields = r.ok ? dictUsrOpts.entries.size() : r.failedField + 1;
    for (int i = 0; i < fields; ++i) {
        const QString &name = dictUsrOpts.entries[i].first;
        const UsrOptEntry &e = dictUsrOpts.entries[i].second;
        const OptFieldState &s = m.states[i];
        const bool failsHere = !r.ok && i == r.failedField;
        const int items = failsHere ? qMax(0, r.failedItem) : itemCount(e.field);
        if (!hasControls(i, failsHere ? qMax(0, r.failedItem) + 1 : items)) {
            emitErr(missingControlText(name, e.type()));
            return false;
        }
        if (failsHere && r.failedItem < 0)
            break;
        show(e, s, items);
    }
    if (!r.ok) {
        emitErr(r.error);
        return false;
    }
    return true;
}

bool ZelvoUsrOpt::updateUiByFlashDatas(const QByteArray &image)
{
    OptionBytesModel m = model();
    if (!m.wordsFromBytes(image).first)
        return false;
    const OptionBytesModel::ReadResult r = m.readFlash(image);
    return showRead(m, r, [this](const UsrOptEntry &e, const OptFieldState &s, int items) {
        switch (e.type()) {
        case UsrOptFieldTypeEnum::Bool: {
            const auto &f = std::get<OptFieldBool>(e.field);
            e.chkWidget->setStyleSheet(kFlashStateStyle);
            QSignalBlocker block(e.chkWidget);
            e.chkWidget->setChecked(s.on);
            setBoolToolTip(e.chkWidget, f, s.on);
            break;
        }
        case UsrOptFieldTypeEnum::SValue:
            e.leWidget->setText(s.text);
            e.lbWidget->setStyleSheet(kFlashStateStyle);
            break;
        case UsrOptFieldTypeEnum::VList:
            e.lbWidget->setStyleSheet(kFlashStateStyle);
            e.cbbWidget->setCurrentIndex(s.index);
            break;
        case UsrOptFieldTypeEnum::WRPs:
            for (int k = 0; k < items; ++k) {
                QCheckBox *box = e.wrpBoxes[k].data();
                box->setChecked(true);
                box->setChecked(s.bits[k]);
                if (!s.itemRead[k])
                    continue;
                box->setProperty("chkti", QStringLiteral("1"));
                restyle(box);
            }
            break;
        case UsrOptFieldTypeEnum::UDatas:
            for (int k = 0; k < items; ++k) {
                e.udEdits[k]->setText(s.texts[k]);
                e.udLabels[k]->setProperty("lbti", QStringLiteral("1"));
                restyle(e.udLabels[k]);
            }
            break;
        }
    });
}

bool ZelvoUsrOpt::updateUiByRegDatas(const OptWordMap &regs)
{
    emitMsg(tr("Start using register data to update Usr-OPT's Ui..."));
    std::optional<OptionBytesModel> page = modelFromPage();
    OptionBytesModel m = page ? *page : model();
    const OptionBytesModel::ReadResult r = m.readRegs(regs);
    if (!showRead(m, r, [this](const UsrOptEntry &e, const OptFieldState &s, int items) {
            switch (e.type()) {
            case UsrOptFieldTypeEnum::Bool: {
                const auto &f = std::get<OptFieldBool>(e.field);
                if (!s.read) {
                    e.chkWidget->setStyleSheet(kRegStateStyle);
                    break;
                }
                QSignalBlocker block(e.chkWidget);
                e.chkWidget->setChecked(s.on);
                setBoolToolTip(e.chkWidget, f, s.on);
                break;
            }
            case UsrOptFieldTypeEnum::SValue:
                if (!s.read)
                    e.lbWidget->setStyleSheet(kRegStateStyle);
                else
                    e.leWidget->setText(s.text);
                break;
            case UsrOptFieldTypeEnum::VList:
                if (!s.read)
                    e.lbWidget->setStyleSheet(kRegStateStyle);
                else
                    e.cbbWidget->setCurrentIndex(s.index);
                break;
            case UsrOptFieldTypeEnum::WRPs:
                for (int k = 0; k < items; ++k) {
                    QCheckBox *box = e.wrpBoxes[k].data();
                    if (!s.itemRead[k]) {
                        box->setProperty("chkti", QStringLiteral("2"));
                        restyle(box);
                        continue;
                    }
                    box->setChecked(s.bits[k]);
                }
                break;
            case UsrOptFieldTypeEnum::UDatas:
                for (int k = 0; k < items; ++k) {
                    if (!s.itemRead[k]) {
                        e.udLabels[k]->setProperty("lbti", QStringLiteral("2"));
                        restyle(e.udLabels[k]);
                        continue;
                    }
                    e.udEdits[k]->setText(s.texts[k]);
                }
                break;
            }
        }))
        return false;
    emitMsg(tr("The orange font indicates that the current device has this parameter, but it "
               "cannot be obtained when the read protection is enabled!"));
    return true;
}

std::pair<bool, QByteArray> ZelvoUsrOpt::updateUsrOptDatasByUi(const QByteArray &image)
{
    if (!makeDataDictWithBytes(image).first)
        return {false, {}};
    const std::optional<OptionBytesModel> m = modelFromPage();
    if (!m)
        return {false, {}};
    return m->toBytes(image);
}

std::optional<RdpRegMsg> ZelvoUsrOpt::regMsgOfRDP() const
{
    return model().regMsgOfRDP();
}

bool ZelvoUsrOpt::isReadProtectedByRegValue(uint32_t regWord) const
{
    return model().isReadProtectedByRegValue(regWord);
}
