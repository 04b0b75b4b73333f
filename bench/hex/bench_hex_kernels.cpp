// In-process throughput of CRC32_Calc against zlib's crc32, and of the hex browser's
// formatting primitive. Prints Markdown table rows.
#include "Segger/crc32_calc.h"
#include "Segger/crc32_kernels.h"
#include "cbinop/binop.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{

template <typename F> double bestSeconds(int runs, F &&f)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

std::vector<uint8_t> randomBytes(size_t n)
{
    std::mt19937_64 gen(42);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t x = gen();
        for (int k = 0; k < 8; ++k)
            v[i + k] = uint8_t(x >> (8 * k));
    }
    return v;
}

volatile uint32_t g_sink;

} // namespace

int main()
{
    const size_t crcSize = 64u << 20;
    const auto big = randomBytes(crcSize);
    const double gib = 1024.0 * 1024.0 * 1024.0;

    uint32_t ours = 0, theirs = 0;
    // Alternate the two so that both see the same machine state.
    double tOurs = 1e9, tZlib = 1e9;
    for (int i = 0; i < 10; ++i) {
        tOurs = std::min(tOurs, bestSeconds(1, [&] {
                             ours = CRC32_Calc(big.data(), big.size(), 0, 0xEDB88320u);
                         }));
        tZlib = std::min(
            tZlib, bestSeconds(1, [&] { theirs = uint32_t(crc32_z(0, big.data(), big.size())); }));
    }
    const double tOther =
        bestSeconds(3, [&] { g_sink = CRC32_Calc(big.data(), big.size(), 0, 0x82F63B78u); });
    // The portable kernel, used where the processor has no carry-less multiply.
    const double tTables = bestSeconds(
        3, [&] { g_sink = crc32_kernels::tables(big.data(), big.size(), 0, 0x82F63B78u); });
    if (ours != ~uint32_t(crc32_z(0xFFFFFFFFu, big.data(), big.size()))) {
        std::fprintf(stderr, "CRC mismatch\n");
        return 1;
    }
    g_sink = theirs;
    std::printf(
        "| CRC32_Calc, 0xEDB88320, 64 MiB | %.2f GiB/s | zlib crc32_z: %.2f GiB/s | %.2fx |\n",
        crcSize / gib / tOurs, crcSize / gib / tZlib, tZlib / tOurs);
    std::printf("| CRC32_Calc, other polynomial (%s), 64 MiB | %.2f GiB/s | | |\n",
                crc32_kernels::foldAvailable() ? "folding" : "tables", crcSize / gib / tOther);
    std::printf("| portable kernel (slicing by 8), any polynomial, 64 MiB | %.2f GiB/s | | |\n",
                crcSize / gib / tTables);

    const size_t imgSize = 4u << 20;
    const std::vector<uint8_t> img(big.begin(), big.begin() + imgSize);
    for (int bits : {8, 16, 32}) {
        std::string out(bins2FormatHexStrLength(imgSize, bits), '\0');
        const double t = bestSeconds(20, [&] {
            g_sink = uint32_t(bins2FormatHexStr(img.data(), imgSize, 1, bits, &out[0], 16));
        });
        std::printf("| bins2FormatHexStr, %d-bit groups, 4 MiB | %.2f GB/s in (%.2f GB/s out) | "
                    "goal 1 GB/s | |\n",
                    bits, imgSize / 1e9 / t, out.size() / 1e9 / t);
    }
    return 0;
}
