#include "ZelvoTemperatureBox/ZelvoTmpBox.h"
#include "instrument_fixture.h"
#include "qt_print.h"
#include "sim/chamber_sim.h"
#include "sim/pty_link.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Short pauses so the retry and settling paths run in well under a second each; the
// chamber's own values are the defaults of TboxTiming.
TboxTiming fastTiming()
{
    TboxTiming t;
    t.answerWaitMs = 1000; // generous: the suite runs loaded and under sanitizers
    t.shortAnswerWaitMs = 1000;
    t.rxSettleMs = 20;
    t.tmpSetDelayMs = 10;
    t.waitPassMs = 2;
    t.comCheckOpenMs = 20;
    t.reopenPauseMs = 20;
    t.retryReopenPauseMs = 20;
    return t;
}

QString entryFor(const PtyLink &l)
{
    return QString::fromStdString(l.driverPath()) + QStringLiteral(": simulated chamber");
}

class TboxTest : public InstrumentTest<Tbox>
{
protected:
    void SetUp() override
    {
        box = std::make_unique<Tbox>();
        box->setTiming(fastTiming());
        watch(*box);
    }
    void TearDown() override { box.reset(); }

    int count(const QStringList &l, const QString &text) const { return l.count(text); }

    std::unique_ptr<Tbox> box;
};

TEST_F(TboxTest, IdentifiesLk80tAndRestoresItsTarget)
{
    PtyLink link;
    ChamberSim sim(link.simPath(), ChamberSim::LK80T, 2150, 2550);
    ASSERT_TRUE(link.ok() && sim.ok());
    ASSERT_EQ(box->portOpenEx(QString::fromStdString(link.driverPath())), 1);
    EXPECT_EQ(box->devType, BOX_TYPE_LK_80T);
    EXPECT_TRUE(msgs.contains(QStringLiteral("温箱型号: 勤卓LK-80T.")));
    EXPECT_EQ(sim.targetReg(), 2550);
    EXPECT_EQ(sim.setpointWrites(), 2);
}

TEST_F(TboxTest, IdentifiesMnF150AndRestoresItsTarget)
{
    PtyLink link;
    ChamberSim sim(link.simPath(), ChamberSim::MNF150, 215, 253);
    ASSERT_TRUE(link.ok() && sim.ok());
    ASSERT_EQ(box->portOpenEx(QString::fromStdString(link.driverPath())), 1);
    EXPECT_EQ(box->devType, BOX_TYPE_MN_F150);
    EXPECT_TRUE(msgs.contains(QStringLiteral("温箱型号: 美诺MN-F150.")));
    EXPECT_EQ(sim.targetReg(), 253) << "restored from a reading taken with the other scale";
    const auto t = box->getTargetTemperature();
    ASSERT_TRUE(t.first);
    EXPECT_DOUBLE_EQ(t.second, 25.3);
}

TEST_F(TboxTest, PortLeadingElsewhereIsNotAChamber)
{
    PtyLink link; // nothing answers on the far side
    ASSERT_TRUE(link.ok());
    const QString name = QString::fromStdString(link.driverPath());
    EXPECT_FALSE(box->isRightCom(name));
    EXPECT_EQ(box->portOpenEx(name), -1);
    EXPECT_TRUE(errs.contains(QStringLiteral("串口%1未与温箱有效连接!").arg(name)));
    EXPECT_FALSE(box->serialPort.isOpen());
    EXPECT_EQ(pickerShown, 0);
}

struct ScaleCase {
    ChamberSim::Model model;
    int devType;
    double set;
    int reg;
    double readBack;
};

