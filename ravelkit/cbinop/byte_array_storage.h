#pragma once
// A QByteArray as a record reader's data storage, so that the parsed image becomes the
// result's content where it lies (no copy of the image).

#include "cbinop/ihex_reader.h"

#include <QByteArray>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstddef>
#include <cstdint>
#include <limits>

namespace hex386v
{

class ByteArrayStorage : public ihex::Storage
{
public:
    QByteArray bytes;
    uint8_t *resize(size_t n) override
    {
        if (n > size_t(std::numeric_limits<int>::max()) - 64)
            return nullptr;
        bytes.resize(int(n));
        auto *p = reinterpret_cast<uint8_t *>(bytes.data());
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // A large image is faulted in 2 MiB pages where the kernel offers them: a few
        // hundred times fewer page faults while the records fill it.
        constexpr uintptr_t kHuge = uintptr_t(2) << 20;
        const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
        if (to > from)
            ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#endif
        return p;
    }
};

} // namespace hex386v
