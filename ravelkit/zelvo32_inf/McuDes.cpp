#include "zelvo32_inf/McuDes.h"

#include "zelvo32_inf/DesValueForms.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <pugixml.hpp>

bool OptFieldList::contains(const QString &name) const
{
    return find(name) != nullptr;
}

const OptField *OptFieldList::find(const QString &name) const
{
    for (const auto &p : fields)
        if (p.first == name)
            return &p.second;
    return nullptr;
}

const QVector<std::pair<QString, QString>> &MccFieldsTypeDict()
{
    static const QVector<std::pair<QString, QString>> dict = [] {
        QVector<std::pair<QString, QString>> d;
        d.append({QStringLiteral("SM2_PUB_KEY"), MccFielsType::TMccLongKey});
        d.append({QStringLiteral("SM4_KEY"), MccFielsType::TMccLongKey});
        d.append({QStringLiteral("CORE0_FLASH_OFFSET"), MccFielsType::TMccValue});
        d.append({QStringLiteral("CORE1_RAM_OFFSET"), MccFielsType::TMccValue});
        d.append({QStringLiteral("RISCV_SEC_OPT"), MccFielsType::TMccBool});
        for (const char *n :
             {"RAM_BLK_DMA_ACC", "RAM_BLK_DBG_ACC", "RAM_BLK_CORE0_ACC", "RAM_BLK_CORE1_ACC",
              "FLASH_BLK_CACHEABLE", "FLASH_BLK_DMA_READABLE", "FLASH_BLK_DBG_READABLE",
              "FLASH_BLK_CORE0_READABLE", "FLASH_BLK_CORE1_READABLE", "FLASH_BLK_OUSR_READABLE",
              "FLASH_BLK_OUSR_EXECUTEABLE", "FLASH_BLK_HIDDEN", "FLASH_BLK_WRITEABLE",
              "FLASH_BLK_CORE0_WRITEABLE", "FLASH_BLK_CORE1_WRITEABLE", "FLASH_BLK_OUSR_WRITEABLE"})
            d.append({QString::fromLatin1(n), MccFielsType::TMccBoolList});
        d.append({QStringLiteral("FLASH_BLK_USR_ID"), MccFielsType::TMccValueList});
        for (const char *n : {"CORE1_APB2_ACC", "CORE1_APB1_ACC", "CORE1_AHB_ACC", "CORE0_APB2_ACC",
                              "CORE0_APB1_ACC", "CORE0_AHB_ACC"})
            d.append({QString::fromLatin1(n), MccFielsType::TMccBoolList});
        return d;
    }();
    return dict;
}

bool mccRecordExists(const MccFieldRecord &r)
{
    return std::visit(
        [](const auto &rec) -> bool {
            if constexpr (std::is_same_v<std::decay_t<decltype(rec)>, std::monostate>)
                return false;
            else
                return rec.IsExist;
        },
        r);
}

// ---- FlashDatas -----------------------------------------------------------------------

FlashDatas::FlashDatas(qint64 startAddr, int wordCount)
    : StartAddr(startAddr), WordCount(wordCount < 0 ? 0 : wordCount)
{
    DataList.fill(0xFFFFFFFFu, WordCount);
}

FlashDatas::FlashDatas(const QString &startAddr, int wordCount)
    : WordCount(wordCount < 0 ? 0 : wordCount)
{
    const auto v = desforms::mccHex(startAddr);
    if (!v.first) {
        valid_ = false;
        ctorError_ = QString::fromUtf8("startAddr不是整型或十六进制字符串!");
        WordCount = 0;
        return;
    }
    StartAddr = v.second;
    DataList.fill(0xFFFFFFFFu, WordCount);
}

FlashDatas::Result FlashDatas::checkAddr(qint64 address) const
{
    if (address % 4 != 0)
        return {false, 0, QString::fromUtf8("addr_m参数必须是4的倍数!")};
    if (address < StartAddr || address >= StartAddr + 4 * qint64(DataList.size()))
        return {false, 0, QString::fromUtf8("写数据地址超限!")};
    return {true, 0, QString()};
}

FlashDatas::Result FlashDatas::dataWrite(qint64 address, uint32_t bitOffset, uint32_t bitWidth,
                                         uint32_t value)
{
    Result r = checkAddr(address);
    if (!r.ok)
        return r;
    uint32_t &w = DataList[int((address - StartAddr) / 4)];
    w = desforms::writeBits(w, bitWidth, bitOffset, value);
    return {true, w, QString()};
}

