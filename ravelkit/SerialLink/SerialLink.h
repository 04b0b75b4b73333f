#pragma once
// Serial-port handling shared by the bench instrument drivers (meter, chamber): both
// talk 9600 baud 8N1 on the GUI thread and treat a vanished port the same way.

#include <QSerialPort>
#include <QString>

#include <functional>

namespace SerialLink
{

// Opens the port at 9600 baud, 8 data bits, no parity, one stop bit, no flow control,
// closing an open one first, and empties its buffers. False, with the port closed, when
// any step fails.
bool open9600(QSerialPort &port, const QString &name);

// Handles errorOccurred: a missing, busy or vanished port marks the link off line and is
// reported once per failure (before the flag is set); a vanished port is closed as well.
// Other errors pass unreported.
void handlePortError(QSerialPort &port, bool &offLine, QSerialPort::SerialPortError error,
                     const std::function<void(const QString &)> &report);

// Polls done() about once a millisecond until ms milliseconds have passed on a monotonic
// clock, keeping the event loop going; true as soon as it holds. The time is measured,
// not the pauses counted: a pause of 1 ms may last a scheduler tick. pause replaces the
// pause between polls (default: usrDelayMs(1)).
bool waitAnswer(const std::function<bool()> &done, int ms,
                const std::function<void()> &pause = nullptr);

} // namespace SerialLink
