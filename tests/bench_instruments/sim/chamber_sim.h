#pragma once
// Climatic chamber controller on the far side of a serial line, answering through
// libmodbus (slave 1) with the chamber's register map. Two controller models: the LK-80T
// keeps temperatures in 0.01 degree, the MN-F150 in 0.1 degree and clamps targets to its
// range, which is how the driver tells them apart.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ChamberSim
{
public:
    enum Model { LK80T, MNF150 };
    // LongException: a well-formed exception answer padded to 6 bytes, which the driver's
    // answer rules let through; WrongEcho: a register write echoed with another value.
    enum Behaviour { Normal, Silent, BadCrc, LongException, WrongEcho };

    ChamberSim(const std::string &ttyPath, Model model, int currentReg, int targetReg);
    ~ChamberSim();

    bool ok() const { return ok_; }
    void setBehaviour(Behaviour b) { behaviour_ = b; }
    // Register units per read of the measured temperature (0 keeps it where it is).
    void setRampPerRead(int units);
    // A target typed in at the chamber's front panel.
    void frontPanelTarget(int reg);
    void setRunStateRaw(int value);
    int targetReg() const;
    int currentReg() const;
    int running() const;
    std::vector<std::vector<unsigned char>> requests() const;
    int setpointWrites() const;
    void stop();

private:
    void serve();
    void replyRaw(const unsigned char *req, int len, Behaviour b);

    bool ok_ = false;
    Model model_;
    std::atomic<Behaviour> behaviour_{Normal};
    mutable std::mutex m_;
    int current_, target_, ramp_ = 0, running_ = 0, setpointWrites_ = 0;
    std::vector<std::vector<unsigned char>> requests_;
    void *ctx_ = nullptr;     // modbus_t
    void *mapping_ = nullptr; // modbus_mapping_t
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
