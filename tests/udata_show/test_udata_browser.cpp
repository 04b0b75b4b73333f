// The hex data browser: display text, byte orders, partial groups, go-to in each mode,
// row labels, conversion back to bytes, edit mode, context menu and large dumps.
#include "udata_show/UDataBrowser.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <memory>

namespace
{
QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}

QByteArray ramp(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7 + 3);
    return b;
}

struct Browser : ::testing::Test {
    std::unique_ptr<UDataBrowser> b{new UDataBrowser};
    void SetUp() override
    {
        b->resize(600, 400);
        b->QPlainTextEdit::show();
        QApplication::processEvents();
    }
    void fmt(int bits, int endian)
    {
        b->setDisBitwidth(bits);
        b->setDisEndian(endian);
        b->updataDis();
    }
    QString text() const { return b->toPlainText(); }
    QString selection() const { return b->textCursor().selectedText(); }
    int selRow() const { return b->textCursor().block().blockNumber(); }
    int selCol() const
    {
        const QTextCursor c = b->textCursor();
        return c.selectionStart() - c.block().position();
    }
};
} // namespace

TEST_F(Browser, GroupsAndByteOrders)
{
    b->disBinDatas(bytes({1, 2, 3, 4}), 4, 0x08000000);
    fmt(32, UDataBrowser::ENDIAN_LITTLE);
    EXPECT_EQ(text().trimmed(), QStringLiteral("04030201"));
    EXPECT_EQ(b->toPureHex(), QStringLiteral("01020304"));
    const auto bin = b->toBinData();
    ASSERT_TRUE(bin.first);
    EXPECT_EQ(bin.second, bytes({1, 2, 3, 4}));

    fmt(32, UDataBrowser::ENDIAN_BIG);
    EXPECT_EQ(text().trimmed(), QStringLiteral("01020304"));
    EXPECT_EQ(b->toPureHex(), QStringLiteral("01020304"));

    fmt(16, UDataBrowser::ENDIAN_LITTLE);
    EXPECT_EQ(text().trimmed(), QStringLiteral("0201 0403"));
    fmt(8, UDataBrowser::ENDIAN_LITTLE);
    EXPECT_EQ(text().trimmed(), QStringLiteral("01 02 03 04"));
    EXPECT_EQ(b->startDisAddr(), 0x08000000u);
}

TEST_F(Browser, PartialGroupsKeepTheirBytes)
{
    struct Case {
        int bits, endian;
        QByteArray data;
        QString shown, pure;
    };
    const Case cases[] = {
        {16, 1, bytes({0x11, 0x22, 0x33}), QStringLiteral("2211 33"), QStringLiteral("112233")},
        {16, 0, bytes({0x11, 0x22, 0x33}), QStringLiteral("1122 33"), QStringLiteral("112233")},
        {32, 1, bytes({1, 2, 3, 4, 5, 6, 7}), QStringLiteral("04030201 070605"),
         QStringLiteral("01020304050607")},
        {32, 0, bytes({1, 2, 3, 4, 5, 6}), QStringLiteral("01020304 0506"),
         QStringLiteral("010203040506")},
        {32, 1, bytes({0xAB}), QStringLiteral("AB"), QStringLiteral("AB")},
    };
    for (const Case &c : cases) {
        b->setDisBitwidth(c.bits);
        b->setDisEndian(c.endian);
        b->disBinDatas(c.data, c.data.size(), 0);
        EXPECT_EQ(text(), c.shown) << c.bits << " " << c.endian;
        EXPECT_EQ(b->toPureHex(), c.pure) << c.bits << " " << c.endian;
        EXPECT_EQ(b->toBinData().second, c.data);
        // Every byte of the data, the partial group's too, is found where it is shown.
        for (int off = 0; off < c.data.size(); ++off) {
            b->gotoAddress(quint64(off));
            EXPECT_EQ(
                selection(),
                QStringLiteral("%1").arg(uchar(c.data[off]), 2, 16, QLatin1Char('0')).toUpper())
                << c.bits << " " << c.endian << " " << off;
        }
    }
}

TEST_F(Browser, TextLengthFollowsTheGroupWidth)
{
    for (int len : {1, 2, 3, 5, 8, 1000, 4099}) {
        const QByteArray d = ramp(len);
        for (int bits : {8, 16, 32}) {
            b->setDisBitwidth(bits);
            b->disBinDatas(d, len, 0x100);
            const int expect = bits == 8 ? 3 * len : bits == 16 ? len * 5 / 2 : len * 9 / 4;
            EXPECT_EQ(b->shownText().size(), expect) << len << " " << bits;
            EXPECT_EQ(b->toBinData().second, d);
        }
    }
}

