#include "ramrun/MccTransfer.h"

#include "MccFlow.h"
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

namespace
{

// The page's editor holds the configuration.
class EditorConfig : public zcore::MccConfig
{
public:
    EditorConfig(Mcc_Vessa &e, MccHost &h) : editor(e), host(h) {}
    bool hasArea() const override
    {
        return editor.mccFields.IsExist && editor.mcc_flashDatas && editor.mccFields.FlashLen > 0;
    }
    quint32 areaAddr() const override { return quint32(editor.mccFields.FlashAddr); }
    qint64 areaLen() const override { return editor.mccFields.FlashLen; }
    bool show(const QByteArray &bytes) override { return editor.updateWidgetsByBinData(bytes); }
    std::pair<bool, QByteArray> bytes() override
    {
        // The conversion skips a field it cannot take (a key of the wrong length) and goes
        // on; writing the rest would leave the chip with a configuration the user did not
        // ask for.
        int skipped = 0;
        const QMetaObject::Connection watch = QObject::connect(
            &editor, &Mcc_Vessa::errOut, [&skipped](const QString &) { ++skipped; });
        std::pair<bool, QByteArray> r = editor.getBinDataFromWidgets(host.targetByteOrder());
        QObject::disconnect(watch);
        if (skipped > 0)
            r.first = false;
        return r;
    }

private:
    Mcc_Vessa &editor;
    MccHost &host;
};

// The main window reaches the chip.
class HostLink : public zcore::MccLink
{
public:
    explicit HostLink(MccHost &h) : host(h) {}
    int isReadProtected() override { return host.isMcuReadProtected(); }
    std::pair<bool, QByteArray> read(quint32 addr, int count) override
    {
        const QPair<bool, QByteArray> r = host.readMemory(addr, count);
        return {r.first, r.second};
    }
    bool download(const QByteArray &bytes, quint32 addr) override
    {
        return host.downloadBytes(bytes, addr) == 1;
    }
    void msg(const QString &t) override { host.msg(t); }
    void err(const QString &t) override { host.err(t); }

private:
    MccHost &host;
};

} // namespace

QPair<int, QByteArray> MccTransfer::readMccContents()
{
    EditorConfig config(editor, host);
    HostLink link(host);
    const std::pair<bool, QByteArray> r = zcore::MccFlow(config, link).readContents();
    return r.first ? qMakePair(1, r.second) : qMakePair(-1, QByteArray());
}

int MccTransfer::disMccBytesUi()
{
    EditorConfig config(editor, host);
    HostLink link(host);
    if (zcore::MccFlow(config, link).readIntoConfig() != zcore::MccFlow::Result::Done)
        return -1;
    host.msg(tr("MCC update completed!"));
    return 1;
}

// The page's editor takes the chip's area as the base of the write; the window explains a
// refusal.
class EditorWriteBack : public zcore::MccWriteBack
{
public:
    EditorWriteBack(Mcc_Vessa &e, MccHost &h) : editor(e), host(h) {}
    bool base(const QByteArray &bytes) override { return editor.updateMccFlashData(bytes); }
    void writeRefused() override { host.showReadProtectionHint(); }

private:
    Mcc_Vessa &editor;
    MccHost &host;
};

int MccTransfer::programMcc()
{
    EditorConfig config(editor, host);
    HostLink link(host);
    EditorWriteBack back(editor, host);
    return zcore::MccFlow(config, link).program(back) == zcore::MccFlow::Result::Done ? 1 : -1;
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
