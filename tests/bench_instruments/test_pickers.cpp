#include "VisaDialog/VisaDialog.h"
#include "VisaDialog/VisaResources.h"
#include "Vuart/UartPortSelDialog.h"
#include "qt_print.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{

template <class D> QPushButton *button(D &d, const char *name)
{
    return d.template findChild<QPushButton *>(QString::fromLatin1(name));
}

// Runs the dialog modally (the real exec path) and drives it from inside its event loop.
template <class D> int runModal(D &d, std::function<void()> steps)
{
    QTimer::singleShot(0, &d, [steps] { steps(); });
    return d.ushow(QStringLiteral("提示"));
}

TEST(UartPortSelDialogTest, FormAndTexts)
{
    UartPortSelDialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("请重新选择可用的串口"));
    EXPECT_EQ(d.minimumSize(), QSize(506, 136));
    EXPECT_EQ(d.maximumSize(), QSize(506, 136));
    EXPECT_EQ(button(d, "btn_PortsListUpdate")->text(), QStringLiteral("更新端口列表"));
    EXPECT_EQ(button(d, "btn_exitCurTest")->text(), QStringLiteral("取消"));
    EXPECT_EQ(button(d, "btn_UseCurrentPort")->text(), QStringLiteral("使用选中端口"));
    EXPECT_EQ(d.findChild<QComboBox *>(QStringLiteral("cb_portsList"))->count(), 0);
    EXPECT_TRUE(d.com_name().isEmpty());
    d.setButtonText(QStringLiteral("退出"), QStringLiteral("用这个"));
    EXPECT_EQ(button(d, "btn_exitCurTest")->text(), QStringLiteral("退出"));
    EXPECT_EQ(button(d, "btn_UseCurrentPort")->text(), QStringLiteral("用这个"));
    EXPECT_FALSE(d.styleSheet().isEmpty());
}

TEST(UartPortSelDialogTest, UseWithoutEntriesKeepsTheDialogOpen)
{
    UartPortSelDialog d;
    QStringList ports; // the system lists no port
    d.setPortLister([&] { return ports; });
    bool stillOpen = false;
    QString note;
    const int r = runModal(d, [&] {
        button(d, "btn_UseCurrentPort")->click(); // before any refresh
        button(d, "btn_PortsListUpdate")->click();
        button(d, "btn_UseCurrentPort")->click(); // after a refresh that found nothing
        stillOpen = d.isVisible();
        note = d.noteText();
        button(d, "btn_exitCurTest")->click();
    });
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(note, QStringLiteral("未选中有效的串口!"));
}

