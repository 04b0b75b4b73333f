#include "VisaResources.h"

#include <QDir>
#include <QFile>

namespace
{

QString readAttr(const QString &dir, const char *name)
{
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.read(256)).trimmed();
}

} // namespace

namespace VisaResources
{

QList<UsbInstrumentRecord> enumerateUsb(const QString &root)
{
    QList<UsbInstrumentRecord> out;
    const QDir base(root);
    const QStringList entries = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &dev : entries) {
        if (dev.contains(QLatin1Char(':')))
            continue; // an interface, handled with its device below
        const QString devDir = base.filePath(dev);
        bool okV = false, okP = false;
        const quint16 vid = readAttr(devDir, "idVendor").toUShort(&okV, 16);
        const quint16 pid = readAttr(devDir, "idProduct").toUShort(&okP, 16);
        if (!okV || !okP)
            continue;
        const QString serial = readAttr(devDir, "serial");
        for (const QString &intf : entries) {
            if (!intf.startsWith(dev + QLatin1Char(':')))
                continue;
            const QString intfDir = base.filePath(intf);
            if (readAttr(intfDir, "bInterfaceClass")
                        .compare(QLatin1String("fe"), Qt::CaseInsensitive) != 0 ||
                readAttr(intfDir, "bInterfaceSubClass") != QLatin1String("03"))
                continue;
            UsbInstrumentRecord r;
            r.vendorId = vid;
            r.productId = pid;
            r.serial = serial;
            r.interfaceNumber = readAttr(intfDir, "bInterfaceNumber").toInt(nullptr, 16);
            r.usbtmc = true;
            out << r;
        }
    }
    return out;
}

QStringList resourceStrings(const QList<UsbInstrumentRecord> &records)
{
    QStringList out;
    for (const auto &r : records) {
        if (!r.usbtmc)
            continue;
        const QString vid = QStringLiteral("%1").arg(r.vendorId, 4, 16, QLatin1Char('0')).toUpper();
        const QString pid =
            QStringLiteral("%1").arg(r.productId, 4, 16, QLatin1Char('0')).toUpper();
        out << QStringLiteral("USB0::0x%1::0x%2::%3::%4::INSTR")
                   .arg(vid, pid, r.serial, QString::number(r.interfaceNumber));
    }
    return out;
}

QStringList listResources()
{
    return resourceStrings(enumerateUsb());
}

bool isWantedResource(const QString &resource)
{
    return resource.contains(QLatin1String("::2391::6407::MY")) ||
           resource.contains(QLatin1String("::0x0957::0x1907::MY"));
}

} // namespace VisaResources
