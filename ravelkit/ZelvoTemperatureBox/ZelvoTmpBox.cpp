#include "ZelvoTmpBox.h"

#include "SerialLink/SerialLink.h"
#include "TimeFun/TimeFun.h"
#include "Vuart/UartPortSelDialog.h"

#include <QtDebug>

#include <cmath>

namespace
{

QString num(double v)
{
    return QString::number(v);
}

uint8_t byteAt(const QByteArray &a, int i)
{
    return i < a.size() ? static_cast<uint8_t>(a.at(i)) : 0;
}

int16_t signedWordAt(const QByteArray &a, int i)
{
    return static_cast<int16_t>(static_cast<uint16_t>((byteAt(a, i) << 8) | byteAt(a, i + 1)));
}

bool sameTemperature(double a, double b)
{
    return std::fabs(a - b) < 0.001;
}

} // namespace

Tbox::Tbox(QObject *parent, const QIcon &windowIcon)
    : QObject(parent), portDialog(std::make_unique<UartPortSelDialog>())
{
    if (!windowIcon.isNull())
        portDialog->setWindowIcon(windowIcon);
    connect(&serialPort, &QSerialPort::readyRead, this, &Tbox::onReadyRead);
    connect(&serialPort, &QSerialPort::errorOccurred, this, &Tbox::onPortError);
}

Tbox::~Tbox()
{
    serialPort.disconnect(this);
    if (serialPort.isOpen())
        serialPort.close();
}

void Tbox::msg(const QString &text)
{
    if (signalEn)
        emit msgOut(text);
    else
        qInfo().noquote() << QStringLiteral("[ 高低温箱 ] msg: %1").arg(text);
}

void Tbox::err(const QString &text)
{
    if (signalEn)
        emit errOut(text);
    else
        qInfo().noquote() << QStringLiteral("[ 高低温箱 ] err: %1").arg(text);
}

int Tbox::portOpen(const QString &name)
{
    if (!SerialLink::open9600(serialPort, name)) {
        err(tr("串口打开失败!"));
        return -1;
    }
    // A port that opens is usable again, whatever an earlier port did.
    serPortOffLine = false;
    msg(tr("串口打开成功!"));
    return 1;
}

void Tbox::portClose()
{
    if (serialPort.isOpen())
        serialPort.close();
    msg(tr("串口关闭。"));
}

bool Tbox::portUsable()
{
    if (!serialPort.isOpen() && !serPortOffLine) {
        err(tr("串口未打开!"));
        return false;
    }
    return true;
}

bool Tbox::isRightCom(const QString &name)
{
    if (portOpen(name) != 1)
        return false;
    usrDelayMs(timing.comCheckOpenMs);
    const int state = isRunning(false, 1);
    portClose();
    return state == 0 || state == 1;
}

int Tbox::portOpenEx(const QString &name)
{
    if (!isRightCom(name)) {
        err(tr("串口%1未与温箱有效连接!").arg(name));
        return -1;
    }
    if (portOpen(name) != 1) {
        err(tr("串口%1打开失败!").arg(name));
        return -1;
    }
    // Write 40 degrees with the LK-80T's scale and read it back: only the LK-80T shows 40.
    devType = BOX_TYPE_LK_80T;
    const auto oldTarget = getTargetTemperature();
    if (!oldTarget.first || !setTargetTemperature(40.0, false).first) {
        portClose();
        return -1;
    }
    const auto probe = getTargetTemperature();
    if (!probe.first) {
        portClose();
        return -1;
    }
    double restore = oldTarget.second;
    if (!sameTemperature(probe.second, 40.0)) {
        devType = BOX_TYPE_MN_F150;
        restore = oldTarget.second * 10; // it was read with the LK-80T's scale
    }
    if (!setTargetTemperature(restore, false).first) {
        err(tr("温箱型号: 未知."));
        portClose();
        return -1;
    }
    msg(devType == BOX_TYPE_LK_80T ? tr("温箱型号: 勤卓LK-80T.") : tr("温箱型号: 美诺MN-F150."));
    return 1;
}

