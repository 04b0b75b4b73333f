#include "chamber_sim.h"

#include <modbus.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace
{

const int kCoilStart = 8000, kCoilCount = 8;
const int kHoldStart = 8100, kHoldCount = 1;
const int kInStart = 7990, kInCount = 35; // 7990 .. 8024

uint16_t crc16(const unsigned char *p, int n)
{
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

} // namespace

ChamberSim::ChamberSim(const std::string &ttyPath, Model model, int currentReg, int targetReg)
    : model_(model), current_(currentReg), target_(targetReg)
{
    modbus_t *ctx = modbus_new_rtu(ttyPath.c_str(), 9600, 'N', 8, 1);
    if (!ctx)
        return;
    modbus_set_slave(ctx, 1);
    if (modbus_connect(ctx) != 0) {
        modbus_free(ctx);
        return;
    }
    modbus_set_indication_timeout(ctx, 0, 50000);
    mapping_ = modbus_mapping_new_start_address(kCoilStart, kCoilCount, 0, 0, kHoldStart,
                                                kHoldCount, kInStart, kInCount);
    ctx_ = ctx;
    ok_ = mapping_ != nullptr;
    if (ok_)
        thread_ = std::thread(&ChamberSim::serve, this);
}

ChamberSim::~ChamberSim()
{
    stop();
}

void ChamberSim::stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (ctx_) {
        modbus_close(static_cast<modbus_t *>(ctx_));
        modbus_free(static_cast<modbus_t *>(ctx_));
        ctx_ = nullptr;
    }
    if (mapping_) {
        modbus_mapping_free(static_cast<modbus_mapping_t *>(mapping_));
        mapping_ = nullptr;
    }
}

void ChamberSim::setRampPerRead(int units)
{
    std::lock_guard<std::mutex> l(m_);
    ramp_ = units;
}

void ChamberSim::frontPanelTarget(int reg)
{
    std::lock_guard<std::mutex> l(m_);
    target_ = reg;
}

void ChamberSim::setRunStateRaw(int value)
{
    std::lock_guard<std::mutex> l(m_);
    running_ = value;
}

int ChamberSim::targetReg() const
{
    std::lock_guard<std::mutex> l(m_);
    return target_;
}

int ChamberSim::currentReg() const
{
    std::lock_guard<std::mutex> l(m_);
    return current_;
}

int ChamberSim::running() const
{
    std::lock_guard<std::mutex> l(m_);
    return running_;
}

int ChamberSim::setpointWrites() const
{
    std::lock_guard<std::mutex> l(m_);
    return setpointWrites_;
}

std::vector<std::vector<unsigned char>> ChamberSim::requests() const
{
    std::lock_guard<std::mutex> l(m_);
    return requests_;
}

void ChamberSim::replyRaw(const unsigned char *req, int len, Behaviour b)
{
    unsigned char out[16] = {};
    int n = 0;
    if (b == LongException) {
        out[n++] = req[0];
        out[n++] = static_cast<unsigned char>(req[1] | 0x80);
        out[n++] = 0x04; // slave device failure
        out[n++] = 0x00;
    } else if (b == WrongEcho || req[1] != 4) {
        for (int i = 0; i < 6 && i < len; ++i)
            out[n++] = req[i];
        if (b == WrongEcho)
            out[5] = static_cast<unsigned char>(out[5] + 1);
    } else {
        out[n++] = req[0];
        out[n++] = 4;
        out[n++] = 2;
        out[n++] = 0;
        out[n++] = 0;
    }
    uint16_t crc = crc16(out, n);
    if (b == BadCrc)
        crc ^= 0x5A5A;
    out[n++] = static_cast<unsigned char>(crc & 0xFF);
    out[n++] = static_cast<unsigned char>(crc >> 8);
    const ssize_t w =
        ::write(modbus_get_socket(static_cast<modbus_t *>(ctx_)), out, static_cast<size_t>(n));
    (void)w;
}

void ChamberSim::serve()
{
    auto *ctx = static_cast<modbus_t *>(ctx_);
    auto *map = static_cast<modbus_mapping_t *>(mapping_);
    unsigned char query[MODBUS_RTU_MAX_ADU_LENGTH];
    const int lo = model_ == LK80T ? -7000 : -700;
    const int hi = model_ == LK80T ? 15000 : 1500;
    while (!stop_) {
        const int len = modbus_receive(ctx, query);
        if (len <= 0)
            continue; // time-out, someone else's frame, or a damaged frame
        const int fn = query[1];
        const int addr = (query[2] << 8) | query[3];
        {
            std::lock_guard<std::mutex> l(m_);
            requests_.emplace_back(query, query + len);
            if (fn == 4 && addr == 7991 && ramp_ > 0) {
                const int d = target_ - current_;
                current_ += std::max(-ramp_, std::min(ramp_, d));
            }
            map->tab_input_registers[7990 - kInStart] = static_cast<uint16_t>(running_);
            map->tab_input_registers[7991 - kInStart] = static_cast<uint16_t>(current_);
            map->tab_input_registers[8024 - kInStart] = static_cast<uint16_t>(target_);
        }
        const Behaviour b = behaviour_;
        if (b == Silent)
            continue;
        if (b == BadCrc || b == LongException || (b == WrongEcho && fn == 6)) {
            replyRaw(query, len, b);
            continue;
        }
        modbus_reply(ctx, query, len, map);
        std::lock_guard<std::mutex> l(m_);
        if (fn == 6 && addr == 8100) {
            const int v = static_cast<int16_t>(map->tab_registers[0]);
            target_ = std::max(lo, std::min(hi, v));
            ++setpointWrites_;
        }
        if (fn == 5 && addr == 8000 && map->tab_bits[0])
            running_ = 1;
        if (fn == 5 && addr == 8001 && map->tab_bits[1])
            running_ = 0;
        map->tab_bits[0] = map->tab_bits[1] = 0;
    }
}
