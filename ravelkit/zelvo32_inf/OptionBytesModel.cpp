#include "zelvo32_inf/OptionBytesModel.h"

#include "zelvo32_inf/DesValueForms.h"
#include "zelvo32_inf/McuDesReader.h"

namespace
{
bool complementFails(bool ifComVer, uint32_t word, uint32_t offset)
{
    return ifComVer && desforms::complementOk(word, offset) == 0;
}
QString defaultHexText(const QString &defaultValue)
{
    return QStringLiteral("0x") + defaultValue.toUpper().remove(QStringLiteral("0X"));
}
} // namespace

bool OptionBytesModel::load(const QString &partNumber, const QString &linkFilePath,
                            const QString &descriptionDir)
{
    OptFieldList loaded;
    const bool ok = mcudes::loadMcuInfo(partNumber, linkFilePath, descriptionDir, mcuInf, loaded,
                                        regAddrs, [this](const QString &t) { error(t); });
    fields.clear();
    states.clear();
    if (!ok)
        return false;
    fields = loaded;
    setDefaults();
    return true;
}

void OptionBytesModel::setDefaults()
{
    states.clear();
    for (const auto &p : fields.fields) {
        OptFieldState s;
        switch (optFieldType(p.second)) {
        case UsrOptFieldTypeEnum::Bool:
            s.on = std::get<OptFieldBool>(p.second).defaultTrue;
            break;
        case UsrOptFieldTypeEnum::VList: {
            const auto &f = std::get<OptFieldWithValueList>(p.second);
            int current = -1;
            for (int i = 0; i < f.Values.size(); ++i)
                if (f.Values[i].IsDefault)
                    current = i;
            s.index = current < 0 ? 0 : current;
            break;
        }
        case UsrOptFieldTypeEnum::SValue:
            s.text = std::get<OptFieldSingleValue>(p.second).DefaultValue;
            break;
        case UsrOptFieldTypeEnum::WRPs: {
            const auto &f = std::get<OptFieldWRPs>(p.second);
            s.bits = QVector<bool>(f.items.size(), f.DefaultTrue);
            s.itemRead = QVector<bool>(f.items.size(), true);
            break;
        }
        case UsrOptFieldTypeEnum::UDatas: {
            const auto &f = std::get<OptFieldDatas>(p.second);
            for (const OptDataItem &it : f.items)
                s.texts << it.DefaultValue;
            s.itemRead = QVector<bool>(f.items.size(), true);
            break;
        }
        }
        states << s;
    }
}

int OptionBytesModel::indexOf(const QString &name) const
{
    for (int i = 0; i < fields.fields.size(); ++i)
        if (fields.fields[i].first == name)
            return i;
    return -1;
}

std::pair<bool, OptWordMap> OptionBytesModel::wordsFromBytes(const QByteArray &image) const
{
    if (image.size() % 4 != 0) {
        error(tr("The byte size of OPT FLASH area is not a multiple of 4!"));
        return {false, {}};
    }
    OptWordMap map;
    const uint32_t start = uint32_t(mcuInf.optFlashStartAddr);
    const auto *b = reinterpret_cast<const uint8_t *>(image.constData());
    for (int k = 0; k < image.size() / 4; ++k) {
        const uint32_t w = uint32_t(b[4 * k]) | uint32_t(b[4 * k + 1]) << 8 |
                           uint32_t(b[4 * k + 2]) << 16 | uint32_t(b[4 * k + 3]) << 24;
        map.insert(start + 4u * uint32_t(k), w);
    }
    return {true, map};
}

std::pair<bool, QByteArray> OptionBytesModel::bytesFromWords(const OptWordMap &words) const
{
    QByteArray out;
    const uint32_t start = uint32_t(mcuInf.optFlashStartAddr);
    for (int k = 0; k < words.size(); ++k) {
        const uint32_t a = start + 4u * uint32_t(k);
        const auto it = words.constFind(a);
        if (it == words.constEnd()) {
            error(
                tr("Unable to find Addr [%1] in user option datas dict!").arg(desforms::hex0x(a)));
            return {false, {}};
        }
        for (int i = 0; i < 4; ++i)
            out.append(char((it.value() >> (8 * i)) & 0xFF));
    }
    return {true, out};
}