TEST_F(TboxTest, NegativeTemperaturesAndScaling)
{
    const ScaleCase cases[] = {
        {ChamberSim::LK80T, BOX_TYPE_LK_80T, -12.34, -1234, -12.34},
        {ChamberSim::MNF150, BOX_TYPE_MN_F150, -12.34, -123, -12.3},
        {ChamberSim::LK80T, BOX_TYPE_LK_80T, 85.005, 8500, 85.0},
        {ChamberSim::MNF150, BOX_TYPE_MN_F150, 40.0, 400, 40.0},
        {ChamberSim::LK80T, BOX_TYPE_LK_80T, 0.29, 29, 0.29},
        {ChamberSim::MNF150, BOX_TYPE_MN_F150, -0.19, -1, -0.1},
    };
    for (const auto &c : cases) {
        PtyLink link;
        ChamberSim sim(link.simPath(), c.model, 0, 0);
        ASSERT_TRUE(link.ok() && sim.ok());
        ASSERT_EQ(box->portOpen(QString::fromStdString(link.driverPath())), 1);
        box->devType = c.devType;
        const auto r = box->setTargetTemperature(c.set, false);
        ASSERT_TRUE(r.first) << c.set;
        EXPECT_DOUBLE_EQ(r.second, c.readBack);
        EXPECT_EQ(sim.targetReg(), c.reg);
        const auto req = sim.requests().back();
        EXPECT_EQ(static_cast<int16_t>((req[4] << 8) | req[5]), c.reg);
        const auto t = box->getTargetTemperature();
        ASSERT_TRUE(t.first);
        EXPECT_DOUBLE_EQ(t.second, c.readBack);
        box->portClose();
    }
}

