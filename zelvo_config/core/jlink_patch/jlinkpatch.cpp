#include "jlink_patch/jlinkpatch.h"

#include "NoticeHook/UNotice.h"
#include "UCsv/ucsv.h"
#include "usr_def.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifndef Q_OS_WIN
#include <cstdio>
#include <fcntl.h>
#endif

namespace
{

const char *const kHintIcon = ":/img/img/提示.png";

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override
    {
        out.append(static_cast<const char *>(data), size);
    }
};

// The whole document, indented by one space per level, behind a UTF-8 declaration.
QByteArray toIndentedXml(pugi::xml_document &doc)
{
    for (pugi::xml_node n = doc.first_child(); n;) {
        const pugi::xml_node next = n.next_sibling();
        if (n.type() == pugi::node_declaration)
            doc.remove_child(n);
        n = next;
    }
    pugi::xml_node decl = doc.prepend_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    StringWriter w;
    doc.save(w, " ", pugi::format_indent, pugi::encoding_utf8);
    return QByteArray(w.out.data(), int(w.out.size()));
}

pugi::xml_node findFirst(const pugi::xml_node &root, const char *name)
{
    return root.find_node(
        [name](const pugi::xml_node &n) { return std::strcmp(n.name(), name) == 0; });
}

// Zelvo_Config (anywhere; the first one counts) / UpdaterModifyTime.
pugi::xml_node stampNode(const pugi::xml_document &doc)
{
    const pugi::xml_node cfg = findFirst(doc, "Zelvo_Config");
    return cfg ? cfg.child("UpdaterModifyTime") : pugi::xml_node();
}

bool namesMaker(const QByteArray &line)
{
    return line.contains("ZelvoSemi") || line.contains("Zelvo32");
}

bool isCommentLine(const QByteArray &line)
{
    return line.contains("<!--");
}

// One pass of the line-based cleaning: drops lines that name the maker together with a
// comment line right after them, and comment lines right before such a line.
QList<QByteArray> cleanPass(const QList<QByteArray> &lines, bool *removed)
{
    QList<QByteArray> out;
    *removed = false;
    const int n = lines.size();
    int i = 0;
    while (i < n) {
        const QByteArray &l = lines.at(i);
        if (namesMaker(l)) {
            *removed = true;
            ++i;
            if (i < n && isCommentLine(lines.at(i)))
                ++i;
            continue;
        }
        if (isCommentLine(l) && i + 1 < n && namesMaker(lines.at(i + 1))) {
            *removed = true;
            ++i;
            continue;
        }
        out.append(l);
        ++i;
    }
    return out;
}

} // namespace

const QStringList JLinkPatch::ARM_CORTEX_CORES = {
    QStringLiteral("JLINK_CORE_CORTEX_M0"),  QStringLiteral("JLINK_CORE_CORTEX_M1"),
    QStringLiteral("JLINK_CORE_CORTEX_M3"),  QStringLiteral("JLINK_CORE_CORTEX_M4"),
    QStringLiteral("JLINK_CORE_CORTEX_M7"),  QStringLiteral("JLINK_CORE_CORTEX_M23"),
    QStringLiteral("JLINK_CORE_CORTEX_M33"),
};

JLinkPatch::JLinkPatch(bool signalEn_, QObject *parent) : QObject(parent), signalEn(signalEn_) {}

void JLinkPatch::initJlinkInstallPath(const QString &path)
{
    if (!path.isEmpty() && QFileInfo(path).isDir()) {
        usr_def::jlink_install_path() = path;
        jlinkInstallPath = path;
    } else {
        errEmit(tr("%1 does not exist!").arg(path));
    }
}

QString JLinkPatch::installFile(const QString &rel) const
{
    return QDir(jlinkInstallPath).filePath(rel);
}

