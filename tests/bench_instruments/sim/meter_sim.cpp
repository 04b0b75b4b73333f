#include "meter_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

MeterSim::MeterSim(const std::string &ttyPath)
{
    fd_ = ::open(ttyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
    thread_ = std::thread(&MeterSim::serve, this);
}

MeterSim::~MeterSim()
{
    stop();
}

void MeterSim::stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void MeterSim::setReading(const std::string &text)
{
    std::lock_guard<std::mutex> l(m_);
    reading_ = text;
}

void MeterSim::setSetting(const std::string &frr)
{
    std::lock_guard<std::mutex> l(m_);
    setting_ = frr;
}

std::string MeterSim::setting() const
{
    std::lock_guard<std::mutex> l(m_);
    return setting_;
}

std::vector<std::string> MeterSim::commands() const
{
    std::lock_guard<std::mutex> l(m_);
    return commands_;
}

void MeterSim::clearCommands()
{
    std::lock_guard<std::mutex> l(m_);
    commands_.clear();
}

void MeterSim::handle(const std::string &cmd)
{
    std::string answer;
    {
        std::lock_guard<std::mutex> l(m_);
        commands_.push_back(cmd);
        if (silent_)
            return;
        const std::string ack("#*\x06\x00\r\n", 6);
        if (cmd == "ONL") {
            answer = ack;
        } else if (cmd == "RST") {
            setting_ = "000";
            answer = ack;
        } else if (cmd.compare(0, 3, "INS") == 0 && cmd.size() == 6) {
            setting_ = cmd.substr(3, 3);
            answer = ack;
        } else if (cmd == "RD?") {
            answer = "#*RD" + reading_ + "\r\n";
        } else if (cmd == "RS?") {
            answer = "#*RS" + setting_ + "\r\n";
        } else {
            return;
        }
    }
    const ssize_t w = ::write(fd_, answer.data(), answer.size());
    (void)w;
}

void MeterSim::serve()
{
    std::string buf;
    char chunk[256];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
            continue;
        const ssize_t n = ::read(fd_, chunk, sizeof(chunk));
        if (n <= 0)
            continue;
        buf.append(chunk, static_cast<size_t>(n));
        for (;;) {
            const auto end = buf.find("\r\n");
            if (end == std::string::npos)
                break;
            const std::string line = buf.substr(0, end);
            buf.erase(0, end + 2);
            const auto start = line.find("#*");
            if (start != std::string::npos)
                handle(line.substr(start + 2));
        }
    }
}
