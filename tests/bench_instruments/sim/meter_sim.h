#pragma once
// VC8246B multimeter on the far side of a serial line, speaking the meter's "#*" frames.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MeterSim
{
public:
    explicit MeterSim(const std::string &ttyPath);
    ~MeterSim();

    bool ok() const { return fd_ >= 0; }
    void setSilent(bool s) { silent_ = s; }
    // Text placed in the "RD?" answer after "#*RD".
    void setReading(const std::string &text);
    // The setting the meter reports for "RS?" (function, range, rate).
    void setSetting(const std::string &frr);
    std::string setting() const;
    std::vector<std::string> commands() const; // command texts received, in order
    void clearCommands();
    void stop();

private:
    void serve();
    void handle(const std::string &cmd);

    int fd_ = -1;
    std::atomic<bool> silent_{false};
    mutable std::mutex m_;
    std::string reading_ = "+0.0000", setting_ = "000";
    std::vector<std::string> commands_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
