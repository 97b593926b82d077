/*
 * Serves display queries and changes from a device table held in memory, touching no real display.
 * The environment variable's path goes through loadModeTableFile, and the parsed devices become
 * one configuration object that read() exposes, apply() edits and storedMode() searches. Only
 * settings asked to persist leave the process, through the per-user store, which keeps a mode's
 * fields and not its place in the table.
 */
#include "winuser/Simulated.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "winuser/ReadFile.h"
#include "winuser/Record.h"
#include "winuser/StoreFile.h"

namespace winuser {

namespace {

// Large enough for millions of modes; a bigger file is a mistake, and is not read into memory.
constexpr std::size_t maxTableSize = 64u << 20;

class SimulatedService : public DisplayService {
public:
    explicit SimulatedService(std::vector<SimulatedDevice> devices) {
        for (SimulatedDevice& d : devices) {
            DisplayDevice device;
            device.name = std::move(d.name);
            device.connected = d.connected;
            device.primary = d.primary;
            // An index into modes, with -1 for a device that shows none: one that is off, or one
            // whose table lists no modes.
            device.currentMode = d.on && !d.modes.empty() ? 0 : -1;
            // The table is the same for the whole process: a mode's place in it names it exactly.
            device.modes.reserve(d.modes.size());
            for (std::size_t k = 0; k < d.modes.size(); ++k) {
                const SimulatedMode& m = d.modes[k];
                device.modes.push_back({m.width, m.height, m.bitsPerPel, double(m.frequency), m.interlaced,
                                        false, std::to_string(k)});
            }
            config_.devices.push_back(std::move(device));
        }
    }

    // Hands out the live object, not a snapshot, so a later apply() shows through a pointer the
    // caller already holds.
    const DisplayConfig* read() override { return &config_; }

    // The mode changes before the store is tried, so DISP_CHANGE_NOTUPDATED means the new mode is
    // current but was not saved.
    LONG apply(const DisplayConfig&, std::size_t device, std::size_t mode, bool persist) override {
        DisplayDevice& d = config_.devices.at(device);
        d.currentMode = static_cast<std::int32_t>(mode);
        if (!persist) return DISP_CHANGE_SUCCESSFUL;
        return storeChangedSetting(storedSettingOf(d.name, fieldsOf(d.modes.at(mode))));
    }

    bool storedMode(const DisplayConfig&, std::size_t device, DisplayMode& mode) override {
        const DisplayDevice& d = config_.devices.at(device);
        StoredSetting s;
        // Leaves mode untouched when nothing is stored for this device or the store cannot be
        // read.
        if (!findStoredSetting(d.name, s)) return false;
        const ModeFields fields = fieldsOf(s);
        mode = storedModeOf(s);
        // The first mode of the device equal to the stored one; with none the key stays empty.
        for (const DisplayMode& m : d.modes)
            if (fieldsOf(m) == fields) {
                mode.key = m.key;
                break;
            }
        return true;
    }

private:
    DisplayConfig config_;
};

}  // namespace

bool loadModeTableFile(const std::string& path, std::vector<SimulatedDevice>& devices, std::string& error) {
    devices.clear();
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO with no writer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        error = "cannot open the mode table " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    std::string why = readRegularFile(fd.get(), maxTableSize, text);
    // Parsing runs only after a successful read, and its failure returns here, so the branch below
    // reports read errors.
    if (why.empty() && !parseModeTable(text, devices, why)) {
        error = "mode table " + path + ", " + why;
        return false;
    }
    if (!why.empty()) {
        error = "mode table " + path + ": " + why;
        devices.clear();
        return false;
    }
    return true;
}

std::unique_ptr<DisplayService> makeSimulatedService(std::vector<SimulatedDevice> devices) {
    return std::make_unique<SimulatedService>(std::move(devices));
}

std::unique_ptr<DisplayService> openSimulatedService(std::string& why) {
    const char* table = std::getenv("SCREENMODES_SIMULATED_MODES");
    // A variable set to nothing counts as unset.
    if (!table || !*table) {
        why = "SCREENMODES_SIMULATED_MODES names no mode table";
        return nullptr;
    }
    std::vector<SimulatedDevice> devices;
    if (!loadModeTableFile(table, devices, why)) return nullptr;
    return makeSimulatedService(std::move(devices));
}

}  // namespace winuser
