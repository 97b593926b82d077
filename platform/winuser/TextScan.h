// Small helpers shared by the layer's text parsers (the mode table and the store).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace winuser::text {

inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits a line into its blank-separated words.
inline std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    out.reserve(8);  // every line of our formats has fewer: one allocation a line, not one a doubling
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A plain decimal number that fits in 32 bits: digits only, no sign.
inline bool parseU32(std::string_view word, std::uint32_t& value) {
    if (word.empty() || word.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// Calls f(lineNumber, line) for each line of text (without its '\n'); stops early when f returns false.
template <typename F>
bool forEachLine(std::string_view text, F&& f) {
    std::size_t number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        if (!f(++number, text.substr(pos, end - pos))) return false;
        pos = end + 1;
    }
    return true;
}

}  // namespace winuser::text