namespace
{
OptionBytesModel::ReadResult failedRead(int field, int item, const QString &text)
{
    OptionBytesModel::ReadResult res;
    res.ok = false;
    res.failedField = field;
    res.failedItem = item;
    res.error = text;
    return res;
}

QString hexText(uint32_t v)
{
    return QStringLiteral("0x") + desforms::hexUpper(v);
}

// A placement's bits in the option words, and whether their stored complement fails.
struct FlashBits {
    uint32_t value;
    bool complementFailed;
};
std::optional<FlashBits> flashBits(const OptWordMap &map, const OptPlacement &pl, bool ifComVer)
{
    const auto it = map.constFind(pl.OptFlashAddr);
    if (it == map.constEnd())
        return std::nullopt;
    return FlashBits{desforms::readBits(it.value(), pl.OptFlashBitWidth, pl.OptFlashOffset),
                     complementFails(ifComVer, it.value(), pl.OptFlashOffset)};
}

bool regMissing(const OptWordMap &regs, const OptPlacement &pl)
{
    return pl.RegvalueIncluded && !regs.contains(pl.RegAddr);
}

uint32_t regBits(const OptWordMap &regs, const OptPlacement &pl)
{
    return desforms::readBits(regs.value(pl.RegAddr), pl.RegBitWidth, pl.RegOffset);
}

// The items of a list field from the registers: set(k, bits) for each item they hold, and
// whether it was read for all; the first item whose register is missing, else -1.
template <class Items, class Set>
int readRegItems(const OptWordMap &regs, const Items &items, OptFieldState &s, Set set)
{
    for (int k = 0; k < items.size(); ++k) {
        if (regMissing(regs, items[k]))
            return k;
        s.itemRead[k] = items[k].RegvalueIncluded;
        if (items[k].RegvalueIncluded)
            set(k, regBits(regs, items[k]));
    }
    return -1;
}

int firstDefaultIndex(const OptFieldWithValueList &f)
{
    for (int k = 0; k < f.Values.size(); ++k)
        if (f.Values[k].IsDefault)
            return k;
    return -1;
}

// The list entry of a value read (from the flash or the registers, as `stored` says); any
// value of RDP that names no level is read protection (Level 1); else the first default.
int listIndexOf(const QString &name, const OptFieldWithValueList &f, uint32_t v,
                uint32_t OptFieldValue::*stored)
{
    for (int k = 0; k < f.Values.size(); ++k)
        if (f.Values[k].*stored == v)
            return k;
    if (name == QLatin1String("RDP") && f.Values.size() == 3)
        return 1;
    return firstDefaultIndex(f);
}
} // namespace

OptionBytesModel::ReadResult OptionBytesModel::readFlash(const QByteArray &image)
{
    ReadResult res;
    const auto dm = wordsFromBytes(image);
    if (!dm.first) {
        res.ok = false;
        return res;
    }
    const OptWordMap &map = dm.second;
    for (int i = 0; i < fields.fields.size(); ++i) {
        const QString &name = fields.fields[i].first;
        const OptField &field = fields.fields[i].second;
        OptFieldState &s = states[i];
        switch (optFieldType(field)) {
        case UsrOptFieldTypeEnum::Bool: {
            const auto &f = std::get<OptFieldBool>(field);
            const auto b = flashBits(map, f, f.ifComVer);
            if (!b)
                return failedRead(i, -1, QStringLiteral("1 %1").arg(name));
            s.on = b->complementFailed ? f.defaultTrue : b->value == f.ValueTrue.OptValue;
            s.read = true;
            break;
        }
        case UsrOptFieldTypeEnum::SValue: {
            const auto &f = std::get<OptFieldSingleValue>(field);
            const auto b = flashBits(map, f, f.ifComVer);
            if (!b)
                return failedRead(i, -1, QStringLiteral("2 %1").arg(name));
            s.text = b->complementFailed ? defaultHexText(f.DefaultValue) : hexText(b->value);
            s.read = true;
            break;
        }
        case UsrOptFieldTypeEnum::VList: {
            const auto &f = std::get<OptFieldWithValueList>(field);
            const auto b = flashBits(map, f, f.ifComVer);
            if (!b)
                return failedRead(i, -1, QStringLiteral("3 %1").arg(name));
            s.read = true;
            const int firstDefault = firstDefaultIndex(f);
            if (b->complementFailed && firstDefault >= 0) {
                s.index = firstDefault;
                break;
            }
            const int sel = listIndexOf(name, f, b->value, &OptFieldValue::OptValue);
            if (sel < 0)
                return failedRead(i, -1, QStringLiteral("3 %1").arg(name));
            s.index = sel;
            break;
        }
        case UsrOptFieldTypeEnum::WRPs: {
            const auto &f = std::get<OptFieldWRPs>(field);
            for (int k = 0; k < f.items.size(); ++k) {
                const auto b = flashBits(map, f.items[k], f.ifComVer);
                if (!b)
                    return failedRead(i, k, QStringLiteral("4 %1").arg(name));
                if (b->complementFailed && !f.DefaultTrue) {
                    s.bits[k] = false;
                    s.itemRead[k] = false;
                    continue;
                }
                s.bits[k] = b->value == f.EnableValueInOptFlash;
                s.itemRead[k] = true;
            }
            s.read = true;
            break;
        }
        case UsrOptFieldTypeEnum::UDatas: {
            const auto &f = std::get<OptFieldDatas>(field);
            for (int k = 0; k < f.items.size(); ++k) {
                const OptDataItem &it = f.items[k];
                const auto b = flashBits(map, it, f.ifComVer);
                if (!b)
                    return failedRead(i, k, QStringLiteral("5 %1").arg(name));
                s.texts[k] =
                    b->complementFailed ? defaultHexText(it.DefaultValue) : hexText(b->value);
                s.itemRead[k] = true;
            }
            s.read = true;
            break;
        }
        }
    }
    return res;
}