void Tbox::onReadyRead()
{
    usrDelayMs(timing.rxSettleMs);
    const QByteArray block = serialPort.readAll();
    QString diag;
    if (modbus.checkAnswer(block, &diag) == VModBus::AnswerOk) {
        lastAnswer = block;
        modbus.ModbusRecievedRightCmd = 1;
    } else if (!diag.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[ err ] Tbox: %1").arg(diag);
    }
}

void Tbox::onPortError(QSerialPort::SerialPortError error)
{
    SerialLink::handlePortError(serialPort, serPortOffLine, error,
                                [this](const QString &text) { err(text); });
}

int Tbox::askUserForPort(int pauseMs, bool pauseBeforeClear)
{
    for (;;) {
        if (portDialog->ushow(tr("高低温箱串口异常, 请整理后重新连接!")) != 1) {
            err(tr("用户退出测试!"));
            emit usrQuitAtu();
            return -2;
        }
        const QString entry = portDialog->com_name();
        emit portInfoReset(entry);
        const QString name = entry.section(QStringLiteral(": "), 0, 0);
        if (portOpen(name) != 1)
            continue; // portOpen reported the failure; ask again
        if (pauseBeforeClear) {
            usrDelayMs(pauseMs);
            serPortOffLine = false;
        } else {
            serPortOffLine = false;
            usrDelayMs(pauseMs);
        }
        return 1;
    }
}

int Tbox::cmdSendAndWaitAck(const QByteArray &frame, bool reconnect, int tries, int answerWaitMs)
{
    int timeouts = 0;
    for (;;) {
        if (serPortOffLine) {
            if (!reconnect)
                return -1;
            if (askUserForPort(timing.reopenPauseMs, false) == -2)
                return -2;
        }
        serialPort.write(frame);
        if (SerialLink::waitAnswer([this] { return modbus.ModbusRecievedRightCmd == 1; },
                                   answerWaitMs))
            return 1;
        err(tr("温箱应答超时!"));
        if (++timeouts >= tries) {
            if (!reconnect)
                return -1;
            if (askUserForPort(timing.retryReopenPauseMs, true) == -2)
                return -2;
            timeouts = 0;
        }
    }
}

int Tbox::run()
{
    if (!portUsable())
        return -1;
    const int r = cmdSendAndWaitAck(modbus.modbusWriteSingleCoil(slaveID, TB_Coil_RunButton, 1),
                                    true, 3, timing.answerWaitMs);
    if (r == 1 && byteAt(lastAnswer, 4) == 0xFF && byteAt(lastAnswer, 5) == 0x00)
        msg(tr("高低温箱调温启动成功!"));
    return r;
}

int Tbox::stop()
{
    if (!portUsable())
        return -1;
    const int r = cmdSendAndWaitAck(modbus.modbusWriteSingleCoil(slaveID, TB_Coil_StopButton, 1),
                                    true, 3, timing.answerWaitMs);
    if (r == 1 && byteAt(lastAnswer, 4) == 0xFF && byteAt(lastAnswer, 5) == 0x00)
        msg(tr("停止成功!"));
    return r;
}

int Tbox::isRunning(bool reconnect, int tries)
{
    if (!portUsable())
        return -1;
    const int r = cmdSendAndWaitAck(modbus.modbusReadInputRegs(slaveID, TB_InputRes_RunState, 1),
                                    reconnect, tries, timing.shortAnswerWaitMs);
    if (r == 1 && byteAt(lastAnswer, 1) == ku8MBReadInputRegisters) {
        const uint8_t hi = byteAt(lastAnswer, 3), lo = byteAt(lastAnswer, 4);
        if (hi != 0) {
            err(tr("错误帧!"));
            return -1;
        }
        if (lo == 0) {
            msg(tr("状态: 停止!"));
            return 0;
        }
        if (lo == 1) {
            msg(tr("状态: 运行!"));
            return 1;
        }
        // Neither stopped nor running: never report this as running.
        err(tr("通信错误:%1, 可能是该串口并未与高低温箱连接导致!").arg(r));
        return -1;
    }
    if (r == 1) {
        err(tr("错误帧!")); // an exception answer
        return -1;
    }
    err(tr("通信错误:%1, 可能是该串口并未与高低温箱连接导致!").arg(r));
    return r;
}

