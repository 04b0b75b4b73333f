#include "cbinop/save_stream.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace save_stream
{

namespace
{
// Direct writes go in whole blocks of this size from memory aligned to it (above the
// logical block size of the usual disks and file systems).
constexpr size_t kAlign = 4096;
constexpr size_t kBuffer = size_t(1) << 20;
static_assert(SaveStream::kMaxRoom <= kBuffer / 2, "room leaves whole blocks to write");
} // namespace

SaveStream::SaveStream(const QString &path) : file_(path) {}

SaveStream::~SaveStream()
{
    if (writer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        writer_.join();
    }
    std::free(bufs_[0]);
    std::free(bufs_[1]);
}

bool SaveStream::open()
{
    bufs_[0] = static_cast<char *>(std::aligned_alloc(kAlign, kBuffer));
    bufs_[1] = static_cast<char *>(std::aligned_alloc(kAlign, kBuffer));
    if (!bufs_[0] || !bufs_[1]) {
        error_ = QString::fromLocal8Bit(std::strerror(ENOMEM));
        return false;
    }
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error_ = file_.errorString();
        return false;
    }
#if defined(__linux__) && defined(O_DIRECT)
    const int fd = file_.handle();
    const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    direct_ = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
#endif
    return true;
}

void SaveStream::writerLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stop_ || job_ != nullptr; });
        if (job_ == nullptr)
            return;
        const char *p = job_;
        const size_t n = jobSize_;
        lock.unlock();
        const bool ok = put(p, n);
        lock.lock();
        failed_ = failed_ || !ok;
        job_ = nullptr;
        busy_ = false;
        cv_.notify_all();
    }
}

bool SaveStream::settle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !busy_; });
    return !failed_;
}

bool SaveStream::put(const char *p, size_t n)
{
#ifdef __linux__
    const int fd = file_.handle();
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && errno == EINVAL && direct_) {
            // The file system takes no direct writes after all: ordinary ones then.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT);
            direct_ = false;
            continue;
        }
        if (k <= 0) {
            error_ = QString::fromLocal8Bit(std::strerror(k < 0 ? errno : ENOSPC));
            return false;
        }
        p += k;
        n -= size_t(k);
        written_ += k;
        if (direct_ && n > 0 && size_t(k) % kAlign != 0) {
            // A short write left the rest unaligned.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT);
            direct_ = false;
        }
    }
#if defined(SYNC_FILE_RANGE_WRITE)
    // Ordinary writes: the cache hands the text to the disk every few MiB while the rest is
    // formatted, so that the flush at commit waits only for the last part.
    constexpr qint64 kStep = qint64(8) << 20;
    if (!direct_ && written_ - handed_ >= kStep) {
        ::sync_file_range(fd, handed_, written_ - handed_, SYNC_FILE_RANGE_WRITE);
        handed_ = written_;
    }
#endif
    return true;
#else
    if (file_.write(p, qint64(n)) != qint64(n)) {
        error_ = file_.errorString();
        return false;
    }
    return true;
#endif
}

bool SaveStream::drain()
{
    // Whole blocks go to the writer; the rest moves to the front of the other buffer.
    const size_t whole = used_ / kAlign * kAlign;
    if (whole == 0)
        return true;
    if (!settle())
        return false;
    char *full = bufs_[cur_];
    cur_ = 1 - cur_;
    std::memcpy(bufs_[cur_], full + whole, used_ - whole);
    used_ -= whole;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = full;
        jobSize_ = whole;
        busy_ = true;
    }
    if (!writer_.joinable())
        writer_ = std::thread(&SaveStream::writerLoop, this);
    cv_.notify_all();
    return true;
}

bool SaveStream::write(const char *data, size_t n)
{
    while (n > 0) {
        const size_t k = std::min(n, kBuffer - used_);
        std::memcpy(bufs_[cur_] + used_, data, k);
        used_ += k;
        data += k;
        n -= k;
        if (used_ == kBuffer && !drain())
            return false;
    }
    return true;
}

char *SaveStream::room(size_t n)
{
    if (n > kMaxRoom)
        return nullptr;
    if (kBuffer - used_ < n && !drain())
        return nullptr;
    return bufs_[cur_] + used_;
}

bool SaveStream::wrote(size_t k)
{
    used_ += k;
    return true;
}

namespace
{
thread_local SourceCheck *innermostCheck = nullptr;
}

SourceCheck::SourceCheck(std::function<QString()> check)
    : check_(std::move(check)), outer_(innermostCheck)
{
    innermostCheck = this;
}

SourceCheck::~SourceCheck()
{
    innermostCheck = outer_;
}

QString SourceCheck::objection()
{
    for (const SourceCheck *c = innermostCheck; c; c = c->outer_)
        if (c->check_) {
            const QString why = c->check_();
            if (!why.isEmpty())
                return why;
        }
    return {};
}

bool SaveStream::commit()
{
    // The last whole blocks directly, then the tail as an ordinary write.
    if (!drain() || !settle()) {
        file_.cancelWriting();
        return false;
    }
#if defined(__linux__) && defined(O_DIRECT)
    if (direct_) {
        const int fd = file_.handle();
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT);
        direct_ = false;
    }
#endif
    if (used_ > 0 && !put(bufs_[cur_], used_)) {
        file_.cancelWriting();
        return false;
    }
    used_ = 0;
    const QString objection = SourceCheck::objection();
    if (!objection.isEmpty()) {
        error_ = objection;
        file_.cancelWriting();
        return false;
    }
    if (!file_.commit()) {
        error_ = file_.errorString();
        return false;
    }
    return true;
}

void SaveStream::cancel()
{
    settle();
    file_.cancelWriting();
}

QString SaveStream::errorString() const
{
    return error_.isEmpty() ? file_.errorString() : error_;
}

Saved save(const QString &path, const std::function<bool(const Sink &)> &produce, QString *reason)
{
    SaveStream f(path);
    auto ioError = [&]() {
        f.cancel();
        if (reason)
            *reason = QCoreApplication::translate("hex386v", "Cannot write %1: %2")
                          .arg(path, f.errorString());
        return Saved::IoError;
    };
    if (!f.open())
        return ioError();
    bool writeFailed = false;
    const bool ok = produce([&](const char *text, size_t n) {
        writeFailed = !f.write(text, n);
        return !writeFailed;
    });
    if (writeFailed)
        return ioError();
    if (!ok) {
        f.cancel();
        return Saved::Refused;
    }
    return f.commit() ? Saved::Done : ioError();
}

} // namespace save_stream