OptionBytesModel::ReadResult OptionBytesModel::readRegs(const OptWordMap &regs)
{
    for (int i = 0; i < fields.fields.size(); ++i) {
        const QString &name = fields.fields[i].first;
        const OptField &field = fields.fields[i].second;
        OptFieldState &s = states[i];
        switch (optFieldType(field)) {
        case UsrOptFieldTypeEnum::Bool: {
            const auto &f = std::get<OptFieldBool>(field);
            if (regMissing(regs, f))
                return failedRead(i, -1, QStringLiteral("1 %1").arg(name));
            s.read = f.RegvalueIncluded;
            if (s.read)
                s.on = regBits(regs, f) == f.ValueTrue.RegValue;
            break;
        }
        case UsrOptFieldTypeEnum::SValue: {
            const auto &f = std::get<OptFieldSingleValue>(field);
            if (regMissing(regs, f))
                return failedRead(i, -1, QStringLiteral("2 %1").arg(name));
            s.read = f.RegvalueIncluded;
            if (s.read)
                s.text = hexText(regBits(regs, f));
            break;
        }
        case UsrOptFieldTypeEnum::VList: {
            const auto &f = std::get<OptFieldWithValueList>(field);
            if (regMissing(regs, f))
                return failedRead(i, -1, QStringLiteral("3 %1").arg(name));
            s.read = f.RegvalueIncluded;
            if (!s.read)
                break;
            const int sel = listIndexOf(name, f, regBits(regs, f), &OptFieldValue::RegValue);
            if (sel < 0)
                return failedRead(i, -1, QStringLiteral("3 %1").arg(name));
            s.index = sel;
            break;
        }
        case UsrOptFieldTypeEnum::WRPs: {
            const auto &f = std::get<OptFieldWRPs>(field);
            const int missing = readRegItems(regs, f.items, s, [&s, &f](int k, uint32_t v) {
                s.bits[k] = v == f.EnableValueInReg;
            });
            if (missing >= 0)
                return failedRead(i, missing, QStringLiteral("4 %1").arg(name));
            break;
        }
        case UsrOptFieldTypeEnum::UDatas: {
            const auto &f = std::get<OptFieldDatas>(field);
            const int missing = readRegItems(regs, f.items, s,
                                             [&s](int k, uint32_t v) { s.texts[k] = hexText(v); });
            if (missing >= 0)
                return failedRead(i, missing, QStringLiteral("5 %1").arg(name));
            break;
        }
        }
    }
    return {};
}

