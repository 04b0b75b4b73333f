#include "Victor8246B/VC8246B.h"
#include "instrument_fixture.h"
#include "qt_print.h"
#include "sim/meter_sim.h"
#include "sim/pty_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{

// Short pauses so the retry paths run quickly; the meter's own values are the defaults.
VC8246BTiming fastTiming()
{
    VC8246BTiming t;
    t.answerWaitMs = 1000; // generous: the suite runs loaded and under sanitizers
    t.rxSettleMs = 20;
    t.comCheckOpenMs = 10;
    t.comCheckAfterRstMs = 20;
    t.noAckWaitMs = 500;
    t.reopenPauseMs = 20;
    t.retryReopenPauseMs = 20;
    t.restorePauseMs = 20;
    return t;
}

struct ValueCase {
    char function, range;
    const char *answer;
    bool ok;
    const char *value, *unit;
};

class MeterValueShape : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(MeterValueShape, PatternAndShaping)
{
    const auto &c = GetParam();
    VC8246B meter;
    const auto r = meter.valueFromAnswer(QByteArray(c.answer), c.function, c.range);
    EXPECT_EQ(r.ok, c.ok) << c.answer;
    EXPECT_EQ(r.value.toStdString(), c.value) << c.answer;
    EXPECT_EQ(r.unit.toStdString(), c.unit) << c.answer;
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, MeterValueShape,
    ::testing::Values(
        ValueCase{'0', '2', "#*RD+1.2345\r\n", true, "1.2345", "V"},
        ValueCase{'0', '2', "#*RD-0.0012\r\n", true, "-0.0012", "V"},
        ValueCase{'0', '2', "#*RD+6.2345\r\n", false, "0", "0"}, // first digit beyond 5
        ValueCase{'0', '4', "#*RD+012.34\r\n", true, "12.34", "V"},
        ValueCase{'0', '4', "#*RD+000.50\r\n", true, "0.50", "V"},
        ValueCase{'0', '4', "#*RD-000.50\r\n", true, "-0.50", "V"},
        ValueCase{'0', '3', "#*RD+05.123\r\n", true, "5.123", "V"},
        ValueCase{'0', '5', "#*RD+0999.9\r\n", true, "999.9", "V"},
        ValueCase{'0', '0', "#*RD-12.345\r\n", true, "-12.345", "mV"},
        ValueCase{'0', '1', "#*RD+123.45\r\n", true, "123.45", "mV"},
        ValueCase{'2', '0', "#*RD+499.99\r\n", true, "499.99", "uA"},
        ValueCase{'2', '1', "#*RD+0050.0\r\n", true, "50.0", "uA"},
        ValueCase{'2', '2', "#*RD+00.001\r\n", true, "0.001", "mA"},
        ValueCase{'2', '3', "#*RD-100.00\r\n", true, "-100.00", "mA"},
        ValueCase{'2', '4', "#*RD+4.9999\r\n", true, "4.9999", "A"},
        ValueCase{'2', '5', "#*RD+09.999\r\n", true, "9.999", "A"},
        ValueCase{'2', '5', "#*RD+29.999\r\n", false, "0", "0"},
        ValueCase{'2', '6', "#*RD+1.0000\r\n", false, "0", "0"}, // no such current range
        ValueCase{'0', '9', "#*RD+1.0000\r\n", false, "0", "0"},
        ValueCase{'1', '2', "#*RD+1.2345\r\n", false, "0", "0"},
        ValueCase{'7', '0', "#*RD+1.2345\r\n", false, "0", "0"},
        ValueCase{'0', '2', "#*RD 12345\r\n", false, "0", "0"}));

TEST(MeterMessages, UnsupportedFunctionsAndRanges)
{
    struct Case {
        char function, range;
        const char *err; // nullptr: no message
    } cases[] = {
        {'1', '0', "暂不支持ACV测量结果读取!"},
        {'3', '0', "暂不支持ACI测量结果读取!"},
        {'4', '0', "暂不支持OHM_2W测量结果读取!"},
        {'5', '0', "暂不支持OHM_4W测量结果读取!"},
        {'8', '0', "暂不支持FREQ测量结果读取!"},
        {'9', '0', "暂不支持CAP测量结果读取!"},
        {':', '0', "暂不支持TEMP测量结果读取!"},
        {';', '0', "暂不支持RTD测量结果读取!"},
        {'<', '0', "暂不支持dBm测量结果读取!"},
        {'6', '0', "未知的万用表功能码!"},
        {'7', '0', "未知的万用表功能码!"},
        {'=', '0', "未知的万用表功能码!"},
        {'2', '7', "应答中有错误的直流电流量程参数!"},
        {'0', '7', nullptr},
    };
    for (const auto &c : cases) {
        VC8246B meter;
        QStringList errs;
        QObject::connect(&meter, &VC8246B::errOut, [&](const QString &m) { errs << m; });
        EXPECT_FALSE(meter.valueFromAnswer("#*RD+1.2345\r\n", c.function, c.range).ok);
        if (c.err)
            EXPECT_EQ(errs, QStringList{QString::fromUtf8(c.err)}) << c.function;
        else
            EXPECT_TRUE(errs.isEmpty()) << c.function;
    }
}

