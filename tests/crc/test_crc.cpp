#include "Fp526/fp_img_sub.h"
#include "Segger/crc32_calc.h"
#include "Segger/crc32_kernels.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{

// The register exactly as described: XOR the byte in, eight conditional shifts.
uint32_t reference(const uint8_t *p, size_t n, uint32_t r, uint32_t poly)
{
    for (size_t i = 0; i < n; ++i) {
        r ^= p[i];
        for (int k = 0; k < 8; ++k)
            r = (r & 1u) ? (r >> 1) ^ poly : r >> 1;
    }
    return r;
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(gen());
    return v;
}

const uint32_t kPolys[] = {0xEDB88320u, 0x82F63B78u /* CRC-32C */, 0xEB31D82Eu /* CRC-32K */,
                           0x00000001u, 0x80000000u};

} // namespace

TEST(Crc32, CountZeroReturnsStart)
{
    const uint8_t b = 0x55;
    for (uint32_t poly : kPolys)
        for (uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u})
            EXPECT_EQ(start, CRC32_Calc(&b, 0, start, poly));
    EXPECT_EQ(0x1234u, CRC32_Calc(nullptr, 0, 0x1234, 0xEDB88320u));
}

TEST(Crc32, StandardPolynomialAgreesWithZlib)
{
    // Start s gives the complement of zlib's crc32 started from the complement of s.
    for (size_t n : {1u, 3u, 7u, 64u, 1000u, 65537u}) {
        const auto data = randomBytes(n, unsigned(n));
        for (uint32_t s : {0u, 0xFFFFFFFFu, 0xDEADBEEFu}) {
            const uint32_t z = ~uint32_t(crc32(~s, data.data(), uInt(n)));
            EXPECT_EQ(z, CRC32_Calc(data.data(), n, s, 0xEDB88320u)) << n << " " << s;
            EXPECT_EQ(reference(data.data(), n, s, 0xEDB88320u), z);
        }
    }
    // The well-known check value of "123456789" comes out with entry and exit inversion.
    const char *check = "123456789";
    EXPECT_EQ(0xCBF43926u,
              ~CRC32_Calc(reinterpret_cast<const uint8_t *>(check), 9, 0xFFFFFFFFu, 0xEDB88320u));
}

TEST(Crc32, OtherPolynomialsFollowTheRegisterRule)
{
    for (uint32_t poly : kPolys) {
        for (size_t n : {1u, 5u, 63u, 64u, 65u, 4099u}) {
            const auto data = randomBytes(n, unsigned(n) ^ poly);
            EXPECT_EQ(reference(data.data(), n, 0x13579BDFu, poly),
                      CRC32_Calc(data.data(), n, 0x13579BDFu, poly))
                << std::hex << poly << " " << std::dec << n;
        }
    }
    const char *check = "123456789";
    // CRC-32C check value (with the usual inversions).
    EXPECT_EQ(0xE3069283u,
              ~CRC32_Calc(reinterpret_cast<const uint8_t *>(check), 9, 0xFFFFFFFFu, 0x82F63B78u));
}

TEST(Crc32, ContinuationOverSplitPoints)
{
    const auto data = randomBytes(5000, 7);
    std::mt19937 gen(11);
    for (uint32_t poly : kPolys) {
        const uint32_t whole = CRC32_Calc(data.data(), data.size(), 0, poly);
        for (int trial = 0; trial < 20; ++trial) {
            const size_t split = trial < 2 ? (trial == 0 ? 0 : data.size()) : gen() % data.size();
            const uint32_t first = CRC32_Calc(data.data(), split, 0, poly);
            EXPECT_EQ(whole, CRC32_Calc(data.data() + split, data.size() - split, first, poly))
                << std::hex << poly << " split " << std::dec << split;
        }
    }
}