std::pair<bool, QByteArray> OptionBytesModel::toBytes(const QByteArray &readImage) const
{
    auto dm = wordsFromBytes(readImage);
    if (!dm.first)
        return {false, {}};
    OptWordMap &map = dm.second;
    const OptWordMap read = map;
    auto put = [&](const OptPlacement &pl, uint32_t value) {
        auto it = map.find(pl.OptFlashAddr);
        if (it == map.end()) {
            error(tr("Unable to find Addr [%1] in user option datas dict!")
                      .arg(desforms::hex0x(pl.OptFlashAddr)));
            return false;
        }
        it.value() = desforms::writeBits(it.value(), pl.OptFlashBitWidth, pl.OptFlashOffset, value);
        return true;
    };
    for (int i = 0; i < fields.fields.size(); ++i) {
        const QString &name = fields.fields[i].first;
        const OptField &field = fields.fields[i].second;
        const OptFieldState &s = states[i];
        switch (optFieldType(field)) {
        case UsrOptFieldTypeEnum::Bool: {
            const auto &f = std::get<OptFieldBool>(field);
            if (!put(f, s.on ? f.ValueTrue.OptValue : f.valueFalse.OptValue))
                return {false, {}};
            break;
        }
        case UsrOptFieldTypeEnum::SValue: {
            const auto &f = std::get<OptFieldSingleValue>(field);
            const auto v = desforms::hexNumber(s.text);
            if (!v) {
                error(tr("Input format error for [%1]!").arg(name));
                return {false, {}};
            }
            if (!put(f, *v))
                return {false, {}};
            break;
        }
        case UsrOptFieldTypeEnum::VList: {
            const auto &f = std::get<OptFieldWithValueList>(field);
            if (s.index < 0 || s.index >= f.Values.size())
                return {false, {}};
            // The first value of the chosen text (as the page's list offers texts).
            const QString cur = f.Values[s.index].TextShow;
            const OptFieldValue *chosen = nullptr;
            for (const OptFieldValue &v : f.Values)
                if (v.TextShow == cur) {
                    chosen = &v;
                    break;
                }
            if (!chosen || !put(f, chosen->OptValue))
                return {false, {}};
            break;
        }
        case UsrOptFieldTypeEnum::WRPs: {
            const auto &f = std::get<OptFieldWRPs>(field);
            for (int k = 0; k < f.items.size(); ++k) {
                if (k >= s.bits.size())
                    return {false, {}};
                if (!put(f.items[k],
                         s.bits[k] ? f.EnableValueInOptFlash : f.DisableValueInOptFlash))
                    return {false, {}};
            }
            break;
        }
        case UsrOptFieldTypeEnum::UDatas: {
            const auto &f = std::get<OptFieldDatas>(field);
            for (int k = 0; k < f.items.size(); ++k) {
                const auto v = k < s.texts.size() ? desforms::hexNumber(s.texts[k]) : std::nullopt;
                if (!v) {
                    error(tr("[%1] format error in [%2]").arg(f.items[k].Name, name));
                    return {false, {}};
                }
                if (!put(f.items[k], *v))
                    return {false, {}};
            }
            break;
        }
        }
    }
    refreshComplements(map, read);
    return bytesFromWords(map);
}

void OptionBytesModel::refreshComplements(OptWordMap &map, const OptWordMap &read) const
{
    // The option flash algorithm programs each half-word as given and the chip rejects a
    // value byte whose upper byte is not its complement, so a value byte that changed
    // carries its new complement. Unchanged bytes keep what was read, bit for bit; only
    // value bytes of fields stored with a complement are touched.
    auto fix = [&map, &read](bool ifComVer, const OptPlacement &pl) {
        if (!ifComVer || (pl.OptFlashOffset % 16) + pl.OptFlashBitWidth > 8)
            return;
        auto it = map.find(pl.OptFlashAddr);
        if (it == map.end())
            return;
        const uint32_t half = pl.OptFlashOffset / 16;
        const uint32_t value = desforms::readBits(it.value(), 8, 16 * half);
        if (value == desforms::readBits(read.value(pl.OptFlashAddr), 8, 16 * half))
            return;
        it.value() = desforms::writeBits(it.value(), 8, 16 * half + 8, ~value & 0xFFu);
    };
    for (const auto &p : fields.fields) {
        const OptField &f = p.second;
        if (const auto *b = std::get_if<OptFieldBool>(&f))
            fix(b->ifComVer, *b);
        else if (const auto *v = std::get_if<OptFieldWithValueList>(&f))
            fix(v->ifComVer, *v);
        else if (const auto *s = std::get_if<OptFieldSingleValue>(&f))
            fix(s->ifComVer, *s);
        else if (const auto *w = std::get_if<OptFieldWRPs>(&f))
            for (const OptWrpItem &it : w->items)
                fix(w->ifComVer, it);
        else if (const auto *d = std::get_if<OptFieldDatas>(&f))
            for (const OptDataItem &it : d->items)
                fix(d->ifComVer, it);
    }
}

