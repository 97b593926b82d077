// Finding repeats cheaply, for the checks that run once per mode of a listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace winuser {

// A hash of a short text such as a mode's key (FNV-1a): inline, where std::hash is a call into the
// library per key that costs more than the few bytes of the key.
inline std::size_t textHash(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325u;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001B3u;
    return std::size_t(h ^ (h >> 32));
}

inline constexpr std::size_t noneAlike = ~std::size_t{0};

// For each of n items, the index of the last earlier item equal to it, or noneAlike; hash(i) and
// equal(i, j) look at items i and j. One pass over an open-addressed table: std::unordered_set makes an
// allocation per entry, which the first listing of 500 modes paid for twice.
template <typename Hash, typename Equal>
std::vector<std::size_t> lastAlike(std::size_t n, Hash hash, Equal equal) {
    std::size_t size = 1;
    while (size < 2 * n) size <<= 1;
    std::vector<std::size_t> slots(size, noneAlike), before(n, noneAlike);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t s = hash(i) & (size - 1);
        while (slots[s] != noneAlike && !equal(slots[s], i)) s = (s + 1) & (size - 1);
        before[i] = slots[s];
        slots[s] = i;
    }
    return before;
}

}  // namespace winuser