std::pair<bool, int> Tbox::toRegister(double celsius) const
{
    if (!std::isfinite(celsius) || std::fabs(celsius) > 1e6)
        return {false, 0};
    // Cut toward zero, but not below a value the decimal text meant exactly: 0.29 * 100 is
    // 28.999999999999996 in binary floating point and must still give 29.
    const double scaled = celsius * 100;
    const double nearest = std::round(scaled);
    long long reg =
        static_cast<long long>(std::fabs(scaled - nearest) < 1e-6 ? nearest : std::trunc(scaled));
    if (devType == BOX_TYPE_MN_F150)
        reg /= 10; // toward zero, as the controller's unit is 0.1 degree
    if (reg < -32768 || reg > 32767)
        return {false, 0};
    return {true, static_cast<int>(reg)};
}

double Tbox::fromRegister(int16_t reg) const
{
    const double v = devType == BOX_TYPE_MN_F150 ? reg * 10.0 : static_cast<double>(reg);
    return v / 100.0;
}

std::pair<bool, double> Tbox::setTargetTemperature(double celsius, bool wait)
{
    if (!portUsable())
        return {false, 0};
    const auto reg = toRegister(celsius);
    if (!reg.first) {
        err(tr("目标温度%1摄氏度超出温箱寄存器的范围!").arg(num(celsius)));
        return {false, 0};
    }
    const QByteArray frame = modbus.modbusWriteSingleRegs(slaveID, TB_HoldingReg_SpecTempSet,
                                                          static_cast<uint16_t>(reg.second));
    msg(tr("准备设置的目标温度: %1摄氏度。").arg(num(celsius)));
    const int r = cmdSendAndWaitAck(frame, true, 3, timing.answerWaitMs);
    if (r != 1)
        return {false, static_cast<double>(r)};
    if (byteAt(lastAnswer, 1) == (ku8MBWriteSingleRegister | ku8MBExceptionFlag)) {
        err(tr("设置目标温度执行失败, 指令返回0x86(原指令为0x06)!"));
        return {false, 0};
    }
    const int16_t echoed = signedWordAt(lastAnswer, 4);
    if (echoed != reg.second) {
        err(tr("设置目标温度失败, 设置温度: %1 返回温度: %2!")
                .arg(num(celsius), num(fromRegister(echoed))));
        return {false, 0};
    }
    msg(tr("设置目标温度为: %1成功, 为确保新的设置生效需等待最少4秒!").arg(num(celsius)));
    usrDelayMs(timing.tmpSetDelayMs);
    // The target as the register holds it: the settling loop compares it with what the
    // chamber reports, so a request finer than the register's unit must not look changed.
    const double valueSet = fromRegister(static_cast<int16_t>(reg.second));
    curTargetTemperature = valueSet;
    msg(tr("%1温度设定成功!").arg(getTime()));
    if (wait && !waitTemperature(celsius))
        return {false, 0};
    curTemp = valueSet;
    curTargetTemperature = valueSet;
    return {true, valueSet};
}

