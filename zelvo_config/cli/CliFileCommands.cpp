// The file commands: no probe needed.
#include "CliApp.h"
#include "zelvo_config_fields.h"

#include "FirmwareFile.h"
#include "cbinop/save_stream.h"

#include <QJsonArray>

namespace cli
{
namespace
{

using zcore::FirmwareFile;
using zcore::FirmwareFormat;
using zcore::FirmwareFormats;

// The start address of a .bin file (--addr, default 0).
bool binAddr(App &app, quint64 *addr)
{
    *addr = 0;
    if (!app.parser.isSet(QStringLiteral("addr")))
        return true;
    return App::number(app.parser.value(QStringLiteral("addr")), addr) && *addr <= 0xFFFFFFFFu;
}

// The format an output file's name asks for: HEX, S-records or binary.
bool outputFormat(const QString &path, FirmwareFormat *f)
{
    *f = FirmwareFormats::fromExtension(path);
    return *f == FirmwareFormat::IntelHex || *f == FirmwareFormat::SRecord ||
           *f == FirmwareFormat::Binary;
}

QString outputFormatsText()
{
    return QCoreApplication::translate(
        "ZelvoCli", "%1 writes .hex, .srec (.s19, .s28, .s37, .mot) or .bin files");
}

// FILE, FILE@ADDR (a binary file's address) or FILE+OFFSET (moves a file that holds its
// own addresses up). A suffix that is no number belongs to the file name.
bool mergePart(App &app, const QString &arg, zcore::MergePart *part)
{
    part->path = app.userPath(arg);
    const int at = arg.lastIndexOf(QLatin1Char('@'));
    quint64 v = 0;
    if (at > 0 && App::number(arg.mid(at + 1), &v)) {
        if (v > 0xFFFFFFFFu)
            return false;
        part->path = app.userPath(arg.left(at));
        part->addr = quint32(v);
        part->hasAddr = true;
        return true;
    }
    const int sign = arg.lastIndexOf(QLatin1Char('+'));
    if (sign > 0 && App::number(arg.mid(sign + 1), &v)) {
        if (v > 0xFFFFFFFFu)
            return false;
        part->path = app.userPath(arg.left(sign));
        part->offset = qint64(v);
    }
    return true;
}

} // namespace

int cmdConvert(App &app)
{
    if (app.args.size() != 2)
        return app.usage(QCoreApplication::translate("ZelvoCli", "usage: zelvo-cli %1")
                             .arg(QStringLiteral("convert IN OUT [--addr ADDR]")));
    const QString in = app.userPath(app.args[0]);
    const QString out = app.userPath(app.args[1]);
    FirmwareFormat f = FirmwareFormat::Unknown;
    if (!outputFormat(out, &f))
        return app.usage(outputFormatsText().arg(QStringLiteral("convert")));
    quint64 addr = 0;
    if (!binAddr(app, &addr))
        return app.usage(QCoreApplication::translate("ZelvoCli", "--addr takes an address"));
    auto err = [&app](const QString &t) { app.error(t); };
    // No CRC of the file is shown: none is taken. A binary or ELF file is converted from
    // its mapping, read once by the writer.
    const auto img = FirmwareFile::load(in, quint32(addr), err, false, zcore::FileAccess::Mapped);
    if (!img)
        return ExitTargetFailed;
    {
        // The writer reads the mapping: a file cut short meanwhile cancels the save.
        const save_stream::SourceCheck intact([&] { return FirmwareFile::changedText(*img, in); });
        if (!FirmwareFile::save(out, img->segments, f, err))
            return ExitTargetFailed;
    }
    const quint64 lo = FirmwareFormats::lowest(img->segments);
    const quint64 span = FirmwareFormats::end(img->segments) - lo;
    app.doc.insert(QStringLiteral("file"), out);
    app.doc.insert(QStringLiteral("format"), FirmwareFormats::name(f));
    app.doc.insert(QStringLiteral("addr"), zelvo_fields::hex0x8(img->start));
    app.doc.insert(QStringLiteral("size"), qint64(span));
    app.info(QCoreApplication::translate("ZelvoCli", "Wrote %1 (%2 bytes from %3)")
                 .arg(out)
                 .arg(span)
                 .arg(zelvo_fields::hex0x8(img->start)));
    return ExitDone;
}

int cmdMerge(App &app)
{
    if (app.args.size() < 3)
        return app.usage(QCoreApplication::translate("ZelvoCli", "usage: zelvo-cli %1")
                             .arg(QStringLiteral("merge OUT FILE[+OFFSET] FILE.bin@ADDR...")));
    const QString out = app.userPath(app.args[0]);
    FirmwareFormat f = FirmwareFormat::Unknown;
    if (!outputFormat(out, &f))
        return app.usage(outputFormatsText().arg(QStringLiteral("merge")));
    QVector<zcore::MergePart> parts;
    for (int i = 1; i < app.args.size(); ++i) {
        zcore::MergePart part;
        if (!mergePart(app, app.args[i], &part))
            return app.usage(QCoreApplication::translate("ZelvoCli", "%1: the address is not "
                                                                     "a 32-bit number")
                                 .arg(app.args[i]));
        parts.append(part);
    }
    auto err = [&app](const QString &t) { app.error(t); };
    const auto segs = FirmwareFile::mergeAtAddresses(parts, err);
    if (!segs)
        return ExitTargetFailed;
    zcore::FirmwareImage image;
    image.segments = *segs;
    if (!FirmwareFile::flatten(&image, err))
        return ExitTargetFailed;
    if (!FirmwareFile::save(out, image.segments, f, err))
        return ExitTargetFailed;
    app.doc.insert(QStringLiteral("file"), out);
    app.doc.insert(QStringLiteral("addr"), zelvo_fields::hex0x8(image.start));
    app.doc.insert(QStringLiteral("size"), image.bytes.size());
    app.doc.insert(QStringLiteral("crc"),
                   zelvo_fields::hex0x8(FirmwareFile::standardCrc(image.bytes)));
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
    auto err = [&app](const QString &t) { app.error(t); };
    for (const QString &a : app.args) {
        const QString path = app.userPath(a);
        // Mapped: each CRC in one pass over the file's pages, a run of one segment not copied.
        auto img = FirmwareFile::load(path, quint32(addr), err, true, zcore::FileAccess::Mapped);
        if (!img || !FirmwareFile::flatten(&*img, err))
            return ExitTargetFailed;
        const QString data = zelvo_fields::hex0x8(FirmwareFile::standardCrc(img->bytes));
        const QString file = zelvo_fields::hex0x8(img->fileStandardCrc);
        const QString progData = QStringLiteral("0x") + FirmwareFile::crcText(img->bytes);
        const QString progFile = QStringLiteral("0x") + FirmwareFile::crcValueText(img->fileCrc);
        const QString changed = FirmwareFile::changedText(*img, path);
        if (!changed.isEmpty()) {
            err(changed);
            return ExitTargetFailed;
        }
        app.result(QCoreApplication::translate(
                       "ZelvoCli", "CRC-32 of data %1, of file %2 (programmer's CRC: data %3, "
                                   "file %4)  %5")
                       .arg(data, file, progData, progFile, a));
        files.append(QJsonObject{{QStringLiteral("file"), path},
                                 {QStringLiteral("format"), FirmwareFormats::name(img->format)},
                                 {QStringLiteral("crc_data"), data},
                                 {QStringLiteral("crc_file"), file},
                                 {QStringLiteral("programmer_crc_data"), progData},
                                 {QStringLiteral("programmer_crc_file"), progFile},
                                 {QStringLiteral("addr"), zelvo_fields::hex0x8(img->start)},
                                 {QStringLiteral("size"), img->bytes.size()}});
    }
    app.doc.insert(QStringLiteral("files"), files);
    return ExitDone;
}

} // namespace cli
