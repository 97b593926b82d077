// LXDE's display settings: lxrandr saves them as the autostart entry
// $XDG_CONFIG_HOME/autostart/lxrandr-autostart.desktop, whose Exec= is
// sh -c 'xrandr --output NAME --mode WxH --rate R ... --output OTHER ...', and lxsession runs it when
// the session starts. The entry is a shell command: it is rewritten only where it has exactly that
// shape, every word of xrandr's arguments made of letters, digits and ".-_+" alone, and then only the
// changed output's --mode and --rate values (or its --auto), with values formatted here from numbers.
// Anything else is left as it is, with one line on standard error.
#include <cstdio>
#include <string_view>

#include "winuser/desktops/DesktopFile.h"
#include "winuser/desktops/DesktopStore.h"

namespace winuser {

namespace {

constexpr DesktopFilePlace place{"autostart", "lxrandr-autostart.desktop",
                                 "LXDE's display settings (lxrandr-autostart.desktop)", 64 << 10};
constexpr std::string_view head = "sh -c 'xrandr";

bool plainWord(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_' || c == '+'))
            return false;
    return true;
}

// The words of xrandr's arguments in the entry's Exec=, each with its place in the file.
struct Command {
    std::vector<Span> words;
    std::string_view text;
    std::string_view word(std::size_t i) const { return text.substr(words[i].begin, words[i].end - words[i].begin); }
};

// Why the file is not an entry of lxrandr's shape, or empty.
std::string parse(std::string_view text, Command& command) {
    command.text = text;
    bool inEntry = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with('[')) inEntry = line == "[Desktop Entry]";
        if (inEntry && line.starts_with("Exec=")) {
            const std::size_t value = at + 5;
            const std::string_view exec = text.substr(value, end - value);
            if (!exec.starts_with(head) || exec.size() < head.size() + 1 || !exec.ends_with('\''))
                return "its command is not sh -c 'xrandr ...'";
            std::size_t w = value + head.size();
            const std::size_t last = end - 1;  // the closing quote
            while (w < last) {
                if (text[w] != ' ') return "its command is not sh -c 'xrandr ...'";
                std::size_t e = text.find(' ', w + 1);
                if (e == std::string_view::npos || e > last) e = last;
                const Span span{w + 1, e};
                if (!plainWord(text.substr(span.begin, span.end - span.begin)))
                    return "its command has words other than xrandr's plain arguments";
                command.words.push_back(span);
                w = e;
            }
            return {};
        }
        at = end + 1;
    }
    return "it has no Exec= line";
}

// The changed output's arguments: from its --output NAME to the next --output.
struct Arguments {
    bool found = false, off = false;
    std::size_t mode = 0, rate = 0, automatic = 0;  // word numbers; 0 for none
};

Arguments argumentsOf(const Command& command, const std::string& output) {
    Arguments a;
    for (std::size_t i = 0; i + 1 < command.words.size(); ++i) {
        if (command.word(i) != "--output") continue;
        if (a.found) break;
        if (command.word(i + 1) != output) continue;
        a.found = true;
        for (std::size_t k = i + 2; k < command.words.size() && command.word(k) != "--output"; ++k) {
            const std::string_view w = command.word(k);
            if (w == "--off") a.off = true;
            if (w == "--auto") a.automatic = k;
            if (w == "--mode" && k + 1 < command.words.size()) a.mode = k + 1;
            if (w == "--rate" && k + 1 < command.words.size()) a.rate = k + 1;
        }
    }
    return a;
}

std::string markOf(const Command& command, const Arguments& a) {
    if (a.off) return "lxde off";
    if (!a.mode) return "lxde auto";
    return "lxde " + std::string(command.word(a.mode)) + " " +
           (a.rate ? std::string(command.word(a.rate)) : std::string("-"));
}

// The entry, parsed; false with why set when there is none or it is not lxrandr's.
bool load(DesktopFile& file, Command& command, std::string& why) {
    why = readDesktopFile(place, file);
    if (why.empty()) why = parse(file.text, command);
    return why.empty();
}

}  // namespace

std::string keepLxdeInStep(const OutputChange& change) {
    DesktopFile file;
    Command command;
    std::string why;
    const bool loaded = load(file, command, why);
    // No entry: lxrandr's settings were never saved, and LXDE sets nothing at login.
    if (file.missing) return {};
    if (!loaded) {
        sayNotUpdated(place, file.path() + ": " + why);
        return {};
    }
    const Arguments a = argumentsOf(command, change.output);
    // The entry leaves the output alone at login: nothing of LXDE's to keep in step.
    if (!a.found) return {};
    if (a.off) {
        sayNotUpdated(place, file.path() + ": it turns " + change.output + " off");
        return {};
    }
    // The mode by its size where that is its name, which xrandr looks modes up by; else by its id.
    std::string mode = std::to_string(change.width) + "x" + std::to_string(change.height);
    if (change.modeName != mode) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%x", unsigned(change.modeId));
        mode = id;
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f", change.refresh);
    std::vector<std::pair<Span, std::string>> edits;
    if (a.mode) {
        edits.push_back({command.words[a.mode], mode});
        if (a.rate)
            edits.push_back({command.words[a.rate], rate});
        else
            edits.push_back({{command.words[a.mode].end, command.words[a.mode].end}, std::string(" --rate ") + rate});
    } else if (a.automatic) {
        edits.push_back({command.words[a.automatic], "--mode " + mode + " --rate " + rate});
    } else {
        sayNotUpdated(place, file.path() + ": it names no mode for " + change.output);
        return {};
    }
    const std::string updated = withReplaced(file.text, edits);
    if (updated != file.text && !(why = replaceDesktopFile(file, updated)).empty()) {
        sayNotUpdated(place, why);
        return {};
    }
    return "lxde " + mode + " " + rate;
}

std::optional<std::string> lxdeMark(const std::string& output, const std::string&, const std::vector<std::string>&) {
    DesktopFile file;
    Command command;
    std::string why;
    if (!load(file, command, why)) return std::nullopt;
    const Arguments a = argumentsOf(command, output);
    if (!a.found) return std::nullopt;
    return markOf(command, a);
}

// The entry names the mode and its rate to a thousandth of a hertz, and xrandr takes the nearest.
bool lxdeRatesAlike(double stored, double refresh) {
    return stored - refresh < 0.0005 && refresh - stored < 0.0005;
}

}  // namespace winuser