QString JLinkPatch::patchStampOf(const QString &dir)
{
    // Every file below the folder in the byte order of its relative path: the path, its
    // size and its bytes, each followed by a zero byte (the size as decimal text).
    const QDir root(QFileInfo(dir).absoluteFilePath());
    if (!root.exists())
        return QString();
    QList<QByteArray> files;
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << root.relativeFilePath(it.next()).toUtf8();
    std::sort(files.begin(), files.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray &rel : files) {
        QFile f(root.filePath(QString::fromUtf8(rel)));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        hash.addData(rel + '\0' + QByteArray::number(f.size()) + '\0');
        qint64 left = f.size();
        while (left > 0) {
            const QByteArray chunk = f.read(qMin<qint64>(left, 1 << 16));
            if (chunk.isEmpty())
                return QString();
            hash.addData(chunk);
            left -= chunk.size();
        }
    }
    return QStringLiteral("sha256:") + QString::fromLatin1(hash.result().toHex());
}

void JLinkPatch::errEmit(const QString &text)
{
    if (signalEn) {
        emit errOut(text);
    } else {
        QTextStream(stdout) << "[ err ] JLinkPatch: " << text << Qt::endl;
    }
}

void JLinkPatch::debug_inf(const QString &title, const QString &text)
{
    unotice::show(
        {title, text, tr("Yes"), unotice::Icon::File, QString::fromUtf8(kHintIcon), true});
}

void JLinkPatch::noDriverBox()
{
    unotice::show({tr("Zelvo JLink patch error"), tr("No valid JLink drive detected!"), tr("Yes"),
                   unotice::Icon::File, QString::fromUtf8(kHintIcon), false});
}

bool JLinkPatch::readInput(const QString &path, QByteArray *data)
{
    if (!QFileInfo::exists(path)) {
        errEmit(tr("%1 does not exist!").arg(path));
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        errEmit(tr("Failed to open %1!").arg(path));
        return false;
    }
    *data = f.readAll();
    return true;
}

bool JLinkPatch::readXml(const QString &path, pugi::xml_document &doc, unsigned options)
{
    QByteArray data;
    if (!readInput(path, &data))
        return false;
    const pugi::xml_parse_result r =
        doc.load_buffer(data.constData(), size_t(data.size()), options, pugi::encoding_auto);
    if (!r) {
        errEmit(tr("Failed to parse %1: %2!").arg(path, QString::fromUtf8(r.description())));
        return false;
    }
    return true;
}