const OptFieldWithValueList *OptionBytesModel::rdpField() const
{
    const OptField *f = fields.find(QStringLiteral("RDP"));
    return f ? std::get_if<OptFieldWithValueList>(f) : nullptr;
}

std::optional<RdpRegMsg> OptionBytesModel::regMsgOfRDP() const
{
    const OptFieldWithValueList *f = rdpField();
    if (!f)
        return std::nullopt;
    return RdpRegMsg{f->RegAddr, f->RegOffset, f->RegBitWidth};
}

bool OptionBytesModel::isReadProtectedByRegValue(uint32_t regWord) const
{
    const OptFieldWithValueList *f = rdpField();
    if (!f)
        return true;
    const uint32_t bits = desforms::readBits(regWord, f->RegBitWidth, f->RegOffset);
    for (const OptFieldValue &v : f->Values)
        if (v.RegValue == bits &&
            (v.TextShow == QLatin1String("Level 0") || v.TextShow == QLatin1String("Disable")))
            return false;
    return true;
}

QString OptionBytesModel::rdpLevelText() const
{
    const OptFieldWithValueList *f = rdpField();
    const int i = indexOf(QStringLiteral("RDP"));
    if (!f || i < 0 || states[i].index < 0 || states[i].index >= f->Values.size())
        return QString();
    return f->Values[states[i].index].TextShow;
}

bool OptionBytesModel::ifSirvaneCanModifyRDP() const
{
    const OptFieldWithValueList *f = rdpField();
    return f ? f->sirvaneWriteAble : true;
}

QStringList OptionBytesModel::valueLines() const
{
    QStringList out;
    for (int i = 0; i < fields.fields.size(); ++i) {
        const QString &name = fields.fields[i].first;
        const OptField &field = fields.fields[i].second;
        const OptFieldState &s = states[i];
        switch (optFieldType(field)) {
        case UsrOptFieldTypeEnum::Bool:
            out << name + QLatin1Char('=') + (s.on ? QStringLiteral("on") : QStringLiteral("off"));
            break;
        case UsrOptFieldTypeEnum::VList: {
            const auto &f = std::get<OptFieldWithValueList>(field);
            out << name + QLatin1Char('=') +
                       (s.index >= 0 && s.index < f.Values.size() ? f.Values[s.index].TextShow
                                                                  : QString());
            break;
        }
        case UsrOptFieldTypeEnum::SValue:
            out << name + QLatin1Char('=') + s.text;
            break;
        case UsrOptFieldTypeEnum::WRPs: {
            const auto &f = std::get<OptFieldWRPs>(field);
            for (int k = 0; k < f.items.size() && k < s.bits.size(); ++k)
                out << name + QLatin1Char('.') + f.items[k].Name + QLatin1Char('=') +
                           (s.bits[k] ? QStringLiteral("on") : QStringLiteral("off"));
            break;
        }
        case UsrOptFieldTypeEnum::UDatas: {
            const auto &f = std::get<OptFieldDatas>(field);
            for (int k = 0; k < f.items.size() && k < s.texts.size(); ++k)
                out << name + QLatin1Char('.') + f.items[k].Name + QLatin1Char('=') + s.texts[k];
            break;
        }
        }
    }
    return out;
}

QStringList OptionBytesModel::unreadNames() const
{
    QStringList out;
    for (int i = 0; i < fields.fields.size() && i < states.size(); ++i) {
        const QString &name = fields.fields[i].first;
        const OptField &field = fields.fields[i].second;
        const OptFieldState &s = states[i];
        auto items = [&](const auto &list) {
            for (int k = 0; k < list.size() && k < s.itemRead.size(); ++k)
                if (!s.itemRead[k])
                    out << name + QLatin1Char('.') + list[k].Name;
        };
        switch (optFieldType(field)) {
        case UsrOptFieldTypeEnum::Bool:
        case UsrOptFieldTypeEnum::SValue:
        case UsrOptFieldTypeEnum::VList:
            if (!s.read)
                out << name;
            break;
        case UsrOptFieldTypeEnum::WRPs:
            items(std::get<OptFieldWRPs>(field).items);
            break;
        case UsrOptFieldTypeEnum::UDatas:
            items(std::get<OptFieldDatas>(field).items);
            break;
        }
    }
    return out;
}

