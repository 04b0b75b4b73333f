#include "zelvo32_inf/McuDesReader.h"

#include "zelvo32_inf/DesValueForms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <optional>

namespace mcudes
{

namespace
{

QString S(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString val(const pugi::xml_attribute &a)
{
    return QString::fromUtf8(a.value());
}

bool isElem(const pugi::xml_node &n, const char *name)
{
    return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
}

bool exactTrue(const pugi::xml_attribute &a)
{
    return !a.empty() && val(a) == QLatin1String("true");
}

// Messages of one field (or one item of a field), by the wording of its kind.
struct Ctx {
    enum Kind { Bool, VList, SValue, Wrp, Data } kind;
    QString field;
    int idx = -1;
    McuErrSink err;

    bool fail(const QString &t) const
    {
        if (err)
            err(t);
        return false;
    }
    bool item() const { return kind == Wrp || kind == Data; }
    QString itemTag() const { return kind == Wrp ? QStringLiteral("WRP") : QStringLiteral("Data"); }
    QString where() const
    {
        if (item())
            return QStringLiteral("%1th [%2] of [%3]").arg(idx).arg(itemTag(), field);
        return QStringLiteral("[%1]").arg(field);
    }
    QString absent(const QString &a) const
    {
        if (item())
            return QCoreApplication::translate("McuDes", "[%1] not found in %2th [%3] of [%4]!")
                .arg(a)
                .arg(idx)
                .arg(itemTag(), field);
        if (kind == SValue && a == QLatin1String("RegBitOffset"))
            return QCoreApplication::translate("McuDes", "[%1] not found [%2]!").arg(a, field);
        return QCoreApplication::translate("McuDes", "[%1] not found in [%2]!").arg(a, field);
    }
    QString empty(const QString &a) const
    {
        if (item())
            return QCoreApplication::translate("McuDes", "[%1] is None in %2th [%3] of [%4]!")
                .arg(a)
                .arg(idx)
                .arg(itemTag(), field);
        if (kind == SValue)
            return QCoreApplication::translate("McuDes", "[%1] is None in [%2]!").arg(a, field);
        return QCoreApplication::translate("McuDes", "[%1] in [%2] is None!").arg(a, field);
    }
    QString badFormat(const QString &a) const
    {
        if (item())
            return QCoreApplication::translate(
                       "McuDes", "The format of [%1] is incorrect in %2th [%3] of [%4]!")
                .arg(a)
                .arg(idx)
                .arg(itemTag(), field);
        if (kind == SValue)
            return QCoreApplication::translate("McuDes", "The format of [%1] is incorrect in [%2]!")
                .arg(a, field);
        return QCoreApplication::translate("McuDes", "The format of [%1] in [%2] is incorrect!")
            .arg(a, field);
    }
    QString addrErr(const QString &a, const QString &detail) const
    {
        QString head;
        if (item())
            head = QCoreApplication::translate("McuDes", "[%1] error in %2th [%3] of [%4]:")
                       .arg(a)
                       .arg(idx)
                       .arg(itemTag(), field);
        else if (kind == Bool)
            head = QCoreApplication::translate("McuDes", "[%1] error in [%2] is incorrect:")
                       .arg(a, field);
        else
            head = QCoreApplication::translate("McuDes", "[%1] error in [%2]:").arg(a, field);
        return head + QLatin1Char(' ') + detail;
    }
    QString bitsErr(const QString &offAttr, const QString &widthAttr) const
    {
        return QCoreApplication::translate(
                   "McuDes",
                   "The bits given by [%1] and [%2] in %3 do not lie within a 32-bit word!")
            .arg(offAttr, widthAttr, where());
    }

    // Required and non-empty.
    std::optional<QString> text(const pugi::xml_node &n, const char *a) const
    {
        const pugi::xml_attribute at = n.attribute(a);
        if (at.empty()) {
            fail(absent(S(a)));
            return std::nullopt;
        }
        const QString v = val(at);
        if (v.isEmpty()) {
            fail(empty(S(a)));
            return std::nullopt;
        }
        return v;
    }
    // Required, may be empty.
    std::optional<QString> present(const pugi::xml_node &n, const char *a) const
    {
        const pugi::xml_attribute at = n.attribute(a);
        if (at.empty()) {
            fail(absent(S(a)));
            return std::nullopt;
        }
        return val(at);
    }
    std::optional<uint32_t> wordAddr(const pugi::xml_node &n, const char *a) const
    {
        const auto t = text(n, a);
        if (!t)
            return std::nullopt;
        const desforms::Checked c = desforms::wordAddr(*t);
        if (!c.ok) {
            fail(addrErr(S(a), c.text));
            return std::nullopt;
        }
        return desforms::hexValue(c.text).second;
    }
    std::optional<qint64> dec(const pugi::xml_node &n, const char *a) const
    {
        const auto t = text(n, a);
        if (!t)
            return std::nullopt;
        const desforms::Checked c = desforms::dec(*t);
        const auto v = c.ok ? desforms::decValue(c.text) : std::pair<bool, qint64>{false, 0};
        if (!v.first) {
            fail(badFormat(S(a)));
            return std::nullopt;
        }
        return v.second;
    }
    // A required hex value, kept in its normalised text form.
    std::optional<QString> hexText(const pugi::xml_node &n, const char *a) const
    {
        const auto t = text(n, a);
        if (!t)
            return std::nullopt;
        const desforms::Checked h = desforms::hex(*t);
        if (!h.ok || !desforms::hexValue(h.text).first) {
            fail(badFormat(S(a)));
            return std::nullopt;
        }
        return h.text;
    }
    // Des_en and Des_zh_cn; mayBeEmpty only asks that both are present.
    bool descriptions(const pugi::xml_node &n, DesMap &out, bool mayBeEmpty) const
    {
        const auto en = mayBeEmpty ? present(n, "Des_en") : text(n, "Des_en");
        if (!en)
            return false;
        const auto zh = mayBeEmpty ? present(n, "Des_zh_cn") : text(n, "Des_zh_cn");
        if (!zh)
            return false;
        out[QStringLiteral("en")] = *en;
        out[QStringLiteral("cn")] = *zh;
        return true;
    }
    // FlashBitOffset and FlashBitWidth of the flash placement.
    bool flashBits(const pugi::xml_node &n, OptPlacement &p) const
    {
        const auto off = dec(n, "FlashBitOffset");
        if (!off)
            return false;
        const auto w = dec(n, "FlashBitWidth");
        if (!w)
            return false;
        if (!desforms::bitsFit(*off, *w))
            return fail(bitsErr(QStringLiteral("FlashBitOffset"), QStringLiteral("FlashBitWidth")));
        p.OptFlashOffset = uint32_t(*off);
        p.OptFlashBitWidth = uint32_t(*w);
        return true;
    }
    // The register group; on success the address joins the register list.
    bool regGroup(const pugi::xml_node &n, OptPlacement &p, QVector<uint32_t> &regs) const
    {
        const pugi::xml_attribute ra = n.attribute("RegAddr");
        if (ra.empty() || val(ra).isEmpty()) {
            p.RegvalueIncluded = false;
            return true;
        }
        const desforms::Checked c = desforms::wordAddr(val(ra));
        if (!c.ok)
            return fail(addrErr(QStringLiteral("RegAddr"), c.text));
        const auto off = dec(n, "RegBitOffset");
        if (!off)
            return false;
        const auto w = dec(n, "RegBitWidth");
        if (!w)
            return false;
        if (!desforms::bitsFit(*off, *w))
            return fail(bitsErr(QStringLiteral("RegBitOffset"), QStringLiteral("RegBitWidth")));
        p.RegvalueIncluded = true;
        p.RegAddr = desforms::hexValue(c.text).second;
        p.RegOffset = uint32_t(*off);
        p.RegBitWidth = uint32_t(*w);
        if (!regs.contains(p.RegAddr))
            regs.append(p.RegAddr);
        return true;
    }
};

enum class FieldRead { Ok, Dropped, Failed };

struct LoadCtx {
    McuDes &des;
    QVector<uint32_t> &regs;
    McuErrSink err;
    bool outsideWindow(uint32_t flashAddr) const
    {
        return des.usedBySirvane && qint64(flashAddr) > des.maxOptFlashAddrForSirvane;
    }
};

// FlashAddr and the flash bits; a place outside the window Sirvane may write is dropped.
FieldRead readFlashPlace(const Ctx &c, const LoadCtx &L, const pugi::xml_node &n, OptPlacement &p)
{
    const auto fa = c.wordAddr(n, "FlashAddr");
    if (!fa)
        return FieldRead::Failed;
    p.OptFlashAddr = *fa;
    if (L.outsideWindow(p.OptFlashAddr))
        return FieldRead::Dropped;
    if (!c.flashBits(n, p))
        return FieldRead::Failed;
    return FieldRead::Ok;
}

// ValueTrue / ValueFalse of a Bool field.
bool readBoolValue(const Ctx &c, const pugi::xml_node &field, const char *tag, bool withReg,
                   OptFieldValue &out)
{
    const QString F = c.field;
    const QString tg = S(tag);
    const pugi::xml_node v = elementBelow(field, tag);
    if (!v)
        return c.fail(QCoreApplication::translate("McuDes", "[%1] not found in [%2]!").arg(tg, F));
    const pugi::xml_attribute fv = v.attribute("FlashValue");
    if (fv.empty())
        return c.fail(
            QCoreApplication::translate("McuDes", "[FlashValue] not found in [%1] of [%2]!")
                .arg(tg, F));
    const auto fnum = desforms::hexNumber(val(fv));
    if (!fnum)
        return c.fail(QCoreApplication::translate(
                          "McuDes", "The format of [FlashValue] in [%1] of [%2] is incorrect!")
                          .arg(tg, F));
    out.OptValue = *fnum;
    out.RegValue = 0;
    if (withReg) {
        const pugi::xml_attribute rv = v.attribute("RegValue");
        if (rv.empty())
            return c.fail(
                QCoreApplication::translate("McuDes", "[RegValue] not found in [%1] of [%2]!")
                    .arg(tg, F));
        const auto rnum = desforms::hexNumber(val(rv));
        if (!rnum)
            return c.fail(QCoreApplication::translate(
                              "McuDes", "The format of [RegValue] in [%1] of [%2] is incorrect!")
                              .arg(tg, F));
        out.RegValue = *rnum;
    }
    const pugi::xml_attribute zh = v.attribute("Des_zh_cn");
    if (zh.empty())
        return c.fail(
            QCoreApplication::translate("McuDes", "[Des_zh_cn] not found in [%1] of [%2]!")
                .arg(tg, F));
    const pugi::xml_attribute en = v.attribute("Des_en");
    if (en.empty())
        return c.fail(QCoreApplication::translate("McuDes", "[Des_en] not found in [%1] of [%2]!")
                          .arg(tg, F));
    out.DesStr[QStringLiteral("en")] = val(en);
    out.DesStr[QStringLiteral("cn")] = val(zh);
    return true;
}

FieldRead readBool(const LoadCtx &L, const pugi::xml_node &e, OptFieldBool &f)
{
    const Ctx c{Ctx::Bool, f.Name, -1, L.err};
    if (!c.regGroup(e, f, L.regs))
        return FieldRead::Failed;
    if (const FieldRead r = readFlashPlace(c, L, e, f); r != FieldRead::Ok)
        return r;
    const pugi::xml_attribute dt = e.attribute("DefaultTrue");
    if (dt.empty())
        return c.fail(c.absent(QStringLiteral("DefaultTrue"))), FieldRead::Failed;
    f.defaultTrue = exactTrue(dt);
    if (!readBoolValue(c, e, "ValueTrue", f.RegvalueIncluded, f.ValueTrue))
        return FieldRead::Failed;
    if (!readBoolValue(c, e, "ValueFalse", f.RegvalueIncluded, f.valueFalse))
        return FieldRead::Failed;
    f.ValueTrue.IsDefault = f.defaultTrue;
    f.valueFalse.IsDefault = !f.defaultTrue;
    return FieldRead::Ok;
}

FieldRead readVList(const LoadCtx &L, const pugi::xml_node &e, OptFieldWithValueList &f)
{
    const Ctx c{Ctx::VList, f.Name, -1, L.err};
    if (const FieldRead r = readFlashPlace(c, L, e, f); r != FieldRead::Ok)
        return r;
    if (!c.regGroup(e, f, L.regs))
        return FieldRead::Failed;
    const pugi::xml_node sv = elementBelow(e, "sirvane");
    f.sirvaneWriteAble = !(sv && val(sv.attribute("WriteAble")) == QLatin1String("false"));
    const QVector<pugi::xml_node> values = allBelow(e, "Value");
    if (values.isEmpty())
        return c.fail(
                   QCoreApplication::translate("McuDes", "No [Value] found in [%1]!").arg(f.Name)),
               FieldRead::Failed;
    f.Values.clear();
    for (int i = 0; i < values.size(); ++i) {
        const pugi::xml_node &v = values.at(i);
        auto noAttr = [&](const char *a) {
            c.fail(QCoreApplication::translate("McuDes", "No [%1] found in %2th [Value] of [%3]!")
                       .arg(S(a))
                       .arg(i)
                       .arg(f.Name));
            return FieldRead::Failed;
        };
        auto badAttr = [&](const char *a) {
            c.fail(
                QCoreApplication::translate("McuDes", "[%1] format error in %2th [Value] of [%3]!")
                    .arg(S(a))
                    .arg(i)
                    .arg(f.Name));
            return FieldRead::Failed;
        };
        OptFieldValue ov;
        if (v.attribute("Default").empty())
            return noAttr("Default");
        ov.IsDefault = exactTrue(v.attribute("Default"));
        if (v.attribute("Des_en").empty())
            return noAttr("Des_en");
        if (v.attribute("Des_zh_cn").empty())
            return noAttr("Des_zh_cn");
        ov.DesStr[QStringLiteral("en")] = val(v.attribute("Des_en"));
        ov.DesStr[QStringLiteral("cn")] = val(v.attribute("Des_zh_cn"));
        if (v.attribute("FlashValue").empty())
            return noAttr("FlashValue");
        const auto fv = desforms::hexNumber(val(v.attribute("FlashValue")));
        if (!fv)
            return badAttr("FlashValue");
        ov.OptValue = *fv;
        if (v.attribute("Level").empty())
            return noAttr("Level");
        ov.TextShow = val(v.attribute("Level"));
        if (f.RegvalueIncluded) {
            if (v.attribute("RegValue").empty())
                return noAttr("RegValue");
            const auto rv = desforms::hexNumber(val(v.attribute("RegValue")));
            if (!rv)
                return badAttr("RegValue");
            ov.RegValue = *rv;
        }
        f.Values.append(ov);
    }
    f.ValueNumber = f.Values.size();
    return FieldRead::Ok;
}

FieldRead readSValue(const LoadCtx &L, const pugi::xml_node &e, OptFieldSingleValue &f)
{
    const Ctx c{Ctx::SValue, f.Name, -1, L.err};
    f.IsReadAble = val(e.attribute("ReadAble")) != QLatin1String("false");
    const auto dv = c.hexText(e, "DefaultValue");
    if (!dv)
        return FieldRead::Failed;
    f.DefaultValue = *dv;
    if (!c.descriptions(e, f.ValueDes, false))
        return FieldRead::Failed;
    if (const FieldRead r = readFlashPlace(c, L, e, f); r != FieldRead::Ok)
        return r;
    if (!c.regGroup(e, f, L.regs))
        return FieldRead::Failed;
    return FieldRead::Ok;
}

bool readWrpValue(const Ctx &c, const pugi::xml_node &field, const char *tag, uint32_t &flash,
                  uint32_t &reg)
{
    const QString F = c.field;
    const QString tg = S(tag);
    const pugi::xml_node v = elementBelow(field, tag);
    if (!v)
        return c.fail(QCoreApplication::translate("McuDes", "[%1] not found in [%2]!").arg(tg, F));
    for (const char *a : {"FlashValue", "RegValue"}) {
        const pugi::xml_attribute at = v.attribute(a);
        if (at.empty())
            return c.fail(QCoreApplication::translate("McuDes", "[%1] not found in [%2] of [%3]!")
                              .arg(S(a), tg, F));
        if (val(at).isEmpty())
            return c.fail(QCoreApplication::translate("McuDes", "[%1] is None in [%2] of [%3]!")
                              .arg(S(a), tg, F));
        const desforms::Checked ck = desforms::addr(val(at));
        if (!ck.ok)
            return c.fail(QCoreApplication::translate("McuDes", "[%1] error in [%2] of [%3]:")
                              .arg(S(a), tg, F) +
                          QLatin1Char(' ') + ck.text);
        (std::strcmp(a, "FlashValue") == 0 ? flash : reg) = desforms::hexValue(ck.text).second;
    }
    return true;
}

FieldRead readWRPs(const LoadCtx &L, const pugi::xml_node &e, OptFieldWRPs &f)
{
    const Ctx c{Ctx::Bool, f.Name, -1, L.err};
    const pugi::xml_attribute dt = e.attribute("DefaultTrue");
    if (dt.empty())
        return c.fail(QCoreApplication::translate("McuDes", "[DefaultTrue] not found in [%1]!")
                          .arg(f.Name)),
               FieldRead::Failed;
    f.DefaultTrue = exactTrue(dt);
    if (!readWrpValue(c, e, "ValueTrue", f.EnableValueInOptFlash, f.EnableValueInReg))
        return FieldRead::Failed;
    if (!readWrpValue(c, e, "ValueFalse", f.DisableValueInOptFlash, f.DisableValueInReg))
        return FieldRead::Failed;
    const QVector<pugi::xml_node> wrps = allBelow(e, "WRP");
    if (wrps.isEmpty())
        return c.fail(QCoreApplication::translate("McuDes", "No [WRP] found in [%1]!").arg(f.Name)),
               FieldRead::Failed;
    f.items.clear();
    for (int i = 0; i < wrps.size(); ++i) {
        const pugi::xml_node &w = wrps.at(i);
        const Ctx ic{Ctx::Wrp, f.Name, i, L.err};
        OptWrpItem it;
        if (!ic.descriptions(w, it.Des, true))
            return FieldRead::Failed;
        const FieldRead place = readFlashPlace(ic, L, w, it);
        if (place == FieldRead::Failed)
            return FieldRead::Failed;
        if (place == FieldRead::Dropped)
            continue;
        const auto nm = ic.text(w, "Name");
        if (!nm)
            return FieldRead::Failed;
        it.Name = *nm;
        const auto ps = ic.text(w, "PrSize");
        if (!ps)
            return FieldRead::Failed;
        const desforms::Checked ms = desforms::memSize(*ps);
        if (ms.ok) {
            it.ProtectSize = ms.text;
        } else {
            const auto hv = desforms::hexNumber(*ps);
            if (!hv)
                return ic.fail(ic.badFormat(QStringLiteral("PrSize"))), FieldRead::Failed;
            it.ProtectSize = (*hv % 1024 == 0) ? QStringLiteral("%1K").arg(*hv / 1024)
                                               : QStringLiteral("%1B").arg(*hv);
        }
        if (!ic.regGroup(w, it, L.regs))
            return FieldRead::Failed;
        const auto sa = ic.text(w, "StartAddr");
        if (!sa)
            return FieldRead::Failed;
        const desforms::Checked ck = desforms::wordAddr(*sa);
        if (!ck.ok)
            return ic.fail(ic.addrErr(QStringLiteral("StartAddr"), ck.text)), FieldRead::Failed;
        it.SectorAddr = ck.text;
        f.items.append(it);
    }
    f.WRPsNumber = f.items.size();
    return FieldRead::Ok;
}

FieldRead readUDatas(const LoadCtx &L, const pugi::xml_node &e, OptFieldDatas &f)
{
    // This kind names its field by ShowName in every message.
    const QString shown = f.ShowName;
    const QVector<pugi::xml_node> datas = allBelow(e, "Data");
    if (datas.isEmpty()) {
        if (L.err)
            L.err(QCoreApplication::translate("McuDes", "No [Data] found in [%1]!").arg(shown));
        return FieldRead::Failed;
    }
    f.items.clear();
    for (int i = 0; i < datas.size(); ++i) {
        const pugi::xml_node &d = datas.at(i);
        const Ctx ic{Ctx::Data, shown, i, L.err};
        OptDataItem it;
        const auto nm = ic.text(d, "Name");
        if (!nm)
            return FieldRead::Failed;
        it.Name = *nm;
        const auto dv = ic.hexText(d, "DefaultValue");
        if (!dv)
            return FieldRead::Failed;
        it.DefaultValue = *dv;
        if (!ic.descriptions(d, it.Des, false))
            return FieldRead::Failed;
        const FieldRead place = readFlashPlace(ic, L, d, it);
        if (place == FieldRead::Failed)
            return FieldRead::Failed;
        if (place == FieldRead::Dropped)
            continue;
        if (!ic.regGroup(d, it, L.regs))
            return FieldRead::Failed;
        f.items.append(it);
    }
    f.itemNum = f.items.size();
    return FieldRead::Ok;
}

template <class F> void readCommon(const pugi::xml_node &e, F &f)
{
    f.Name = S(e.name());
    f.ShowName = val(e.attribute("ShowName"));
    f.ifComVer = exactTrue(e.attribute("ifComVer"));
}

// One field of kind F: its common attributes, then its own reader.
template <class F>
FieldRead readField(const LoadCtx &L, const pugi::xml_node &e,
                    FieldRead (*read)(const LoadCtx &, const pugi::xml_node &, F &), OptField &out)
{
    F f;
    readCommon(e, f);
    const FieldRead r = read(L, e, f);
    f.IsExist = true;
    out = f;
    return r;
}

} // namespace

pugi::xml_node elementBelow(const pugi::xml_node &node, const char *name)
{
    return node.find_node([name](const pugi::xml_node &n) { return isElem(n, name); });
}

QVector<pugi::xml_node> allBelow(const pugi::xml_node &node, const char *name)
{
    QVector<pugi::xml_node> out;
    // Iterative walk in document order: a deeply nested file must not exhaust the stack.
    pugi::xml_node cur = node.first_child();
    while (cur) {
        if (isElem(cur, name))
            out.append(cur);
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur && cur != node && !cur.next_sibling())
            cur = cur.parent();
        if (!cur || cur == node)
            break;
        cur = cur.next_sibling();
    }
    return out;
}

bool loadMcuInfo(const QString &partNumber, const QString &linkFilePath,
                 const QString &descriptionDir, McuDes &des, OptFieldList &fields,
                 QVector<uint32_t> &regAddrList, const McuErrSink &err)
{
    auto say = [&](const QString &t) {
        if (err)
            err(t);
    };
    auto linkLine = [&] {
        say(QCoreApplication::translate("McuDes", "Link file path: %1.").arg(linkFilePath));
    };
    QString descPath;
    auto pathLine = [&] {
        say(QCoreApplication::translate("McuDes", "File path: %1.").arg(descPath));
    };
    auto failLink = [&](const QString &t) {
        say(t);
        linkLine();
        return false;
    };
    auto failDesc = [&](const QString &t) {
        say(t);
        pathLine();
        return false;
    };

    // 1.
    des.partNumber.clear();
    des.jlinkScriptFile.clear();
    des.mainFlashSize = 0;
    fields.clear();
    regAddrList.clear();

    // 2.-3.
    const auto link = parseXmlFile(linkFilePath, err);
    if (!link)
        return failLink(QCoreApplication::translate("McuDes", "Parsing file failed!"));
    const pugi::xml_node root = link->document_element();
    if (!isElem(root, "Devices"))
        return failLink(
            QCoreApplication::translate("McuDes", "Unable to find the [Devices] field!"));
    if (!root.child("Device"))
        return failLink(
            QCoreApplication::translate("McuDes", "Unable to find [Device] in [Devices] field!"));

    // 4.
    std::unique_ptr<pugi::xml_document> desc;
    int i = 0;
    for (pugi::xml_node dev = root.child("Device"); dev; dev = dev.next_sibling("Device"), ++i) {
        const pugi::xml_attribute nameA = dev.attribute("Name");
        if (nameA.empty())
            return failLink(
                QCoreApplication::translate(
                    "McuDes", "Unable to find [Name] in %1th [Device] field of [Devices]!")
                    .arg(i));
        if (val(nameA) != partNumber)
            continue;
        des.partNumber = val(nameA);
        const pugi::xml_attribute mf = dev.attribute("McuInfFile");
        if (mf.empty())
            return failLink(
                QCoreApplication::translate(
                    "McuDes", "Unable to find [McuInfFile] in %1th [Device] of [Devices]!")
                    .arg(i));
        if (val(mf).isEmpty())
            return failLink(QCoreApplication::translate(
                                "McuDes", "[McuInfFile] is None in %1th [Device] of [Devices]!")
                                .arg(i));
        des.OptDesFile = val(mf);
        const QString js = val(dev.attribute("JLinkScript"));
        if (!js.isEmpty())
            des.jlinkScriptFile = js;

        auto optId = [&](const char *a, QString &out, const QString &msg) {
            out.clear();
            const QString t = val(dev.attribute(a));
            if (t.isEmpty() || t == QLatin1String("None"))
                return true;
            const desforms::Checked h = desforms::hex(t);
            if (!h.ok) {
                say(msg);
                return false;
            }
            out = h.text;
            return true;
        };
        if (!optId("DEV_ID", des.devID,
                   QCoreApplication::translate(
                       "McuDes", "[DEV_ID] format error in %1th [Device] of [Devices]!")
                       .arg(i)))
            return false;
        if (!optId("DEV_ID2", des.devID2,
                   QCoreApplication::translate(
                       "McuDes", "[DEV_ID2] format error in %1th [Device] of [Devices]!")
                       .arg(i)))
            return false;
        des.engID.clear();
        const pugi::xml_attribute eng = dev.attribute("ENG_ID");
        if (eng.empty()) {
            say(QCoreApplication::translate(
                    "McuDes", "Unable to find [ENG_ID] in %1th [Device] of [Devices]!")
                    .arg(i));
            return false;
        }
        if (val(eng).isEmpty() || val(eng) == QLatin1String("None")) {
            say(QCoreApplication::translate("McuDes",
                                            "[ENG_ID] is None in %1th [Device] of [Devices]!")
                    .arg(i));
            return false;
        }
        const desforms::Checked engH = desforms::hex(val(eng));
        if (!engH.ok) {
            say(QCoreApplication::translate("McuDes",
                                            "[ENG_ID] format error in %1th [Device] of [Devices]!")
                    .arg(i));
            return false;
        }
        des.engID = engH.text;

        const pugi::xml_attribute fs = dev.attribute("FlashSize");
        if (fs.empty())
            return failLink(
                QCoreApplication::translate(
                    "McuDes", "Unable to find [FlashSize] in %1th [Device] of [Devices]!")
                    .arg(i));
        const desforms::Checked fsC = desforms::wordAddr(val(fs));
        if (!fsC.ok)
            return failLink(QCoreApplication::translate(
                                "McuDes", "[FlashSize] error in %1th [Device] of [Devices]:")
                                .arg(i) +
                            QLatin1Char(' ') + fsC.text);
        des.mainFlashSize = desforms::hexValue(fsC.text).second;
        des.sirvaneWrSizeOfMainFlash = des.mainFlashSize;
        des.mainFlashSizeRegAddr = -1;

        const pugi::xml_attribute fsr = dev.attribute("FlashSizeRegAddr");
        if (!fsr.empty()) {
            const desforms::Checked c = desforms::wordAddr(val(fsr));
            if (!c.ok)
                return failLink(
                    QCoreApplication::translate(
                        "McuDes", "[FlashSizeRegAddr] error in %1th [Device] of [Devices]:")
                        .arg(i) +
                    QLatin1Char(' ') + c.text);
            des.mainFlashSizeRegAddr = desforms::hexValue(c.text).second;
        }
        const pugi::xml_attribute smf = dev.attribute("SirvaneMfSize");
        if (!smf.empty() && !val(smf).isEmpty()) {
            const desforms::Checked c = desforms::addr(val(smf));
            if (!c.ok)
                return failLink(
                    QCoreApplication::translate(
                        "McuDes", "[SirvaneMfSize] error in %1th [Device] of [Devices]:")
                        .arg(i) +
                    QLatin1Char(' ') + c.text);
            des.sirvaneWrSizeOfMainFlash = desforms::hexValue(c.text).second;
        }

        descPath = QDir(descriptionDir).filePath(des.OptDesFile);
        if (!QFileInfo::exists(descPath))
            say(QCoreApplication::translate("McuDes", "%1 is not exist!").arg(descPath));
        else
            desc = parseXmlFile(descPath, err);
        break;
    }

    // 5.-6.
    if (!desc)
        return failDesc(QCoreApplication::translate("McuDes", "Parsing file failed!"));
    const pugi::xml_node droot = desc->document_element();
    if (!isElem(droot, "Device"))
        return failDesc(
            QCoreApplication::translate("McuDes", "Unable to find [Device] in mcu descript file!"));
    const pugi::xml_node uid = droot.child("UID");
    if (!uid)
        return failDesc(QCoreApplication::translate("McuDes", "Unable to find [UID] in [Device]!"));

    // 7.-8.
    des.UID_Addr = -1;
    {
        const pugi::xml_attribute a = uid.attribute("Addr");
        if (a.empty())
            return failDesc(
                QCoreApplication::translate("McuDes", "Unable to find [Addr] in [UID]!"));
        if (val(a).isEmpty())
            return failDesc(QCoreApplication::translate("McuDes", "[Addr] is None in [UID]!"));
        const desforms::Checked c = desforms::wordAddr(val(a));
        if (!c.ok)
            return failDesc(QCoreApplication::translate("McuDes", "[Addr] error in [UID]:") +
                            QLatin1Char(' ') + c.text);
        des.UID_Addr = desforms::hexValue(c.text).second;
    }
    des.UID_BytesLen = -1;
    {
        const pugi::xml_attribute a = uid.attribute("BytesLen");
        if (a.empty())
            return failDesc(
                QCoreApplication::translate("McuDes", "Unable to find [BytesLen] in [UID]!"));
        if (val(a).isEmpty())
            return failDesc(QCoreApplication::translate("McuDes", "[BytesLen] is None in [UID]!"));
        const desforms::Checked c = desforms::dec(val(a));
        const auto v = c.ok ? desforms::decValue(c.text) : std::pair<bool, qint64>{false, 0};
        if (!v.first)
            return failDesc(
                QCoreApplication::translate("McuDes", "[BytesLen] format error in [UID]:"));
        des.UID_BytesLen = v.second;
        des.UID_ShowName = val(uid.attribute("ShowName"));
    }

    // 9.
    const pugi::xml_node devInf = elementBelow(droot, "DevInf");
    if (!devInf)
        return failDesc(
            QCoreApplication::translate("McuDes", "Unable to find [DevInf] in [Device]!"));
    {
        const pugi::xml_attribute a = devInf.attribute("FlashPageSize");
        if (a.empty())
            return failDesc(QCoreApplication::translate(
                "McuDes", "Unable to find [FlashPageSize] in [DevInf]!"));
        const desforms::Checked c = desforms::dec(val(a));
        const auto v = c.ok ? desforms::decValue(c.text) : std::pair<bool, qint64>{false, 0};
        if (!v.first)
            return failDesc(
                QCoreApplication::translate("McuDes", "[FlashPageSize] format error in [DevInf]!"));
        des.mainFlashPageSize = v.second;
        // Optional: the erase times that let programming choose a mass erase.
        for (const auto &[name, field] :
             {std::pair<const char *, qint64 *>{"PageEraseMs", &des.mainFlashPageEraseMs},
              std::pair<const char *, qint64 *>{"MassEraseMs", &des.mainFlashMassEraseMs}}) {
            const pugi::xml_attribute t = devInf.attribute(name);
            if (t.empty())
                continue;
            const desforms::Checked tc = desforms::dec(val(t));
            const auto tv = tc.ok ? desforms::decValue(tc.text) : std::pair<bool, qint64>{false, 0};
            if (!tv.first)
                return failDesc(
                    QCoreApplication::translate("McuDes", "[%1] format error in [DevInf]!")
                        .arg(QString::fromLatin1(name)));
            *field = tv.second;
        }
        const pugi::xml_attribute s = devInf.attribute("FlashStartAddr");
        if (s.empty())
            return failDesc(QCoreApplication::translate(
                "McuDes", "Unable to find [FlashStartAddr] in [DevInf]!"));
        const desforms::Checked sc = desforms::wordAddr(val(s));
        if (!sc.ok)
            return failDesc(
                QCoreApplication::translate("McuDes", "[FlashStartAddr] error in [DevInf]:") +
                QLatin1Char(' ') + sc.text);
        des.mainFlashStartAddr = desforms::hexValue(sc.text).second;
    }

    // 10.
    const pugi::xml_node ob = droot.child("OptionBytes");
    if (!ob)
        return failDesc(
            QCoreApplication::translate("McuDes", "Unable to find [OptionBytes] in [Device]!"));
    {
        const pugi::xml_attribute a = ob.attribute("Addr");
        if (a.empty())
            return failDesc(
                QCoreApplication::translate("McuDes", "Unable to find [Addr] in [OptionBytes]!"));
        const desforms::Checked ac = desforms::wordAddr(val(a));
        if (!ac.ok)
            return failDesc(
                QCoreApplication::translate("McuDes", "[Addr] error in [OptionBytes]:") +
                QLatin1Char(' ') + ac.text);
        des.optFlashStartAddr = desforms::hexValue(ac.text).second;
        const pugi::xml_attribute r = ob.attribute("ReadAbleWhenRDP");
        if (r.empty())
            return failDesc(QCoreApplication::translate(
                "McuDes", "Unable to find [ReadAbleWhenRDP] in [OptionBytes]!"));
        if (val(r) == QLatin1String("true"))
            des.optFlashReadableByDebuggerWhenRDP = true;
        else if (val(r) == QLatin1String("false"))
            des.optFlashReadableByDebuggerWhenRDP = false;
        else
            return failDesc(QCoreApplication::translate(
                "McuDes", "[ReadAbleWhenRDP] format error in [OptionBytes]!"));
        const pugi::xml_attribute s = ob.attribute("Size");
        if (s.empty())
            return failDesc(
                QCoreApplication::translate("McuDes", "Unable to find [Size] in [OptionBytes]!"));
        const desforms::Checked sc = desforms::wordAddr(val(s));
        if (!sc.ok)
            return failDesc(
                QCoreApplication::translate("McuDes", "[Size] error in [OptionBytes]:") +
                QLatin1Char(' ') + sc.text);
        des.optFlashSize = desforms::hexValue(sc.text).second;
        des.sirvaneWrSizeOfOptFlash = des.optFlashSize;
        const pugi::xml_attribute rw = ob.attribute("OptFlashSirvaneRwLen");
        if (!rw.empty()) {
            if (val(rw).isEmpty())
                return failDesc(QCoreApplication::translate(
                    "McuDes", "[OptFlashSirvaneRwLen] is None in [OptionBytes]!"));
            const desforms::Checked c = desforms::wordAddr(val(rw));
            if (!c.ok)
                return failDesc(QCoreApplication::translate(
                                    "McuDes", "[OptFlashSirvaneRwLen] error in [OptionBytes]:") +
                                QLatin1Char(' ') + c.text);
            des.sirvaneWrSizeOfOptFlash = desforms::hexValue(c.text).second;
        }
        des.CallFunInRAM = exactTrue(ob.attribute("CallFunInRAM"));
        des.maxOptFlashAddrForSirvane = des.optFlashStartAddr + des.sirvaneWrSizeOfOptFlash - 1;
    }

    // 11.
    const LoadCtx L{des, regAddrList, err};
    for (pugi::xml_node e = ob.first_child(); e; e = e.next_sibling()) {
        if (e.type() != pugi::node_element)
            continue;
        const QString name = S(e.name());
        const pugi::xml_attribute ft = e.attribute("FieldType");
        if (ft.empty())
            return failDesc(
                QCoreApplication::translate("McuDes", "Unable to find [FieldType] in [%1]!")
                    .arg(name));
        const QString kind = val(ft);
        if (kind != OptFieldWithValueList::FIELD_TYPE && kind != OptFieldBool::FIELD_TYPE &&
            kind != OptFieldSingleValue::FIELD_TYPE && kind != OptFieldWRPs::FIELD_TYPE &&
            kind != OptFieldDatas::FIELD_TYPE)
            return failDesc(
                QCoreApplication::translate("McuDes", "[FieldType] error in [%1]!").arg(name));
        if (fields.contains(name)) {
            say(QCoreApplication::translate("McuDes", "field [%1] already exists!").arg(name));
            return false;
        }
        FieldRead r = FieldRead::Failed;
        OptField field;
        if (kind == OptFieldBool::FIELD_TYPE)
            r = readField(L, e, readBool, field);
        else if (kind == OptFieldWithValueList::FIELD_TYPE)
            r = readField(L, e, readVList, field);
        else if (kind == OptFieldSingleValue::FIELD_TYPE)
            r = readField(L, e, readSValue, field);
        else if (kind == OptFieldWRPs::FIELD_TYPE)
            r = readField(L, e, readWRPs, field);
        else
            r = readField(L, e, readUDatas, field);
        if (r == FieldRead::Failed)
            return false;
        if (r == FieldRead::Ok)
            fields.fields.append({name, field});
    }
    return true;
}

std::pair<bool, QStringList> getDevsSupported(const QString &linkFilePath, bool isForSirvane,
                                              const McuErrSink &err)
{
    auto say = [&](const QString &t) {
        if (err)
            err(t);
    };
    const auto doc = parseXmlFile(linkFilePath, err);
    if (!doc) {
        say(QCoreApplication::translate("McuDes", "The parsing result of %1 is None!")
                .arg(linkFilePath));
        return {false, {}};
    }
    pugi::xml_node devs = isElem(doc->document_element(), "Devices")
                              ? doc->document_element()
                              : elementBelow(*doc, "Devices");
    if (!devs) {
        say(QCoreApplication::translate("McuDes", "[Devs] field not found in %1!")
                .arg(linkFilePath));
        return {false, {}};
    }
    QStringList names;
    for (const pugi::xml_node &d : allBelow(devs, "Device")) {
        const pugi::xml_attribute n = d.attribute("Name");
        if (n.empty())
            continue;
        if (isForSirvane && !exactTrue(d.attribute("SIRVANE")))
            continue;
        names.append(val(n));
    }
    if (names.isEmpty()) {
        say(QCoreApplication::translate("McuDes", "No device information found in %1!")
                .arg(linkFilePath));
        return {false, {}};
    }
    names.sort();
    return {true, names};
}

} // namespace mcudes
