#include "MccModel.h"

#include "cbinop/cbin_op.h"
#include "zelvo32_inf/DesValueForms.h"
#include "zelvo32_inf/McuDesReader.h"

#include <pugixml.hpp>

#include <cstring>
#include <optional>

namespace zcore
{
namespace
{
QString hexUpper0x(uint32_t v)
{
    return QStringLiteral("0x") + desforms::hexUpper(v);
}
} // namespace

MccModel::MccModel()
{
    for (const auto &p : MccFieldsTypeDict())
        records.insert(p.first, MccFieldRecord());
}

bool MccModel::load(const QString &descriptionPath,
                    const std::function<int(const QString &)> &maxItems)
{
    const McuErrSink sink = [this](const QString &t) { error(t); };
    unusable.clear();
    const auto doc = ::parseXmlFile(descriptionPath, sink);
    const pugi::xml_node root = doc ? doc->document_element() : pugi::xml_node();
    const pugi::xml_node node = (root && std::strcmp(root.name(), "Device") == 0)
                                    ? root.child("MccField")
                                    : pugi::xml_node();
    if (!node) {
        area.IsExist = false;
        return false;
    }
    MccField fresh;
    if (!mcudes::readMccAreaAttrs(node, fresh, sink)) {
        area.IsExist = false;
        return false;
    }
    area.IsExist = true;
    area.FlashAddr = fresh.FlashAddr;
    area.FlashLen = fresh.FlashLen;
    area.ReadableWhenRDP = fresh.ReadableWhenRDP;
    image = std::make_unique<FlashDatas>(area.FlashAddr, int(area.FlashLen / 4));
    for (const auto &p : MccFieldsTypeDict()) {
        const QString &name = p.first;
        MccFieldRecord rec;
        mcudes::MccReadStatus st = mcudes::readMccFieldRecord(node, name, p.second, rec, sink);
        if (st == mcudes::MccReadStatus::Ok && maxItems) {
            int items = -1;
            if (const auto *bl = std::get_if<MccBoolList>(&rec))
                items = bl->Items.size();
            else if (const auto *vl = std::get_if<MccValueList>(&rec))
                items = vl->Items.size();
            if (items > maxItems(name)) {
                error(tr("Mcc: [%1] has more [Item] fields than its table has rows!").arg(name));
                st = mcudes::MccReadStatus::Failed;
            }
        }
        if (st != mcudes::MccReadStatus::Ok) {
            // Absent or unusable on this chip: nothing of it is read, shown or written.
            records[name] = MccFieldRecord();
            area.fields[name] = MccFieldRecord();
            unusable << name;
            continue;
        }
        records[name] = rec;
        area.fields[name] = rec;
    }
    return true;
}

bool MccModel::loadImage(FlashDatas &img, const MccField &area, const QByteArray &bytes)
{
    if (!area.IsExist || bytes.size() != area.FlashLen)
        return false;
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    for (int k = 0; k + 4 <= bytes.size(); k += 4) {
        const uint32_t w = cbin_op::uint8s_to_uint32(b[k], b[k + 1], b[k + 2], b[k + 3]);
        img.dataWrite(img.addr() + k, 0, 32, w);
    }
    return true;
}

QSet<QString> MccModel::readValues(MccRecords &records, const FlashDatas &img,
                                   const McuErrSink &err)
{
    QSet<QString> read;
    auto readFail = [&err](const QString &name, const QString &why) {
        if (err)
            err(tr("Mcc: [%1]: %2").arg(name, why));
    };
    // A field's bits; a failed read is reported and gives none.
    auto bits = [&img, &readFail](const QString &name, const auto &addr, auto offset,
                                  auto width) -> std::optional<uint32_t> {
        const FlashDatas::Result r = img.dataRead(addr, offset, width);
        if (!r.ok) {
            readFail(name, r.error);
            return std::nullopt;
        }
        return r.value;
    };
    for (const auto &p : MccFieldsTypeDict()) {
        const QString &name = p.first;
        MccFieldRecord &rec = records[name];
        if (!mccRecordExists(rec))
            continue;
        if (auto *k = std::get_if<MccLongKeyField>(&rec)) {
            const qint64 a0 = desforms::mccHex(k->FlashAddr).second;
            QString text = QStringLiteral("0x");
            bool ok = true;
            for (int j = 0; j < k->Len; ++j) {
                const qint64 a = a0 + j;
                const auto byte = bits(name, a - a % 4, 8 * uint32_t(a % 4), 8);
                if (!byte) {
                    ok = false;
                    break;
                }
                text += QStringLiteral("%1").arg(*byte, 2, 16, QLatin1Char('0')).toUpper();
            }
            if (!ok)
                continue;
            k->Value = text;
            read << name;
        } else if (auto *v = std::get_if<MccValueField>(&rec)) {
            const auto r = bits(name, v->FlashAddr, v->FlashOffset, v->FlashBitWidth);
            if (!r)
                continue;
            v->Value = hexUpper0x(*r);
            read << name;
        } else if (auto *b = std::get_if<MccBoolField>(&rec)) {
            const auto r = bits(name, b->FlashAddr, b->FlashOffset, b->FlashBitWidth);
            if (!r)
                continue;
            b->State = *r == desforms::mccHex(b->ValueTrue.FlashValue).second;
            read << name;
        } else if (auto *bl = std::get_if<MccBoolList>(&rec)) {
            const uint32_t t = desforms::mccHex(bl->FlashValueTrue).second;
            for (int i = 0; i < bl->Items.size(); ++i) {
                MccBoolListItem &it = bl->Items[i];
                const auto r = bits(name, it.FlashAddr, it.FlashOffset, bl->FlashBitWidth);
                if (!r)
                    continue;
                it.State = *r == t;
                read << name + QStringLiteral("#%1").arg(i);
            }
        } else if (auto *vl = std::get_if<MccValueList>(&rec)) {
            for (int i = 0; i < vl->Items.size(); ++i) {
                MccValueListItem &it = vl->Items[i];
                const auto r = bits(name, it.FlashAddr, it.FlashOffset, vl->FlashBitWidth);
                if (!r)
                    continue;
                it.Value = hexUpper0x(*r);
                read << name + QStringLiteral("#%1").arg(i);
            }
        }
    }
    return read;
}

bool MccModel::writeValues(MccRecords &records, FlashDatas &img, const McuErrSink &err,
                           const std::function<void(const QString &)> &onWritten)
{
    auto say = [&err](const QString &t) {
        if (err)
            err(t);
    };
    // Writes a field's bits; false (reported) where they do not fit the area.
    auto put = [&img, &say](const auto &addr, auto offset, auto width, const auto &value) {
        const FlashDatas::Result r = img.dataWrite(addr, offset, width, value);
        if (!r.ok)
            say(r.error);
        return r.ok;
    };
    for (const auto &p : MccFieldsTypeDict()) {
        const QString &name = p.first;
        if (!records.contains(name))
            continue;
        MccFieldRecord &rec = records[name];
        if (!mccRecordExists(rec))
            continue;
        if (auto *b = std::get_if<MccBoolField>(&rec)) {
            if (!put(b->FlashAddr, b->FlashOffset, b->FlashBitWidth,
                     b->State ? b->ValueTrue.FlashValue : b->ValueFalse.FlashValue))
                return false;
        } else if (auto *bl = std::get_if<MccBoolList>(&rec)) {
            for (const MccBoolListItem &it : bl->Items) {
                if (!put(it.FlashAddr, it.FlashOffset, bl->FlashBitWidth,
                         it.State ? bl->FlashValueTrue : bl->FlashValueFalse))
                    return false;
            }
        } else if (auto *v = std::get_if<MccValueField>(&rec)) {
            if (!put(v->FlashAddr, v->FlashOffset, v->FlashBitWidth, v->Value))
                return false;
        } else if (auto *vl = std::get_if<MccValueList>(&rec)) {
            for (const MccValueListItem &it : vl->Items) {
                if (!put(it.FlashAddr, it.FlashOffset, vl->FlashBitWidth, it.Value))
                    return false;
            }
        } else if (auto *k = std::get_if<MccLongKeyField>(&rec)) {
            // A key is written whole or not at all: a wrong length leaves the area's bytes.
            if (k->Value.size() % 2 != 0) {
                say(tr("[%1]: The total length of hexadecimal data string is not a "
                       "multiple of 2!")
                        .arg(name));
                continue;
            }
            QString digits = k->Value;
            digits.remove(QStringLiteral("0x"));
            if (digits.size() != 2 * k->Len) {
                say(tr("The input data length of [%1] field is incorrect!").arg(name));
                continue;
            }
            const qint64 a0 = desforms::mccHex(k->FlashAddr).second;
            for (int j = 0; j < k->Len; ++j) {
                bool ok = false;
                const uint32_t byte = digits.mid(2 * j, 2).toUInt(&ok, 16);
                if (!ok) {
                    say(tr("Input format error for [%1]!").arg(name));
                    return false;
                }
                const qint64 a = a0 + j;
                if (!put(a - a % 4, 8 * uint32_t(a % 4), 8, byte))
                    return false;
            }
        }
        if (onWritten)
            onWritten(name);
    }
    return true;
}

QByteArray MccModel::imageBytes(const FlashDatas &img, QSysInfo::Endian order)
{
    QByteArray out;
    out.reserve(int(img.bytesLen()));
    for (uint32_t w : img) {
        for (int i = 0; i < 4; ++i) {
            const int shift = order == QSysInfo::LittleEndian ? 8 * i : 8 * (3 - i);
            out.append(char((w >> shift) & 0xFF));
        }
    }
    return out;
}

bool MccModel::fromBytes(const QByteArray &bytes)
{
    if (!image || !loadImage(*image, area, bytes))
        return false;
    readValues(records, *image, err);
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        area.fields[it.key()] = it.value();
    return true;
}

std::pair<bool, QByteArray> MccModel::toBytes(QSysInfo::Endian order)
{
    if (!image || !area.IsExist)
        return {false, {}};
    if (!writeValues(records, *image, err,
                     [this](const QString &name) { area.fields[name] = records[name]; }))
        return {false, {}};
    return {true, imageBytes(*image, order)};
}

QStringList MccModel::valueLines() const
{
    QStringList out;
    for (const auto &p : MccFieldsTypeDict()) {
        const QString &name = p.first;
        const MccFieldRecord &rec = records.value(name);
        if (const auto *k = std::get_if<MccLongKeyField>(&rec))
            out << name + QLatin1Char('=') + k->Value;
        else if (const auto *v = std::get_if<MccValueField>(&rec))
            out << name + QLatin1Char('=') + v->Value;
        else if (const auto *b = std::get_if<MccBoolField>(&rec))
            out << name + QLatin1Char('=') +
                       (b->State ? QStringLiteral("on") : QStringLiteral("off"));
        else if (const auto *bl = std::get_if<MccBoolList>(&rec))
            for (int i = 0; i < bl->Items.size(); ++i)
                out << QStringLiteral("%1.%2=%3")
                           .arg(name)
                           .arg(i)
                           .arg(bl->Items[i].State ? QStringLiteral("on") : QStringLiteral("off"));
        else if (const auto *vl = std::get_if<MccValueList>(&rec))
            for (int i = 0; i < vl->Items.size(); ++i)
                out << QStringLiteral("%1.%2=%3").arg(name).arg(i).arg(vl->Items[i].Value);
    }
    return out;
}

bool MccModel::setByName(const QString &name, const QString &value, QString *errorText)
{
    auto bad = [errorText](const QString &t) {
        if (errorText)
            *errorText = t;
        return false;
    };
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString field = dot < 0 ? name : name.left(dot);
    int index = -1;
    if (dot >= 0) {
        bool ok = false;
        index = name.mid(dot + 1).toInt(&ok);
        if (!ok || index < 0)
            return bad(tr("No multi-core field named %1").arg(name));
    }
    auto it = records.find(field);
    if (it == records.end() || !mccRecordExists(it.value()))
        return bad(tr("No multi-core field named %1").arg(name));
    const QString t = value.trimmed();
    const QString low = t.toLower();
    const bool isOn =
        low == QLatin1String("on") || low == QLatin1String("1") || low == QLatin1String("true");
    const bool isOff =
        low == QLatin1String("off") || low == QLatin1String("0") || low == QLatin1String("false");
    MccFieldRecord &rec = it.value();
    if (auto *k = std::get_if<MccLongKeyField>(&rec)) {
        if (dot >= 0)
            return bad(tr("No multi-core field named %1").arg(name));
        QString digits = low;
        if (digits.startsWith(QLatin1String("0x")))
            digits = digits.mid(2);
        if (digits.size() != 2 * k->Len) {
            return bad(tr("The input data length of [%1] field is incorrect!").arg(name));
        }
        for (const QChar c : digits)
            if (!c.isDigit() && (c < QLatin1Char('a') || c > QLatin1Char('f')))
                return bad(tr("Input format error for [%1]!").arg(name));
        k->Value = QStringLiteral("0x") + digits;
        return true;
    }
    // A number wider than the field, or outside the list's own bounds, is refused with
    // the field's range: it is never cut to the field's bits.
    auto fits = [&](uint32_t n, uint32_t width, const QString &minText, const QString &maxText) {
        uint32_t lo = 0, hi = desforms::widthMax(width);
        if (const auto mn = desforms::mccHex(minText); mn.first && mn.second <= hi)
            lo = mn.second;
        if (const auto mx = desforms::mccHex(maxText); mx.first && mx.second < hi)
            hi = mx.second;
        if (n >= lo && n <= hi && lo <= hi)
            return true;
        bad(tr("%1 takes a value from %2 to %3; %4 is out of range")
                .arg(name, desforms::hex0x(lo), desforms::hex0x(hi), desforms::hex0x(n)));
        return false;
    };
    if (auto *v = std::get_if<MccValueField>(&rec)) {
        const auto n = desforms::mccHex(t);
        if (dot >= 0 || !n.first)
            return bad(tr("%1 takes a hex number").arg(name));
        if (!fits(n.second, v->FlashBitWidth, QString(), QString()))
            return false;
        v->Value = low;
        return true;
    }
    if (auto *b = std::get_if<MccBoolField>(&rec)) {
        if (dot >= 0 || (!isOn && !isOff))
            return bad(tr("%1 takes on or off").arg(name));
        b->State = isOn;
        return true;
    }
    if (auto *bl = std::get_if<MccBoolList>(&rec)) {
        if ((!isOn && !isOff) || index >= bl->Items.size())
            return bad(tr("%1 takes on or off").arg(name));
        for (int i = 0; i < bl->Items.size(); ++i)
            if (index < 0 || i == index)
                bl->Items[i].State = isOn;
        return true;
    }
    if (auto *vl = std::get_if<MccValueList>(&rec)) {
        const auto n = desforms::mccHex(t);
        if (!n.first || index >= vl->Items.size())
            return bad(tr("%1 takes a hex number").arg(name));
        if (!fits(n.second, vl->FlashBitWidth, vl->MinValue, vl->MaxValue))
            return false;
        for (int i = 0; i < vl->Items.size(); ++i)
            if (index < 0 || i == index)
                vl->Items[i].Value = t;
        return true;
    }
    return bad(tr("No multi-core field named %1").arg(name));
}

} // namespace zcore
