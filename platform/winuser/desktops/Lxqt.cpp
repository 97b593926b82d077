// LXQt's display settings: lxqt-config-monitor saves them in $XDG_CONFIG_HOME/lxqt/lxqt-config-monitor.conf
// (Qt's INI format), group [currentConfig], one settings\N\... block per output of the screen, and its
// autostart entry runs lxqt-config-monitor -l at login, which applies the mode the output's currentMode
// names (its RandR id, in decimal) through libkscreen. Only the changed output's currentMode,
// currentModeWidth, currentModeHeight and currentModeRate values are rewritten, in place.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include "winuser/desktops/DesktopFile.h"
#include "winuser/desktops/DesktopStore.h"

namespace winuser {

namespace {

// Its saved configurations are in the file too.
constexpr DesktopFilePlace place{"lxqt", "lxqt-config-monitor.conf",
                                 "LXQt's monitor settings (lxqt-config-monitor.conf)", 1 << 20};
constexpr const char* modeKeys[] = {"currentMode", "currentModeWidth", "currentModeHeight", "currentModeRate"};

// Each block of [currentConfig]: its keys' values, as spans of the file.
using Block = std::map<std::string, Span, std::less<>>;

std::map<std::string, Block, std::less<>> blocksOf(std::string_view text) {
    std::map<std::string, Block, std::less<>> blocks;
    bool inGroup = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) inGroup = line == "[currentConfig]";
        // settings\<N>\<key>=<value>
        const std::size_t equals = line.find('=');
        if (inGroup && line.starts_with("settings\\") && equals != std::string_view::npos) {
            const std::string_view name = line.substr(9, equals - 9);
            const std::size_t slash = name.find('\\');
            if (slash != std::string_view::npos && slash > 0)
                blocks[std::string(name.substr(0, slash))][std::string(name.substr(slash + 1))] =
                    Span{at + equals + 1, at + line.size()};
        }
        at = end + 1;
    }
    return blocks;
}

std::string_view valueOf(std::string_view text, const Block& block, const char* key) {
    auto it = block.find(key);
    if (it == block.end()) return {};
    std::string_view v = text.substr(it->second.begin, it->second.end - it->second.begin);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

// The block of output, or null.
const Block* blockOf(std::string_view text, const std::map<std::string, Block, std::less<>>& blocks,
                     const std::string& output) {
    for (const auto& [n, block] : blocks)
        if (valueOf(text, block, "name") == output) return &block;
    return nullptr;
}

bool namesMode(const Block& block) {
    for (const char* key : modeKeys)
        if (!block.count(key)) return false;
    return true;
}

std::string markOf(std::string_view text, const Block& block) {
    return "lxqt " + std::string(valueOf(text, block, "currentModeWidth")) + "x" +
           std::string(valueOf(text, block, "currentModeHeight")) + " " +
           std::string(valueOf(text, block, "currentModeRate")) + " " +
           std::string(valueOf(text, block, "currentMode"));
}

// The rate as libkscreen keeps it, a float, in the fewest digits that read back as that float.
std::string rateText(double refresh) {
    const float rate = float(refresh);
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(rate));
        if (std::strtof(text, nullptr) == rate) break;
    }
    return text;
}

}  // namespace

std::string keepLxqtInStep(const OutputChange& change) {
    DesktopFile file;
    std::string why = readDesktopFile(place, file);
    // No file: LXQt's monitor settings were never saved, and it applies nothing at login.
    if (file.missing) return {};
    if (!why.empty()) {
        sayNotUpdated(place, file.path() + ": " + why);
        return {};
    }
    const auto blocks = blocksOf(file.text);
    const Block* block = blockOf(file.text, blocks, change.output);
    // No block of the output's: LXQt applies none of these settings with it connected.
    if (!block) return {};
    if (!namesMode(*block)) {
        sayNotUpdated(place, file.path() + ": the entry of " + change.output + " names no mode");
        return {};
    }
    const std::string values[] = {std::to_string(change.modeId), std::to_string(change.width),
                                  std::to_string(change.height), rateText(change.refresh)};
    std::vector<std::pair<Span, std::string>> edits;
    for (std::size_t k = 0; k < std::size(modeKeys); ++k) edits.push_back({block->at(modeKeys[k]), values[k]});
    const std::string updated = withReplaced(file.text, edits);
    if (updated != file.text && !(why = replaceDesktopFile(file, updated)).empty()) {
        sayNotUpdated(place, why);
        return {};
    }
    const auto after = blocksOf(updated);
    return markOf(updated, *blockOf(updated, after, change.output));
}

std::optional<std::string> lxqtMark(const std::string& output, const std::string&, const std::vector<std::string>&) {
    DesktopFile file;
    if (!readDesktopFile(place, file).empty()) return std::nullopt;
    const auto blocks = blocksOf(file.text);
    const Block* block = blockOf(file.text, blocks, output);
    if (!block) return std::nullopt;
    return markOf(file.text, *block);
}

// It applies the very mode its currentMode names.
bool lxqtRatesAlike(double stored, double refresh) {
    return float(stored) == float(refresh);
}

}  // namespace winuser
