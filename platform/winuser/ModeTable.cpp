/*
 * Turns the text of a mode table into devices, one line at a time. A device line appends a device
 * and a mode line adds to the last one, so the order of lines decides which device owns a mode. A
 * line that fails a check sets error through one helper and yields false, and the devices read so
 * far are then discarded.
 */
#include "winuser/ModeTable.h"

#include "winuser/TextScan.h"

namespace winuser {

namespace {

// dmDeviceName holds 32 bytes with its terminating NUL: a longer name could not be asked for by name.
constexpr std::size_t maxNameLength = 31;

// Cuts the word to 40 bytes, so that a huge word in the input does not make the message just as
// large.
std::string quoted(std::string_view word) {
    std::string out(1, '"');
    out.append(word.substr(0, 40));
    out += '"';
    return out;
}

}  // namespace

bool parseModeTable(std::string_view text, std::vector<SimulatedDevice>& devices, std::string& error) {
    devices.clear();
    error.clear();
    static const char* const fieldNames[] = {"width", "height", "bits per pixel", "refresh rate"};
    std::size_t modeCount = 0;
    bool ok = text::forEachLine(text, [&](std::size_t number, std::string_view line) {
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (line.find('\0') != std::string_view::npos) return fail("contains a NUL byte");
        auto w = text::words(line);
        if (w.empty() || w[0].front() == '#') return true;
        if (w[0] == "device") {
            if (w.size() < 2) return fail("expected device <name> [primary] [off] [disconnected]");
            if (w[1].size() > maxNameLength)
                return fail("device name " + quoted(w[1]) + " is longer than 31 bytes");
            for (const SimulatedDevice& d : devices)
                if (d.name == w[1]) return fail("a second device named " + quoted(w[1]));
            SimulatedDevice device;
            device.name = w[1];
            for (std::size_t i = 2; i < w.size(); ++i) {
                // The assignment below stores true only for primary; off and disconnected store
                // false in on and connected, which start as true.
                bool* flag = w[i] == "primary"        ? &device.primary
                             : w[i] == "off"          ? &device.on
                             : w[i] == "disconnected" ? &device.connected
                                                      : nullptr;
                if (!flag) return fail("unexpected " + quoted(w[i]) + " after the device name");
                *flag = w[i] == "primary";
            }
            if (!device.connected) device.on = false;
            devices.push_back(std::move(device));
            return true;
        }
        if (w.size() < 4) return fail("expected <width> <height> <bits> <hz> [interlaced]");
        if (w.size() > 5 || (w.size() == 5 && w[4] != "interlaced")) {
            // Names the first word that does not fit: x both in "1 2 3 4 x y" and in "1 2 3 4
            // interlaced x". When w[4] is interlaced there are more than five words here, so w[5]
            // exists.
            std::string_view extra = w[4] == "interlaced" ? w[5] : w[4];
            return fail("unexpected " + quoted(extra) + " after the rate");
        }
        std::uint32_t v[4];
        for (int i = 0; i < 4; ++i)
            if (!text::parseU32(w[i], v[i]))
                return fail(std::string(fieldNames[i]) + " " + quoted(w[i]) +
                            " is not a decimal number from 0 to 4294967295");
        // This device takes part in the check for repeated names too, so a later "device
        // SIMULATED0" line is refused as a second one.
        if (devices.empty()) devices.emplace_back();  // modes before any device line: SIMULATED0's
        devices.back().modes.push_back({v[0], v[1], v[2], v[3], w.size() == 5});
        ++modeCount;
        return true;
    });
    if (ok && modeCount == 0) {
        error = "no modes in the table";
        ok = false;
    }
    if (!ok) devices.clear();
    return ok;
}

}  // namespace winuser
