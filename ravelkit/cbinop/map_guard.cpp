#include "cbinop/map_guard.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdint>
#include <mutex>

#ifdef __unix__
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace map_guard
{

namespace
{

// What the handler reads: plain lock-free atomics, no lock and no allocation.
struct Slot {
    enum : int { Free, Busy, Live };
    std::atomic<int> state{Free};
    std::atomic<uintptr_t> begin{0}, end{0};
    std::atomic<bool> cut{false};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free, "the handler needs lock-free words");
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free words");

constexpr int kSlots = 64;
Slot table[kSlots];

#ifdef __unix__
uintptr_t pageSize = 4096;
struct sigaction previous;

// The signal as if we had not been there: the previous handler, or the default action.
void passOn(int sig, siginfo_t *info, void *context)
{
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(sig, info, context);
            return;
        }
    } else if (previous.sa_handler == SIG_IGN) {
        if (info->si_code <= 0) // sent, not a fault: ignored as before
            return;
    } else if (previous.sa_handler != SIG_DFL) {
        previous.sa_handler(sig);
        return;
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // A fault happens again on return, now with the default action; a sent signal is
    // raised again (it arrives once this handler returns).
    if (info->si_code <= 0)
        ::raise(sig);
}

void onBus(int sig, siginfo_t *info, void *context)
{
    if (info->si_code == BUS_ADRERR) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
        for (Slot &s : table) {
            if (s.state.load(std::memory_order_acquire) != Slot::Live)
                continue;
            const uintptr_t begin = s.begin.load(std::memory_order_relaxed);
            const uintptr_t end = s.end.load(std::memory_order_relaxed);
            if (at < begin || at >= end)
                continue;
            // Every page from here to the range's end lies past the file's new end.
            const uintptr_t from = at & ~(pageSize - 1);
            const uintptr_t to = (end + pageSize - 1) & ~(pageSize - 1);
            void *p =
                ::mmap(reinterpret_cast<void *>(from), size_t(to - from), PROT_READ | PROT_WRITE,
                       MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                break;
            s.cut.store(true, std::memory_order_relaxed);
            return;
        }
    }
    passOn(sig, info, context);
}
#endif

void install()
{
#ifdef __unix__
    static std::once_flag once;
    std::call_once(once, [] {
        pageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
        struct sigaction sa = {};
        sa.sa_sigaction = onBus;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &previous);
    });
#endif
}

} // namespace

Range::Range(const void *addr, size_t length)
{
    if (!addr || length == 0)
        return;
    install();
    for (int i = 0; i < kSlots; ++i) {
        int expected = Slot::Free;
        if (!table[i].state.compare_exchange_strong(expected, Slot::Busy))
            continue;
        table[i].begin.store(reinterpret_cast<uintptr_t>(addr), std::memory_order_relaxed);
        table[i].end.store(reinterpret_cast<uintptr_t>(addr) + length, std::memory_order_relaxed);
        table[i].cut.store(false, std::memory_order_relaxed);
        table[i].state.store(Slot::Live, std::memory_order_release);
        slot_ = i;
        return;
    }
}

Range &Range::operator=(Range &&other) noexcept
{
    if (this != &other) {
        release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

bool Range::cut() const
{
    return slot_ >= 0 && table[slot_].cut.load(std::memory_order_relaxed);
}

void Range::release()
{
    if (slot_ < 0)
        return;
    Slot &s = table[slot_];
    s.state.store(Slot::Busy, std::memory_order_release);
    s.begin.store(0, std::memory_order_relaxed);
    s.end.store(0, std::memory_order_relaxed);
    s.state.store(Slot::Free, std::memory_order_release);
    slot_ = -1;
}

QString changedText()
{
    return QCoreApplication::translate("map_guard", "the file changed while it was read");
}

QString changedText(const QString &path)
{
    return QCoreApplication::translate("map_guard", "%1 changed while it was read.").arg(path);
}

} // namespace map_guard
