#include "SerialLink/SerialLink.h"

#include "TimeFun/TimeFun.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace SerialLink
{

bool open9600(QSerialPort &port, const QString &name)
{
    if (port.isOpen())
        port.close();
    port.setPortName(name);
    const bool ok = port.open(QIODevice::ReadWrite) && port.setBaudRate(QSerialPort::Baud9600) &&
                    port.setDataBits(QSerialPort::Data8) && port.setParity(QSerialPort::NoParity) &&
                    port.setStopBits(QSerialPort::OneStop) &&
                    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        if (port.isOpen())
            port.close();
        return false;
    }
    port.clear();
    return true;
}

void handlePortError(QSerialPort &port, bool &offLine, QSerialPort::SerialPortError error,
                     const std::function<void(const QString &)> &report)
{
    QString text;
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        text = QCoreApplication::translate("SerialLink", "串口不存在!");
        break;
    case QSerialPort::PermissionError:
        text = QCoreApplication::translate("SerialLink", "要打开的串口已处于打开状态!");
        break;
    case QSerialPort::ResourceError:
        text = QCoreApplication::translate("SerialLink", "串口不可用!");
        break;
    default:
        return;
    }
    // A vanished device keeps signalling; report it once per failure.
    if (!offLine)
        report(text);
    offLine = true;
    if (error == QSerialPort::ResourceError && port.isOpen())
        port.close();
}

bool waitAnswer(const std::function<bool()> &done, int ms, const std::function<void()> &pause)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (done())
            return true;
        if (timer.elapsed() >= ms)
            return false;
        if (pause)
            pause();
        else
            usrDelayMs(1);
    }
}

} // namespace SerialLink