bool Tbox::waitTemperature(double celsius)
{
    exitTemperatureWaitting = false;
    isWaittingTemp = true;
    int counter = 10;
    int settled = 0;
    double lastRead = 0;
    for (;;) {
        if (exitTemperatureWaitting) {
            msg(tr("退出温度等待循环成功!"));
            isWaittingTemp = false;
            return false;
        }
        if (counter == 20) {
            counter = 0;
            const auto cur = getCurrentTemperature();
            const auto target = getTargetTemperatureWithoutMsg();
            if (cur.first && target.first) {
                lastRead = cur.second;
                if (!sameTemperature(target.second, curTargetTemperature)) {
                    err(tr("上次设置目标温度为 %1 摄氏度时发生错误, 已重新进行设置!")
                            .arg(num(curTargetTemperature)));
                    setTargetTemperature(curTargetTemperature, true);
                    isWaittingTemp = true;
                }
                if (std::fabs(cur.second - celsius) <= 0.1 + 1e-9)
                    ++settled;
                else
                    settled = 0;
                if (settled >= TEMPERATURE_FILTER) {
                    msg(tr("%1:已到达设置温度!").arg(getTime()));
                    isWaittingTemp = false;
                    return true;
                }
            }
        } else {
            msg(tr("当前温度:%1, 设定温度:%2  (读数等待: %3)")
                    .arg(num(lastRead), num(curTargetTemperature), QString::number(20 - counter)));
        }
        ++counter;
        usrDelayMs(timing.waitPassMs);
    }
}

std::pair<bool, double> Tbox::readTemperatureRegister(uint16_t reg, bool target, bool report)
{
    if (!portUsable())
        return {false, 0};
    const int r = cmdSendAndWaitAck(modbus.modbusReadInputRegs(slaveID, reg, 1), true, 3,
                                    timing.answerWaitMs);
    if (r != 1)
        return {false, static_cast<double>(r)};
    if (byteAt(lastAnswer, 1) == (ku8MBReadInputRegisters | ku8MBExceptionFlag)) {
        err(target ? tr("读取温箱设定温度失败, 指令返回时加了0x80!")
                   : tr("获取温箱当前温度失败, 指令返回时加了0x80!"));
        return {false, 0};
    }
    if (byteAt(lastAnswer, 2) != 2) {
        err(target ? tr("读取温箱设定温度失败, 返回的字节数不正确!") : tr("返回的字节数不正确!"));
        return {false, 0};
    }
    const double value = fromRegister(signedWordAt(lastAnswer, 3));
    if (target) {
        if (report) {
            curTargetTemperature = value;
            msg(tr("当前设定的目标温度: %1摄氏度!").arg(num(value)));
        }
    } else {
        curTemp = value;
        msg(tr("当前温度:%1, 设定温度:%2").arg(num(value), num(curTargetTemperature)));
        if (curTargetTemperature != kNoTemperature)
            emit tempCurOut(value);
    }
    return {true, value};
}

std::pair<bool, double> Tbox::getCurrentTemperature()
{
    return readTemperatureRegister(TB_InputReg_CurrentTemperature, false, true);
}

std::pair<bool, double> Tbox::getTargetTemperature()
{
    return readTemperatureRegister(TB_InputReg_CurrentTemperatureSet, true, true);
}

std::pair<bool, double> Tbox::getTargetTemperatureWithoutMsg()
{
    return readTemperatureRegister(TB_InputReg_CurrentTemperatureSet, true, false);
}

std::pair<bool, double> Tbox::targetTemperature()
{
    if (curTargetTemperature != kNoTemperature) {
        msg(tr("当前设定的目标温度: %1摄氏度!").arg(num(curTargetTemperature)));
        return {true, curTargetTemperature};
    }
    return getTargetTemperature();
}

double Tbox::currentTemperature()
{
    if (curTemp == kNoTemperature) {
        err(tr("温度尚未到达设定值!"));
        return kNoTemperature;
    }
    return curTemp;
}

void Tbox::exitTboxWait()
{
    msg(tr("强制退出温度到达等待循环!"));
    exitTemperatureWaitting = true;
}

void Tbox::enableTboxWait()
{
    exitTemperatureWaitting = false;
}
