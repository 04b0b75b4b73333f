#include "VModBus/vmodbus.h"
#include "qt_print.h"
#include "sim/chamber_sim.h"
#include "sim/pty_link.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <termios.h>
#include <unistd.h>

namespace
{

QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray a;
    for (int v : b)
        a.append(static_cast<char>(v));
    return a;
}

std::string hex(const QByteArray &a)
{
    return a.toHex(' ').toUpper().toStdString();
}

TEST(VModBusFrames, Examples)
{
    VModBus mb;
    EXPECT_EQ(hex(mb.modbusWriteSingleCoil(1, 8000, 1)), "01 05 1F 40 FF 00 8A 3A");
    EXPECT_EQ(hex(mb.modbusWriteSingleCoil(1, 8000, 0)).substr(0, 17), "01 05 1F 40 00 00");
    EXPECT_EQ(hex(mb.modbusReadInputRegs(1, 7990, 1)), "01 04 1F 36 00 01 D6 10");
    EXPECT_EQ(hex(mb.modbusWriteSingleRegs(1, 8100, 4000)), "01 06 1F A4 0F A0 CA 75");
    EXPECT_EQ(mb.txBuffer[0], 4000);
    EXPECT_EQ(hex(mb.modbusReadHoldingRegs(1, 8000, 5)), "01 03 1F 40 00 05 83 C9");
}

TEST(VModBusFrames, RecordsTheLastRequest)
{
    VModBus mb;
    EXPECT_EQ(mb.ModbusCurrentCmd, ku8MBReadHoldingRegisters);
    EXPECT_EQ(mb.txBuffer[63], 63);
    mb.ModbusRecievedRightCmd = 1;
    mb.modbusReadCoils(7, 0x1234, 9);
    EXPECT_EQ(mb.slaveID, 7);
    EXPECT_EQ(mb.ModbusCurrentCmd, ku8MBReadCoils);
    EXPECT_EQ(mb.ModbusCurrentAddr, 0x1234);
    EXPECT_EQ(mb.ModbusCurrenQty, 9);
    EXPECT_EQ(mb.ModbusRecievedRightCmd, 0);
    EXPECT_FALSE(mb.isCmdError(ku8MBReadCoils));
    EXPECT_TRUE(mb.isCmdError(ku8MBReadInputRegisters));
    EXPECT_TRUE(mb.isAddrError(0x1235));
    // No layout for the multiple-register codes: nothing built, nothing recorded.
    EXPECT_TRUE(mb.modbusMasterTransaction(1, ku8MBWriteMultipleRegisters, 1, 1).isEmpty());
    EXPECT_EQ(mb.ModbusCurrentCmd, ku8MBReadCoils);
}

// The request libmodbus itself puts on the line for the same operation.
class LibmodbusEncoder
{
public:
    LibmodbusEncoder()
    {
        termios raw{};
        cfmakeraw(&raw);
        char name[128] = {0};
        if (openpty(&master, &slave, name, &raw, nullptr) != 0)
            return;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        ctx = modbus_new_rtu(name, 9600, 'N', 8, 1);
        if (ctx && modbus_connect(ctx) == 0)
            modbus_set_response_timeout(ctx, 0, 1000);
        else
            ctx = nullptr;
    }
    ~LibmodbusEncoder()
    {
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
        ::close(master);
        ::close(slave);
    }
    bool ok() const { return ctx != nullptr; }
    QByteArray take()
    {
        QByteArray out;
        char buf[256];
        for (int spins = 0; spins < 200 && out.size() < 8; ++spins) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                const ssize_t n = ::read(master, buf, sizeof(buf));
                if (n > 0)
                    out.append(buf, static_cast<int>(n));
            }
        }
        return out;
    }
    modbus_t *ctx = nullptr;
    int master = -1, slave = -1;
};

TEST(VModBusFrames, MatchLibmodbusRequestEncoding)
{
    LibmodbusEncoder enc;
    ASSERT_TRUE(enc.ok());
    std::mt19937 rng(12345);
    VModBus mb;
    uint16_t regs[8];
    uint8_t bits[8];
    for (int i = 0; i < 60; ++i) {
        const int slave = 1 + static_cast<int>(rng() % 247);
        const uint16_t addr = static_cast<uint16_t>(rng());
        const uint16_t val = static_cast<uint16_t>(rng());
        const int qty = 1 + static_cast<int>(rng() % 8);
        modbus_set_slave(enc.ctx, slave);
        QByteArray ours;
        switch (i % 5) {
        case 0:
            modbus_read_bits(enc.ctx, addr, qty, bits);
            ours =
                mb.modbusReadCoils(static_cast<uint8_t>(slave), addr, static_cast<uint16_t>(qty));
            break;
        case 1:
            modbus_read_registers(enc.ctx, addr, qty, regs);
            ours = mb.modbusReadHoldingRegs(static_cast<uint8_t>(slave), addr,
                                            static_cast<uint16_t>(qty));
            break;
        case 2:
            modbus_read_input_registers(enc.ctx, addr, qty, regs);
            ours = mb.modbusReadInputRegs(static_cast<uint8_t>(slave), addr,
                                          static_cast<uint16_t>(qty));
            break;
        case 3:
            modbus_write_bit(enc.ctx, addr, val & 1);
            ours = mb.modbusWriteSingleCoil(static_cast<uint8_t>(slave), addr, val & 1);
            break;
        default:
            modbus_write_register(enc.ctx, addr, val);
            ours = mb.modbusWriteSingleRegs(static_cast<uint8_t>(slave), addr, val);
            break;
        }
        EXPECT_EQ(hex(enc.take()), hex(ours)) << "case " << i;
    }
}

