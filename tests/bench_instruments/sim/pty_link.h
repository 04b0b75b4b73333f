#pragma once
// A serial line between a driver under test and an instrument simulator, made of two
// pseudo-terminal pairs and a relay between their masters. Both ends are real tty
// devices: the driver opens one with QSerialPort, the simulator the other. Either end
// may close and reopen its tty without breaking the line; vanish() pulls the cable.

#include <atomic>
#include <string>
#include <thread>

class PtyLink
{
public:
    PtyLink();
    ~PtyLink();
    PtyLink(const PtyLink &) = delete;
    PtyLink &operator=(const PtyLink &) = delete;

    bool ok() const { return ok_; }
    const std::string &driverPath() const { return driverPath_; }
    const std::string &simPath() const { return simPath_; }

    // The line disappears: the driver's tty reports a hang-up and its device node goes
    // away once the driver closes it.
    void vanish();

private:
    void relay();

    bool ok_ = false;
    int masterA_ = -1, slaveHoldA_ = -1; // driver side
    int masterB_ = -1, slaveHoldB_ = -1; // simulator side
    std::string driverPath_, simPath_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
