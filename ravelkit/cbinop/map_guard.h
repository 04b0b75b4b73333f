#pragma once
// Mapped files that another program may cut short while we read them. Touching a page past
// the file's new end raises SIGBUS; for a range registered here the signal handler maps a
// page of zeros over the rest of the range instead and marks the range as cut, so the
// reader goes on, reads zeros, and fails when it checks cut() afterwards. Any other SIGBUS
// goes on to the handler that was there before (or the default action). Registering costs
// one slot of a small fixed table per mapping; reading costs nothing.

#include <QString>

#include <cstddef>

namespace map_guard
{

// Registers [addr, addr + length) while it lives (unguarded when the table is full).
class Range
{
public:
    Range() = default;
    Range(const void *addr, size_t length);
    ~Range() { release(); }
    Range(Range &&other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    Range &operator=(Range &&other) noexcept;
    Range(const Range &) = delete;
    Range &operator=(const Range &) = delete;

    // A page of the range was lost while it was registered (read as zeros).
    bool cut() const;
    // Unregisters it (before the range is unmapped).
    void release();

private:
    int slot_ = -1;
};

// "the file changed while it was read"
QString changedText();
// "PATH changed while it was read."
QString changedText(const QString &path);

} // namespace map_guard
