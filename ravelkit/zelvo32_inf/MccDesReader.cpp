#include "zelvo32_inf/DesValueForms.h"
#include "zelvo32_inf/McuDesReader.h"

#include <QCoreApplication>

#include <cstring>
#include <optional>

namespace mcudes
{

namespace
{

// The largest configuration area we accept: it is one flash page on the maker's chips,
// and the image is allocated in full.
constexpr qint64 kMaxMccAreaLen = 0x10000;

struct MccCtx {
    QString field;
    const McuErrSink &err;
    int item = -1;

    bool fail(const char *attr) const
    {
        if (err) {
            if (item < 0)
                err(QCoreApplication::translate("Mcc_Vessa", "Mcc: [%1] field error in [%2]!")
                        .arg(QString::fromUtf8(attr), field));
            else
                err(QCoreApplication::translate("Mcc_Vessa",
                                                "Mcc: [%1] field error in %2th [Item] of [%3]!")
                        .arg(QString::fromUtf8(attr))
                        .arg(item)
                        .arg(field));
        }
        return false;
    }
    std::optional<QString> text(const pugi::xml_node &n, const char *a) const
    {
        const pugi::xml_attribute at = n.attribute(a);
        if (at.empty()) {
            fail(a);
            return std::nullopt;
        }
        return QString::fromUtf8(at.value());
    }
    std::optional<QString> hex(const pugi::xml_node &n, const char *a) const
    {
        const auto t = text(n, a);
        if (!t)
            return std::nullopt;
        if (!desforms::mccHex(*t).first) {
            fail(a);
            return std::nullopt;
        }
        return t->trimmed();
    }
    std::optional<qint64> dec(const pugi::xml_node &n, const char *a, qint64 lo, qint64 hi) const
    {
        const auto t = text(n, a);
        if (!t)
            return std::nullopt;
        const auto v = desforms::mccDec(*t);
        if (!v.first || v.second < lo || v.second > hi) {
            fail(a);
            return std::nullopt;
        }
        return v.second;
    }
    std::optional<bool> containsTrue(const pugi::xml_node &n, const char *a) const
    {
        const auto t = text(n, a);
        if (!t)
            return std::nullopt;
        return t->contains(QLatin1String("true"));
    }
};

template <class Item>
bool readItems(const MccCtx &c, const pugi::xml_node &e, int count, uint32_t width,
               QVector<Item> &out)
{
    const QVector<pugi::xml_node> nodes = allBelow(e, "Item");
    if (nodes.size() != count) {
        if (c.err)
            c.err(QCoreApplication::translate(
                      "Mcc_Vessa",
                      "Mcc: The number of [Item] fields does not match [Count] field in [%1]!")
                      .arg(c.field));
        return false;
    }
    out.clear();
    for (int i = 0; i < nodes.size(); ++i) {
        const MccCtx ic{c.field, c.err, i};
        Item it;
        const auto dv = ic.text(nodes[i], "DefaultValue");
        const auto ds = dv ? ic.text(nodes[i], "DesStrEn") : std::nullopt;
        const auto fa = ds ? ic.hex(nodes[i], "FlashAddr") : std::nullopt;
        const auto fo = fa ? ic.dec(nodes[i], "FlashOffset", 0, 31) : std::nullopt;
        const auto nm = fo ? ic.text(nodes[i], "Name") : std::nullopt;
        if (!nm)
            return false;
        if (!desforms::bitsFit(*fo, width))
            return ic.fail("FlashOffset");
        it.DefaultValue = *dv;
        it.DesStr[QStringLiteral("en")] = *ds;
        it.FlashAddr = *fa;
        it.FlashOffset = uint32_t(*fo);
        it.Name = *nm;
        out.append(it);
    }
    return true;
}

} // namespace

bool readMccAreaAttrs(const pugi::xml_node &mccField, MccField &area, const McuErrSink &err)
{
    const MccCtx c{QStringLiteral("MccField"), err};
    const auto fa = c.hex(mccField, "FlashAddr");
    if (!fa)
        return false;
    const auto fl = c.hex(mccField, "FlashLen");
    if (!fl)
        return false;
    const qint64 addr = desforms::mccHex(*fa).second;
    const qint64 len = desforms::mccHex(*fl).second;
    if (len > kMaxMccAreaLen || addr + len > 0x100000000LL)
        return c.fail("FlashLen");
    const auto rd = c.containsTrue(mccField, "ReadableWhenRDP");
    if (!rd)
        return false;
    area.FlashAddr = addr;
    area.FlashLen = len;
    area.ReadableWhenRDP = *rd;
    return true;
}

MccReadStatus readMccFieldRecord(const pugi::xml_node &mccField, const QString &name,
                                 const QString &kind, MccFieldRecord &rec, const McuErrSink &err)
{
    const QByteArray nameU8 = name.toUtf8();
    const pugi::xml_node e = elementBelow(mccField, nameU8.constData());
    if (!e)
        return MccReadStatus::Absent;
    const MccCtx c{name, err};
    const auto failed = MccReadStatus::Failed;

    if (kind == MccFielsType::TMccLongKey) {
        MccLongKeyField f;
        const auto dv = c.text(e, "DefaultValue");
        const auto fa = dv ? c.hex(e, "FlashAddr") : std::nullopt;
        const auto ln = fa ? c.dec(e, "Len", 0, kMaxMccAreaLen) : std::nullopt;
        const auto rd = ln ? c.containsTrue(e, "Readable") : std::nullopt;
        const auto ds = rd ? c.text(e, "DesStrEn") : std::nullopt;
        const auto sn = ds ? c.text(e, "ShowName") : std::nullopt;
        if (!sn)
            return failed;
        f.IsExist = true;
        f.DefaultValue = *dv;
        f.FlashAddr = *fa;
        f.Len = int(*ln);
        f.Readable = *rd;
        f.DesStr[QStringLiteral("en")] = *ds;
        f.ShowName = *sn;
        rec = f;
        return MccReadStatus::Ok;
    }
    if (kind == MccFielsType::TMccValue) {
        MccValueField f;
        const auto dv = c.text(e, "DefaultValue");
        const auto ds = dv ? c.text(e, "DesStrEn") : std::nullopt;
        const auto fa = ds ? c.hex(e, "FlashAddr") : std::nullopt;
        const auto bw = fa ? c.dec(e, "FlashBitWidth", 1, 32) : std::nullopt;
        const auto fo = bw ? c.dec(e, "FlashOffset", 0, 31) : std::nullopt;
        const auto sn = fo ? c.text(e, "ShowName") : std::nullopt;
        if (!sn)
            return failed;
        if (!desforms::bitsFit(*fo, *bw))
            return c.fail("FlashBitWidth"), failed;
        f.IsExist = true;
        f.DefaultValue = *dv;
        f.DesStr[QStringLiteral("en")] = *ds;
        f.FlashAddr = *fa;
        f.FlashBitWidth = uint32_t(*bw);
        f.FlashOffset = uint32_t(*fo);
        f.ShowName = *sn;
        rec = f;
        return MccReadStatus::Ok;
    }
    if (kind == MccFielsType::TMccBool) {
        MccBoolField f;
        const auto fa = c.hex(e, "FlashAddr");
        const auto bw = fa ? c.dec(e, "FlashBitWidth", 1, 32) : std::nullopt;
        const auto fo = bw ? c.dec(e, "FlashOffset", 0, 31) : std::nullopt;
        const auto sn = fo ? c.text(e, "ShowName") : std::nullopt;
        const auto dt = sn ? c.containsTrue(e, "DefaultTrue") : std::nullopt;
        if (!dt)
            return failed;
        if (!desforms::bitsFit(*fo, *bw))
            return c.fail("FlashBitWidth"), failed;
        for (const char *tag : {"ValueTrue", "ValueFalse"}) {
            const pugi::xml_node v = elementBelow(e, tag);
            const auto fv = v ? c.hex(v, "FlashValue") : std::nullopt;
            const auto ds = fv ? c.text(v, "DesStrEn") : std::nullopt;
            if (!ds) {
                if (!v)
                    c.fail(tag);
                return failed;
            }
            MccBoolValueItem &it = std::strcmp(tag, "ValueTrue") == 0 ? f.ValueTrue : f.ValueFalse;
            it.FlashValue = *fv;
            it.DesStr[QStringLiteral("en")] = *ds;
        }
        f.IsExist = true;
        f.FlashAddr = *fa;
        f.FlashBitWidth = uint32_t(*bw);
        f.FlashOffset = uint32_t(*fo);
        f.ShowName = *sn;
        f.DefaultTrue = *dt;
        f.State = f.DefaultTrue;
        rec = f;
        return MccReadStatus::Ok;
    }
    if (kind == MccFielsType::TMccBoolList) {
        MccBoolList f;
        const auto cn = c.dec(e, "Count", 0, 1024);
        const auto dt = cn ? c.containsTrue(e, "DefaultTrue") : std::nullopt;
        const auto bw = dt ? c.dec(e, "FlashBitWidth", 1, 32) : std::nullopt;
        const auto vt = bw ? c.hex(e, "FlashValueTrue") : std::nullopt;
        const auto vf = vt ? c.hex(e, "FlashValueFalse") : std::nullopt;
        const auto sn = vf ? c.text(e, "ShowName") : std::nullopt;
        if (!sn)
            return failed;
        if (!readItems(c, e, int(*cn), uint32_t(*bw), f.Items))
            return failed;
        f.IsExist = true;
        f.Count = int(*cn);
        f.DefaultTrue = *dt;
        f.FlashBitWidth = uint32_t(*bw);
        f.FlashValueTrue = *vt;
        f.FlashValueFalse = *vf;
        f.ShowName = *sn;
        for (MccBoolListItem &it : f.Items)
            it.State = f.DefaultTrue;
        rec = f;
        return MccReadStatus::Ok;
    }
    if (kind == MccFielsType::TMccValueList) {
        MccValueList f;
        const auto cn = c.dec(e, "Count", 0, 1024);
        const auto bw = cn ? c.dec(e, "FlashBitWidth", 1, 32) : std::nullopt;
        const auto sn = bw ? c.text(e, "ShowName") : std::nullopt;
        const auto mn = sn ? c.text(e, "MinValue") : std::nullopt;
        const auto mx = mn ? c.text(e, "MaxValue") : std::nullopt;
        if (!mx)
            return failed;
        if (!readItems(c, e, int(*cn), uint32_t(*bw), f.Items))
            return failed;
        f.IsExist = true;
        f.Count = int(*cn);
        f.FlashBitWidth = uint32_t(*bw);
        f.ShowName = *sn;
        f.MinValue = *mn;
        f.MaxValue = *mx;
        for (MccValueListItem &it : f.Items)
            it.Value = it.DefaultValue;
        rec = f;
        return MccReadStatus::Ok;
    }
    return failed;
}

} // namespace mcudes
