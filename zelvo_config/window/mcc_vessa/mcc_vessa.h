#pragma once

// The multi-core configuration (MCC) editor of the maker's dual-core chip: fixed pages
// and tables, filled from an image of the chip's MCC area and written back into it.

#include "zelvo32_inf/McuDes.h"

#include <QFrame>
#include <QMap>
#include <QSysInfo>

#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;
class QTableWidget;
class QTreeWidgetItem;

namespace Ui
{
class fMcc_Vessa;
}

class Mcc_Vessa : public QFrame
{
    Q_OBJECT
public:
    explicit Mcc_Vessa(const QString &descriptionPath = QString(), QWidget *parent = nullptr);
    ~Mcc_Vessa() override;

    bool initMccFieldsAccordingToXmlSoup(const QString &descriptionPath);
    bool updateWidgetsByBinData(const QByteArray &bytes);
    bool updateMccFlashData(const QByteArray &bytes);
    void mccFlashDataToUi();
    std::pair<bool, QByteArray> getBinDataFromWidgets(QSysInfo::Endian byteOrder);

    MccField mccFields;
    std::unique_ptr<FlashDatas> mcc_flashDatas;
    QMap<QString, MccFieldRecord> mccFields_dict;
    QMap<QString, QWidget *> mcc_widgets_dict;
    QMap<QString, int> mccFieldsColumnDict;
    bool isChineseLanguage = false;

    // The cell controls of a list field's column, row 0 first (empty for other fields).
    QVector<QWidget *> columnCells(const QString &fieldName) const;
    Ui::fMcc_Vessa *form() const { return ui; }

signals:
    void errOut(const QString &text);
    void msgOut(const QString &text);

public slots:
    bool selectSettingPage(QTreeWidgetItem *item, int column);

private:
    struct ColumnPlace {
        QTableWidget *table = nullptr;
        int column = 0;
    };
    void buildTables();
    void setupTable(QTableWidget *t, const QStringList &headers, const QStringList &tips, int rows,
                    int colWidth);
    QCheckBox *checkCell(QTableWidget *t, int row, int col, const QString &objectName);
    std::optional<ColumnPlace> placeOf(const QString &fieldName) const;
    int rowsOf(const QString &fieldName) const;
    void resetControl(const QString &name, const QString &kind);
    void showDefaults(const QString &name, const MccFieldRecord &rec);

    Ui::fMcc_Vessa *ui;
    // Cell controls per table and column.
    QMap<QTableWidget *, QMap<int, QVector<QWidget *>>> cells;
};
