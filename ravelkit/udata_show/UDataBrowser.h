#pragma once
// Hex view of a firmware image or a memory dump: rows of 8-, 16- or 32-bit groups with the
// address of each row in a column on the left. Editable on request; what it shows converts
// back into bytes for saving and programming.

#include <QByteArray>
#include <QPair>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <optional>

class QMenu;
class UDataBrowser;

// The address column: painted by the browser for the rows that are visible.
class DataAddrArea : public QWidget
{
    Q_OBJECT
public:
    explicit DataAddrArea(UDataBrowser *browser);
    QSize sizeHint() const override;
    // The column's font, made smaller when an eight-digit label would not fit the column.
    QFont labelFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    UDataBrowser *m_browser;
};

class UDataBrowser : public QPlainTextEdit
{
    Q_OBJECT
public:
    enum DisMode { DIS_MODE_8BIT = 8, DIS_MODE_16BIT = 16, DIS_MODE_32BIT = 32 };
    enum Endian { ENDIAN_BIG = 0, ENDIAN_LITTLE = 1 };

    explicit UDataBrowser(QWidget *parent = nullptr);

    void disBinDatas(const QByteArray &bytes, int length, quint32 startAddr);
    void disHexString(const QString &pureHex, quint32 startAddr);
    void updataDis();
    void setDisBitwidth(int bits);
    void setDisEndian(int endian);
    void show();
    void clearDisContent();
    void setEditEnable(bool enable);
    quint32 startDisAddr() const { return disStartAddr; }
    void gotoAddress(quint64 address);
    QString toPureHex() const;
    QPair<bool, QByteArray> toBinData() const;
    static int DataAddrAreaWidth() { return kAddrAreaWidth; }

    int disBitwidthValue() const { return disBitwidth; }
    int disEndianValue() const { return disEndian; }
    int groupsPerRow() const { return maxDataNumPerRow; }
    int bytesLength() const { return binDataLen; }
    const std::optional<QByteArray> &sourceBytes() const { return contentSrcBin; }
    QString shownText() const { return currentShowStr; }

    // Label of a row starting at address: upper-case hex, one "0" in front below 8 digits.
    static QString rowLabel(quint64 address);
    // Address of the first byte of a row.
    quint64 rowAddress(int row) const;
    // The three entries of the right-button menu; the caller owns the menu.
    QMenu *createContextMenu();

    // Number of times the display text was produced (the text is re-made only when data,
    // format or width change).
    int formatCount() const { return m_formatCount; }

    bool errSignalEn = true;

signals:
    void msgOut(const QString &text);
    void errOut(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class DataAddrArea;
    static constexpr int kAddrAreaWidth = 70;

    void updateLayoutParams();
    int bytesPerGroup() const { return disBitwidth / 8; }
    bool formatAndShow();
    void paintAddrArea(QPaintEvent *event);
    void onUpdateRequest(const QRect &rect, int dy);
    void reportErr(const QString &text);

    DataAddrArea *m_addrArea;
    std::optional<QByteArray> contentSrcBin;
    int binDataLen = 0;
    quint32 disStartAddr = 0;
    int disBitwidth = DIS_MODE_8BIT;
    int disEndian = ENDIAN_LITTLE;
    int width_one_data = 1;
    int maxDataNumPerRow = 1;
    QString currentShowStr;

    // What the shown text was made from; the text is not made again for the same.
    struct ShownKey {
        quint64 dataSerial = 0;
        int bits = 0;
        int endian = -1;
        int perRow = 0;
        bool operator==(const ShownKey &o) const
        {
            return dataSerial == o.dataSerial && bits == o.bits && endian == o.endian &&
                   perRow == o.perRow;
        }
    };
    ShownKey m_shown;
    quint64 m_dataSerial = 0;
    int m_formatCount = 0;
};
