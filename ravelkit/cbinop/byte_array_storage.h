#pragma once
// A QByteArray as a record reader's data storage, so that the parsed image becomes the
// result's content where it lies (no copy of the image).

#include "cbinop/ihex_reader.h"

#include <QByteArray>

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
        return reinterpret_cast<uint8_t *>(bytes.data());
    }
};

} // namespace hex386v
