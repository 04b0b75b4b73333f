// Any input either fails with a reason or yields sorted, disjoint ranges whose bytes
// survive a write and a second read unchanged.
#include "cbinop/ihex_reader.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ihex::Image img;
    if (!img.parse(reinterpret_cast<const char *>(data), size)) {
        if (img.errorText().empty())
            std::abort();
        return 0;
    }
    const auto &ranges = img.ranges();
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].first >= ranges[i].end || ranges[i].end > 0x100000000ull)
            std::abort();
        if (i > 0 && ranges[i - 1].end >= ranges[i].first)
            std::abort(); // adjacent ranges must have been merged
    }
    if (img.empty() || img.end() - img.lowest() > (1u << 20))
        return 0;
    std::vector<uint8_t> bytes(size_t(img.end() - img.lowest()));
    img.fill(img.lowest(), bytes.data());
    // Write each range on its own and read it back.
    for (const ihex::Range &r : ranges) {
        const size_t off = size_t(r.first - img.lowest());
        std::string text;
        if (!ihex::writeHex386(bytes.data() + off, size_t(r.end - r.first), uint32_t(r.first),
                               "\r\n", text))
            std::abort();
        ihex::Image again;
        if (!again.parse(text.data(), text.size()) || again.ranges().size() != 1 ||
            again.lowest() != r.first || again.end() != r.end)
            std::abort();
        std::vector<uint8_t> back(size_t(r.end - r.first));
        again.fill(r.first, back.data());
        for (size_t i = 0; i < back.size(); ++i)
            if (back[i] != bytes[off + i])
                std::abort();
    }
    return 0;
}
