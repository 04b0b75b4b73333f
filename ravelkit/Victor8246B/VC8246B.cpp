#include "VC8246B.h"

#include "SerialLink/SerialLink.h"
#include "TimeFun/TimeFun.h"
#include "Vuart/UartPortSelDialog.h"

#include <QRegularExpression>
#include <QtDebug>

const char *const VC_CMD_ONL = "ONL";
const char *const VC_CMD_RST = "RST";
const char *const VC_CMD_INS = "INS";
const char *const VC_CMD_RD_QUERY = "RD?";
const char *const VC_CMD_RS_QUERY = "RS?";
const char *const VC_CMD_TS_QUERY = "TS?";
const char *const VC_CMD_TD_QUERY = "TD?";
const char *const VC_CMD_RD = "RD";
const char *const VC_CMD_RS = "RS";

namespace
{

const QByteArray kAck("#*\x06\x00\r\n", 6);

struct ModeInfo {
    int mode;
    char function;
    char range;
    const char *name; // as the texts write the range
};

const ModeInfo kModes[] = {
    {MeterDCV_50mV, Fun_DCV, '0', "50mV"},   {MeterDCV_500mV, Fun_DCV, '1', "500mV"},
    {MeterDCV_5V, Fun_DCV, '2', "5V"},       {MeterDCV_50V, Fun_DCV, '3', "50V"},
    {MeterDCV_500V, Fun_DCV, '4', "500V"},   {MeterDCV_1000V, Fun_DCV, '5', "1000V"},
    {MeterDCI_500uA, Fun_DCI, '0', "500uA"}, {MeterDCI_5000uA, Fun_DCI, '1', "5000uA"},
    {MeterDCI_50mA, Fun_DCI, '2', "50mA"},   {MeterDCI_500mA, Fun_DCI, '3', "500mA"},
    {MeterDCI_5A, Fun_DCI, '4', "5A"},       {MeterDCI_10A, Fun_DCI, '5', "10A"},
};

const ModeInfo *modeInfo(int mode)
{
    for (const auto &m : kModes)
        if (m.mode == mode)
            return &m;
    return nullptr;
}

// Reading patterns: sign, digits, point, by how many integer digits the range shows.
const char *const kPattern5 = "[+-][0-5]\\.\\d{4}";
const char *const kPattern50 = "[+-][0-5]\\d\\.\\d{3}";
const char *const kPattern500 = "[+-][0-5]\\d{2}\\.\\d{2}";
const char *const kPattern5000 = "[+-][0-5]\\d{3}\\.\\d";
const char *const kPattern1000 = "[+-][0-1]\\d{3}\\.\\d";
const char *const kPattern10 = "[+-][0-1]\\d\\.\\d{3}";

struct RangePattern {
    char function;
    char range;
    const char *pattern;
    int intDigits;
    const char *unit;
    const char *label; // "DC 5V"
};

const RangePattern kPatterns[] = {
    {Fun_DCV, '0', kPattern50, 2, "mV", "DC 50mV"},
    {Fun_DCV, '1', kPattern500, 3, "mV", "DC 500mV"},
    {Fun_DCV, '2', kPattern5, 1, "V", "DC 5V"},
    {Fun_DCV, '3', kPattern50, 2, "V", "DC 50V"},
    {Fun_DCV, '4', kPattern500, 3, "V", "DC 500V"},
    {Fun_DCV, '5', kPattern1000, 4, "V", "DC 1000V"},
    {Fun_DCI, '0', kPattern500, 3, "uA", "DC 500uA"},
    {Fun_DCI, '1', kPattern5000, 4, "uA", "DC 5000uA"},
    {Fun_DCI, '2', kPattern50, 2, "mA", "DC 50mA"},
    {Fun_DCI, '3', kPattern500, 3, "mA", "DC 500mA"},
    {Fun_DCI, '4', kPattern5, 1, "A", "DC 5A"},
    {Fun_DCI, '5', kPattern10, 2, "A", "DC 10A"},
};

// "+012.34" -> "12.34", "+000.50" -> "0.50", "-0.0012" -> "-0.0012".
QString shapeValue(QString text, int intDigits)
{
    if (text.startsWith(QLatin1Char('+')))
        text.remove(0, 1);
    if (intDigits <= 1)
        return text;
    QString sign;
    if (text.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        text.remove(0, 1);
    }
    const int point = text.indexOf(QLatin1Char('.'));
    QString intPart = text.left(point);
    while (intPart.size() > 1 && intPart.startsWith(QLatin1Char('0')))
        intPart.remove(0, 1);
    return sign + intPart + text.mid(point);
}

} // namespace