TEST_F(Browser, RowsAndLabels)
{
    b->setDisBitwidth(32);
    b->disBinDatas(ramp(1024), 1024, 0x20000000);
    const int per = b->groupsPerRow();
    ASSERT_GE(per, 1);
    EXPECT_EQ(b->document()->blockCount(), (1024 / 4 + per - 1) / per);
    EXPECT_EQ(b->document()->findBlockByNumber(0).text().trimmed().count(' ') + 1, per);
    EXPECT_EQ(b->rowAddress(0), 0x20000000u);
    EXPECT_EQ(b->rowAddress(2), 0x20000000u + 2u * per * 4u);
    EXPECT_EQ(UDataBrowser::rowLabel(0x20000000), QStringLiteral("20000000"));
    EXPECT_EQ(UDataBrowser::rowLabel(0), QStringLiteral("00"));
    EXPECT_EQ(UDataBrowser::rowLabel(0x8000000), QStringLiteral("08000000"));
    EXPECT_EQ(UDataBrowser::rowLabel(0x1000), QStringLiteral("01000"));
    EXPECT_EQ(UDataBrowser::rowLabel(0xABCDEF12), QStringLiteral("ABCDEF12"));
    EXPECT_EQ(UDataBrowser::DataAddrAreaWidth(), 70);
    QWidget *area = b->findChild<QWidget *>(QStringLiteral("DataAddrArea"));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->width(), 70);
    // Every eight-digit label fits the column whole.
    auto *column = qobject_cast<DataAddrArea *>(area);
    ASSERT_NE(column, nullptr);
    const QFontMetrics fm(column->labelFont());
    for (const char *label : {"0800002A", "080000D2", "DDDDDDDD", "ABCDEF12"})
        EXPECT_LE(fm.horizontalAdvance(QLatin1String(label)), 70 - 2) << label;
    // Painting the labels of the visible rows runs without touching rows beyond.
    b->grab();
}

TEST_F(Browser, NarrowWidgetStillShowsOneGroupPerRow)
{
    b->resize(20, 100);
    b->setDisBitwidth(32);
    b->disBinDatas(ramp(12), 12, 0);
    EXPECT_EQ(b->groupsPerRow(), 1);
    // Each group ends its row; the line after the last separator is empty.
    const QStringList lines = b->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i].size(), 8);
    EXPECT_TRUE(lines[3].isEmpty());
    EXPECT_EQ(b->toBinData().second, ramp(12));
}

TEST_F(Browser, GotoAddressInEachMode)
{
    const quint32 start = 0x08000000;
    const QByteArray d = ramp(300);
    for (int bits : {8, 16, 32}) {
        for (int endian : {0, 1}) {
            b->setDisBitwidth(bits);
            b->setDisEndian(endian);
            b->disBinDatas(d, d.size(), start);
            const int bytesPerRow = b->groupsPerRow() * bits / 8;
            for (int off : {0, 1, 2, 3, bytesPerRow - 1, bytesPerRow, bytesPerRow + 5, 299}) {
                b->gotoAddress(start + quint32(off));
                // Whatever the layout, the selection holds the byte's own two digits in
                // the byte's own row.
                EXPECT_EQ(
                    selection(),
                    QStringLiteral("%1").arg(uchar(d[off]), 2, 16, QLatin1Char('0')).toUpper())
                    << bits << " " << endian << " " << off;
                EXPECT_EQ(selRow(), off / bytesPerRow) << bits << " " << endian << " " << off;
            }
        }
    }
}

TEST_F(Browser, GotoAddressColumnsOfLittleEndianHalfWords)
{
    b->setDisBitwidth(16);
    b->setDisEndian(1);
    b->disBinDatas(bytes({0x11, 0x22, 0x33, 0x44}), 4, 0x100);
    b->gotoAddress(0x100); // even: characters 3-4 of "2211"
    EXPECT_EQ(selCol(), 2);
    EXPECT_EQ(selection(), QStringLiteral("11"));
    b->gotoAddress(0x101); // odd: characters 1-2
    EXPECT_EQ(selCol(), 0);
    b->gotoAddress(0x102);
    EXPECT_EQ(selCol(), 7);
}

