#include "udata_show/UDataBrowser.h"

#include "cbinop/binop.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

DataAddrArea::DataAddrArea(UDataBrowser *browser) : QWidget(browser), m_browser(browser)
{
    setObjectName(QStringLiteral("DataAddrArea"));
    setFixedWidth(UDataBrowser::DataAddrAreaWidth());
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
}

QSize DataAddrArea::sizeHint() const
{
    return QSize(UDataBrowser::DataAddrAreaWidth(), 0);
}

QFont DataAddrArea::labelFont() const
{
    // With wide fonts "080000D2" at 10 pt is wider than the fixed column and loses its
    // outer digits; the label must stay whole, so the font gives way, not the width.
    static const QString kDigits = QStringLiteral("0123456789ABCDEF");
    const int room = UDataBrowser::DataAddrAreaWidth() - 4;
    QFont f = font();
    for (int i = 0; i < 12; ++i) {
        const QFontMetrics fm(f);
        int widest = 0;
        for (const QChar c : kDigits)
            widest = qMax(widest, fm.horizontalAdvance(c));
        if (widest * 8 <= room || f.pointSizeF() <= 6)
            break;
        f.setPointSizeF(f.pointSizeF() - 0.5);
    }
    return f;
}

void DataAddrArea::paintEvent(QPaintEvent *event)
{
    m_browser->paintAddrArea(event);
}

UDataBrowser::UDataBrowser(QWidget *parent)
    : QPlainTextEdit(parent), m_addrArea(new DataAddrArea(this))
{
    setObjectName(QStringLiteral("UDataBrowser"));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setReadOnly(true);
    // A drop goes on to the window, which opens dropped firmware files.
    setAcceptDrops(false);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setViewportMargins(kAddrAreaWidth, 0, 0, 0);
    connect(this, &QPlainTextEdit::updateRequest, this, &UDataBrowser::onUpdateRequest);
    updateLayoutParams();
}

void UDataBrowser::reportErr(const QString &text)
{
    if (errSignalEn)
        emit errOut(text);
}

void UDataBrowser::updateLayoutParams()
{
    const QFontMetrics fm(font());
    switch (disBitwidth) {
    case DIS_MODE_16BIT:
        width_one_data = fm.horizontalAdvance(QStringLiteral("IIBB ")) + 2;
        break;
    case DIS_MODE_32BIT:
        width_one_data = fm.horizontalAdvance(QStringLiteral("IIIIBBBB ")) + 2;
        break;
    default:
        width_one_data = fm.horizontalAdvance(QStringLiteral("BI ")) + 1;
        break;
    }
    if (width_one_data < 1)
        width_one_data = 1;
    // The text area proper (the widget less the address column, frame, scroll bar and the
    // document margins), so that a row never needs horizontal scrolling. At least one
    // group per row, however narrow the widget.
    const int margin = int(document()->documentMargin() * 2);
    const int usable = viewport()->width() - margin;
    maxDataNumPerRow = qMax(1, usable / width_one_data);
}

bool UDataBrowser::formatAndShow()
{
    const ShownKey key{m_dataSerial, disBitwidth, disEndian, maxDataNumPerRow};
    if (key == m_shown && !currentShowStr.isEmpty())
        return true;
    if (!contentSrcBin)
        return false;
    const QByteArray &src = *contentSrcBin;
    const size_t len = size_t(qMax(0, qMin(binDataLen, int(src.size()))));
    const size_t outLen = bins2FormatHexStrLength(len, disBitwidth);
    QByteArray out(int(outLen), Qt::Uninitialized);
    if (bins2FormatHexStr(reinterpret_cast<const uint8_t *>(src.constData()), len,
                          disEndian == ENDIAN_LITTLE ? 1 : 0, disBitwidth, out.data(),
                          size_t(maxDataNumPerRow)) != 1) {
        return false;
    }
    ++m_formatCount;
    currentShowStr = QString::fromLatin1(out);
    setPlainText(currentShowStr);
    m_shown = key;
    m_addrArea->update();
    return true;
}

void UDataBrowser::disBinDatas(const QByteArray &bytes, int length, quint32 startAddr)
{
    contentSrcBin = bytes;
    binDataLen = qMax(0, qMin(length, int(bytes.size())));
    disStartAddr = startAddr;
    ++m_dataSerial;
    updateLayoutParams();
    formatAndShow();
}