FlashDatas::Result FlashDatas::dataWrite(qint64 address, uint32_t bitOffset, uint32_t bitWidth,
                                         const QString &value)
{
    Result r = checkAddr(address);
    if (!r.ok)
        return r;
    const auto v = desforms::mccHex(value);
    if (!v.first)
        return {false, 0, QString::fromUtf8("value_m即不是十六进制字符串也不是整型数据!")};
    return dataWrite(address, bitOffset, bitWidth, v.second);
}

FlashDatas::Result FlashDatas::dataWrite(const QString &address, uint32_t bitOffset,
                                         uint32_t bitWidth, const QString &value)
{
    const auto a = desforms::mccHex(address);
    if (!a.first)
        return {false, 0, QString::fromUtf8("addr_m不是十六进制字符串或整型!")};
    return dataWrite(qint64(a.second), bitOffset, bitWidth, value);
}

FlashDatas::Result FlashDatas::dataRead(qint64 address, uint32_t bitOffset, uint32_t bitWidth) const
{
    Result r = checkAddr(address);
    if (!r.ok)
        return r;
    const uint32_t w = DataList.at(int((address - StartAddr) / 4));
    return {true, desforms::readBits(w, bitWidth, bitOffset), QString()};
}

FlashDatas::Result FlashDatas::dataRead(const QString &address, uint32_t bitOffset,
                                        uint32_t bitWidth) const
{
    const auto a = desforms::mccHex(address);
    if (!a.first)
        return {false, 0, QString::fromUtf8("addr_m不是十六进制字符串或整型!")};
    return dataRead(qint64(a.second), bitOffset, bitWidth);
}

// ---- FunsForMcu -----------------------------------------------------------------------

FunsForMcu::FunsForMcu(bool signal_En, QObject *parent) : QObject(parent), signal_En_(signal_En) {}

void FunsForMcu::err(const QString &text)
{
    if (signal_En_) {
        emit errOut(text);
    } else {
        QTextStream(stdout) << "[ err ] FunsForMcu: " << text << "\n";
    }
}

QString FunsForMcu::getMemorySize(const QString &text)
{
    if (text.isEmpty())
        return QString();
    int n = 0;
    while (n < text.size() && text.at(n) >= QLatin1Char('0') && text.at(n) <= QLatin1Char('9'))
        ++n;
    if (n == 0) {
        err(QString::fromUtf8("Flash Size参数中不包含数字!"));
        return QString();
    }
    const QString low = text.trimmed().toLower();
    struct Unit {
        const char *s;
        quint64 mul;
    };
    static const Unit units[] = {
        {"mbytes", 1048576}, {"mbyte", 1048576}, {"mb", 1048576}, {"m", 1048576},
        {"kbytes", 1024},    {"kbyte", 1024},    {"kb", 1024},    {"k", 1024},
        {"bytes", 1},        {"byte", 1},        {"b", 1}};
    for (const Unit &u : units) {
        if (low.contains(QLatin1String(u.s))) {
            bool ok = false;
            const quint64 num = text.left(n).toULongLong(&ok, 10);
            if (!ok || num > (quint64(1) << 40))
                return QString();
            return QStringLiteral("0x") + QString::number(num * u.mul, 16);
        }
    }
    return QString();
}

QString FunsForMcu::getCoreName(const QString &text)
{
    if (text.contains(QLatin1String("ARMCortex-M0")))
        return JLinkCoreStr::Core_CM0;
    if (text.contains(QLatin1String("ARMCortex-M3")))
        return JLinkCoreStr::Core_CM3;
    if (text.contains(QLatin1String("ARMCortex-M4")))
        return JLinkCoreStr::Core_CM4;
    if (text.contains(QLatin1String("NucleiN205")))
        return JLinkCoreStr::Core_RISC_V;
    return QString();
}

// ---- XML ------------------------------------------------------------------------------

std::unique_ptr<pugi::xml_document> parseXmlFile(const QString &path, const McuErrSink &err)
{
    auto report = [&](const QString &t) {
        if (err)
            err(t);
    };
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        report(QCoreApplication::translate("McuDes", "%1 does not exist!").arg(path));
        return nullptr;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        report(QCoreApplication::translate("McuDes", "Failed to open %1!").arg(path));
        return nullptr;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    auto doc = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result r = doc->load_buffer(bytes.constData(), size_t(bytes.size()),
                                                      pugi::parse_default, pugi::encoding_auto);
    if (!r)
        return nullptr;
    return doc;
}