TEST_F(Browser, GotoAddressOutOfRange)
{
    QSignalSpy err(b.get(), &UDataBrowser::errOut);
    b->disBinDatas(ramp(16), 16, 0x1000);
    b->gotoAddress(0x1010); // start + length
    EXPECT_TRUE(selection().isEmpty());
    EXPECT_EQ(b->textCursor().position(), text().size());
    ASSERT_EQ(err.count(), 1);
    EXPECT_EQ(err.at(0).at(0).toString(),
              QStringLiteral("The address entered is out of the firmware range!"));
    b->gotoAddress(0xFFF);
    EXPECT_EQ(b->textCursor().position(), 0);
    EXPECT_EQ(err.count(), 2);
    b->gotoAddress(0x100F);
    EXPECT_EQ(err.count(), 2);
}

TEST_F(Browser, ClearEditAndContextMenu)
{
    b->disBinDatas(ramp(8), 8, 0x10);
    EXPECT_TRUE(b->isReadOnly());
    b->setEditEnable(true);
    EXPECT_FALSE(b->isReadOnly());
    // The user types over the first byte.
    QTextCursor c(b->document());
    c.setPosition(0);
    c.setPosition(2, QTextCursor::KeepAnchor);
    c.insertText(QStringLiteral("EE"));
    auto bin = b->toBinData();
    ASSERT_TRUE(bin.first);
    EXPECT_EQ(uchar(bin.second[0]), 0xEE);
    // Re-laying out at the same width and format keeps the edits.
    b->updataDis();
    EXPECT_EQ(uchar(b->toBinData().second[0]), 0xEE);
    // A digit too many or a non-hex character fails the conversion.
    c.insertText(QStringLiteral("5"));
    EXPECT_FALSE(b->toBinData().first);
    c.insertText(QStringLiteral("Z"));
    EXPECT_FALSE(b->toBinData().first);
    b->setEditEnable(false);
    EXPECT_TRUE(b->isReadOnly());

    std::unique_ptr<QMenu> menu(b->createContextMenu());
    const QList<QAction *> acts = menu->actions();
    ASSERT_EQ(acts.size(), 3);
    EXPECT_EQ(acts[0]->text(), QStringLiteral("Clear"));
    EXPECT_EQ(acts[1]->text(), QStringLiteral("Select All"));
    EXPECT_EQ(acts[1]->shortcut(), QKeySequence(QKeySequence::SelectAll));
    EXPECT_EQ(acts[2]->text(), QStringLiteral("Copy"));
    EXPECT_EQ(acts[2]->shortcut(), QKeySequence(QKeySequence::Copy));
    acts[1]->trigger();
    EXPECT_EQ(b->textCursor().selectedText().size(), text().size());
    acts[0]->trigger();
    EXPECT_TRUE(b->toPureHex().isEmpty());
    EXPECT_EQ(b->startDisAddr(), 0u);
    EXPECT_EQ(b->bytesLength(), 0);
    EXPECT_FALSE(b->sourceBytes().has_value());
}

TEST_F(Browser, HexStringAndLargeDumps)
{
    b->disHexString(QStringLiteral("A1B2C3"), 0x40);
    EXPECT_EQ(b->toPureHex(), QStringLiteral("A1B2C3"));
    EXPECT_EQ(b->startDisAddr(), 0x40u);
    b->disHexString(QStringLiteral("A1B"), 0x80); // odd: nothing changes
    EXPECT_EQ(b->startDisAddr(), 0x40u);

    // Several hundred kilobytes show whole, and the text is made once per change.
    const QByteArray big = ramp(512 * 1024);
    b->setDisBitwidth(32);
    b->disBinDatas(big, big.size(), 0x08000000);
    const int made = b->formatCount();
    EXPECT_EQ(b->toBinData().second, big);
    b->updataDis();
    b->updataDis();
    EXPECT_EQ(b->formatCount(), made);
    b->resize(900, 400);
    QApplication::processEvents();
    b->updataDis();
    EXPECT_EQ(b->formatCount(), made + 1);
    b->gotoAddress(0x08000000 + big.size() - 1);
    EXPECT_EQ(
        selection(),
        QStringLiteral("%1").arg(uchar(big[big.size() - 1]), 2, 16, QLatin1Char('0')).toUpper());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