VC8246B::VC8246B(QObject *parent, const QIcon &windowIcon)
    : QObject(parent), portDialog(std::make_unique<UartPortSelDialog>())
{
    if (!windowIcon.isNull())
        portDialog->setWindowIcon(windowIcon);
    connect(&serialPort, &QSerialPort::readyRead, this, &VC8246B::onReadyRead);
    connect(&serialPort, &QSerialPort::errorOccurred, this, &VC8246B::onPortError);
}

VC8246B::~VC8246B()
{
    serialPort.disconnect(this);
    if (serialPort.isOpen())
        serialPort.close();
}

QByteArray VC8246B::frame(const char *cmd, const QByteArray &params)
{
    return QByteArray("#*") + cmd + params + "\r\n";
}

void VC8246B::msg(const QString &text)
{
    if (signalEn)
        emit msgOut(text);
    else
        qInfo().noquote() << QStringLiteral("[ VC8246B ] msg: %1").arg(text);
}

void VC8246B::err(const QString &text)
{
    if (signalEn)
        emit errOut(text);
    else
        qInfo().noquote() << QStringLiteral("[ VC8246B ] err: %1").arg(text);
}

int VC8246B::portOpen(const QString &name)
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

void VC8246B::portClose()
{
    if (serialPort.isOpen())
        serialPort.close();
}

bool VC8246B::requireOpenPort()
{
    if (!serialPort.isOpen()) {
        err(tr("请先连接万用表(VC8246)并打开对应串口!"));
        return false;
    }
    return true;
}

bool VC8246B::isRightCom(const QString &name)
{
    msg(tr("查验: %1").arg(name));
    if (portOpen(name) != 1)
        return false;
    usrDelayMs(timing.comCheckOpenMs);
    mRstWithoutAckWait();
    usrDelayMs(timing.comCheckAfterRstMs);
    const bool ok = mConnect(2, false);
    portClose();
    if (ok)
        msg(tr("通过连接查验!"));
    return ok;
}

bool VC8246B::mConnect(int tries, bool reconnect)
{
    if (!requireOpenPort())
        return false;
    currentCmd = CMD_CONNECT;
    const int r = cmdSendAndWaitAck(frame(VC_CMD_ONL), reconnect, tries, timing.answerWaitMs);
    if (r == 1 && lastAnswer.contains(kAck)) {
        currentMode = MeterModeNone;
        msg(tr("VC8246连接成功!"));
        return true;
    }
    err(tr("VC8246连接失败!"));
    return false;
}

bool VC8246B::mRst(int tries, bool reconnect)
{
    if (!requireOpenPort())
        return false;
    currentCmd = CMD_RST;
    const int r = cmdSendAndWaitAck(frame(VC_CMD_RST), reconnect, tries, timing.answerWaitMs);
    if (r == 1 && lastAnswer.contains(kAck)) {
        currentMode = MeterModeNone;
        msg(tr("VC8246复位成功, 需要重新连接设备才可继续进行测试!"));
        return true;
    }
    err(tr("VC8246复位失败!"));
    return false;
}

bool VC8246B::mConnectWithoutAckWait()
{
    if (!requireOpenPort())
        return false;
    serialPort.write(frame(VC_CMD_ONL));
    usrDelayMs(timing.noAckWaitMs);
    lastAnswer.clear();
    Acked = -1;
    return true;
}

bool VC8246B::mRstWithoutAckWait()
{
    if (!requireOpenPort())
        return false;
    serialPort.write(frame(VC_CMD_RST));
    usrDelayMs(timing.noAckWaitMs);
    lastAnswer.clear();
    Acked = -1;
    return true;
}

std::pair<bool, QString> VC8246B::mGetCurrentSetting(bool reconnect, int tries)
{
    const int r = cmdSendAndWaitAck(frame(VC_CMD_RS_QUERY), reconnect, tries, timing.answerWaitMs);
    if (r != 1 || lastAnswer.size() < 7)
        return {false, QStringLiteral("000")};
    return {true, QString::fromLatin1(lastAnswer.mid(4, 3))};
}

