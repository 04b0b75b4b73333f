#pragma once
// Climatic test chamber on its controller's Modbus RTU interface: start, stop, set and
// read temperatures, and wait until the chamber has settled at the target. Runs on the
// GUI thread; every wait keeps the event loop going.

#include "VModBus/vmodbus.h"

#include <QByteArray>
#include <QIcon>
#include <QObject>
#include <QSerialPort>

#include <memory>
#include <utility>

class UartPortSelDialog;

const int BOX_TYPE_LK_80T = 0;
const int BOX_TYPE_MN_F150 = 1;

const uint16_t TB_Coil_RunButton = 8000;
const uint16_t TB_Coil_StopButton = 8001;
const uint16_t TB_Coil_FaultResetButton = 8002;
const uint16_t TB_Coil_ContinueRunButton = 8007;
const uint16_t TB_InputRes_RunState = 7990;
const uint16_t TB_InputReg_CurrentTemperature = 7991;
const uint16_t TB_InputReg_CurrentTemperatureSet = 8024;
const uint16_t TB_HoldingReg_SpecTempSet = 8100;

const int TBOX_TIME_OUT = 2000;
const int DELAY_FOR_TMPSET = 4000;
const int TEMPERATURE_FILTER = 5;

// The driver's pauses and answer waits. The defaults are the chamber's; tests of the
// retry and settling paths shorten them so the suite stays quick.
struct TboxTiming {
    int answerWaitMs = TBOX_TIME_OUT; // ordinary transactions
    int shortAnswerWaitMs = 500;      // run-state query
    int rxSettleMs = 200;             // letting the rest of a frame come in
    int tmpSetDelayMs = DELAY_FOR_TMPSET;
    int waitPassMs = 400;         // one pass of the settling loop
    int comCheckOpenMs = 600;     // isRightCom: after opening the port
    int reopenPauseMs = 1500;     // after the user picked a port for a failed port
    int retryReopenPauseMs = 800; // after the user picked a port when answers stopped
};

class Tbox : public QObject
{
    Q_OBJECT
public:
    explicit Tbox(QObject *parent = nullptr, const QIcon &windowIcon = QIcon());
    ~Tbox() override;

    int portOpen(const QString &name = QStringLiteral("COM1"));
    void portClose();
    bool isRightCom(const QString &name);
    int portOpenEx(const QString &name);

    int run();
    int stop();
    int isRunning(bool reconnect = false, int tries = 1);

    std::pair<bool, double> setTargetTemperature(double celsius, bool wait = true);
    bool waitTemperature(double celsius);
    std::pair<bool, double> getCurrentTemperature();
    std::pair<bool, double> getTargetTemperature();
    std::pair<bool, double> getTargetTemperatureWithoutMsg();
    std::pair<bool, double> targetTemperature();
    double currentTemperature();

    void exitTboxWait();
    void enableTboxWait();

    int cmdSendAndWaitAck(const QByteArray &frame, bool reconnect = true, int tries = 3,
                          int answerWaitMs = TBOX_TIME_OUT);

    UartPortSelDialog *portSelDialog() const { return portDialog.get(); }
    void setTiming(const TboxTiming &t) { timing = t; }
    const TboxTiming &currentTiming() const { return timing; }

    // 2000 stands for "no value yet".
    static constexpr double kNoTemperature = 2000.0;

    QSerialPort serialPort;
    bool serPortOffLine = false;
    QByteArray lastAnswer;
    VModBus modbus;
    uint8_t slaveID = 1;
    int devType = BOX_TYPE_LK_80T;
    bool signalEn = true;
    double curTemp = kNoTemperature;
    double curTargetTemperature = kNoTemperature;
    bool isWaittingTemp = false;
    bool exitTemperatureWaitting = false;

signals:
    void msgOut(const QString &msg);
    void errOut(const QString &msg);
    void tempCurOut(double celsius);
    void usrQuitAtu();
    void portInfoReset(const QString &portEntry);

private slots:
    void onReadyRead();
    void onPortError(QSerialPort::SerialPortError error);

private:
    void msg(const QString &text);
    void err(const QString &text);
    bool portUsable();
    // Asks for a port until one opens; 1 once open (after pauseMs), -2 when the user quit.
    int askUserForPort(int pauseMs, bool pauseBeforeClear);
    std::pair<bool, int> toRegister(double celsius) const;
    double fromRegister(int16_t reg) const;
    std::pair<bool, double> readTemperatureRegister(uint16_t reg, bool target, bool report);

    std::unique_ptr<UartPortSelDialog> portDialog;
    TboxTiming timing;
};
