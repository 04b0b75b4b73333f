// Input: one format byte (group width, byte order, widget width), then the bytes to show.
// The same input is also typed over the shown text as if edited.

#include "udata_show/UDataBrowser.h"

#include <QApplication>
#include <QTextCursor>

#include <cstdint>
#include <cstdlib>

namespace
{
QApplication *app = nullptr;
UDataBrowser *browser = nullptr;
} // namespace

// The font library keeps its caches until the process ends; that is not ours to find.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libQt5Gui\nleak:libQt5Widgets\nleak:libQt5Core\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_udata_show";
    static char *argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    browser = new UDataBrowser;
    browser->errSignalEn = false;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const uint8_t f = data[0];
    const int bits = (f & 3) == 0 ? 8 : (f & 3) == 1 ? 16 : 32;
    browser->resize(80 + (f >> 3) * 24, 200);
    browser->setDisBitwidth(bits);
    browser->setDisEndian((f >> 2) & 1);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const quint32 start = 0xFFFFFFFFu - quint32(size) * (f & 0x20 ? 1u : 0u);
    browser->disBinDatas(bytes, bytes.size(), start);

    const QPair<bool, QByteArray> back = browser->toBinData();
    if (!back.first || back.second != bytes)
        abort();
    for (int off = 0; off < bytes.size(); off += 1 + bytes.size() / 7) {
        browser->gotoAddress(quint64(start) + quint64(off));
        const QString sel = browser->textCursor().selectedText();
        const QString want =
            QStringLiteral("%1").arg(uchar(bytes[off]), 2, 16, QLatin1Char('0')).toUpper();
        if (sel != want)
            abort();
    }
    browser->gotoAddress(quint64(start) + quint64(bytes.size()));

    // Typed over: whatever the text, the conversion answers without harm.
    browser->setPlainText(QString::fromLatin1(bytes));
    browser->toBinData();
    browser->clearDisContent();
    if (!browser->toPureHex().isEmpty())
        abort();
    return 0;
}
