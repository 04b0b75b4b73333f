#include "jlink_dll/DeviceLayout.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <pugixml.hpp>

#include <cstring>

namespace devicedb
{

namespace
{

// Hexadecimal attribute text, with or without "0x"; false when absent or not a 32-bit value.
bool hexAttr(const pugi::xml_node &node, const char *name, quint32 &out)
{
    const pugi::xml_attribute a = node.attribute(name);
    if (!a)
        return false;
    QString t = QString::fromUtf8(a.value()).trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, 16);
    if (!ok || t.isEmpty() || v > 0xFFFFFFFFull)
        return false;
    out = quint32(v);
    return true;
}

bool textAttr(const pugi::xml_node &node, const char *name, QString &out)
{
    const pugi::xml_attribute a = node.attribute(name);
    if (!a || !*a.value())
        return false;
    out = QString::fromUtf8(a.value());
    return true;
}

// What one file held when it was read: the file's stamp and the answers known for it.
struct Reading {
    qint64 size = -1;
    QDateTime modified;
    QHash<QString, std::optional<DeviceLayout>> parts;
};

QMutex &lock()
{
    static QMutex m;
    return m;
}

QHash<QString, Reading> &readings()
{
    static QHash<QString, Reading> r;
    return r;
}

// The reading of the file that still describes it, made empty when the file changed.
Reading &current(const QFileInfo &info)
{
    Reading &r = readings()[info.absoluteFilePath()];
    if (r.size != info.size() || r.modified != info.lastModified()) {
        r = Reading();
        r.size = info.size();
        r.modified = info.lastModified();
    }
    return r;
}

void rememberFor(const QFileInfo &info, const QString &part, const std::optional<DeviceLayout> &l)
{
    QMutexLocker guard(&lock());
    Reading &r = current(info);
    if (!r.parts.contains(part))
        r.parts.insert(part, l);
}

} // namespace

std::optional<DeviceLayout> layoutOf(const pugi::xml_node &chip)
{
    // An entry without its core, work RAM or flash bank cannot be laid out.
    DeviceLayout l;
    const pugi::xml_node bank = chip.parent().child("FlashBankInfo");
    if (!textAttr(chip, "Core", l.core) || !hexAttr(chip, "WorkRAMAddr", l.ramAddr) ||
        !hexAttr(chip, "WorkRAMSize", l.ramSize) || !bank ||
        !hexAttr(bank, "BaseAddr", l.flashAddr) || !hexAttr(bank, "MaxSize", l.flashSize) ||
        !textAttr(bank, "Loader", l.loader))
        return std::nullopt;
    return l;
}

std::optional<DeviceLayout> layout(const QString &path, const QString &part)
{
    const QFileInfo info(path);
    if (part.isEmpty() || !info.isFile())
        return std::nullopt;
    {
        QMutexLocker guard(&lock());
        const Reading &r = current(info);
        const auto known = r.parts.constFind(part);
        if (known != r.parts.constEnd())
            return *known;
    }
    QFile db(path);
    if (!db.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray xml = db.readAll();
    pugi::xml_document doc;
    std::optional<DeviceLayout> found;
    if (doc.load_buffer(xml.constData(), size_t(xml.size()), pugi::parse_default,
                        pugi::encoding_utf8)) {
        if (const pugi::xml_node base = doc.child("DataBase")) {
            const QByteArray wanted = part.toUtf8();
            const pugi::xml_node chip = base.find_node([&wanted](const pugi::xml_node &n) {
                return std::strcmp(n.name(), "ChipInfo") == 0 &&
                       std::strcmp(n.attribute("Name").value(), wanted.constData()) == 0;
            });
            if (chip)
                found = layoutOf(chip);
        }
    }
    // The stamp taken before the reading: a file changed meanwhile is read again next time.
    rememberFor(info, part, found);
    return found;
}

void remember(const QFileInfo &file, const QString &part, const std::optional<DeviceLayout> &l)
{
    rememberFor(file, part, l);
}

} // namespace devicedb
