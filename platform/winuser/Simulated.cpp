#include "winuser/Simulated.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
        const SimulatedMode& m = modes_[index];
        StoredSetting s;
        s.output = simulatedOutputName;
        s.width = m.width;
        s.height = m.height;
        s.bitsPerPel = m.bitsPerPel;
        s.frequency = m.frequency;
        s.displayFlags = m.interlaced ? DM_INTERLACED : 0;
        return storeChangedSetting(s);
    }

private:
    BOOL registrySettings(DEVMODEA& record) {
        StoredSetting s;
        if (!findStoredSetting(simulatedOutputName, s)) return FALSE;
        ModeFields fields{s.width, s.height, s.bitsPerPel, s.frequency,
                          (s.displayFlags & DM_INTERLACED) != 0};
        // The record names the first mode of the table equal to the stored one; with none it names
        // mode 0, which no change will set.
        const SimulatedMode stored{s.width, s.height, s.bitsPerPel, s.frequency, fields.interlaced};
        DWORD id = 0;
        for (std::size_t i = 0; i < modes_.size() && !id; ++i)
            if (modes_[i] == stored) id = static_cast<DWORD>(i + 1);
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
    std::string why;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > maxTableSize) {
        why = "larger than " + std::to_string(maxTableSize) + " bytes";
    } else {
        text.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = std::strerror(errno);
                break;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > maxTableSize) {
                why = "larger than " + std::to_string(maxTableSize) + " bytes";
                break;
            }
        }
    }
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
