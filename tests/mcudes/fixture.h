#pragma once

// Small description fixtures written into a temporary folder: a link file with one
// device and a description whose parts a test replaces by name.

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

inline std::ostream &operator<<(std::ostream &os, const QString &s)
{
    return os << s.toStdString();
}
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '{' << l.join(QStringLiteral("\" | \"")) << '}';
}

struct DescFixture {
    QTemporaryDir dir;

    QString linkPath() const { return dir.filePath(QStringLiteral("mcu_inf_link.xml")); }
    QString descDir() const { return dir.path(); }

    void write(const QString &name, const QString &text) const
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.toUtf8());
    }

    static QString linkXml(const QString &deviceAttrs)
    {
        return QStringLiteral("<?xml version=\"1.0\"?>\n<Devices>\n  <Device %1/>\n</Devices>\n")
            .arg(deviceAttrs);
    }
    static QString defaultDevice()
    {
        return QStringLiteral("Name=\"CHIP\" McuInfFile=\"chip.xml\" ENG_ID=\"0x1\" "
                              "FlashSize=\"0x4000\"");
    }
    // Description with the given option fields; head parts can be replaced.
    static QString descXml(const QString &fields,
                           const QString &uid = QStringLiteral("<UID Addr=\"0x1FFFF7AC\" "
                                                               "BytesLen=\"12\"/>"),
                           const QString &devInf = QStringLiteral(
                               "<DevInf FlashPageSize=\"128\" FlashStartAddr=\"0x08000000\"/>"),
                           const QString &obAttrs = QStringLiteral(
                               "Addr=\"0x1FFFF800\" Size=\"0x10\" ReadAbleWhenRDP=\"false\""))
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Device>\n  %1\n  %2\n"
                              "  <OptionBytes %3>\n%4\n  </OptionBytes>\n</Device>\n")
            .arg(uid, devInf, obAttrs, fields);
    }
    void setup(const QString &fields, const QString &device = defaultDevice()) const
    {
        write(QStringLiteral("mcu_inf_link.xml"), linkXml(device));
        write(QStringLiteral("chip.xml"), descXml(fields));
    }
};

// Small fields of every kind for composing fixtures.
namespace fx
{
inline QString rdp3(const QString &extra = QString())
{
    return QStringLiteral(
               "<RDP FieldType=\"VList\" ifComVer=\"true\" FlashAddr=\"0x1FFFF800\" "
               "FlashBitOffset=\"0\" FlashBitWidth=\"8\" RegAddr=\"0x4002201C\" "
               "RegBitOffset=\"1\" RegBitWidth=\"2\" %1>"
               "<Value Level=\"Level 0\" Default=\"true\" FlashValue=\"0xAA\" RegValue=\"0x0\" "
               "Des_en=\"off\" Des_zh_cn=\"关\"/>"
               "<Value Level=\"Level 1\" Default=\"false\" FlashValue=\"0xBB\" RegValue=\"0x1\" "
               "Des_en=\"on\" Des_zh_cn=\"开\"/>"
               "<Value Level=\"Level 2\" Default=\"false\" FlashValue=\"0xCC\" RegValue=\"0x3\" "
               "Des_en=\"locked\" Des_zh_cn=\"锁\"/></RDP>")
        .arg(extra);
}
inline QString boolField(const QString &name, int bit, bool withReg = true,
                         const QString &def = QStringLiteral("true"))
{
    return QStringLiteral("<%1 FieldType=\"Bool\" ifComVer=\"true\" DefaultTrue=\"%4\" "
                          "FlashAddr=\"0x1FFFF800\" FlashBitOffset=\"%2\" FlashBitWidth=\"1\" %3>"
                          "<ValueTrue FlashValue=\"0x1\" RegValue=\"0x1\" Des_en=\"%1 on\" "
                          "Des_zh_cn=\"%1 开\"/>"
                          "<ValueFalse FlashValue=\"0x0\" RegValue=\"0x0\" Des_en=\"%1 off\" "
                          "Des_zh_cn=\"%1 关\"/></%1>")
        .arg(name)
        .arg(16 + bit)
        .arg(withReg ? QStringLiteral("RegAddr=\"0x4002201C\" RegBitOffset=\"%1\" "
                                      "RegBitWidth=\"1\"")
                           .arg(8 + bit)
                     : QString())
        .arg(def);
}
inline QString svalue(const QString &name, const QString &extra = QString())
{
    return QStringLiteral("<%1 FieldType=\"SValue\" ifComVer=\"true\" DefaultValue=\"0xff\" "
                          "Des_en=\"reload\" Des_zh_cn=\"重装载\" FlashAddr=\"0x1FFFF808\" "
                          "FlashBitOffset=\"0\" FlashBitWidth=\"8\" %2/>")
        .arg(name, extra);
}
inline QString vlist(const QString &name)
{
    return QStringLiteral(
               "<%1 FieldType=\"VList\" FlashAddr=\"0x1FFFF808\" FlashBitOffset=\"16\" "
               "FlashBitWidth=\"2\"><Value Level=\"A\" Default=\"true\" "
               "FlashValue=\"0x3\" Des_en=\"a\" Des_zh_cn=\"甲\"/><Value Level=\"B\" "
               "Default=\"false\" FlashValue=\"0x0\" Des_en=\"b\" Des_zh_cn=\"乙\"/></%1>")
        .arg(name);
}
inline QString wrps(int count, bool withReg = true, const QString &name = QStringLiteral("WRPs"))
{
    QString s = QStringLiteral("<%1 FieldType=\"WRPs\" ifComVer=\"true\" DefaultTrue=\"false\">"
                               "<ValueTrue FlashValue=\"0x0\" RegValue=\"0x0\"/>"
                               "<ValueFalse FlashValue=\"0x1\" RegValue=\"0x1\"/>")
                    .arg(name);
    for (int n = 0; n < count; ++n)
        s += QStringLiteral("<WRP Name=\"SEC%1\" FlashAddr=\"0x1FFFF804\" FlashBitOffset=\"%2\" "
                            "FlashBitWidth=\"1\" %3 StartAddr=\"0x%4\" PrSize=\"0x400\" "
                            "Des_en=\"pages %1\" Des_zh_cn=\"第%1页\"/>")
                 .arg(n)
                 .arg(n)
                 .arg(withReg ? QStringLiteral("RegAddr=\"0x40022020\" RegBitOffset=\"%1\" "
                                               "RegBitWidth=\"1\"")
                                    .arg(n)
                              : QString())
                 .arg(0x08000000 + 0x400 * n, 8, 16, QLatin1Char('0'));
    return s + QStringLiteral("</%1>").arg(name);
}
inline QString udatas(bool withReg = true)
{
    return QStringLiteral(
               "<UD FieldType=\"UDatas\" ifComVer=\"true\" ShowName=\"User Data\">"
               "<Data Name=\"Data0\" DefaultValue=\"0xff\" FlashAddr=\"0x1FFFF80C\" "
               "FlashBitOffset=\"0\" FlashBitWidth=\"8\" Des_en=\"byte 0\" Des_zh_cn=\"字节0\" %1/>"
               "</UD>")
        .arg(withReg ? QStringLiteral("RegAddr=\"0x4002201C\" RegBitOffset=\"16\" "
                                      "RegBitWidth=\"8\"")
                     : QString());
}
} // namespace fx
