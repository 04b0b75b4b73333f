// The file commands: no probe needed.
#include "CliApp.h"
#include "zelvo_config_fields.h"

#include "FirmwareFile.h"

#include <QJsonArray>

namespace cli
{
namespace
{

bool isHex(const QString &p)
{
    return p.endsWith(QLatin1String(".hex"), Qt::CaseInsensitive);
}
bool isBin(const QString &p)
{
    return p.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive);
}

// The start address of a .bin file (--addr, default 0).
bool binAddr(App &app, quint64 *addr)
{
    *addr = 0;
    if (!app.parser.isSet(QStringLiteral("addr")))
        return true;
    return App::number(app.parser.value(QStringLiteral("addr")), addr) && *addr <= 0xFFFFFFFFu;
}

} // namespace

int cmdConvert(App &app)
{
    if (app.args.size() != 2)
        return app.usage(QCoreApplication::translate("ZelvoCli", "usage: zelvo-cli %1")
                             .arg(QStringLiteral("convert IN OUT [--addr ADDR]")));
    const QString in = app.userPath(app.args[0]);
    const QString out = app.userPath(app.args[1]);
    if ((!isHex(in) && !isBin(in)) || (!isHex(out) && !isBin(out)))
        return app.usage(
            QCoreApplication::translate("ZelvoCli", "convert takes .hex and .bin files"));
    quint64 addr = 0;
    if (!binAddr(app, &addr))
        return app.usage(QCoreApplication::translate("ZelvoCli", "--addr takes an address"));
    auto err = [&app](const QString &t) { app.error(t); };
    const auto img = zcore::FirmwareFile::open(in, addr, 0, false, err);
    if (!img)
        return ExitTargetFailed;
    if (!zcore::FirmwareFile::save(out, img->bytes, img->start, isHex(out), err))
        return ExitTargetFailed;
    app.doc.insert(QStringLiteral("file"), out);
    app.doc.insert(QStringLiteral("addr"), zelvo_fields::hex0x8(img->start));
    app.doc.insert(QStringLiteral("size"), img->bytes.size());
    app.info(QCoreApplication::translate("ZelvoCli", "Wrote %1 (%2 bytes from %3)")
                 .arg(out)
                 .arg(img->bytes.size())
                 .arg(zelvo_fields::hex0x8(img->start)));
    return ExitDone;
}

int cmdMerge(App &app)
{
    if (app.args.size() < 3)
        return app.usage(QCoreApplication::translate("ZelvoCli", "usage: zelvo-cli %1")
                             .arg(QStringLiteral("merge OUT FILE@ADDR FILE@ADDR...")));
    const QString out = app.userPath(app.args[0]);
    if (!isHex(out) && !isBin(out))
        return app.usage(
            QCoreApplication::translate("ZelvoCli", "merge writes a .hex or .bin file"));
    QVector<zcore::MergePart> parts;
    for (int i = 1; i < app.args.size(); ++i) {
        const int at = app.args[i].lastIndexOf(QLatin1Char('@'));
        quint64 addr = 0;
        if (at <= 0 || !App::number(app.args[i].mid(at + 1), &addr) || addr > 0xFFFFFFFFu)
            return app.usage(
                QCoreApplication::translate("ZelvoCli", "%1 is not FILE@ADDR").arg(app.args[i]));
        parts.append({app.userPath(app.args[i].left(at)), quint32(addr)});
    }
    auto err = [&app](const QString &t) { app.error(t); };
    const auto image = zcore::FirmwareFile::merge(parts, err);
    if (!image)
        return ExitTargetFailed;
    if (!zcore::FirmwareFile::save(out, *image, parts.first().addr, isHex(out), err))
        return ExitTargetFailed;
    app.doc.insert(QStringLiteral("file"), out);
    app.doc.insert(QStringLiteral("size"), image->size());
    app.doc.insert(QStringLiteral("crc"),
                   QStringLiteral("0x") + zcore::FirmwareFile::crcText(*image));
    app.info(QCoreApplication::translate("ZelvoCli", "%1 saved successfully!").arg(out));
    return ExitDone;
}

int cmdCrc(App &app)
{
    if (app.args.isEmpty())
        return app.usage(QCoreApplication::translate("ZelvoCli", "usage: zelvo-cli %1")
                             .arg(QStringLiteral("crc FILE...")));
    quint64 addr = 0;
    if (!binAddr(app, &addr))
        return app.usage(QCoreApplication::translate("ZelvoCli", "--addr takes an address"));
    QJsonArray files;
    for (const QString &a : app.args) {
        const QString path = app.userPath(a);
        if (!isHex(path) && !isBin(path))
            return app.usage(
                QCoreApplication::translate("ZelvoCli", "crc takes .hex and .bin files"));
        const auto img = zcore::FirmwareFile::open(path, addr, 0, false,
                                                   [&app](const QString &t) { app.error(t); });
        if (!img)
            return ExitTargetFailed;
        const QString data = zcore::FirmwareFile::crcText(img->bytes);
        const QString file = zcore::FirmwareFile::crcText(img->fileData);
        app.result(QCoreApplication::translate("ZelvoCli", "CRC of data = 0x%1, CRC of file = 0x%2")
                       .arg(data, file) +
                   QStringLiteral("  ") + a);
        files.append(QJsonObject{{QStringLiteral("file"), path},
                                 {QStringLiteral("crc_data"), QStringLiteral("0x") + data},
                                 {QStringLiteral("crc_file"), QStringLiteral("0x") + file},
                                 {QStringLiteral("addr"), zelvo_fields::hex0x8(img->start)},
                                 {QStringLiteral("size"), img->bytes.size()}});
    }
    app.doc.insert(QStringLiteral("files"), files);
    return ExitDone;
}

} // namespace cli