bool JLinkPatch::saveBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    // Written aside and renamed over the original, so a failure never leaves half a file.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        *error = f.errorString();
        return false;
    }
    if (f.write(bytes) != bytes.size()) {
        *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

bool JLinkPatch::writeXml(const QString &path, const pugi::xml_document &doc)
{
    pugi::xml_document copy;
    copy.reset(doc);
    QString err;
    if (!saveBytes(path, toIndentedXml(copy), &err)) {
        errEmit(tr("Failed to write data to file %1: %2!").arg(path, err));
        return false;
    }
    return true;
}

bool JLinkPatch::hasPatchStamp() const
{
    return !jlinkInstallPath.isEmpty() &&
           QFileInfo::exists(installFile(usr_def::zelvoPatchStampFileName));
}

QPair<int, QString> JLinkPatch::checkPatchVer()
{
    if (!QFileInfo::exists(usr_def::updaterXmlPath)) {
        errEmit(tr("%1 not found!").arg(usr_def::updaterXmlPath));
        return {0, QString()};
    }
    const QString stamp = patchStampOf(usr_def::jlink_patch_dir);
    if (jlinkInstallPath.isEmpty()) {
        noDriverBox();
        return {-1, QString()};
    }
    const QString stampFile = installFile(usr_def::zelvoPatchStampFileName);
    if (!QFileInfo::exists(stampFile))
        return {1, stamp};
    pugi::xml_document doc;
    if (!readXml(stampFile, doc, pugi::parse_full))
        return {0, QString()};
    const pugi::xml_node node = stampNode(doc);
    if (!node)
        return {1, stamp};
    if (QString::fromUtf8(node.attribute("time").value()) != stamp)
        return {1, stamp};
    return {0, QString()};
}

int JLinkPatch::zelvoJlinkPatch(bool DevicesXmlExists, bool ifCheckVer)
{
    QString stamp;
    if (ifCheckVer) {
        const QPair<int, QString> ver = checkPatchVer();
        if (ver.first != 1)
            return 0;
        stamp = ver.second;
    } else {
        // A forced installation records the current stamp too, so the next start does not
        // install (and restart) once more.
        stamp = patchStampOf(usr_def::jlink_patch_dir);
    }
    restoreInterruptedSwap();

    if (DevicesXmlExists) {
        if (clearZelvoDevicesInJlinkDriver() == -1) {
            errEmit(tr("Failed to clear Zelvo device information in the original drive "
                       "directory!"));
            return -1;
        }
        if (!updateJLinkDevicesXml())
            return -1;
    } else if (!copyJlinkdevicesXml()) {
        return -1;
    }
    if (!copyDeviceFlashAlgorithm(DevicesXmlExists))
        return -1;
    updateZelvoInfInCsvFiles();
    setPatchVer(stamp);
    return 1;
}

int JLinkPatch::setPatchVer(const QString &stamp)
{
    if (jlinkInstallPath.isEmpty()) {
        noDriverBox();
        return -1;
    }
    const QByteArray stampUtf8 = stamp.toUtf8();
    const QString stampFile = installFile(usr_def::zelvoPatchStampFileName);
    if (QFileInfo::exists(stampFile)) {
        pugi::xml_document doc;
        if (readXml(stampFile, doc, pugi::parse_full)) {
            pugi::xml_node node = stampNode(doc);
            if (node) {
                pugi::xml_attribute t = node.attribute("time");
                if (!t)
                    t = node.append_attribute("time");
                t.set_value(stampUtf8.constData());
                return writeXml(stampFile, doc) ? 1 : -1;
            }
        }
        QFile old(stampFile);
        if (!old.remove()) {
            errEmit(QStringLiteral("err: ") + old.errorString());
            return -1;
        }
    }
    const QString tmpl = QDir(usr_def::jlink_patch_dir).filePath(usr_def::zelvoPatchStampFileName);
    pugi::xml_document doc;
    if (!readXml(tmpl, doc, pugi::parse_full))
        return -1;
    pugi::xml_node node = stampNode(doc);
    if (!node) {
        errEmit(tr("[Zelvo_Config/UpdaterModifyTime] not found in %1!").arg(tmpl));
        return -1;
    }
    pugi::xml_attribute t = node.attribute("time");
    if (!t)
        t = node.append_attribute("time");
    t.set_value(stampUtf8.constData());
    return writeXml(stampFile, doc) ? 1 : -1;
}

int JLinkPatch::clearZelvoDevicesInJlinkDriver()
{
    if (jlinkInstallPath.isEmpty()) {
        noDriverBox();
        return -1;
    }
    const QString dbPath = installFile(usr_def::jlinkDevicesXmlName);
    if (QFileInfo::exists(dbPath)) {
        pugi::xml_document doc;
        if (!readXml(dbPath, doc, pugi::parse_full))
            return -1;

        const QByteArray vendor = usr_def::zelvoJlinkVendor.toUtf8();
        std::vector<pugi::xml_node> makers;
        struct Collect : pugi::xml_tree_walker {
            const QByteArray *vendor;
            std::vector<pugi::xml_node> *out;
            bool for_each(pugi::xml_node &n) override
            {
                if (n.type() == pugi::node_element && std::strcmp(n.name(), "Device") == 0 &&
                    std::strstr(n.child("ChipInfo").attribute("Vendor").value(),
                                vendor->constData()))
                    out->push_back(n);
                return true;
            }
        } walker;
        walker.vendor = &vendor;
        walker.out = &makers;
        doc.traverse(walker);
        // Innermost first, so a nested entry is never removed after its container.
        for (auto it = makers.rbegin(); it != makers.rend(); ++it)
            it->parent().remove_child(*it);

        // The line-based passes also catch the maker's comment banners and stray lines.
        QList<QByteArray> lines = toIndentedXml(doc).split('\n');
        bool removed = true;
        while (removed)
            lines = cleanPass(lines, &removed);
        const QByteArray cleaned = lines.join('\n');

        // Cutting lines can break an element of another vendor apart; such a text would
        // corrupt the vendor's database, so the file stays as it was.
        pugi::xml_document check;
        const pugi::xml_parse_result ok =
            check.load_buffer(cleaned.constData(), size_t(cleaned.size()), pugi::parse_full);
        if (!ok) {
            errEmit(tr("Removing the Zelvo lines would leave %1 unreadable (%2); the file "
                       "was left unchanged!")
                        .arg(dbPath, QString::fromUtf8(ok.description())));
            return -1;
        }
        // One atomic write stands for writing the document back and then its cleaned
        // lines; when it fails, it is the document's write that failed.
        QString err;
        if (!saveBytes(dbPath, cleaned, &err)) {
            errEmit(tr("Failed to write data to file %1: %2!").arg(dbPath, err));
            return -1;
        }
    }
    // The maker's algorithm folder stays until the copy step swaps the new one in: the
    // database may still refer to its loaders if the installation is interrupted.
    return 1;
}

bool JLinkPatch::updateJLinkDevicesXml()
{
    const QString patchDb = QDir(usr_def::jlink_patch_dir).filePath(usr_def::jlinkDevicesXmlName);
    pugi::xml_document pdoc;
    if (!readXml(patchDb, pdoc, pugi::parse_full))
        return false;
    const QByteArray vendor = usr_def::zelvoJlinkVendor.toUtf8();
    std::vector<pugi::xml_node> entries;
    struct Collect : pugi::xml_tree_walker {
        const QByteArray *vendor;
        std::vector<pugi::xml_node> *out;
        bool for_each(pugi::xml_node &n) override
        {
            if (n.type() == pugi::node_element && std::strcmp(n.name(), "Device") == 0 &&
                *vendor == n.child("ChipInfo").attribute("Vendor").value())
                out->push_back(n);
            return true;
        }
    } walker;
    walker.vendor = &vendor;
    walker.out = &entries;
    pdoc.traverse(walker);

    const QString dbPath = installFile(usr_def::jlinkDevicesXmlName);
    pugi::xml_document idoc;
    if (!readXml(dbPath, idoc, pugi::parse_full))
        return false;
    pugi::xml_node db = findFirst(idoc, "DataBase");
    if (!db) {
        errEmit(tr("[DataBase] tag not found in file!"));
        errEmit(tr("File: %1!").arg(dbPath));
        return false;
    }
    for (const pugi::xml_node &e : entries)
        db.append_copy(e);

    // The document is written back, then rewritten without its first line (the XML
    // declaration), so that the database begins with its root element.
    if (!writeXml(dbPath, idoc))
        return false;
    QByteArray text = toIndentedXml(idoc);
    const int eol = text.indexOf('\n');
    text.remove(0, eol < 0 ? text.size() : eol + 1);
    QString err;
    if (!saveBytes(dbPath, text, &err)) {
        errEmit(tr("Failed to write file: %1!").arg(err));
        errEmit(tr("File: %1!").arg(dbPath));
        return false;
    }
    return true;
}

bool JLinkPatch::copyJlinkdevicesXml()
{
    const QString patchDb = QDir(usr_def::jlink_patch_dir).filePath(usr_def::jlinkDevicesXmlName);
    const QString dbPath = installFile(usr_def::jlinkDevicesXmlName);
    QFile src(patchDb);
    QString err;
    bool ok = src.open(QIODevice::ReadOnly);
    if (!ok)
        err = src.errorString();
    else
        ok = saveBytes(dbPath, src.readAll(), &err);
    if (!ok) {
        errEmit(tr("Copying the JLinkDevices.xml file to the driver directory failed!"));
        errEmit(err);
    }
    return ok;
}

namespace
{
const QString kStagingSuffix = QStringLiteral(".new");
const QString kPreviousSuffix = QStringLiteral(".old");

// Exchanges two folders in one step where the system can; false when it cannot (the
// caller then renames twice).
bool exchangeFolders(const QString &a, const QString &b)
{
#if defined(Q_OS_LINUX) && defined(RENAME_EXCHANGE)
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD,
                       QFile::encodeName(b).constData(), RENAME_EXCHANGE) == 0;
#else
    Q_UNUSED(a)
    Q_UNUSED(b)
    return false;
#endif
}
} // namespace