// Both kernels against the bit-at-a-time register: lengths around the folding kernel's
// block sizes (16, 128 and its 256-byte minimum), misaligned starts, every polynomial.
TEST(Crc32, KernelsAgreeWithTheRegisterRule)
{
    const auto data = randomBytes(70000, 3);
    const size_t lengths[] = {0,   1,   15,  16,  17,   127,  128,  255,
                              256, 257, 383, 384, 1000, 4096, 65536};
    const size_t offsets[] = {0, 1, 3, 8, 15};
    std::mt19937 gen(5);
    for (uint32_t poly : kPolys)
        for (size_t off : offsets)
            for (size_t n : lengths) {
                const uint32_t start = uint32_t(gen());
                const uint8_t *p = data.data() + off;
                const uint32_t want = reference(p, n, start, poly);
                EXPECT_EQ(want, crc32_kernels::tables(p, n, start, poly))
                    << std::hex << poly << std::dec << " +" << off << " n " << n;
                if (crc32_kernels::foldAvailable()) {
                    EXPECT_EQ(want, crc32_kernels::folded(p, n, start, poly))
                        << std::hex << poly << std::dec << " +" << off << " n " << n;
                }
            }
}

// The register after zero bytes, without reading them: against the CRC of real zeros, and
// the start moved out of a CRC taken from 0 (how one pass gives both file CRCs).
TEST(Crc32, ZerosMatchTheRegisterOverZeroBytes)
{
    const std::vector<uint8_t> zeros(70000, 0);
    const auto data = randomBytes(70000, 9);
    for (uint32_t poly : kPolys)
        for (size_t n :
             {size_t(0), size_t(1), size_t(4), size_t(255), size_t(65536), size_t(70000)})
            for (uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x2468ACE1u}) {
                EXPECT_EQ(reference(zeros.data(), n, start, poly), CRC32_Zeros(start, n, poly))
                    << std::hex << poly << " " << start << std::dec << " n " << n;
                EXPECT_EQ(CRC32_Calc(data.data(), n, start, poly),
                          CRC32_Calc(data.data(), n, 0, poly) ^ CRC32_Zeros(start, n, poly))
                    << std::hex << poly << " " << start << std::dec << " n " << n;
            }
    // The standard CRC-32 of a large buffer from the programmer's one, against zlib.
    const auto big = randomBytes(3u << 20, 21);
    const uint32_t programmer = CRC32_Calc(big.data(), big.size(), 0, 0xEDB88320u);
    EXPECT_EQ(uint32_t(crc32_z(0, big.data(), big.size())),
              ~(programmer ^ CRC32_Zeros(0xFFFFFFFFu, big.size(), 0xEDB88320u)));
}

TEST(Crc32, ByteArrayCountIsCut)
{
    const QByteArray a("abcdef");
    const auto *p = reinterpret_cast<const uint8_t *>(a.constData());
    EXPECT_EQ(CRC32_Calc(p, 3, 0, 0xEDB88320u), CRC32_Calc(a, 3, 0, 0xEDB88320u));
    EXPECT_EQ(CRC32_Calc(p, 6, 0, 0xEDB88320u), CRC32_Calc(a, 1000, 0, 0xEDB88320u));
}

TEST(FpImgSub, WidthsAndPixels)
{
    EXPECT_TRUE(fpImgSub(QByteArray(128 * 128, 1), QByteArray(128 * 128, 1), 128).isEmpty());
    EXPECT_TRUE(fpImgSub(QByteArray(100, 1), QByteArray(25600, 1), 160).isEmpty());

    QByteArray bg(25600, char(10)), fg(25600, char(10));
    fg[0] = char(250);
    bg[1] = char(250);
    fg[2] = char(200);
    const QByteArray r = fpImgSub(bg, fg, 160);
    ASSERT_EQ(25600, r.size());
    EXPECT_EQ(char(255), r[0]); // 250 - 10 + 128, clamped
    EXPECT_EQ(char(0), r[1]);   // 10 - 250 + 128, clamped
    EXPECT_EQ(char(255), r[2]);
    EXPECT_EQ(char(128), r[3]);
    EXPECT_EQ(char(10), fpImgSub(bg, fg, 160, 10)[3]);
    EXPECT_EQ(36864, fpImgSub(QByteArray(36864, 0), QByteArray(36864, 0), 192).size());
}
