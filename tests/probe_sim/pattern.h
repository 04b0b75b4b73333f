// Reproducible test data for the simulator tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace simtest
{

// n pseudo-random bytes, the same for the same seed.
inline std::vector<uint8_t> pattern(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

} // namespace simtest
