#pragma once
// Files read and written in blocks, so that a converter never holds a file's whole text:
// a QByteArray as the readers' data storage, and the atomic save of text produced block by
// block.

#include "cbinop/ihex_reader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

namespace streamed
{

// A QByteArray as a reader's storage, so that the parsed image becomes the result's
// content where it lies.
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

// Takes the text in order; false when it could not be written.
using Sink = std::function<bool(const char *text, size_t length)>;

enum class Saved { Done, Refused, IoError };

// Writes the text that produce hands to its sink to path atomically (a temporary file,
// flushed to the disk, renamed over the old one, which stays when anything fails). Refused
// when produce returned false without a write error; IoError with *reason (translated,
// naming the file) when writing failed.
Saved save(const QString &path, const std::function<bool(const Sink &)> &produce,
           QString *reason = nullptr);

} // namespace streamed