bool JLinkPatch::reached(const QString &point) const
{
    return !interruptionPoint || interruptionPoint(point);
}

void JLinkPatch::restoreInterruptedSwap()
{
    if (jlinkInstallPath.isEmpty())
        return;
    const QString dst = installFile(QStringLiteral("Devices/") + usr_def::zelvoJlinkVendor);
    const QString previous = dst + kPreviousSuffix;
    if (!QFileInfo::exists(dst) && QFileInfo(previous).isDir())
        QDir().rename(previous, dst);
}

bool JLinkPatch::copyDeviceFlashAlgorithm(bool replaceExisting)
{
    const QString sub = QStringLiteral("Devices/") + usr_def::zelvoJlinkVendor;
    const QString src = QFileInfo(QDir(usr_def::jlink_patch_dir).filePath(sub)).absoluteFilePath();
    const QString dst = installFile(sub);
    const QString staging = dst + kStagingSuffix;
    const QString previous = dst + kPreviousSuffix;
    auto fail = [this](const QString &why) {
        errEmit(tr("Copying algorithm file failed: %1!").arg(why));
        return false;
    };
    if (!QDir(jlinkInstallPath).mkpath(QStringLiteral("Devices")))
        return fail(tr("cannot create %1").arg(installFile(QStringLiteral("Devices"))));
    restoreInterruptedSwap();
    const bool replacing = QFileInfo::exists(dst);
    if (replacing && !replaceExisting)
        return fail(tr("%1 already exists").arg(dst));
    if (!QFileInfo(src).isDir())
        return fail(tr("%1 does not exist").arg(src));

    // Staged beside the old folder; a staging folder left by an interrupted run goes first.
    if (QFileInfo::exists(staging) && !QDir(staging).removeRecursively())
        return fail(tr("cannot remove %1").arg(staging));
    if (!QDir().mkpath(staging))
        return fail(tr("cannot create %1").arg(staging));
    QDirIterator it(src, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const QDir srcDir(src);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString rel = srcDir.relativeFilePath(from);
        const QString to = QDir(staging).filePath(rel);
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(to))
                return fail(tr("cannot create %1").arg(to));
            continue;
        }
        QFile f(from);
        if (!f.copy(to)) {
            const QString why = f.errorString();
            QDir(staging).removeRecursively();
            return fail(why);
        }
        if (!reached(QStringLiteral("staged ") + rel))
            return false;
    }
    if (!reached(QStringLiteral("staged")))
        return false;

    if (!replacing) {
        if (!QDir().rename(staging, dst))
            return fail(tr("cannot rename %1 to %2").arg(staging, dst));
        return reached(QStringLiteral("swapped"));
    }
    if (exchangeFolders(staging, dst)) {
        // The staging name now holds the old folder.
        if (!reached(QStringLiteral("swapped")))
            return false;
        QDir(staging).removeRecursively();
        QDir(previous).removeRecursively(); // left by an earlier two-step swap, if any
        return true;
    }
    // Two renames: an interruption between them leaves the old folder aside, whole, and
    // the next installation puts it back first.
    if (QFileInfo::exists(previous) && !QDir(previous).removeRecursively())
        return fail(tr("cannot remove %1").arg(previous));
    if (!QDir().rename(dst, previous))
        return fail(tr("cannot rename %1 to %2").arg(dst, previous));
    if (!reached(QStringLiteral("moved aside")))
        return false;
    if (!QDir().rename(staging, dst)) {
        QDir().rename(previous, dst);
        return fail(tr("cannot rename %1 to %2").arg(staging, dst));
    }
    if (!reached(QStringLiteral("swapped")))
        return false;
    QDir(previous).removeRecursively();
    return true;
}

