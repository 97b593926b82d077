// Feeds any bytes to the store's parser. What it accepts must format to a text that parses back to
// the same settings, and formatting must be stable; what it refuses must leave no settings and say
// why. The input is also used as the names of a setting, since formatting promises that any name
// survives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "winuser/Store.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::uint32_t word(const std::uint8_t* data, size_t size, size_t index) {
    std::uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | (size ? data[(index * 4 + k) % size] : 0);
    return v;
}

void checkRoundTrip(const std::vector<winuser::StoredSetting>& settings) {
    const std::string text = winuser::formatStore(settings);
    std::vector<winuser::StoredSetting> reread;
    std::string error;
    check(winuser::parseStore(text, reread, error));
    check(reread == settings);
    check(winuser::formatStore(reread) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<winuser::StoredSetting> settings;
    std::string error;
    if (winuser::parseStore(text, settings, error)) {
        checkRoundTrip(settings);
    } else {
        check(settings.empty());
        check(!error.empty());
    }

    winuser::StoredSetting s;
    const size_t half = size / 2;
    s.output.assign(text.substr(0, half));
    s.modeName.assign(text.substr(half));
    s.width = word(data, size, 0);
    s.height = word(data, size, 1);
    s.bitsPerPel = word(data, size, 2);
    s.frequency = word(data, size, 3);
    s.displayFlags = word(data, size, 4);
    s.dotClock = word(data, size, 5);
    s.hTotal = word(data, size, 6);
    s.vTotal = word(data, size, 7);
    s.modeFlags = word(data, size, 8);
    checkRoundTrip({s});
    return 0;
}