bool VC8246B::enterMode(int mode)
{
    const ModeInfo *m = modeInfo(mode);
    if (!m)
        return false;
    const QString name = QString::fromLatin1(m->name);
    const bool dcv = m->function == Fun_DCV;
    if (currentMode != MeterModeNone) {
        const auto setting = mGetCurrentSetting();
        if (setting.first && setting.second.at(0) == QLatin1Char(m->function) &&
            setting.second.at(1) == QLatin1Char(m->range)) {
            if (mode == MeterDCV_5V)
                msg(tr("当前万用表已调至DCV 5V档!"));
            else if (dcv)
                msg(tr("当前万用表已经处于DCV %1档!").arg(name));
            else
                msg(tr("当前万用表已经处于DCI %1档!").arg(name));
            currentMode = mode;
            return true;
        }
    }
    const QByteArray params = QByteArray(1, m->function) + m->range + Rate_Low;
    const int r = cmdSendAndWaitAck(frame(VC_CMD_INS, params), true, 3, timing.answerWaitMs);
    if (r == 1 && lastAnswer.contains(kAck)) {
        currentMode = mode;
        if (mode == MeterDCV_5V)
            msg(tr("VC8246进入直流电压5V测量模式成功!"));
        else if (dcv)
            msg(tr("VC8246万用表进入直流电压%1测量模式成功!").arg(name));
        else
            msg(tr("VC8246万用表进入直流电流%1测量模式成功!").arg(name));
        return true;
    }
    if (mode == MeterDCV_5V)
        err(tr("VC8246进入直流电压5V测量模式失败!"));
    else if (dcv)
        err(tr("VC8246万用表进入直流电压%1测量模式失败!").arg(name));
    else
        err(tr("VC8246万用表进入直流%1测试档失败!").arg(name));
    return false;
}

bool VC8246B::mEnterDcv50mvMode()
{
    return enterMode(MeterDCV_50mV);
}
bool VC8246B::mEnterDcv500mvMode()
{
    return enterMode(MeterDCV_500mV);
}
bool VC8246B::mEnterDcv5vMode()
{
    return enterMode(MeterDCV_5V);
}
bool VC8246B::mEnterDcv50vMode()
{
    return enterMode(MeterDCV_50V);
}
bool VC8246B::mEnterDcv500vMode()
{
    return enterMode(MeterDCV_500V);
}
bool VC8246B::mEnterDcv1000vMode()
{
    return enterMode(MeterDCV_1000V);
}
bool VC8246B::mEnterDci500uaMode()
{
    return enterMode(MeterDCI_500uA);
}
bool VC8246B::mEnterDci5000uaMode()
{
    return enterMode(MeterDCI_5000uA);
}
bool VC8246B::mEnterDci50maMode()
{
    return enterMode(MeterDCI_50mA);
}
bool VC8246B::mEnterDci500maMode()
{
    return enterMode(MeterDCI_500mA);
}
bool VC8246B::mEnterDci5aMode()
{
    return enterMode(MeterDCI_5A);
}
bool VC8246B::mEnterDci10aMode()
{
    return enterMode(MeterDCI_10A);
}

bool VC8246B::mEnterSpecMode(int mode)
{
    // The entry's own answer: a meter that refused the range must not look switched.
    if (!modeInfo(mode))
        return false;
    return enterMode(mode);
}

VC8246BReading VC8246B::valueFromAnswer(const QByteArray &answer, char function, char range)
{
    VC8246BReading fail;
    const RangePattern *p = nullptr;
    for (const auto &rp : kPatterns)
        if (rp.function == function && rp.range == range)
            p = &rp;
    if (!p) {
        switch (function) {
        case Fun_DCV:
            break;
        case Fun_DCI:
            err(tr("应答中有错误的直流电流量程参数!"));
            break;
        case Fun_ACI:
            err(tr("暂不支持ACI测量结果读取!"));
            break;
        case Fun_ACV:
            err(tr("暂不支持ACV测量结果读取!"));
            break;
        case Fun_OHM_2W:
            err(tr("暂不支持OHM_2W测量结果读取!"));
            break;
        case Fun_OHM_4W:
            err(tr("暂不支持OHM_4W测量结果读取!"));
            break;
        case Fun_FREQ:
            err(tr("暂不支持FREQ测量结果读取!"));
            break;
        case Fun_CAP:
            err(tr("暂不支持CAP测量结果读取!"));
            break;
        case Fun_TEMP:
            err(tr("暂不支持TEMP测量结果读取!"));
            break;
        case Fun_RTD:
            err(tr("暂不支持RTD测量结果读取!"));
            break;
        case Fun_dBm:
            err(tr("暂不支持dBm测量结果读取!"));
            break;
        default:
            err(tr("未知的万用表功能码!"));
            break;
        }
        return fail;
    }
    const QRegularExpression re(QString::fromLatin1(p->pattern));
    const auto m = re.match(QString::fromLatin1(answer));
    if (!m.hasMatch())
        return fail;
    VC8246BReading r;
    r.ok = true;
    r.value = shapeValue(m.captured(0), p->intDigits);
    r.unit = QString::fromLatin1(p->unit);
    msg(tr("档位: %1, 测量值: %2%3").arg(QString::fromLatin1(p->label), r.value, r.unit));
    return r;
}