void UDataBrowser::disHexString(const QString &pureHex, quint32 startAddr)
{
    updateLayoutParams();
    const QByteArray latin = pureHex.toLatin1();
    QByteArray bytes(latin.size() / 2, Qt::Uninitialized);
    if (hexStringsToBinDatas(latin.constData(), size_t(latin.size()),
                             reinterpret_cast<uint8_t *>(bytes.data())) != 1) {
        return;
    }
    disBinDatas(bytes, bytes.size(), startAddr);
}

void UDataBrowser::updataDis()
{
    updateLayoutParams();
    formatAndShow();
}

void UDataBrowser::setDisBitwidth(int bits)
{
    if (bits == DIS_MODE_8BIT || bits == DIS_MODE_16BIT || bits == DIS_MODE_32BIT)
        disBitwidth = bits;
    updateLayoutParams();
}

void UDataBrowser::setDisEndian(int endian)
{
    disEndian = endian == ENDIAN_BIG ? ENDIAN_BIG : ENDIAN_LITTLE;
}

void UDataBrowser::show()
{
    QPlainTextEdit::show();
    setDisBitwidth(DIS_MODE_8BIT);
}

void UDataBrowser::clearDisContent()
{
    clear();
    currentShowStr.clear();
    disStartAddr = 0;
    binDataLen = 0;
    contentSrcBin.reset();
    ++m_dataSerial;
    m_shown = ShownKey();
    m_addrArea->update();
}

void UDataBrowser::setEditEnable(bool enable)
{
    setReadOnly(!enable);
    // The user types over the digits instead of pushing them along.
    setOverwriteMode(enable);
}

QString UDataBrowser::rowLabel(quint64 address)
{
    QString s = QString::number(address, 16).toUpper();
    if (s.size() < 8)
        s.prepend(QLatin1Char('0'));
    return s;
}

quint64 UDataBrowser::rowAddress(int row) const
{
    const int perRow = m_shown.bits ? m_shown.perRow : maxDataNumPerRow;
    const int groupBytes = (m_shown.bits ? m_shown.bits : disBitwidth) / 8;
    return quint64(disStartAddr) + quint64(row) * quint64(perRow) * quint64(groupBytes);
}

void UDataBrowser::gotoAddress(quint64 address)
{
    QTextCursor cur = textCursor();
    const qint64 last = qint64(disStartAddr) + qint64(binDataLen) - 1;
    if (qint64(address) > last) {
        cur.movePosition(QTextCursor::End);
        setTextCursor(cur);
        reportErr(tr("The address entered is out of the firmware range!"));
        return;
    }
    if (address < disStartAddr) {
        cur.movePosition(QTextCursor::Start);
        setTextCursor(cur);
        reportErr(tr("The address entered is out of the firmware range!"));
        return;
    }
    // The layout of the text on screen, which may lag a width change not yet shown.
    const int bits = m_shown.bits ? m_shown.bits : disBitwidth;
    const int endian = m_shown.bits ? m_shown.endian : disEndian;
    const int perRow = m_shown.bits ? m_shown.perRow : maxDataNumPerRow;
    const quint64 bytesPerRow = quint64(perRow) * quint64(bits / 8);
    const quint64 offset = address - disStartAddr;
    const int row = int(offset / bytesPerRow);
    const int k = int(offset % bytesPerRow);
    int col = 0;
    if (bits == DIS_MODE_16BIT) {
        col = 5 * (k / 2);
        const bool secondHalf = endian == ENDIAN_BIG ? (k % 2 == 1) : (k % 2 == 0);
        if (secondHalf)
            col += 2;
    } else if (bits == DIS_MODE_32BIT) {
        const int r = k % 4;
        col = 9 * (k / 4) + (endian == ENDIAN_BIG ? 2 * r : 2 * (3 - r));
    } else {
        col = 3 * k;
    }
    // A trailing partial group shows only the bytes that exist, in the same order: its
    // digits start further left by the missing bytes.
    const int groupBytes = bits / 8;
    if (groupBytes > 1 && endian == ENDIAN_LITTLE) {
        const quint64 groupStart = offset - quint64(k % groupBytes);
        const quint64 avail = quint64(binDataLen) - groupStart;
        if (avail < quint64(groupBytes))
            col -= 2 * int(quint64(groupBytes) - avail);
    }
    const QTextBlock block = document()->findBlockByNumber(row);
    if (!block.isValid())
        return;
    cur = QTextCursor(block);
    cur.setPosition(block.position() + col);
    cur.setPosition(block.position() + col + 2, QTextCursor::KeepAnchor);
    setTextCursor(cur);
    ensureCursorVisible();
}