class MeterTest : public InstrumentTest<VC8246B>
{
protected:
    void SetUp() override
    {
        meter = std::make_unique<VC8246B>();
        meter->setTiming(fastTiming());
        watch(*meter);
    }
    void TearDown() override { meter.reset(); }

    static long countOf(const std::vector<std::string> &v, const std::string &s)
    {
        return std::count(v.begin(), v.end(), s);
    }

    std::unique_ptr<VC8246B> meter;
};

TEST_F(MeterTest, ConnectEnterModeAndRead)
{
    PtyLink link;
    MeterSim sim(link.simPath());
    ASSERT_TRUE(link.ok() && sim.ok());
    EXPECT_FALSE(meter->mConnect());
    EXPECT_TRUE(errs.contains(QStringLiteral("请先连接万用表(VC8246)并打开对应串口!")));
    ASSERT_EQ(meter->portOpen(QString::fromStdString(link.driverPath())), 1);
    ASSERT_TRUE(meter->mConnect());
    EXPECT_EQ(meter->currentMode, MeterModeNone);
    ASSERT_TRUE(meter->mEnterDcv5vMode());
    EXPECT_EQ(sim.setting(), "020");
    EXPECT_TRUE(msgs.contains(QStringLiteral("VC8246进入直流电压5V测量模式成功!")));
    sim.setReading("+1.2345E+0");
    const auto r = meter->mReadValue();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value, QStringLiteral("1.2345"));
    EXPECT_EQ(r.unit, QStringLiteral("V"));
    EXPECT_TRUE(msgs.contains(QStringLiteral("档位: DC 5V, 测量值: 1.2345V")));

    ASSERT_TRUE(meter->mEnterDcv500mvMode());
    EXPECT_EQ(sim.setting(), "010");
    sim.setReading("-123.45");
    const auto mv = meter->mReadValue();
    ASSERT_TRUE(mv.ok);
    EXPECT_EQ(mv.value, QStringLiteral("-123.45"));
    EXPECT_EQ(mv.unit, QStringLiteral("mV"));

    ASSERT_TRUE(meter->mRst());
    EXPECT_EQ(meter->currentMode, MeterModeNone);
    EXPECT_FALSE(meter->mEnterSpecMode(13));
    EXPECT_TRUE(meter->mEnterSpecMode(MeterDCI_10A));
    EXPECT_EQ(sim.setting(), "250");
}

TEST_F(MeterTest, ModeAlreadySelectedSendsNoIns)
{
    PtyLink link;
    MeterSim sim(link.simPath());
    ASSERT_TRUE(link.ok() && sim.ok());
    ASSERT_EQ(meter->portOpen(QString::fromStdString(link.driverPath())), 1);
    ASSERT_TRUE(meter->mConnect());
    ASSERT_TRUE(meter->mEnterDcv5vMode());
    sim.clearCommands();
    ASSERT_TRUE(meter->mEnterDcv5vMode());
    EXPECT_EQ(sim.commands(), std::vector<std::string>{"RS?"});
    EXPECT_TRUE(msgs.contains(QStringLiteral("当前万用表已调至DCV 5V档!")));
    // The front panel moved the meter elsewhere: the entry switches it back.
    sim.setSetting("030");
    sim.clearCommands();
    ASSERT_TRUE(meter->mEnterDcv5vMode());
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"RS?", "INS020"}));
}

TEST_F(MeterTest, RightComChecks)
{
    PtyLink elsewhere; // nothing answers
    ASSERT_TRUE(elsewhere.ok());
    EXPECT_FALSE(meter->isRightCom(QString::fromStdString(elsewhere.driverPath())));
    EXPECT_EQ(errs.count(QStringLiteral("VC8246B应答超时!")), 2);
    EXPECT_FALSE(meter->isPortOpen());
    EXPECT_EQ(pickerShown, 0);

    PtyLink link;
    MeterSim sim(link.simPath());
    ASSERT_TRUE(link.ok() && sim.ok());
    EXPECT_TRUE(meter->isRightCom(QString::fromStdString(link.driverPath())));
    EXPECT_TRUE(msgs.contains(QStringLiteral("通过连接查验!")));
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"RST", "ONL"}));
}

