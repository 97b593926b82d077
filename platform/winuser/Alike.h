// Finding repeats cheaply, for the checks that run once per mode of a listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace winuser {

// A hash of a short text such as a mode's key: inline, eight bytes a step, where std::hash is a call
// into the library per key that costs more than the few bytes of the key.
inline std::size_t textHash(std::string_view text) {
    std::uint64_t h = 0x9E3779B97F4A7C15u ^ text.size();
    auto mix = [&h](std::uint64_t word) {
        h = (h ^ word) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 33;
    };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        mix(word);
    }
    std::uint64_t tail = 0;
    for (std::size_t k = 0; i + k < text.size(); ++k)
        tail |= std::uint64_t(std::uint8_t(text[i + k])) << (8 * k);
    mix(tail);
    return std::size_t(h);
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