void JLinkPatch::updateZelvoInfInCsvFiles()
{
    updateCsvTable(QStringLiteral("Flash.csv"));
    updateCsvTable(QStringLiteral("MCU.csv"));
}

void JLinkPatch::updateCsvTable(const QString &name)
{
    const QString instPath = installFile(QStringLiteral("ETC/JFlash/") + name);
    const QString patchPath =
        QDir(usr_def::jlink_patch_dir).filePath(QStringLiteral("JFlash/") + name);
    // Both tables are read before anything is written, so a bad patch table never leaves
    // the vendor's table stripped of the maker's rows.
    auto load = [this](const QString &path, ucsv::Table *t) {
        QByteArray data;
        if (!readInput(path, &data))
            return false;
        *t = ucsv::parse(data);
        if (!t->ok) {
            errEmit(tr("Failed to parse %1: %2!").arg(path, t->error));
            return false;
        }
        return true;
    };
    ucsv::Table inst;
    ucsv::Table patch;
    if (!load(instPath, &inst) || !load(patchPath, &patch))
        return;
    QVector<QStringList> rows;
    for (const QStringList &row : inst.rows) {
        if (!row.value(0).contains(usr_def::zelvoJlinkVendor))
            rows.append(row);
    }
    for (const QStringList &row : patch.rows) {
        if (row.value(0).contains(usr_def::zelvoJlinkVendor))
            rows.append(row);
    }
    QString err;
    if (!saveBytes(instPath, ucsv::write(rows, inst.hadBom), &err))
        errEmit(tr("Failed to write data to file %1: %2!").arg(instPath, err));
}

