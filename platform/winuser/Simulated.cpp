#include "winuser/Simulated.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "winuser/ReadFile.h"
#include "winuser/Record.h"
#include "winuser/StoreFile.h"

namespace winuser {

namespace {

// Large enough for millions of modes; a bigger file is a mistake, and is not read into memory.
constexpr std::size_t maxTableSize = 64u << 20;

ModeFields fieldsOf(const SimulatedMode& m) {
    return {m.width, m.height, m.bitsPerPel, m.frequency, m.interlaced};
}

class SimulatedBackend : public Backend {
public:
    explicit SimulatedBackend(std::vector<SimulatedMode> modes) : modes_(std::move(modes)) {}

    BOOL enumDisplaySettings(LPCSTR deviceName, DWORD modeNum, DEVMODEA* devMode) override {
        if (deviceName && std::strcmp(deviceName, simulatedOutputName) != 0) return FALSE;
        if (modeNum == ENUM_REGISTRY_SETTINGS) return registrySettings(*devMode);
        std::size_t index = modeNum == ENUM_CURRENT_SETTINGS ? current_ : modeNum;
        if (index >= modes_.size()) return FALSE;
        fillRecord(*devMode, simulatedOutputName, fieldsOf(modes_[index]), static_cast<DWORD>(index + 1), 1);
        return TRUE;
    }

    LONG changeDisplaySettings(DEVMODEA* devMode, DWORD flags) override {
        std::size_t index = modes_.size();
        if (namesExactMode(*devMode)) {
            if (devMode->dmLayerModeId >= 1 && devMode->dmLayerModeId <= modes_.size())
                index = devMode->dmLayerModeId - 1;
        } else {
            for (std::size_t i = 0; i < modes_.size() && index == modes_.size(); ++i)
                if (recordAsksFor(*devMode, fieldsOf(modes_[i]))) index = i;
        }
        if (index >= modes_.size()) return DISP_CHANGE_BADMODE;
        current_ = index;
        if (!(flags & CDS_UPDATEREGISTRY)) return DISP_CHANGE_SUCCESSFUL;
        return storeChangedSetting(storedSettingOf(simulatedOutputName, fieldsOf(modes_[index])));
    }

private:
    BOOL registrySettings(DEVMODEA& record) {
        StoredSetting s;
        if (!findStoredSetting(simulatedOutputName, s)) return FALSE;
        const ModeFields fields = fieldsOf(s);
        // The record names the first mode of the table equal to the stored one; with none it names
        // mode 0, which no change will set.
        DWORD id = 0;
        for (std::size_t i = 0; i < modes_.size() && !id; ++i)
            if (fieldsOf(modes_[i]) == fields) id = static_cast<DWORD>(i + 1);
        fillRecord(record, simulatedOutputName, fields, id, 1);
        return TRUE;
    }

    std::vector<SimulatedMode> modes_;
    std::size_t current_ = 0;
};

}  // namespace

bool loadModeTableFile(const std::string& path, std::vector<SimulatedMode>& modes, std::string& error) {
    modes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot open the mode table " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    std::string why = readRegularFile(fd, maxTableSize, text);
    ::close(fd);
    if (why.empty() && !parseModeTable(text, modes, why)) {
        error = "mode table " + path + ", " + why;
        return false;
    }
    if (!why.empty()) {
        error = "mode table " + path + ": " + why;
        modes.clear();
        return false;
    }
    return true;
}

std::unique_ptr<Backend> makeSimulatedBackend(std::vector<SimulatedMode> modes) {
    return std::make_unique<SimulatedBackend>(std::move(modes));
}

}  // namespace winuser
