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

// An open-addressed table of the indices of items seen so far, for finding an earlier equal item in
// one pass with no allocation per item (std::unordered_set makes one per entry, which the first
// listing of 500 modes paid for twice). Items are numbered from 0; a slot holds an item's index plus
// 1, or 0 while it is empty.
class AlikeTable {
public:
    // Empties the table and sizes it for n items: twice as many slots at least, a power of two.
    void reset(std::size_t n) {
        std::size_t size = 1;
        while (size < 2 * n) size <<= 1;
        slots_.assign(size, 0);
        mask_ = size - 1;
    }

    // The slot of the item that hashes to `hash`: the one holding an earlier item j for which same(j)
    // holds, or else the empty one where the item goes.
    template <typename Same>
    std::uint32_t& slot(std::size_t hash, Same same) {
        std::size_t s = hash & mask_;
        while (slots_[s] && !same(std::size_t(slots_[s] - 1))) s = (s + 1) & mask_;
        return slots_[s];
    }

private:
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

// For each of n items, the index of the last earlier item equal to it, or noneAlike; hash(i) and
// equal(i, j) look at items i and j.
template <typename Hash, typename Equal>
std::vector<std::size_t> lastAlike(std::size_t n, Hash hash, Equal equal) {
    AlikeTable table;
    table.reset(n);
    std::vector<std::size_t> before(n, noneAlike);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t& slot = table.slot(hash(i), [&](std::size_t j) { return equal(j, i); });
        if (slot) before[i] = slot - 1;
        slot = std::uint32_t(i + 1);
    }
    return before;
}

}  // namespace winuser