DeviceSoup JLinkPatch::getDeviceSoup(const QString &partNumber)
{
    const QString dbPath = installFile(usr_def::jlinkDevicesXmlName);
    auto doc = std::make_shared<pugi::xml_document>();
    if (!readXml(dbPath, *doc, pugi::parse_default)) {
        errEmit(tr("File: %1!").arg(dbPath));
        return {};
    }
    const pugi::xml_node db = findFirst(*doc, "DataBase");
    if (!db) {
        errEmit(tr("[DataBase] tag not found in file!"));
        errEmit(tr("File: %1!").arg(dbPath));
        return {};
    }
    pugi::xml_node dev = db.child("Device");
    if (!dev) {
        errEmit(tr("[Device] tag not found in [DataBase]!"));
        errEmit(tr("File: %1!").arg(dbPath));
        return {};
    }
    const QByteArray wanted = partNumber.toUtf8();
    for (int index = 0; dev; dev = dev.next_sibling("Device"), ++index) {
        const pugi::xml_node chip = dev.child("ChipInfo");
        if (!chip) {
            errEmit(tr("[ChipInfo] not found in %1th [Device]!").arg(index));
            errEmit(tr("File: %1!").arg(dbPath));
            return {};
        }
        if (!dev.child("FlashBankInfo"))
            continue;
        if (wanted == chip.attribute("Name").value())
            return {doc, dev};
    }
    return {};
}

QString JLinkPatch::getDeviceCore(const QString &partNumber)
{
    const DeviceSoup soup = getDeviceSoup(partNumber);
    if (!soup)
        return QString();
    const pugi::xml_attribute core = soup.device.child("ChipInfo").attribute("Core");
    if (!core) {
        errEmit(tr("[Core] not found in [ChipInfo] tag of %1!").arg(partNumber));
        errEmit(tr("File: %1!").arg(installFile(usr_def::jlinkDevicesXmlName)));
        return QString();
    }
    return QString::fromUtf8(core.value());
}

int JLinkPatch::jlink_patch_dialog()
{
    const QString denied =
        tr("Unable to write to %1. <br>Please re-run the software as an administrator or "
           "obtain the <br>corresponding permissions before running the software!");
    if (!QFileInfo(jlinkInstallPath).isWritable()) {
        debug_inf(tr("Error"), denied.arg(jlinkInstallPath));
        return 0;
    }
    const QString dbPath = installFile(usr_def::jlinkDevicesXmlName);
    if (!QFileInfo(dbPath).isWritable()) {
        debug_inf(tr("Error"), denied.arg(dbPath));
        return 0;
    }
    emit msgOut(tr("Start installing the latest Zelvo JLink patch file!"));
    if (zelvoJlinkPatch(true, false) == 1) {
        emit msgOut(tr("JLink patch installed successfully!"));
        debug_inf(tr("JLink patch tool"),
                  tr("The JLink patch has been updated. The new patch version is %1.<br>Click "
                     "[Yes] to restart software.")
                      .arg(usr_def::SoftWareVersion));
        return 1;
    }
    errEmit(tr("JLink patch installation failed!"));
    return -1;
}
