#include "winuser/ModeTable.h"

#include "winuser/TextScan.h"

namespace winuser {

bool parseModeTable(std::string_view text, std::vector<SimulatedMode>& modes, std::string& error) {
    modes.clear();
    error.clear();
    static const char* const fieldNames[] = {"width", "height", "bits per pixel", "refresh rate"};
    bool ok = text::forEachLine(text, [&](std::size_t number, std::string_view line) {
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (line.find('\0') != std::string_view::npos) return fail("contains a NUL byte");
        auto w = text::words(line);
        if (w.empty() || w[0].front() == '#') return true;
        if (w.size() < 4) return fail("expected <width> <height> <bits> <hz> [interlaced]");
        if (w.size() > 5 || (w.size() == 5 && w[4] != "interlaced")) {
            std::string_view extra = w[4] == "interlaced" ? w[5] : w[4];
            return fail("unexpected \"" + std::string(extra.substr(0, 40)) + "\" after the rate");
        }
        std::uint32_t v[4];
        for (int i = 0; i < 4; ++i)
            if (!text::parseU32(w[i], v[i]))
                return fail(std::string(fieldNames[i]) + " \"" + std::string(w[i].substr(0, 40)) +
                            "\" is not a decimal number from 0 to 4294967295");
        modes.push_back({v[0], v[1], v[2], v[3], w.size() == 5});
        return true;
    });
    if (!ok) {
        modes.clear();
        return false;
    }
    if (modes.empty()) {
        error = "no modes in the table";
        return false;
    }
    return true;
}

}  // namespace winuser