QString UDataBrowser::toPureHex() const
{
    const QString text = toPlainText();
    if (text.isEmpty())
        return QString();
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
            c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            continue;
        clean.append(c);
    }
    const int bits = m_shown.bits ? m_shown.bits : disBitwidth;
    const int endian = m_shown.bits ? m_shown.endian : disEndian;
    const int step = bits == DIS_MODE_16BIT ? 4 : bits == DIS_MODE_32BIT ? 8 : 0;
    if (endian != ENDIAN_LITTLE || step == 0)
        return clean;
    QString out;
    out.reserve(clean.size());
    for (int i = 0; i < clean.size(); i += step) {
        const int n = qMin(step, clean.size() - i);
        // The pairs of a step in reverse order; a short last step skips the missing ones.
        for (int p = (n + 1) / 2 - 1; p >= 0; --p)
            out.append(clean.midRef(i + 2 * p, qMin(2, n - 2 * p)));
    }
    return out;
}

QPair<bool, QByteArray> UDataBrowser::toBinData() const
{
    const QByteArray latin = toPureHex().toLatin1();
    QByteArray bytes(latin.size() / 2, Qt::Uninitialized);
    // An odd number of digits leaves one over, which fails the conversion below.
    if (hexStringsToBinDatas(latin.constData(), size_t(latin.size()),
                             reinterpret_cast<uint8_t *>(bytes.data())) != 1) {
        return {false, QByteArray()};
    }
    return {true, bytes};
}

QMenu *UDataBrowser::createContextMenu()
{
    auto *menu = new QMenu(this);
    QAction *clearAct = menu->addAction(tr("Clear"));
    clearAct->setObjectName(QStringLiteral("actionClear"));
    connect(clearAct, &QAction::triggered, this, &UDataBrowser::clearDisContent);
    QAction *selAll = menu->addAction(tr("Select All"));
    selAll->setObjectName(QStringLiteral("actionSelectAll"));
    selAll->setShortcut(QKeySequence::SelectAll);
    connect(selAll, &QAction::triggered, this, &QPlainTextEdit::selectAll);
    QAction *copyAct = menu->addAction(tr("Copy"));
    copyAct->setObjectName(QStringLiteral("actionCopy"));
    copyAct->setShortcut(QKeySequence::Copy);
    connect(copyAct, &QAction::triggered, this, &QPlainTextEdit::copy);
    return menu;
}

void UDataBrowser::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu();
    menu->exec(event->globalPos());
    delete menu;
}

void UDataBrowser::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    m_addrArea->setGeometry(QRect(cr.left(), cr.top(), kAddrAreaWidth, cr.height()));
}

void UDataBrowser::onUpdateRequest(const QRect &rect, int dy)
{
    if (dy)
        m_addrArea->scroll(0, dy);
    else
        m_addrArea->update(0, rect.y(), m_addrArea->width(), rect.height());
}

void UDataBrowser::paintAddrArea(QPaintEvent *event)
{
    QPainter painter(m_addrArea);
    painter.fillRect(event->rect(), QColor(0x33, 0x33, 0x33));
    if (binDataLen <= 0 || document()->isEmpty())
        return;
    painter.setPen(QColor(0xcc, 0xcc, 0xcc));
    const QFont labelFont = m_addrArea->labelFont();
    painter.setFont(labelFont);
    QTextBlock block = firstVisibleBlock();
    if (!block.isValid())
        return;
    const int rowHeight = qMax(1, int(blockBoundingRect(block).height()));
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    int row = block.blockNumber();
    const int lineH = QFontMetrics(labelFont).height();
    const int rows = document()->blockCount();
    const quint64 end = quint64(disStartAddr) + quint64(binDataLen);
    while (row < rows && top <= event->rect().bottom()) {
        // The empty line after a row-ending separator holds no data and gets no label.
        if (top + rowHeight >= event->rect().top() && rowAddress(row) < end) {
            painter.drawText(2, top, kAddrAreaWidth - 2, lineH, Qt::AlignHCenter | Qt::AlignTop,
                             rowLabel(rowAddress(row)));
        }
        top += rowHeight;
        ++row;
    }
}
