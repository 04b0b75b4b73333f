// libFuzzer entry: any text is read or refused; what is read, written again and read back,
// gives the same runs.
#include "cbinop/srec_reader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    srec::Reader r;
    if (!r.parse(reinterpret_cast<const char *>(data), size, size_t(1) << 24)) {
        (void)r.errorText();
        return 0;
    }
    const std::vector<srec::Segment> segs = r.segments();
    std::vector<srec::Span> spans;
    for (const srec::Segment &s : segs)
        spans.push_back({s.addr, s.data.data(), s.data.size()});
    std::string text;
    if (!srec::writeSrec(spans, "\r\n", text))
        std::abort(); // read data always lies inside the address space
    srec::Reader again;
    if (!again.parse(text.data(), text.size(), size_t(1) << 24))
        std::abort();
    const std::vector<srec::Segment> back = again.segments();
    if (back.size() != segs.size())
        std::abort();
    for (size_t i = 0; i < segs.size(); ++i)
        if (back[i].addr != segs[i].addr || back[i].data != segs[i].data)
            std::abort();
    return 0;
}
