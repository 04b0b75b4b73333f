#include "mcc_vessa/mcc_vessa.h"

#include "MccModel.h"

#include "ui_MccVessa.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextStream>
#include <QTreeWidget>

namespace
{

const char *kFrameStyle = R"(
QFrame#fMcc_Vessa { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgba(20, 33, 61, 255), stop:1 #000000); }
QTreeWidget#tWItemSel { background: transparent; color: #FFFFFF; border: none; border-right: 1px solid #FFFFFF; }
QStackedWidget > QWidget { background: transparent; }
QLabel { color: #FFFFFF; }
#lbFlashBlocksTitle, #lbRamBlocksTitle, #lbAhbTitle, #lbApb1Title, #lbApb2Title { font: 11pt "黑体"; }
#lbSm2PubKey, #lbSm4Key, #lbFlashOffset, #lbRamOffset {
    color: #FFFFFF; background-color: #2E4A78;
    border: 1px solid #FFFFFF; border-right: none;
}
#leSm2PubKey, #leSm4Key, #leFlashOffset, #leRamOffset { border: 1px solid #FFFFFF; border-left: none; }
QCheckBox { color: #FFFFFF; }
)";

const char *kTableStyle = R"(
QHeaderView::section { color: #FFFFFF; background-color: #FF0033; padding: 1px;
    border: none; border-bottom: 1px solid #000000; border-right: 1px solid #000000; }
QTableWidget { background-color: #FFFFFF; alternate-background-color: #FFFFDD; }
QTableWidget::item:selected { background-color: #99ccff; }
)";

struct ColumnDef {
    const char *field;
    int column;
    const char *objPrefix;
    const char *objSuffix;
};

enum TableId { Flash, Ram, Ahb, Apb1, Apb2 };

// Which column shows which list field; object names are prefix + row (or peripheral) + suffix.
const QVector<std::pair<TableId, ColumnDef>> &columnDefs()
{
    static const QVector<std::pair<TableId, ColumnDef>> defs = {
        {Flash, {"FLASH_BLK_CACHEABLE", 1, "chk_FLASH_Cache_", ""}},
        {Flash, {"FLASH_BLK_DMA_READABLE", 2, "chk_FLASH_DmaR_", ""}},
        {Flash, {"FLASH_BLK_DBG_READABLE", 3, "chk_FLASH_DbgR_", ""}},
        {Flash, {"FLASH_BLK_CORE0_READABLE", 4, "chk_FLASH_Cm3R_", ""}},
        {Flash, {"FLASH_BLK_CORE0_WRITEABLE", 5, "chk_FLASH_Cm3W_", ""}},
        {Flash, {"FLASH_BLK_CORE1_READABLE", 6, "chk_FLASH_N205R_", ""}},
        {Flash, {"FLASH_BLK_CORE1_WRITEABLE", 7, "chk_FLASH_N205W_", ""}},
        {Flash, {"FLASH_BLK_USR_ID", 8, "le_FLASH_ID_", ""}},
        {Flash, {"FLASH_BLK_OUSR_READABLE", 9, "chk_FLASH_OusrR_", ""}},
        {Flash, {"FLASH_BLK_OUSR_WRITEABLE", 10, "chk_FLASH_OusrW_", ""}},
        {Flash, {"FLASH_BLK_OUSR_EXECUTEABLE", 11, "chk_FLASH_OusrE_", ""}},
        {Flash, {"FLASH_BLK_HIDDEN", 12, "chk_FLASH_Hidden_", ""}},
        {Flash, {"FLASH_BLK_WRITEABLE", 13, "chk_FLASH_Writeable_", ""}},
        {Ram, {"RAM_BLK_DMA_ACC", 1, "chk_RAM_DMAA_", ""}},
        {Ram, {"RAM_BLK_DBG_ACC", 2, "chk_RAM_DBGA_", ""}},
        {Ram, {"RAM_BLK_CORE0_ACC", 3, "chk_RAM_CM3A_", ""}},
        {Ram, {"RAM_BLK_CORE1_ACC", 4, "chk_RAM_N205A_", ""}},
        {Ahb, {"CORE0_AHB_ACC", 1, "chk_AHB_CM3_", "En"}},
        {Ahb, {"CORE1_AHB_ACC", 2, "chk_AHB_N205_", ""}},
        {Apb1, {"CORE0_APB1_ACC", 1, "chk_APB1_CM3_", "En"}},
        {Apb1, {"CORE1_APB1_ACC", 2, "chk_APB1_N205_", ""}},
        {Apb2, {"CORE0_APB2_ACC", 1, "chk_APB2_CM3_", "En"}},
        {Apb2, {"CORE1_APB2_ACC", 2, "chk_APB2_N205_", ""}},
    };
    return defs;
}

const QStringList kAhbRows = {"EMACC", "QSPI", "DCMI", "TRNG",  "HASH", "AES",  "COALU",
                              "SDIO",  "FSMC", "CRC",  "FLITF", "SRAM", "DMA2", "DMA1"};
const QStringList kApb1Rows = {
    "DAC",  "CAN2", "CAN1", "USB",  "I2C2", "I2C1", "USART5", "USART4", "USART3", "USART2", "SPI3",
    "SPI2", "CLU",  "IWDG", "WWDG", "RTC",  "TIM7", "TIM6",   "TIM5",   "TIM4",   "TIM3",   "TIM2"};
const QStringList kApb2Rows = {"TCHKEY", "OPA",  "BEEPER", "USART8", "USART7", "SAI",
                               "USART6", "VC",   "ADC3",   "USART1", "TIM8",   "SPI1",
                               "TIM1",   "ADC2", "ADC1",   "IOPG",   "IOPF",   "IOPE",
                               "IOPD",   "IOPC", "IOPB",   "IOPA",   "AFIO"};

QString blockLabel(int i)
{
    return i < 10 ? QStringLiteral("BLK  %1").arg(i) : QStringLiteral("BLK %1").arg(i);
}

} // namespace

Mcc_Vessa::Mcc_Vessa(const QString &descriptionPath, QWidget *parent)
    : QFrame(parent), ui(new Ui::fMcc_Vessa)
{
    ui->setupUi(this);
    setLayout(ui->hlyAll);
    setStyleSheet(QString::fromUtf8(kFrameStyle));
    ui->tWItemSel->expandAll();
    buildTables();
    connect(ui->tWItemSel, &QTreeWidget::itemClicked, this, &Mcc_Vessa::selectSettingPage);
    for (const auto &p : MccFieldsTypeDict())
        mccFields_dict.insert(p.first, MccFieldRecord());
    if (!descriptionPath.isEmpty())
        initMccFieldsAccordingToXmlSoup(descriptionPath);
}

Mcc_Vessa::~Mcc_Vessa()
{
    delete ui;
}

void Mcc_Vessa::setupTable(QTableWidget *t, const QStringList &headers, const QStringList &tips,
                           int rows, int colWidth)
{
    t->setColumnCount(headers.size());
    t->setRowCount(rows);
    for (int c = 0; c < headers.size(); ++c) {
        auto *h = new QTableWidgetItem(headers[c]);
        h->setToolTip(tips.value(c));
        t->setHorizontalHeaderItem(c, h);
        t->setColumnWidth(c, colWidth);
    }
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->horizontalHeader()->setFixedHeight(25);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(25);
    t->verticalHeader()->setVisible(false);
    t->setAlternatingRowColors(true);
    t->setStyleSheet(QString::fromLatin1(kTableStyle));
    t->setMaximumHeight(25 * rows + 25 + 2 * t->frameWidth());
}

QCheckBox *Mcc_Vessa::checkCell(QTableWidget *t, int row, int col, const QString &objectName)
{
    auto *frame = new QWidget;
    auto *ly = new QHBoxLayout(frame);
    ly->setContentsMargins(0, 0, 0, 0);
    auto *box = new QCheckBox(frame);
    box->setObjectName(objectName);
    ly->addStretch();
    ly->addWidget(box);
    ly->addStretch();
    t->setCellWidget(row, col, frame);
    return box;
}

void Mcc_Vessa::buildTables()
{
    QTableWidget *flash = ui->tableWidgetFlashBlocks;
    setupTable(flash,
               {tr("BLOCK"), tr("CHCHE"), tr("DMA_R"), tr("DBG_R"), tr("CM3_R"), tr("CM3_W"),
                tr("N205_R"), tr("N205_W"), tr("ID"), tr("OUSR_R"), tr("OUSR_W"), tr("OUSR_E"),
                tr("HIDDEN"), tr("WRITEABLE")},
               {tr("FLASH Block Number."), tr("FLASH Block Cache enable."),
                tr("FLASH Block DMA reada enable."), tr("FLASH Block Debuger read enable."),
                tr("FLASH Block CM3 read enable."), tr("FLASH Block CM3 write enable."),
                tr("FLASH Block N205 read enable."), tr("FLASH Block N205 write enable."),
                tr("FLASH Block user ID."), tr("FLASH Block other user read enable."),
                tr("FLASH Block other user write enable."),
                tr("FLASH Block other user execute enable."), tr("FLASH Block hide enable."),
                tr("FLASH Block write enable.")},
               16, 60);
    flash->setColumnWidth(8, 40);
    QTableWidget *ram = ui->tableWidgetRamBlocks;
    setupTable(ram, {tr("BLOCK"), tr("DMA"), tr("DBG"), tr("CM3"), tr("N205")},
               {tr("RAM Block Number."), tr("DMA access enable."), tr("Debuger access enable."),
                tr("CM3 access enable."), tr("N205 access enable.")},
               16, 90);
    ram->setMaximumWidth(460);
    for (QTableWidget *t : {flash, ram})
        for (int i = 0; i < 16; ++i) {
            auto *it = new QTableWidgetItem(blockLabel(i));
            it->setTextAlignment(Qt::AlignCenter);
            t->setItem(i, 0, it);
        }
    const std::pair<QTableWidget *, const QStringList *> periph[] = {
        {ui->tableWidgetAhbPerAcc, &kAhbRows},
        {ui->tableWidgetApb1PerAcc, &kApb1Rows},
        {ui->tableWidgetApb2PerAcc, &kApb2Rows}};
    const QStringList bus = {QStringLiteral("AHB"), QStringLiteral("APB1"), QStringLiteral("APB2")};
    for (int b = 0; b < 3; ++b) {
        QTableWidget *t = periph[b].first;
        const QStringList &rows = *periph[b].second;
        setupTable(t, {tr("PERIPHERAL"), tr("CM3"), tr("N205")},
                   {tr("Peripheral name."),
                    tr("CM3 enables access to %1 bus peripherals.").arg(bus[b]),
                    tr("N205 enables access to %1 bus peripherals.").arg(bus[b])},
                   rows.size(), 90);
        t->setMaximumWidth(310);
        t->verticalHeader()->setStretchLastSection(true);
        for (int i = 0; i < rows.size(); ++i) {
            auto *it = new QTableWidgetItem(rows[i]);
            it->setTextAlignment(Qt::AlignCenter);
            t->setItem(i, 0, it);
        }
    }
    QTableWidget *tables[] = {flash, ram, ui->tableWidgetAhbPerAcc, ui->tableWidgetApb1PerAcc,
                              ui->tableWidgetApb2PerAcc};
    for (const auto &p : columnDefs()) {
        QTableWidget *t = tables[p.first];
        const ColumnDef &d = p.second;
        QVector<QWidget *> col;
        for (int r = 0; r < t->rowCount(); ++r) {
            const QString key = (p.first >= Ahb) ? t->item(r, 0)->text() : QString::number(r);
            const QString obj =
                QString::fromLatin1(d.objPrefix) + key + QString::fromLatin1(d.objSuffix);
            if (d.column == 8 && p.first == Flash) {
                auto *le = new QLineEdit(QStringLiteral("0"));
                le->setObjectName(obj);
                le->setAlignment(Qt::AlignCenter);
                le->setFrame(false);
                le->setMinimumSize(40, 20);
                le->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
                t->setCellWidget(r, d.column, le);
                col.append(le);
            } else {
                col.append(checkCell(t, r, d.column, obj));
            }
        }
        cells[t][d.column] = col;
    }
}

std::optional<Mcc_Vessa::ColumnPlace> Mcc_Vessa::placeOf(const QString &fieldName) const
{
    QTableWidget *tables[] = {ui->tableWidgetFlashBlocks, ui->tableWidgetRamBlocks,
                              ui->tableWidgetAhbPerAcc, ui->tableWidgetApb1PerAcc,
                              ui->tableWidgetApb2PerAcc};
    for (const auto &p : columnDefs())
        if (fieldName == QLatin1String(p.second.field))
            return ColumnPlace{tables[p.first], p.second.column};
    return std::nullopt;
}

QVector<QWidget *> Mcc_Vessa::columnCells(const QString &fieldName) const
{
    const auto pl = placeOf(fieldName);
    if (!pl)
        return {};
    return cells.value(pl->table).value(pl->column);
}

int Mcc_Vessa::rowsOf(const QString &fieldName) const
{
    return columnCells(fieldName).size();
}

void Mcc_Vessa::resetControl(const QString &name, const QString &kind)
{
    // A field the chip does not have: its control shows nothing of an earlier chip.
    if (kind == MccFielsType::TMccLongKey || kind == MccFielsType::TMccValue) {
        QLineEdit *le = name == QLatin1String("SM2_PUB_KEY")          ? ui->leSm2PubKey
                        : name == QLatin1String("SM4_KEY")            ? ui->leSm4Key
                        : name == QLatin1String("CORE0_FLASH_OFFSET") ? ui->leFlashOffset
                                                                      : ui->leRamOffset;
        le->clear();
    } else if (kind == MccFielsType::TMccBool) {
        ui->chkRiscvSecOpt->setChecked(false);
    } else {
        for (QWidget *w : columnCells(name)) {
            if (auto *b = qobject_cast<QCheckBox *>(w))
                b->setChecked(false);
            else if (auto *le = qobject_cast<QLineEdit *>(w))
                le->setText(QStringLiteral("0"));
        }
    }
}

void Mcc_Vessa::showDefaults(const QString &name, const MccFieldRecord &rec)
{
    if (const auto *k = std::get_if<MccLongKeyField>(&rec)) {
        auto *le = qobject_cast<QLineEdit *>(mcc_widgets_dict.value(name));
        le->setText(k->DefaultValue);
        // A key is longer than its box: show its "0x" start, not its last digits.
        le->setCursorPosition(0);
    } else if (const auto *v = std::get_if<MccValueField>(&rec)) {
        qobject_cast<QLineEdit *>(mcc_widgets_dict.value(name))->setText(v->DefaultValue);
    } else if (const auto *b = std::get_if<MccBoolField>(&rec)) {
        ui->chkRiscvSecOpt->setChecked(b->DefaultTrue);
    } else if (const auto *bl = std::get_if<MccBoolList>(&rec)) {
        for (QWidget *w : columnCells(name))
            if (auto *box = qobject_cast<QCheckBox *>(w))
                box->setChecked(bl->DefaultTrue);
    } else if (const auto *vl = std::get_if<MccValueList>(&rec)) {
        const QVector<QWidget *> col = columnCells(name);
        for (int i = 0; i < col.size() && i < vl->Items.size(); ++i)
            if (auto *le = qobject_cast<QLineEdit *>(col[i]))
                le->setText(vl->Items[i].DefaultValue);
    }
}

bool Mcc_Vessa::initMccFieldsAccordingToXmlSoup(const QString &descriptionPath)
{
    zcore::MccModel m;
    m.err = [this](const QString &t) { emit errOut(t); };
    if (!m.load(descriptionPath, [this](const QString &name) { return rowsOf(name); })) {
        mccFields.IsExist = false;
        return false;
    }
    mccFields.IsExist = true;
    mccFields.FlashAddr = m.area.FlashAddr;
    mccFields.FlashLen = m.area.FlashLen;
    mccFields.ReadableWhenRDP = m.area.ReadableWhenRDP;
    mcc_flashDatas = std::move(m.image);

    QLineEdit *edits[] = {ui->leSm2PubKey, ui->leSm4Key, ui->leFlashOffset, ui->leRamOffset};
    for (const auto &p : MccFieldsTypeDict()) {
        const QString &name = p.first;
        const QString &kind = p.second;
        const MccFieldRecord &rec = m.records[name];
        mccFields_dict[name] = rec;
        mccFields.fields[name] = rec;
        if (!mccRecordExists(rec)) {
            mcc_widgets_dict.remove(name);
            mccFieldsColumnDict.remove(name);
            resetControl(name, kind);
            continue;
        }
        if (kind == MccFielsType::TMccLongKey || kind == MccFielsType::TMccValue) {
            const int idx = name == QLatin1String("SM2_PUB_KEY")          ? 0
                            : name == QLatin1String("SM4_KEY")            ? 1
                            : name == QLatin1String("CORE0_FLASH_OFFSET") ? 2
                                                                          : 3;
            mcc_widgets_dict[name] = edits[idx];
        } else if (kind == MccFielsType::TMccBool) {
            mcc_widgets_dict[name] = ui->chkRiscvSecOpt;
        } else {
            const auto pl = placeOf(name);
            mcc_widgets_dict[name] = pl->table;
            mccFieldsColumnDict[name] = pl->column;
        }
        showDefaults(name, rec);
    }
    return true;
}

bool Mcc_Vessa::updateMccFlashData(const QByteArray &bytes)
{
    if (!mcc_flashDatas || !zcore::MccModel::loadImage(*mcc_flashDatas, mccFields, bytes)) {
        QTextStream(stdout) << QString::fromUtf8("bin数据与mcc区域大小不匹配!") << "\n";
        return false;
    }
    return true;
}

bool Mcc_Vessa::updateWidgetsByBinData(const QByteArray &bytes)
{
    if (!updateMccFlashData(bytes))
        return false;
    mccFlashDataToUi();
    return true;
}

void Mcc_Vessa::mccFlashDataToUi()
{
    if (!mcc_flashDatas)
        return;
    const QSet<QString> read = zcore::MccModel::readValues(
        mccFields_dict, *mcc_flashDatas, [this](const QString &t) { emit errOut(t); });
    for (const auto &p : MccFieldsTypeDict()) {
        const QString &name = p.first;
        const MccFieldRecord &rec = mccFields_dict[name];
        if (!mccRecordExists(rec))
            continue;
        if (const auto *k = std::get_if<MccLongKeyField>(&rec)) {
            if (!read.contains(name))
                continue;
            if (auto *le = qobject_cast<QLineEdit *>(mcc_widgets_dict.value(name))) {
                le->setText(k->Value);
                le->setCursorPosition(0);
            }
        } else if (const auto *v = std::get_if<MccValueField>(&rec)) {
            if (!read.contains(name))
                continue;
            if (auto *le = qobject_cast<QLineEdit *>(mcc_widgets_dict.value(name)))
                le->setText(v->Value);
        } else if (const auto *b = std::get_if<MccBoolField>(&rec)) {
            if (!read.contains(name))
                continue;
            ui->chkRiscvSecOpt->setChecked(b->State);
        } else if (const auto *bl = std::get_if<MccBoolList>(&rec)) {
            const QVector<QWidget *> col = columnCells(name);
            for (int i = 0; i < bl->Items.size() && i < col.size(); ++i)
                if (read.contains(name + QStringLiteral("#%1").arg(i)))
                    if (auto *box = qobject_cast<QCheckBox *>(col[i]))
                        box->setChecked(bl->Items[i].State);
        } else if (const auto *vl = std::get_if<MccValueList>(&rec)) {
            const QVector<QWidget *> col = columnCells(name);
            for (int i = 0; i < vl->Items.size() && i < col.size(); ++i)
                if (read.contains(name + QStringLiteral("#%1").arg(i)))
                    if (auto *le = qobject_cast<QLineEdit *>(col[i]))
                        le->setText(vl->Items[i].Value);
        }
        mccFields.fields[name] = rec;
    }
}

std::pair<bool, QByteArray> Mcc_Vessa::getBinDataFromWidgets(QSysInfo::Endian byteOrder)
{
    if (!mcc_flashDatas || !mccFields.IsExist)
        return {false, {}};
    // The controls' values into the records, then the records into the area.
    for (const auto &p : MccFieldsTypeDict()) {
        const QString &name = p.first;
        if (!mccFields_dict.contains(name))
            continue;
        MccFieldRecord &rec = mccFields_dict[name];
        if (auto *b = std::get_if<MccBoolField>(&rec)) {
            b->State = ui->chkRiscvSecOpt->isChecked();
        } else if (auto *bl = std::get_if<MccBoolList>(&rec)) {
            const QVector<QWidget *> col = columnCells(name);
            for (int i = 0; i < bl->Items.size(); ++i) {
                auto *box = i < col.size() ? qobject_cast<QCheckBox *>(col[i]) : nullptr;
                bl->Items[i].State = box && box->isChecked();
            }
        } else if (auto *v = std::get_if<MccValueField>(&rec)) {
            auto *le = qobject_cast<QLineEdit *>(mcc_widgets_dict.value(name));
            v->Value = le ? le->text().trimmed().toLower() : QString();
        } else if (auto *vl = std::get_if<MccValueList>(&rec)) {
            const QVector<QWidget *> col = columnCells(name);
            for (int i = 0; i < vl->Items.size(); ++i) {
                auto *le = i < col.size() ? qobject_cast<QLineEdit *>(col[i]) : nullptr;
                vl->Items[i].Value = le ? le->text() : QString();
            }
        } else if (auto *k = std::get_if<MccLongKeyField>(&rec)) {
            auto *le = qobject_cast<QLineEdit *>(mcc_widgets_dict.value(name));
            k->Value = le ? le->text().trimmed().toLower() : QString();
        }
    }
    if (!zcore::MccModel::writeValues(
            mccFields_dict, *mcc_flashDatas, [this](const QString &t) { emit errOut(t); },
            [this](const QString &name) { mccFields.fields[name] = mccFields_dict[name]; }))
        return {false, {}};
    return {true, zcore::MccModel::imageBytes(*mcc_flashDatas, byteOrder)};
}

bool Mcc_Vessa::selectSettingPage(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (!item)
        return false;
    const QString t = item->text(0);
    // The tree's texts may be shown translated; both forms name the same page.
    auto named = [&t](const char *source) {
        return t == QLatin1String(source) || t == QCoreApplication::translate("fMcc_Vessa", source);
    };
    QWidget *page = nullptr;
    if (named("Secrect Setting"))
        page = ui->pageSecrectSetting;
    else if (named("FLASH Setting"))
        page = ui->pageFLASHSetting;
    else if (named("RAM Setting"))
        page = ui->pageRAMSetting;
    else if (named("AHB"))
        page = ui->pageAHBSetting;
    else if (named("APB1"))
        page = ui->pageAPB1Setting;
    else if (named("APB2"))
        page = ui->pageAPB2Setting;
    if (!page)
        return false;
    ui->stackedWidget->setCurrentWidget(page);
    return true;
}