VC8246BReading VC8246B::mReadValue(bool reconnect, int tries)
{
    currentCmd = CMD_READ_VALUE;
    if (cmdSendAndWaitAck(frame(VC_CMD_RD_QUERY), reconnect, tries, timing.answerWaitMs) != 1)
        return {};
    const QByteArray valueAnswer = lastAnswer;
    const auto setting = mGetCurrentSetting(reconnect, tries);
    if (!setting.first)
        return {};
    return valueFromAnswer(valueAnswer, setting.second.at(0).toLatin1(),
                           setting.second.at(1).toLatin1());
}

void VC8246B::onReadyRead()
{
    usrDelayMs(timing.rxSettleMs);
    const QByteArray block = serialPort.readAll();
    if (block.contains("#*") && block.contains("\r\n")) {
        lastAnswer = block;
        Acked = 1;
    }
}

void VC8246B::onPortError(QSerialPort::SerialPortError error)
{
    SerialLink::handlePortError(serialPort, serPortOffLine, error,
                                [this](const QString &text) { err(text); });
}

int VC8246B::askUserForPort(bool nameFailedPort)
{
    for (;;) {
        if (portDialog->ushow(tr("VC8246B串口异常, 请整理后重新连接!")) != 1) {
            err(tr("用户退出测试!"));
            emit usrQuitAtu();
            currentCmd = CMD_NONE;
            return -2;
        }
        const QString entry = portDialog->com_name();
        emit portInfoReset(entry);
        portClose();
        const QString name = entry.section(QStringLiteral(": "), 0, 0);
        if (portOpen(name) == 1)
            return 1;
        if (nameFailedPort)
            err(tr("%1打开失败!").arg(name));
    }
}

int VC8246B::restoreMeterState()
{
    // The nested commands below finish with their own bookkeeping; the command in
    // progress stays the outer one.
    const int cmd = currentCmd;
    if (cmd == CMD_CONNECT) {
        mRstWithoutAckWait();
    } else {
        mConnectWithoutAckWait();
        if (cmd == CMD_READ_VALUE) {
            if (currentMode == MeterModeNone) {
                err(tr("请先设置万用表档位再读数据!"));
                currentCmd = CMD_NONE;
                return -1;
            }
            enterMode(currentMode);
        }
    }
    currentCmd = cmd;
    usrDelayMs(timing.restorePauseMs);
    return 1;
}

int VC8246B::cmdSendAndWaitAck(const QByteArray &frameData, bool reconnect, int tries,
                               int answerWaitMs)
{
    int timeouts = 0;
    for (;;) {
        Acked = -1;
        if (!isPortOk()) {
            if (!reconnect) {
                currentCmd = CMD_NONE;
                return -1;
            }
            if (askUserForPort(true) == -2)
                return -2;
            serPortOffLine = false;
            usrDelayMs(timing.reopenPauseMs);
            if (restoreMeterState() == -1)
                return -1;
            Acked = -1;
        }
        serialPort.write(frameData);
        if (SerialLink::waitAnswer([this] { return Acked == 1; }, answerWaitMs)) {
            currentCmd = CMD_NONE;
            return 1;
        }
        err(tr("VC8246B应答超时!"));
        if (++timeouts >= tries) {
            if (!reconnect) {
                currentCmd = CMD_NONE;
                return -1;
            }
            if (askUserForPort(false) == -2)
                return -2;
            usrDelayMs(timing.retryReopenPauseMs);
            if (restoreMeterState() == -1)
                return -1;
            serPortOffLine = false;
            timeouts = 0;
        }
    }
}
