// MO catalogue reader: any input is read or refused without reading outside the buffer.
#include "MoCatalog/UMoCatalog.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    UMoCatalog cat;
    if (cat.loadData(QByteArray(reinterpret_cast<const char *>(data), int(size)))) {
        cat.lookup("Yes");
        cat.lookup("Open", "menu");
    }
    return 0;
}
