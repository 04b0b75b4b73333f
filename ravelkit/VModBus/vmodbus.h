#pragma once
// Request frames of a Modbus RTU master for one slave, and the rules that match a
// slave's answer to the last request. No input or output here: the instrument driver
// owns the serial line.

#include <QByteArray>
#include <QString>

#include <cstdint>

const uint8_t ku8MBReadCoils = 1;
const uint8_t ku8MBReadDiscreteInputs = 2;
const uint8_t ku8MBReadHoldingRegisters = 3;
const uint8_t ku8MBReadInputRegisters = 4;
const uint8_t ku8MBWriteSingleCoil = 5;
const uint8_t ku8MBWriteSingleRegister = 6;
const uint8_t ku8MBWriteMultipleCoils = 15;
const uint8_t ku8MBWriteMultipleRegisters = 16;
const uint8_t ku8MBMaskWriteRegister = 22;
const uint8_t ku8MBReadWriteMultipleRegisters = 23;

// Added to the function code in an exception answer.
const uint8_t ku8MBExceptionFlag = 0x80;

class VModBus
{
public:
    static const int ku8MaxBufferSize = 64;

    // Verdict of checkAnswer on one received block.
    enum AnswerVerdict {
        AnswerIgnored = 0, // shorter than 6 bytes: no verdict
        AnswerOk = 1,
        AnswerWrongSlave = -1,
        AnswerWrongCmd = -2,
        AnswerWrongAddr = -3,
        AnswerWrongCrc = -4,
    };

    VModBus();

    QByteArray modbusReadCoils(uint8_t slave, uint16_t startAddr, uint16_t coils);
    QByteArray modbusReadHoldingRegs(uint8_t slave, uint16_t startAddr, uint16_t regs);
    QByteArray modbusReadInputRegs(uint8_t slave, uint16_t startAddr, uint16_t regs);
    QByteArray modbusWriteSingleCoil(uint8_t slave, uint16_t coilAddr, uint8_t state);
    QByteArray modbusWriteSingleRegs(uint8_t slave, uint16_t regAddr, uint16_t value);
    // The common builder. Only the codes 1 to 6 have a frame layout here; any other code
    // gives an empty frame and leaves the last request as it was.
    QByteArray modbusMasterTransaction(uint8_t slave, uint8_t function, uint16_t addr,
                                       uint16_t qty);

    bool isCmdError(uint8_t code) const { return code != ModbusCurrentCmd; }
    bool isAddrError(uint16_t addr) const { return addr != ModbusCurrentAddr; }

    // Applies the answer rules to a received block; on AnswerOk the caller stores the
    // block and sets ModbusRecievedRightCmd. consoleMsg gets the diagnostic of a rejected
    // block.
    AnswerVerdict checkAnswer(const QByteArray &block, QString *consoleMsg = nullptr) const;

    static uint16_t crc16(const QByteArray &data, int length);

    uint16_t txBuffer[ku8MaxBufferSize];
    uint8_t ModbusCurrentCmd = ku8MBReadHoldingRegisters;
    uint16_t ModbusCurrentAddr = 0;
    uint16_t ModbusCurrenQty = 0;
    uint8_t slaveID = 0;
    int ModbusRecievedRightCmd = 0;
};