struct AnswerCase {
    const char *name;
    QByteArray block;
    VModBus::AnswerVerdict verdict;
};

TEST(VModBusAnswers, RulesAfterASingleCoilWrite)
{
    auto withCrc = [](QByteArray a) {
        const uint16_t crc = VModBus::crc16(a, a.size());
        a.append(static_cast<char>(crc & 0xFF));
        a.append(static_cast<char>(crc >> 8));
        return a;
    };
    const QByteArray echo = bytes({0x01, 0x05, 0x1F, 0x40, 0xFF, 0x00, 0x8A, 0x3A});
    QByteArray damaged = echo;
    damaged[7] = static_cast<char>(0x3B);
    const AnswerCase cases[] = {
        {"echo", echo, VModBus::AnswerOk},
        {"other slave", withCrc(bytes({0x02, 0x05, 0x1F, 0x40, 0xFF, 0x00})),
         VModBus::AnswerWrongSlave},
        {"other function", withCrc(bytes({0x01, 0x06, 0x1F, 0x40, 0xFF, 0x00})),
         VModBus::AnswerWrongCmd},
        {"wrong echoed address", withCrc(bytes({0x01, 0x05, 0x1F, 0x41, 0xFF, 0x00})),
         VModBus::AnswerWrongAddr},
        {"damaged CRC", damaged, VModBus::AnswerWrongCrc},
        {"short block", bytes({0x01, 0x05, 0x1F, 0x40, 0xFF}), VModBus::AnswerIgnored},
        {"standard exception (5 bytes)", withCrc(bytes({0x01, 0x85, 0x02})),
         VModBus::AnswerIgnored},
        {"longer exception", withCrc(bytes({0x01, 0x85, 0x02, 0x00})), VModBus::AnswerOk},
    };
    for (const auto &c : cases) {
        VModBus mb;
        mb.modbusWriteSingleCoil(1, 8000, 1);
        QString diag;
        EXPECT_EQ(mb.checkAnswer(c.block, &diag), c.verdict) << c.name;
        EXPECT_EQ(mb.ModbusRecievedRightCmd, 0) << c.name;
    }
    VModBus mb;
    mb.modbusWriteSingleCoil(1, 8000, 1);
    QString diag;
    mb.checkAnswer(damaged, &diag);
    EXPECT_EQ(diag, QStringLiteral("CRC校验错误! crc in frame: 8A3B, but crc calc: 3A8A"));
    mb.checkAnswer(withCrc(bytes({0x09, 0x05, 0x1F, 0x40, 0xFF, 0x00})), &diag);
    EXPECT_EQ(diag, QStringLiteral("从机地址错误, 收到的ID为: 9!"));
}

// Our requests parsed and answered by libmodbus's own server; its answers pass our rules.
TEST(VModBusAnswers, LibmodbusServerAcceptsOurRequestsAndWeAcceptItsAnswers)
{
    PtyLink link;
    ASSERT_TRUE(link.ok());
    ChamberSim sim(link.simPath(), ChamberSim::LK80T, 2345, -1234);
    ASSERT_TRUE(sim.ok());
    const int fd = ::open(link.driverPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    auto transact = [&](const QByteArray &req, int expectLen) {
        const ssize_t w = ::write(fd, req.constData(), static_cast<size_t>(req.size()));
        EXPECT_EQ(w, req.size());
        QByteArray ans;
        char buf[64];
        for (int spins = 0; spins < 300 && ans.size() < expectLen; ++spins) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                const ssize_t n = ::read(fd, buf, sizeof(buf));
                if (n > 0)
                    ans.append(buf, static_cast<int>(n));
            }
        }
        return ans;
    };
    VModBus mb;
    QByteArray ans = transact(mb.modbusReadInputRegs(1, 7991, 1), 7);
    EXPECT_EQ(hex(ans).substr(0, 14), "01 04 02 09 29");
    EXPECT_EQ(mb.checkAnswer(ans), VModBus::AnswerOk);
    ans = transact(mb.modbusReadInputRegs(1, 8024, 1), 7);
    EXPECT_EQ(hex(ans).substr(0, 14), "01 04 02 FB 2E");
    EXPECT_EQ(mb.checkAnswer(ans), VModBus::AnswerOk);
    ans = transact(mb.modbusWriteSingleRegs(1, 8100, 4000), 8);
    EXPECT_EQ(hex(ans), "01 06 1F A4 0F A0 CA 75");
    EXPECT_EQ(mb.checkAnswer(ans), VModBus::AnswerOk);
    ans = transact(mb.modbusWriteSingleCoil(1, 8000, 1), 8);
    EXPECT_EQ(mb.checkAnswer(ans), VModBus::AnswerOk);
    // libmodbus answers an address outside its map with an exception (5 bytes): no verdict.
    ans = transact(mb.modbusReadInputRegs(1, 100, 1), 5);
    EXPECT_EQ(ans.size(), 5);
    EXPECT_EQ(static_cast<uint8_t>(ans.at(1)), 0x84);
    EXPECT_EQ(mb.checkAnswer(ans), VModBus::AnswerIgnored);
    ::close(fd);
    EXPECT_EQ(sim.targetReg(), 4000);
    EXPECT_EQ(sim.running(), 1);
}

} // namespace
