#pragma once
// VC8246B bench multimeter on its serial interface: connect, reset, switch between the
// direct-voltage and direct-current ranges and read the measured value. Runs on the GUI
// thread; every wait keeps the event loop going.

#include <QByteArray>
#include <QIcon>
#include <QObject>
#include <QSerialPort>

#include <memory>
#include <utility>

class UartPortSelDialog;

// Command texts of the meter (the frame is "#*" + command + parameters + CR LF).
extern const char *const VC_CMD_ONL;
extern const char *const VC_CMD_RST;
extern const char *const VC_CMD_INS;
extern const char *const VC_CMD_RD_QUERY;
extern const char *const VC_CMD_RS_QUERY;
extern const char *const VC_CMD_TS_QUERY;
extern const char *const VC_CMD_TD_QUERY;
extern const char *const VC_CMD_RD;
extern const char *const VC_CMD_RS;

const char Fun_DCV = '0';
const char Fun_ACV = '1';
const char Fun_DCI = '2';
const char Fun_ACI = '3';
const char Fun_OHM_2W = '4';
const char Fun_OHM_4W = '5';
const char Fun_CONT = '6';
const char Fun_DIODE = '7';
const char Fun_FREQ = '8';
const char Fun_CAP = '9';
const char Fun_TEMP = ':';
const char Fun_RTD = ';';
const char Fun_dBm = '<';
const char Rate_Low = '0';
const char Rate_High = '1';

const int VC8246B_TIMEOUT = 2000;

enum MeterMode {
    MeterModeNone = 0,
    MeterDCV_50mV = 1,
    MeterDCV_500mV = 2,
    MeterDCV_5V = 3,
    MeterDCV_50V = 4,
    MeterDCV_500V = 5,
    MeterDCV_1000V = 6,
    MeterDCI_500uA = 7,
    MeterDCI_5000uA = 8,
    MeterDCI_50mA = 9,
    MeterDCI_500mA = 10,
    MeterDCI_5A = 11,
    MeterDCI_10A = 12,
};

enum MeterCmd { CMD_NONE = 0, CMD_CONNECT = 1, CMD_RST = 2, CMD_READ_VALUE = 3 };

// The meter's pauses and answer waits; the defaults are the meter's. Tests of the retry
// paths shorten them so the suite stays quick.
struct VC8246BTiming {
    int answerWaitMs = VC8246B_TIMEOUT;
    int rxSettleMs = 100;
    int comCheckOpenMs = 100;      // isRightCom: after opening the port
    int comCheckAfterRstMs = 1000; // isRightCom: after the unacknowledged reset
    int noAckWaitMs = 1000;        // connect / reset without waiting for the answer
    int reopenPauseMs = 1000;      // after the user picked a port for a failed port
    int retryReopenPauseMs = 500;  // after the user picked a port when answers stopped
    int restorePauseMs = 1000;     // after the meter's state was restored
};

struct VC8246BReading {
    bool ok = false;
    QString value = QStringLiteral("0");
    QString unit = QStringLiteral("0");
};

class VC8246B : public QObject
{
    Q_OBJECT
public:
    explicit VC8246B(QObject *parent = nullptr, const QIcon &windowIcon = QIcon());
    ~VC8246B() override;

    int portOpen(const QString &name = QStringLiteral("COM1"));
    void portClose();
    bool isPortOpen() const { return serialPort.isOpen(); }
    bool isPortOk() const { return serialPort.isOpen() && !serPortOffLine; }
    bool isRightCom(const QString &name);

    bool mConnect(int tries = 3, bool reconnect = true);
    bool mRst(int tries = 3, bool reconnect = true);
    bool mConnectWithoutAckWait();
    bool mRstWithoutAckWait();
    std::pair<bool, QString> mGetCurrentSetting(bool reconnect = true, int tries = 3);

    bool mEnterDcv50mvMode();
    bool mEnterDcv500mvMode();
    bool mEnterDcv5vMode();
    bool mEnterDcv50vMode();
    bool mEnterDcv500vMode();
    bool mEnterDcv1000vMode();
    bool mEnterDci500uaMode();
    bool mEnterDci5000uaMode();
    bool mEnterDci50maMode();
    bool mEnterDci500maMode();
    bool mEnterDci5aMode();
    bool mEnterDci10aMode();
    bool mEnterSpecMode(int mode);

    VC8246BReading mReadValue(bool reconnect = true, int tries = 3);

    int cmdSendAndWaitAck(const QByteArray &frame, bool reconnect = true, int tries = 3,
                          int answerWaitMs = VC8246B_TIMEOUT);

    // "#*" + command + parameters + CR LF.
    static QByteArray frame(const char *cmd, const QByteArray &params = QByteArray());
    // The value text and unit of one "RD?" answer for the given function and range codes.
    // Exposed for the table tests of the patterns.
    VC8246BReading valueFromAnswer(const QByteArray &answer, char function, char range);

    UartPortSelDialog *portSelDialog() const { return portDialog.get(); }
    void setTiming(const VC8246BTiming &t) { timing = t; }

    QSerialPort serialPort;
    bool serPortOffLine = false;
    QByteArray lastAnswer;
    int Acked = -1;
    int currentMode = MeterModeNone;
    int currentCmd = CMD_NONE;
    bool signalEn = true;

signals:
    void msgOut(const QString &msg);
    void errOut(const QString &msg);
    void usrQuitAtu();
    void portInfoReset(const QString &portEntry);

private slots:
    void onReadyRead();
    void onPortError(QSerialPort::SerialPortError error);

private:
    void msg(const QString &text);
    void err(const QString &text);
    bool enterMode(int mode);
    // Asks for a port until one opens; 1 once open, -2 when the user quit. A port that
    // failed is named in the report only when the old port itself had failed.
    int askUserForPort(bool nameFailedPort);
    int restoreMeterState();
    bool requireOpenPort();

    std::unique_ptr<UartPortSelDialog> portDialog;
    VC8246BTiming timing;
};
