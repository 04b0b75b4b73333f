#include "vmodbus.h"

#include "cbinop/binop.h"

namespace
{
QString hex2(uint8_t b)
{
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

VModBus::VModBus()
{
    for (int i = 0; i < ku8MaxBufferSize; ++i)
        txBuffer[i] = static_cast<uint16_t>(i);
}

uint16_t VModBus::crc16(const QByteArray &data, int length)
{
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < length && i < data.size(); ++i)
        crc = crc16_update(crc, static_cast<uint8_t>(data.at(i)));
    return crc;
}

QByteArray VModBus::modbusMasterTransaction(uint8_t slave, uint8_t function, uint16_t addr,
                                            uint16_t qty)
{
    uint16_t value = 0;
    switch (function) {
    case ku8MBReadCoils:
    case ku8MBReadDiscreteInputs:
    case ku8MBReadHoldingRegisters:
    case ku8MBReadInputRegisters:
        value = qty;
        break;
    case ku8MBWriteSingleCoil:
        value = qty;
        break;
    case ku8MBWriteSingleRegister:
        value = txBuffer[0];
        break;
    default:
        return {};
    }
    slaveID = slave;
    ModbusCurrentCmd = function;
    ModbusCurrentAddr = addr;
    ModbusCurrenQty = qty;
    ModbusRecievedRightCmd = 0;

    QByteArray frame;
    frame.reserve(8);
    frame.append(static_cast<char>(slave));
    frame.append(static_cast<char>(function));
    frame.append(static_cast<char>(high_byte_in_u16(addr)));
    frame.append(static_cast<char>(low_byte_in_u16(addr)));
    frame.append(static_cast<char>(high_byte_in_u16(value)));
    frame.append(static_cast<char>(low_byte_in_u16(value)));
    const uint16_t crc = crc16(frame, frame.size());
    frame.append(static_cast<char>(low_byte_in_u16(crc)));
    frame.append(static_cast<char>(high_byte_in_u16(crc)));
    return frame;
}

QByteArray VModBus::modbusReadCoils(uint8_t slave, uint16_t startAddr, uint16_t coils)
{
    return modbusMasterTransaction(slave, ku8MBReadCoils, startAddr, coils);
}

QByteArray VModBus::modbusReadHoldingRegs(uint8_t slave, uint16_t startAddr, uint16_t regs)
{
    return modbusMasterTransaction(slave, ku8MBReadHoldingRegisters, startAddr, regs);
}

QByteArray VModBus::modbusReadInputRegs(uint8_t slave, uint16_t startAddr, uint16_t regs)
{
    return modbusMasterTransaction(slave, ku8MBReadInputRegisters, startAddr, regs);
}

QByteArray VModBus::modbusWriteSingleCoil(uint8_t slave, uint16_t coilAddr, uint8_t state)
{
    return modbusMasterTransaction(slave, ku8MBWriteSingleCoil, coilAddr,
                                   state == 1 ? 0xFF00 : 0x0000);
}

QByteArray VModBus::modbusWriteSingleRegs(uint8_t slave, uint16_t regAddr, uint16_t value)
{
    txBuffer[0] = value;
    return modbusMasterTransaction(slave, ku8MBWriteSingleRegister, regAddr, value);
}

VModBus::AnswerVerdict VModBus::checkAnswer(const QByteArray &block, QString *consoleMsg) const
{
    auto byteAt = [&](int i) { return static_cast<uint8_t>(block.at(i)); };
    if (block.size() < 6)
        return AnswerIgnored;
    if (byteAt(0) != slaveID) {
        if (consoleMsg)
            *consoleMsg = QStringLiteral("从机地址错误, 收到的ID为: %1!").arg(byteAt(0));
        return AnswerWrongSlave;
    }
    const uint8_t code = byteAt(1);
    const bool exception = code == static_cast<uint8_t>(ModbusCurrentCmd | ku8MBExceptionFlag);
    if (code != ModbusCurrentCmd && !exception) {
        if (consoleMsg)
            *consoleMsg = QStringLiteral("操作命令不匹配!");
        return AnswerWrongCmd;
    }
    // Only a normal answer echoes the address; an exception answer carries its code there.
    if (!exception && (ModbusCurrentCmd == ku8MBWriteSingleCoil ||
                       ModbusCurrentCmd == ku8MBWriteSingleRegister)) {
        const uint16_t echoed = static_cast<uint16_t>((byteAt(2) << 8) | byteAt(3));
        if (echoed != ModbusCurrentAddr) {
            if (consoleMsg)
                *consoleMsg = QStringLiteral("操作地址错误!");
            return AnswerWrongAddr;
        }
    }
    const int n = block.size();
    const uint16_t calc = crc16(block, n - 2);
    const uint16_t inFrame = static_cast<uint16_t>(byteAt(n - 2) | (byteAt(n - 1) << 8));
    if (calc != inFrame) {
        if (consoleMsg)
            *consoleMsg =
                QStringLiteral("CRC校验错误! crc in frame: %1%2, but crc calc: %3")
                    .arg(hex2(byteAt(n - 2)), hex2(byteAt(n - 1)),
                         QStringLiteral("%1").arg(calc, 4, 16, QLatin1Char('0')).toUpper());
        return AnswerWrongCrc;
    }
    return AnswerOk;
}