TEST_F(TboxTest, ReadsNegativeCurrentTemperature)
{
    PtyLink link;
    ChamberSim sim(link.simPath(), ChamberSim::LK80T, -1234, 0); // 0xFB2E
    ASSERT_TRUE(link.ok() && sim.ok());
    ASSERT_EQ(box->portOpen(QString::fromStdString(link.driverPath())), 1);
    QList<double> sent;
    QObject::connect(box.get(), &Tbox::tempCurOut, [&](double v) { sent << v; });
    auto r = box->getCurrentTemperature();
    ASSERT_TRUE(r.first);
    EXPECT_DOUBLE_EQ(r.second, -12.34);
    EXPECT_TRUE(sent.isEmpty()) << "no target known yet";
    EXPECT_DOUBLE_EQ(box->currentTemperature(), -12.34);
    box->getTargetTemperature();
    box->getCurrentTemperature();
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(TboxTest, TargetOutsideTheRegisterIsRefused)
{
    PtyLink link;
    ChamberSim sim(link.simPath(), ChamberSim::LK80T, 0, 0);
    ASSERT_TRUE(link.ok() && sim.ok());
    ASSERT_EQ(box->portOpen(QString::fromStdString(link.driverPath())), 1);
    EXPECT_FALSE(box->setTargetTemperature(400.0, false).first); // 40000 does not fit
    EXPECT_EQ(sim.setpointWrites(), 0);
}

TEST_F(TboxTest, ExceptionAnswersAndAWrongEchoFail)
{
    PtyLink link;
    ChamberSim sim(link.simPath(), ChamberSim::LK80T, 0, 0);
    ASSERT_TRUE(link.ok() && sim.ok());
    ASSERT_EQ(box->portOpen(QString::fromStdString(link.driverPath())), 1);
    sim.setBehaviour(ChamberSim::LongException);
    auto r = box->setTargetTemperature(30.0, false);
    EXPECT_FALSE(r.first);
    EXPECT_EQ(r.second, 0.0);
    EXPECT_TRUE(errs.contains(QStringLiteral("设置目标温度执行失败, 指令返回0x86(原指令为0x06)!")));
    EXPECT_FALSE(box->getCurrentTemperature().first);
    EXPECT_TRUE(errs.contains(QStringLiteral("获取温箱当前温度失败, 指令返回时加了0x80!")));
    EXPECT_FALSE(box->getTargetTemperature().first);
    EXPECT_TRUE(errs.contains(QStringLiteral("读取温箱设定温度失败, 指令返回时加了0x80!")));
    EXPECT_EQ(box->isRunning(), -1);
    sim.setBehaviour(ChamberSim::WrongEcho);
    r = box->setTargetTemperature(30.0, false);
    EXPECT_FALSE(r.first);
    EXPECT_TRUE(errs.contains(QStringLiteral("设置目标温度失败, 设置温度: 30 返回温度: 30.01!")));
    EXPECT_EQ(box->curTargetTemperature, Tbox::kNoTemperature);
    EXPECT_EQ(quits, 0);
}

TEST_F(TboxTest, SettlesAndRewritesATargetChangedAtTheFrontPanel)
{
    PtyLink link;
    ChamberSim sim(link.simPath(), ChamberSim::LK80T, 2000, 2000);
    ASSERT_TRUE(link.ok() && sim.ok());
    sim.setRampPerRead(200);
    ASSERT_EQ(box->portOpen(QString::fromStdString(link.driverPath())), 1);
    bool changed = false;
    QObject::connect(box.get(), &Tbox::tempCurOut, [&](double) {
        if (!changed) {
            changed = true;
            sim.frontPanelTarget(3000);
        }
    });
    const auto r = box->setTargetTemperature(25.0, true);
    ASSERT_TRUE(r.first);
    EXPECT_DOUBLE_EQ(r.second, 25.0);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(
        errs.contains(QStringLiteral("上次设置目标温度为 25 摄氏度时发生错误, 已重新进行设置!")));
    EXPECT_EQ(sim.targetReg(), 2500);
    EXPECT_EQ(sim.setpointWrites(), 2);
    EXPECT_EQ(sim.currentReg(), 2500);
    EXPECT_DOUBLE_EQ(box->curTemp, 25.0);
    bool sawProgress = false;
    for (const QString &m : msgs)
        sawProgress =
            sawProgress || m.startsWith(QStringLiteral("当前温度:0, 设定温度:25  (读数等待: 10)"));
    EXPECT_TRUE(sawProgress);
}

TEST_F(TboxTest, ExitTboxWaitEndsTheSettlingLoop)
{
    PtyLink link;
    ChamberSim sim(link.simPath(), ChamberSim::LK80T, 2000, 2000);
    ASSERT_TRUE(link.ok() && sim.ok());
    ASSERT_EQ(box->portOpen(QString::fromStdString(link.driverPath())), 1);
    int progress = 0;
    QObject::connect(box.get(), &Tbox::msgOut, [&](const QString &m) {
        if (m.contains(QStringLiteral("读数等待")) && ++progress == 3)
            box->exitTboxWait();
    });
    const auto r = box->setTargetTemperature(60.0, true); // the chamber never gets there
    EXPECT_FALSE(r.first);
    EXPECT_TRUE(msgs.contains(QStringLiteral("强制退出温度到达等待循环!")));
    EXPECT_TRUE(msgs.contains(QStringLiteral("退出温度等待循环成功!")));
    EXPECT_EQ(progress, 3);
}

TEST_F(TboxTest, ThreeTimeoutsThenPickerCancelQuits)
{
    PtyLink link;
    ChamberSim sim(link.simPath(), ChamberSim::LK80T, 0, 0);
    ASSERT_TRUE(link.ok() && sim.ok());
    ASSERT_EQ(box->portOpen(QString::fromStdString(link.driverPath())), 1);
    sim.setBehaviour(ChamberSim::Silent);
    answerPicker([] { return -1; });
    EXPECT_EQ(box->run(), -2);
    EXPECT_EQ(count(errs, QStringLiteral("温箱应答超时!")), 3);
    EXPECT_EQ(pickerShown, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(errs.contains(QStringLiteral("用户退出测试!")));
    EXPECT_EQ(sim.requests().size(), 3u);
}

TEST_F(TboxTest, DamagedAnswersTimeOutAndThePickedPortCarriesOn)
{
    PtyLink link;
    ChamberSim sim(link.simPath(), ChamberSim::LK80T, 1500, 0);
    ASSERT_TRUE(link.ok() && sim.ok());
    ASSERT_EQ(box->portOpen(QString::fromStdString(link.driverPath())), 1);
    sim.setBehaviour(ChamberSim::BadCrc);
    portEntries = QStringList{QStringLiteral("ttyS99: elsewhere"), entryFor(link)};
    answerPicker([&] {
        sim.setBehaviour(ChamberSim::Normal);
        return 1;
    });
    const auto r = box->getCurrentTemperature();
    ASSERT_TRUE(r.first);
    EXPECT_DOUBLE_EQ(r.second, 15.0);
    EXPECT_EQ(count(errs, QStringLiteral("温箱应答超时!")), 3);
    EXPECT_EQ(resets, QStringList{entryFor(link)});
    EXPECT_EQ(quits, 0);
}

TEST_F(TboxTest, VanishedPortIsReplacedThroughThePicker)
{
    auto link = std::make_unique<PtyLink>();
    auto sim = std::make_unique<ChamberSim>(link->simPath(), ChamberSim::LK80T, 1000, 0);
    ASSERT_TRUE(link->ok() && sim->ok());
    ASSERT_EQ(box->portOpen(QString::fromStdString(link->driverPath())), 1);
    ASSERT_EQ(box->isRunning(), 0);

    PtyLink second;
    ChamberSim secondSim(second.simPath(), ChamberSim::LK80T, -500, 0);
    ASSERT_TRUE(second.ok() && secondSim.ok());
    portEntries =
        QStringList{QStringLiteral("/nonexistent/ttyGone: unplugged adapter"), entryFor(second)};
    int picks = 0;
    answerPicker([&] { return picks++ == 0 ? 0 : 1; }); // a port that fails to open first

    sim.reset();
    link->vanish(); // the cable is pulled
    const auto r = box->getCurrentTemperature();
    ASSERT_TRUE(r.first);
    EXPECT_DOUBLE_EQ(r.second, -5.0);
    EXPECT_EQ(pickerShown, 2);
    EXPECT_EQ(resets, (QStringList{portEntries[0], entryFor(second)}));
    EXPECT_TRUE(errs.contains(QStringLiteral("串口打开失败!")));
    EXPECT_FALSE(box->serPortOffLine);
    EXPECT_TRUE(errs.contains(QStringLiteral("串口不可用!")))
        << "the hang-up marks the port failed";
}

TEST_F(TboxTest, RunStopAndRunState)
{
    PtyLink link;
    ChamberSim sim(link.simPath(), ChamberSim::LK80T, 0, 0);
    ASSERT_TRUE(link.ok() && sim.ok());
    EXPECT_EQ(box->run(), -1);
    EXPECT_TRUE(errs.contains(QStringLiteral("串口未打开!")));
    ASSERT_EQ(box->portOpen(QString::fromStdString(link.driverPath())), 1);
    EXPECT_EQ(box->isRunning(), 0);
    EXPECT_EQ(box->run(), 1);
    EXPECT_TRUE(msgs.contains(QStringLiteral("高低温箱调温启动成功!")));
    EXPECT_EQ(box->isRunning(), 1);
    EXPECT_TRUE(msgs.contains(QStringLiteral("状态: 运行!")));
    EXPECT_EQ(box->stop(), 1);
    EXPECT_TRUE(msgs.contains(QStringLiteral("停止成功!")));
    EXPECT_EQ(box->isRunning(), 0);
    sim.setRunStateRaw(2); // neither stopped nor running
    EXPECT_EQ(box->isRunning(), -1);
    sim.setRunStateRaw(0x100);
    EXPECT_EQ(box->isRunning(), -1);
    EXPECT_TRUE(errs.contains(QStringLiteral("错误帧!")));
}

TEST_F(TboxTest, DefaultTimingIsTheChambers)
{
    const TboxTiming t;
    EXPECT_EQ(t.answerWaitMs, 2000);
    EXPECT_EQ(t.shortAnswerWaitMs, 500);
    EXPECT_EQ(t.rxSettleMs, 200);
    EXPECT_EQ(t.tmpSetDelayMs, 4000);
    EXPECT_EQ(t.waitPassMs, 400);
    EXPECT_EQ(t.comCheckOpenMs, 600);
    EXPECT_EQ(t.reopenPauseMs, 1500);
    EXPECT_EQ(t.retryReopenPauseMs, 800);
    Tbox fresh;
    EXPECT_EQ(fresh.currentTiming().answerWaitMs, TBOX_TIME_OUT);
    EXPECT_EQ(fresh.currentTemperature(), 2000.0);
    const auto target = fresh.targetTemperature(); // no port: fails, nothing known
    EXPECT_FALSE(target.first);
}

} // namespace
