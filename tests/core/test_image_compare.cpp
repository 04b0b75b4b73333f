// The read-back rule of every verify.
#include "ImageCompare.h"

#include <gtest/gtest.h>

TEST(ImageCompare, FirstDifference)
{
    const QByteArray image = QByteArray::fromHex("00112233");
    const struct {
        const char *read;
        qint64 at;
    } cases[] = {
        {"00112233", -1},  // the same
        {"01112233", 0},   // the first byte
        {"00112234", 3},   // the last byte
        {"001122", 3},     // a short read differs where it ends
        {"0011223344", 4}, // a long one too
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zcore::firstDifference(QByteArray::fromHex(c.read), image), c.at) << c.read;
}