TEST_F(MeterTest, SilentDuringReadThenBackAfterReopen)
{
    PtyLink link;
    MeterSim sim(link.simPath());
    ASSERT_TRUE(link.ok() && sim.ok());
    ASSERT_EQ(meter->portOpen(QString::fromStdString(link.driverPath())), 1);
    ASSERT_TRUE(meter->mConnect());
    ASSERT_TRUE(meter->mEnterDcv50vMode());
    sim.setReading("+05.123");

    // The meter is switched off; the user switches it on again (power-on setting) and
    // picks its port.
    sim.setSilent(true);
    sim.clearCommands();
    portEntries =
        QStringList{QString::fromStdString(link.driverPath()) + QStringLiteral(": VC8246B")};
    answerPicker([&] {
        sim.setSilent(false);
        sim.setSetting("000");
        return 0;
    });
    const auto r = meter->mReadValue();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value, QStringLiteral("5.123"));
    EXPECT_EQ(errs.count(QStringLiteral("VC8246B应答超时!")), 3);
    EXPECT_EQ(pickerShown, 1);
    EXPECT_EQ(resets, portEntries);
    const auto cmds = sim.commands();
    EXPECT_EQ(countOf(cmds, "RD?"), 4); // three unanswered, one after the reopen
    // After the reopen: connect, re-enter the range, then the read again.
    const std::vector<std::string> tail(cmds.begin() + 3, cmds.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"ONL", "RS?", "INS030", "RD?", "RS?"}));
    EXPECT_EQ(meter->currentMode, MeterDCV_50V);
}

TEST_F(MeterTest, VanishedMeterAndCancelledPicker)
{
    auto link = std::make_unique<PtyLink>();
    auto sim = std::make_unique<MeterSim>(link->simPath());
    ASSERT_TRUE(link->ok() && sim->ok());
    ASSERT_EQ(meter->portOpen(QString::fromStdString(link->driverPath())), 1);
    ASSERT_TRUE(meter->mConnect());
    sim.reset();
    link->vanish();
    answerPicker([] { return -1; });
    EXPECT_FALSE(meter->mConnect());
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(errs.contains(QStringLiteral("用户退出测试!")));
    EXPECT_EQ(meter->currentCmd, CMD_NONE);
}

TEST_F(MeterTest, APickedPortThatFailsToOpenIsReportedAsItsPathSays)
{
    const QString gone = QStringLiteral("/nonexistent/ttyGone");
    {
        // The port failed: the picked port that does not open is named.
        auto link = std::make_unique<PtyLink>();
        auto sim = std::make_unique<MeterSim>(link->simPath());
        ASSERT_TRUE(link->ok() && sim->ok());
        ASSERT_EQ(meter->portOpen(QString::fromStdString(link->driverPath())), 1);
        ASSERT_TRUE(meter->mConnect());
        sim.reset();
        link->vanish();
        portEntries = QStringList{gone + QStringLiteral(": unplugged adapter")};
        int picks = 0;
        answerPicker([&] { return picks++ == 0 ? 0 : -1; });
        EXPECT_FALSE(meter->mConnect());
        EXPECT_TRUE(errs.contains(gone + QStringLiteral("打开失败!")));
    }
    errs.clear();
    {
        // The meter stopped answering: only the port's own report.
        PtyLink link;
        MeterSim sim(link.simPath());
        ASSERT_TRUE(link.ok() && sim.ok());
        ASSERT_EQ(meter->portOpen(QString::fromStdString(link.driverPath())), 1);
        ASSERT_TRUE(meter->mConnect());
        sim.setSilent(true);
        portEntries =
            QStringList{gone + QStringLiteral(": unplugged adapter"),
                        QString::fromStdString(link.driverPath()) + QStringLiteral(": VC8246B")};
        int picks = 0;
        answerPicker([&] {
            sim.setSilent(false);
            return picks++ == 0 ? 0 : 1;
        });
        EXPECT_TRUE(meter->mConnect(1));
        EXPECT_TRUE(errs.contains(QStringLiteral("串口打开失败!")));
        EXPECT_FALSE(errs.contains(gone + QStringLiteral("打开失败!")));
    }
}

TEST_F(MeterTest, ReadWithoutRangeAfterReopenFails)
{
    PtyLink link;
    MeterSim sim(link.simPath());
    ASSERT_TRUE(link.ok() && sim.ok());
    ASSERT_EQ(meter->portOpen(QString::fromStdString(link.driverPath())), 1);
    sim.setSilent(true);
    portEntries =
        QStringList{QString::fromStdString(link.driverPath()) + QStringLiteral(": VC8246B")};
    answerPicker([&] {
        sim.setSilent(false);
        return 0;
    });
    EXPECT_FALSE(meter->mReadValue().ok);
    EXPECT_TRUE(errs.contains(QStringLiteral("请先设置万用表档位再读数据!")));
}

TEST(MeterFrames, CommandFramesAndDefaults)
{
    EXPECT_EQ(VC8246B::frame(VC_CMD_ONL), QByteArray("#*ONL\r\n"));
    EXPECT_EQ(VC8246B::frame(VC_CMD_INS, "020"), QByteArray("#*INS020\r\n"));
    const VC8246BTiming t;
    EXPECT_EQ(t.answerWaitMs, 2000);
    EXPECT_EQ(t.rxSettleMs, 100);
    EXPECT_EQ(t.noAckWaitMs, 1000);
    EXPECT_EQ(t.reopenPauseMs, 1000);
    EXPECT_EQ(t.retryReopenPauseMs, 500);
}

} // namespace