TEST(UartPortSelDialogTest, ChooseCancelAndShowAgain)
{
    UartPortSelDialog d;
    const QStringList ports = {QStringLiteral("ttyUSB0: FT232R USB UART"),
                               QStringLiteral("ttyUSB1: CH340 serial converter")};
    d.setPortLister([&] { return ports; });
    int r = runModal(d, [&] {
        button(d, "btn_PortsListUpdate")->click();
        d.findChild<QComboBox *>(QStringLiteral("cb_portsList"))->setCurrentIndex(1);
        button(d, "btn_UseCurrentPort")->click();
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(d.com_name(), ports[1]);
    EXPECT_EQ(d.com_name().section(QStringLiteral(": "), 0, 0), QStringLiteral("ttyUSB1"));

    int listedOnShow = -1;
    QString chosenOnShow = QStringLiteral("unset");
    r = runModal(d, [&] {
        listedOnShow = d.findChild<QComboBox *>(QStringLiteral("cb_portsList"))->count();
        chosenOnShow = d.com_name();
        button(d, "btn_exitCurTest")->click();
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(listedOnShow, 2) << "the list of the previous refresh stays";
    EXPECT_TRUE(chosenOnShow.isEmpty()) << "ushow starts with no choice";
    EXPECT_TRUE(d.com_name().isEmpty()) << "cancel after a choice empties it";

    r = runModal(d, [&] { d.close(); });
    EXPECT_EQ(r, 0);
}

TEST(UartPortSelDialogTest, SystemListIsThePortNameAndDescription)
{
    for (const QString &e : UartPortSelDialog::systemPortEntries())
        EXPECT_TRUE(e.contains(QStringLiteral(": "))) << e.toStdString();
}

TEST(VisaDialogTest, ListsOnlyTheCounterModelWithAnMySerial)
{
    VisaDialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("请重新选择Visa接口的设备"));
    EXPECT_EQ(d.minimumSize(), QSize(506, 136));
    EXPECT_EQ(button(d, "btn_DevListUpdate")->text(), QStringLiteral("更新仪器列表"));
    EXPECT_EQ(button(d, "btn_UseCurrentDev")->text(), QStringLiteral("使用选中设备"));
    const QStringList found = {
        QStringLiteral("USB0::0x0957::0x1907::MY53400123::0::INSTR"),
        QStringLiteral("USB0::2391::6407::MY11112222::INSTR"),
        QStringLiteral("USB0::0x0957::0x1907::SG53400123::0::INSTR"), // serial not MY
        QStringLiteral("USB0::0x0957::0x1807::MY53400123::0::INSTR"), // other model
        QStringLiteral("USB0::0x1AB1::0x04CE::MY000001::INSTR"),      // other vendor
        QStringLiteral("ASRL1::INSTR"),
    };
    d.setResourceLister([&] { return found; });
    QStringList listed;
    QString note;
    const int r = runModal(d, [&] {
        button(d, "btn_UseCurrentDev")->click();
        note = d.noteText();
        button(d, "btn_DevListUpdate")->click();
        auto *cb = d.findChild<QComboBox *>(QStringLiteral("cb_devList"));
        for (int i = 0; i < cb->count(); ++i)
            listed << cb->itemText(i);
        cb->setCurrentIndex(1);
        button(d, "btn_UseCurrentDev")->click();
    });
    EXPECT_EQ(note, QStringLiteral("未选中有效的设备!"));
    EXPECT_EQ(listed, found.mid(0, 2));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(d.devName(), found[1]);
    const int c = runModal(d, [&] { button(d, "btn_exitCurTest")->click(); });
    EXPECT_EQ(c, 0);
    EXPECT_TRUE(d.devName().isEmpty());
}

void writeAttr(const QString &dir, const char *name, const char *value)
{
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(value);
    f.write("\n");
}

TEST(VisaResourcesTest, SysfsUsbTreeToResourceStrings)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    // The counter: a USBTMC interface.
    writeAttr(r + "/1-2", "idVendor", "0957");
    writeAttr(r + "/1-2", "idProduct", "1907");
    writeAttr(r + "/1-2", "serial", "MY53400123");
    writeAttr(r + "/1-2:1.0", "bInterfaceClass", "fe");
    writeAttr(r + "/1-2:1.0", "bInterfaceSubClass", "03");
    writeAttr(r + "/1-2:1.0", "bInterfaceNumber", "00");
    // A mouse: no USBTMC interface.
    writeAttr(r + "/1-3", "idVendor", "046d");
    writeAttr(r + "/1-3", "idProduct", "c077");
    writeAttr(r + "/1-3:1.0", "bInterfaceClass", "03");
    writeAttr(r + "/1-3:1.0", "bInterfaceSubClass", "01");
    // Another instrument with a lower-case hex id and its USBTMC interface second.
    writeAttr(r + "/2-1", "idVendor", "1ab1");
    writeAttr(r + "/2-1", "idProduct", "04ce");
    writeAttr(r + "/2-1", "serial", "DS1ZA000");
    writeAttr(r + "/2-1:1.0", "bInterfaceClass", "ff");
    writeAttr(r + "/2-1:1.0", "bInterfaceSubClass", "00");
    writeAttr(r + "/2-1:1.1", "bInterfaceClass", "FE");
    writeAttr(r + "/2-1:1.1", "bInterfaceSubClass", "03");
    writeAttr(r + "/2-1:1.1", "bInterfaceNumber", "01");
    // A hub root without ids.
    QDir().mkpath(r + "/usb1");

    const QStringList res = VisaResources::resourceStrings(VisaResources::enumerateUsb(r));
    EXPECT_EQ(res, (QStringList{QStringLiteral("USB0::0x0957::0x1907::MY53400123::0::INSTR"),
                                QStringLiteral("USB0::0x1AB1::0x04CE::DS1ZA000::1::INSTR")}));
    EXPECT_TRUE(VisaResources::isWantedResource(res[0]));
    EXPECT_FALSE(VisaResources::isWantedResource(res[1]));
    EXPECT_FALSE(
        VisaResources::isWantedResource(QStringLiteral("USB0::0x0957::0x1907::my1::INSTR")));
    EXPECT_TRUE(VisaResources::enumerateUsb(r + "/missing").isEmpty());
}

} // namespace
