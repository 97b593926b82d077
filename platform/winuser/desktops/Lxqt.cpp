// LXQt's display settings: lxqt-config-monitor saves them in $XDG_CONFIG_HOME/lxqt/lxqt-config-monitor.conf
// (Qt's INI format), group [currentConfig], the array "settings" of one block settings\N\... per output
// of the screen (N from 1 to settings\size), and its autostart entry runs lxqt-config-monitor -l at
// login, which reads the file with QSettings and applies the mode the output's currentMode names (its
// RandR id, in decimal) through libkscreen. QSettings takes the last of a key or group written twice and
// reads only size blocks, so the file is rewritten only where each key is there once, the blocks are
// those the count names, each output has one block, and every line is read by QSettings as it is read
// here; then only the changed output's currentMode, currentModeWidth, currentModeHeight and
// currentModeRate values are rewritten, in place.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "winuser/desktops/DesktopFile.h"
#include "winuser/desktops/DesktopStore.h"

namespace winuser {

namespace {

// Its saved configurations are in the file too.
constexpr DesktopFilePlace place{"lxqt", "lxqt-config-monitor.conf",
                                 "LXQt's monitor settings (lxqt-config-monitor.conf)", 1 << 20};
constexpr const char* modeKeys[] = {"currentMode", "currentModeWidth", "currentModeHeight", "currentModeRate"};
constexpr std::string_view array = "currentConfig/settings/";

// A name that QSettings writes as it is: letters, digits and "_.-" (it escapes anything else with %).
bool plainName(std::string_view name) {
    return madeOf(name, "_.-");
}

// A value that QSettings reads as the very text written: no quotes, escapes, comments, lists or types.
bool plainValue(std::string_view value) {
    return value.empty() || madeOf(value, "_.-+");
}

bool decimal(std::string_view s) {
    if (s.empty() || s.size() > 9 || (s[0] == '0' && s.size() > 1)) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Every key of the file by its full name as QSettings names it ("currentConfig/settings/1/name"), its
// value's place in the file.
using Keys = std::map<std::string, Span, std::less<>>;

std::string_view valueOf(std::string_view text, const Keys& keys, const std::string& key) {
    auto it = keys.find(key);
    return it == keys.end() ? std::string_view() : text.substr(it->second.begin, it->second.end - it->second.begin);
}

// Why the file is not read by QSettings as it is here, or empty. A line is a comment (";" first), a
// [group], or key=value with the key's parts separated by backslashes; the values keep clear of what
// QSettings reads otherwise than it is written (quotes span lines, ';' ends a line, a backslash
// escapes or joins lines).
std::string parseIni(std::string_view text, Keys& keys) {
    if (!isUtf8Text(text)) return "it is not UTF-8 text throughout";
    std::set<std::string, std::less<>> groups;
    std::string group;  // "" for [General] and before any group, else "<name>/"
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string where = lineOf(text, at);
        if (line.find('\r') != std::string_view::npos) return where + "it has a carriage return within a line";
        if (line.empty() || line.starts_with(';')) {
        } else if (line.starts_with('[')) {
            const std::string_view name = line.substr(1, line.size() - 2);
            if (!line.ends_with(']') || !plainName(name)) return where + "a group's name is not one QSettings writes";
            std::string lower(name);
            for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            group = lower == "general" ? std::string() : std::string(name) + "/";
            if (!groups.insert(lower == "general" ? "[General]" : std::string(name)).second)
                return where + "group [" + std::string(name) + "] is there twice";
        } else {
            const std::size_t equals = line.find('=');
            if (equals == std::string_view::npos) return where + "it is not a key=value line, a group or a comment";
            std::string_view key = line.substr(0, equals);
            std::string full = group;
            for (;;) {
                const std::size_t slash = key.find('\\');
                if (!plainName(key.substr(0, slash))) return where + "a key's name is not one QSettings writes";
                full.append(key.substr(0, slash));
                if (slash == std::string_view::npos) break;
                full += '/';
                key.remove_prefix(slash + 1);
            }
            const std::string_view value = line.substr(equals + 1);
            if (value.find_first_of("\";\\") != std::string_view::npos || value.starts_with(' ') ||
                value.ends_with(' ') || value.starts_with('\t') || value.ends_with('\t'))
                return where + "the value of " + full + " is not one QSettings reads as it is written";
            if (!keys.emplace(full, Span{at + equals + 1, at + line.size()}).second)
                return where + "key " + full + " is there twice";
        }
        at = end + 1;
    }
    return {};
}

// The blocks of [currentConfig]'s array, in order, each by its prefix; why the array is not of
// lxqt-config-monitor's shape, or empty.
std::string blocksOf(std::string_view text, const Keys& keys, std::vector<std::string>& blocks) {
    const std::string_view size = valueOf(text, keys, std::string(array) + "size");
    const unsigned long count = decimal(size) ? std::strtoul(std::string(size).c_str(), nullptr, 10) : 0;
    const std::string disagrees =
        "[currentConfig]'s count of outputs (settings\\size=" + std::string(size) + ") disagrees with its blocks";
    if (!size.empty() && !decimal(size)) return "[currentConfig]'s count of outputs is not a number";
    for (auto it = keys.lower_bound(array); it != keys.end() && it->first.starts_with(array); ++it) {
        const std::string_view rest = std::string_view(it->first).substr(array.size());
        if (rest == "size") continue;
        const std::size_t slash = rest.find('/');
        const std::string_view n = rest.substr(0, slash);
        if (!decimal(n) || slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos)
            return "[currentConfig] has a key " + it->first + " that lxqt-config-monitor does not write";
        const unsigned long k = std::strtoul(std::string(n).c_str(), nullptr, 10);
        if (k == 0 || k > count) return disagrees;
    }
    std::set<std::string_view> names;
    for (unsigned long n = 1; n <= count; ++n) {
        const std::string block = std::string(array) + std::to_string(n) + "/";
        const std::string_view name = valueOf(text, keys, block + "name");
        if (name.empty()) return disagrees;
        if (!plainValue(name)) return "an output's name in [currentConfig] is not a plain name";
        if (!names.insert(name).second) return "[currentConfig] has output " + std::string(name) + " twice";
        for (const char* key : modeKeys)
            if (!plainValue(valueOf(text, keys, block + key)))
                return "the " + std::string(key) + " of " + std::string(name) + " is not a plain value";
        blocks.push_back(block);
    }
    return {};
}

// The block of output, or empty.
std::string blockOf(std::string_view text, const Keys& keys, const std::vector<std::string>& blocks,
                    const std::string& output) {
    for (const std::string& block : blocks)
        if (valueOf(text, keys, block + "name") == output) return block;
    return {};
}

std::string markOf(std::string_view text, const Keys& keys, const std::string& block) {
    return "lxqt " + std::string(valueOf(text, keys, block + "currentModeWidth")) + "x" +
           std::string(valueOf(text, keys, block + "currentModeHeight")) + " " +
           std::string(valueOf(text, keys, block + "currentModeRate")) + " " +
           std::string(valueOf(text, keys, block + "currentMode"));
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

// The file parsed; why it is not valid, or empty.
std::string parse(std::string_view text, Keys& keys, std::vector<std::string>& blocks) {
    std::string why = parseIni(text, keys);
    return why.empty() ? blocksOf(text, keys, blocks) : why;
}

}  // namespace

FileEdit editLxqtSettings(std::string_view text, const OutputChange& change) {
    FileEdit edit;
    Keys keys;
    std::vector<std::string> blocks;
    if (!(edit.why = parse(text, keys, blocks)).empty()) return edit;
    const std::string block = blockOf(text, keys, blocks, change.output);
    // No block of the output's: LXQt applies none of these settings with it connected.
    if (block.empty()) return edit;
    for (const char* key : modeKeys)
        if (!keys.count(block + key)) {
            edit.why = "the entry of " + change.output + " names no mode";
            return edit;
        }
    const std::string values[] = {std::to_string(change.modeId), std::to_string(change.width),
                                  std::to_string(change.height), rateText(change.refresh)};
    std::vector<std::pair<Span, std::string>> edits;
    for (std::size_t k = 0; k < std::size(modeKeys); ++k) edits.push_back({keys.at(block + modeKeys[k]), values[k]});
    edit.concerned = true;
    edit.text = withReplaced(std::string(text), edits);
    Keys after;
    parseIni(edit.text, after);
    edit.mark = markOf(edit.text, after, block);
    return edit;
}

std::optional<std::string> lxqtSettingsMark(std::string_view text, const std::string& output) {
    Keys keys;
    std::vector<std::string> blocks;
    if (!parse(text, keys, blocks).empty()) return std::nullopt;
    const std::string block = blockOf(text, keys, blocks, output);
    if (block.empty()) return std::nullopt;
    return markOf(text, keys, block);
}

std::string keepLxqtInStep(const OutputChange& change) {
    return keepFileInStep(place, [&](std::string_view text) { return editLxqtSettings(text, change); });
}

std::optional<std::string> lxqtMark(const std::string& output, const std::string&, const std::vector<std::string>&) {
    return markOfFile(place, [&](std::string_view text) { return lxqtSettingsMark(text, output); });
}

// It applies the very mode its currentMode names.
bool lxqtRatesAlike(double stored, double refresh) {
    return float(stored) == float(refresh);
}

}  // namespace winuser
