#include "UCsv/ucsv.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), int(size));
    const ucsv::Table t = ucsv::parse(in);
    if (!t.ok)
        return 0;
    const QByteArray out = ucsv::write(t.rows, t.hadBom);
    const ucsv::Table back = ucsv::parse(out);
    if (!back.ok || back.rows != t.rows || back.hadBom != t.hadBom)
        std::abort();
    return 0;
}
