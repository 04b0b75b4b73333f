#pragma once
// Hands a text to a record reader (ihex::Image, srec::Reader: feed(text, n, last, used))
// in pieces of at most `piece` new bytes, giving back what the reader left unparsed in
// front of the next piece, as a block reader of a file does. The reader has been begun;
// false when feed refused a piece. With maxPending, fails the test when more than that is
// ever left unparsed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

template <typename Reader>
bool feedInPieces(Reader &r, const std::string &text, size_t piece, size_t maxPending = 0)
{
    std::string pending;
    size_t at = 0;
    for (;;) {
        const size_t n = std::min(piece, text.size() - at);
        pending.append(text, at, n);
        at += n;
        const bool last = at == text.size();
        size_t used = 0;
        if (!r.feed(pending.data(), pending.size(), last, used))
            return false;
        if (last)
            return true;
        pending.erase(0, used);
        if (maxPending) {
            EXPECT_LE(pending.size(), maxPending);
        }
    }
}
