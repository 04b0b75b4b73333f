#include "jlink_dll/DeviceLayout.h"

#include <QFile>
#include <QFileInfo>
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

// The text one file had when it was last read, and the answers known for that text.
struct Reading {
    QByteArray content;
    QHash<QString, std::optional<DeviceLayout>> parts;
};

QMutex &lock()
{
    static QMutex m;
    return m;
}

// The reading of the file at `path` for the text `content`: the answers of an earlier
// reading are dropped when the text changed. Called with the lock held.
Reading &readingOf(const QString &path, const QByteArray &content)
{
    static QHash<QString, Reading> readings;
    Reading &r = readings[QFileInfo(path).absoluteFilePath()];
    if (r.content != content) {
        r.content = content;
        r.parts.clear();
    }
    return r;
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
    QFile db(path);
    if (part.isEmpty() || !db.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray xml = db.readAll();
    QMutexLocker guard(&lock());
    Reading &r = readingOf(path, xml);
    const auto known = r.parts.constFind(part);
    if (known != r.parts.constEnd())
        return *known;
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
    r.parts.insert(part, found);
    return found;
}

void remember(const QString &path, const QByteArray &content, const QString &part,
              const std::optional<DeviceLayout> &l)
{
    QMutexLocker guard(&lock());
    Reading &r = readingOf(path, content);
    if (!r.parts.contains(part))
        r.parts.insert(part, l);
}

} // namespace devicedb
