#include "pty_link.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace
{

bool makePair(int &master, int &slaveHold, std::string &path)
{
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    char name[128] = {0};
    if (openpty(&master, &slaveHold, name, &raw, nullptr) != 0)
        return false;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slaveHold, F_SETFD, FD_CLOEXEC);
    path = name;
    return true;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

PtyLink::PtyLink()
{
    ok_ = makePair(masterA_, slaveHoldA_, driverPath_) && makePair(masterB_, slaveHoldB_, simPath_);
    if (ok_)
        thread_ = std::thread(&PtyLink::relay, this);
}

PtyLink::~PtyLink()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    closeFd(masterA_);
    closeFd(slaveHoldA_);
    closeFd(masterB_);
    closeFd(slaveHoldB_);
}

void PtyLink::vanish()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    closeFd(slaveHoldA_);
    closeFd(masterA_);
}

void PtyLink::relay()
{
    char buf[512];
    while (!stop_) {
        pollfd fds[2] = {{masterA_, POLLIN, 0}, {masterB_, POLLIN, 0}};
        const int n = ::poll(fds, 2, 20);
        if (n <= 0)
            continue;
        bool moved = false;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const ssize_t got = ::read(fds[i].fd, buf, sizeof(buf));
            if (got <= 0)
                continue;
            moved = true;
            const int to = i == 0 ? masterB_ : masterA_;
            ssize_t off = 0;
            for (int spins = 0; off < got && spins < 1000 && !stop_; ++spins) {
                const ssize_t w = ::write(to, buf + off, static_cast<size_t>(got - off));
                if (w > 0)
                    off += w;
                else
                    ::usleep(1000);
            }
        }
        if (!moved)
            ::usleep(2000); // hang-up without data: do not spin
    }
}
