#include "ramrun/MccTransfer.h"

#include "mcc_vessa/mcc_vessa.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ramrun
{

namespace
{
const char *const kFilter = QT_TRANSLATE_NOOP("MccTransfer", "bin file (*.bin)");
}

MccTransfer::MccTransfer(Mcc_Vessa &e, MccHost &h) : editor(e), host(h) {}

bool MccTransfer::hasArea()
{
    // Without a description that has an MCC area there is nothing to read or write.
    if (editor.mccFields.IsExist && editor.mcc_flashDatas && editor.mccFields.FlashLen > 0)
        return true;
    host.err(tr("The current MCU does not have an MCC module!"));
    return false;
}

QPair<int, QByteArray> MccTransfer::readMccContents()
{
    if (!hasArea())
        return {-1, QByteArray()};
    const qint64 len = editor.mccFields.FlashLen;
    if (len % 4 != 0) {
        host.err(tr("Mcc: Size of Mcc area is not a multiple of 4!"));
        return {-1, QByteArray()};
    }
    const QPair<bool, QByteArray> r =
        host.readMemory(quint32(editor.mccFields.FlashAddr), int(len));
    if (!r.first || r.second.size() != len) {
        host.err(tr("Mcc: Failed to read the data of Mcc area!"));
        return {-1, QByteArray()};
    }
    return {1, r.second};
}

int MccTransfer::disMccBytesUi()
{
    if (host.isMcuReadProtected() == 1) {
        host.err(tr("Mcc: Current device enabled read protection, can not read data in mcc area!"));
        return -1;
    }
    const QPair<int, QByteArray> r = readMccContents();
    if (r.first != 1)
        return -1;
    if (!editor.updateWidgetsByBinData(r.second))
        return -1;
    host.msg(tr("MCC update completed!"));
    return 1;
}

int MccTransfer::programMcc()
{
    if (host.isMcuReadProtected() == 1) {
        host.showReadProtectionHint();
        return -1;
    }
    // The image takes the chip's current area first, so bits no field covers are written
    // back unchanged.
    const QPair<int, QByteArray> r = readMccContents();
    if (r.first != 1)
        return -1;
    if (!editor.updateMccFlashData(r.second))
        return -1;
    // The conversion skips a field it cannot take (a key of the wrong length) and goes on;
    // writing the rest would leave the chip with a configuration the user did not ask for.
    int skipped = 0;
    const QMetaObject::Connection watch =
        QObject::connect(&editor, &Mcc_Vessa::errOut, [&skipped](const QString &) { ++skipped; });
    const std::pair<bool, QByteArray> bytes = editor.getBinDataFromWidgets(host.targetByteOrder());
    QObject::disconnect(watch);
    if (!bytes.first || skipped > 0) {
        host.err(tr("Failed to convert MCC configuration into corresponding data!"));
        return -1;
    }
    if (host.downloadBytes(bytes.second, quint32(editor.mcc_flashDatas->addr())) != 1) {
        host.err(tr("Failed to write multi-core configuration!"));
        return -1;
    }
    host.msg(tr("Mcc: Write multi-core configuration successfully!"));
    return 1;
}

QString MccTransfer::rememberedFolder() const
{
    const QString path = host.mccParameterFilePath();
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

void MccTransfer::saveCurrentmccParameters()
{
    if (!host.mccTabEnabled()) {
        host.err(tr("The current MCU does not have an MCC module!"));
        return;
    }
    const std::pair<bool, QByteArray> bytes = editor.getBinDataFromWidgets(host.targetByteOrder());
    if (!bytes.first) {
        host.err(tr("Failed to convert MCC configuration into corresponding data!"));
        return;
    }
    const QString path =
        host.getSaveFileName(tr("Save Mcc Parameters"), rememberedFolder(), tr(kFilter));
    if (path.isEmpty())
        return;
    host.changeMccParsFilePath(path);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes.second) != bytes.second.size() ||
        !f.commit()) {
        host.err(f.errorString());
        return;
    }
    host.msg(tr("MCC parameters saved successfully."));
}

void MccTransfer::loadMccParameters()
{
    const QString path =
        host.getOpenFileName(tr("Load Mcc Parameters"), rememberedFolder(), tr(kFilter));
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        host.err(f.errorString());
        return;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        host.err(f.errorString());
        return;
    }
    // A file of the wrong length changes nothing (the editor refuses it).
    editor.updateWidgetsByBinData(bytes);
}

} // namespace ramrun