void OptionBytesModel::keepUnreadFrom(const OptionBytesModel &chip)
{
    for (int i = 0; i < states.size() && i < chip.states.size(); ++i) {
        OptFieldState &s = states[i];
        const OptFieldState &c = chip.states[i];
        if (!s.read) {
            s.on = c.on;
            s.index = c.index;
            s.text = c.text;
        }
        for (int k = 0; k < s.itemRead.size(); ++k) {
            if (s.itemRead[k])
                continue;
            if (k < s.bits.size() && k < c.bits.size())
                s.bits[k] = c.bits[k];
            if (k < s.texts.size() && k < c.texts.size())
                s.texts[k] = c.texts[k];
        }
    }
}

namespace
{
std::optional<bool> boolWord(const QString &v)
{
    const QString t = v.trimmed().toLower();
    if (t == QLatin1String("on") || t == QLatin1String("1") || t == QLatin1String("true") ||
        t == QLatin1String("yes"))
        return true;
    if (t == QLatin1String("off") || t == QLatin1String("0") || t == QLatin1String("false") ||
        t == QLatin1String("no"))
        return false;
    return std::nullopt;
}
} // namespace

bool OptionBytesModel::fitsField(uint32_t value, uint32_t width, const QString &name,
                                 QString *errorText)
{
    const uint32_t max = desforms::widthMax(width);
    if (value <= max)
        return true;
    if (errorText)
        *errorText = tr("%1 takes a value from 0x0 to %2 (%3 bits); %4 does not fit")
                         .arg(name, desforms::hex0x(max))
                         .arg(width)
                         .arg(desforms::hex0x(value));
    return false;
}

bool OptionBytesModel::setByName(const QString &name, const QString &value, QString *errorText)
{
    auto bad = [errorText](const QString &t) {
        if (errorText)
            *errorText = t;
        return false;
    };
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString fieldName = dot < 0 ? name : name.left(dot);
    const QString item = dot < 0 ? QString() : name.mid(dot + 1);
    const int i = indexOf(fieldName);
    if (i < 0)
        return bad(tr("No option field named %1").arg(fieldName));
    const OptField &field = fields.fields[i].second;
    OptFieldState &s = states[i];
    switch (optFieldType(field)) {
    case UsrOptFieldTypeEnum::Bool: {
        const auto b = boolWord(value);
        if (!b || !item.isEmpty())
            return bad(tr("%1 takes on or off").arg(name));
        s.on = *b;
        s.read = true;
        return true;
    }
    case UsrOptFieldTypeEnum::VList: {
        const auto &f = std::get<OptFieldWithValueList>(field);
        for (int k = 0; k < f.Values.size(); ++k)
            if (item.isEmpty() &&
                f.Values[k].TextShow.compare(value.trimmed(), Qt::CaseInsensitive) == 0) {
                s.index = k;
                s.read = true;
                return true;
            }
        QStringList texts;
        for (const OptFieldValue &v : f.Values)
            texts << v.TextShow;
        return bad(tr("%1 takes one of: %2").arg(name, texts.join(QStringLiteral(", "))));
    }
    case UsrOptFieldTypeEnum::SValue: {
        const auto &f = std::get<OptFieldSingleValue>(field);
        const auto v = desforms::hexNumber(value);
        if (!item.isEmpty() || !v)
            return bad(tr("%1 takes a hex number").arg(name));
        if (!fitsField(*v, f.OptFlashBitWidth, name, errorText))
            return false;
        s.text = value.trimmed();
        s.read = true;
        return true;
    }
    case UsrOptFieldTypeEnum::WRPs: {
        const auto &f = std::get<OptFieldWRPs>(field);
        const auto b = boolWord(value);
        if (!b)
            return bad(tr("%1 takes on or off").arg(name));
        bool found = false;
        for (int k = 0; k < f.items.size(); ++k)
            if (item.isEmpty() || f.items[k].Name == item) {
                s.bits[k] = *b;
                s.itemRead[k] = true;
                found = true;
            }
        return found ? true : bad(tr("No option field named %1").arg(name));
    }
    case UsrOptFieldTypeEnum::UDatas: {
        const auto &f = std::get<OptFieldDatas>(field);
        const auto v = desforms::hexNumber(value);
        if (!v)
            return bad(tr("%1 takes a hex number").arg(name));
        for (int k = 0; k < f.items.size(); ++k)
            if (f.items[k].Name == item) {
                if (!fitsField(*v, f.items[k].OptFlashBitWidth, name, errorText))
                    return false;
                s.texts[k] = value.trimmed();
                s.itemRead[k] = true;
                return true;
            }
        return bad(tr("No option field named %1").arg(name));
    }
    }
    return false;
}
