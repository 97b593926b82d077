// LXDE's display settings: lxrandr saves them as the autostart entry
// $XDG_CONFIG_HOME/autostart/lxrandr-autostart.desktop, whose Exec= is
// sh -c 'xrandr --output NAME --mode WxH --rate R ... --output OTHER ...', and lxsession runs it when
// the session starts: it loads the entry with GLib's key file reader and runs the one Exec= value that
// reader gives. The entry is a shell command, so it is rewritten only where the whole file is a key file
// that GLib reads as it is written here (no key nor group twice, UTF-8 throughout, every line a group,
// a key=value pair, a comment or empty) and the command has exactly lxrandr's shape, every word of
// xrandr's arguments made of letters, digits and ".-_+" alone; then only the changed output's --mode and
// --rate values (or its --auto) are rewritten, with values formatted here from numbers. Anything else is
// left as it is, with one line on standard error.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

#include "winuser/desktops/DesktopFile.h"
#include "winuser/desktops/DesktopStore.h"

namespace winuser {

namespace {

constexpr DesktopFilePlace place{"autostart", "lxrandr-autostart.desktop",
                                 "LXDE's display settings (lxrandr-autostart.desktop)", 64 << 10};
constexpr std::string_view entryGroup = "[Desktop Entry]";
constexpr std::string_view head = "sh -c 'xrandr";

bool plainWord(std::string_view word) {
    return madeOf(word, ".-_+");
}

// A key as the desktop entry specification names them (letters, digits and '-'), with an optional
// [locale] of letters, digits and "_@.-".
bool keyName(std::string_view key) {
    const std::size_t open = key.find('[');
    if (!madeOf(key.substr(0, open), "-")) return false;
    if (open == std::string_view::npos) return true;
    const std::string_view locale = key.substr(open + 1);
    return locale.ends_with(']') && madeOf(locale.substr(0, locale.size() - 1), "_@.-");
}

// A group's name: anything printable but the brackets.
bool groupName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '[' || c == ']') return false;
    return true;
}

// A value GLib's string reader takes: each backslash starts one of its escapes.
bool escapesValid(std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i)
        if (value[i] == '\\') {
            if (i + 1 == value.size() || std::string_view("sntr\\;").find(value[i + 1]) == std::string_view::npos)
                return false;
            ++i;
        }
    return true;
}

// The words of xrandr's arguments in the entry's Exec=, each with its place in the file.
struct Command {
    std::vector<Span> words;
    std::string_view text;
    std::string_view word(std::size_t i) const { return text.substr(words[i].begin, words[i].end - words[i].begin); }
};

// Why the command at [value, end) of text is not lxrandr's, or empty.
std::string parseCommand(std::string_view text, std::size_t value, std::size_t end, Command& command) {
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

// Why the file is not a key file with one Exec= of lxrandr's shape, as GLib reads it, or empty.
std::string parse(std::string_view text, Command& command) {
    command = Command{{}, text};
    if (!isUtf8Text(text)) return "it is not UTF-8 text throughout";
    std::set<std::string_view> groups, keys;
    std::string_view group;
    std::size_t exec = std::string_view::npos, execEnd = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        const std::string where = lineOf(text, at);
        if (line.empty() || line.starts_with('#')) {
        } else if (line.find('\r') != std::string_view::npos) {
            return where + "it has a carriage return";
        } else if (line.starts_with('[')) {
            if (!line.ends_with(']') || !groupName(line.substr(1, line.size() - 2)))
                return where + "a group's name is not one GLib reads";
            if (groups.empty() && line != entryGroup) return where + "its first group is not [Desktop Entry]";
            if (!groups.insert(line).second) return where + "group " + std::string(line) + " is there twice";
            group = line;
            keys.clear();
        } else {
            const std::size_t equals = line.find('=');
            const std::string_view key = line.substr(0, equals);
            if (equals == std::string_view::npos || !keyName(key))
                return where + "it is not a key=value line, a group or a comment";
            if (group.empty()) return where + "a key comes before the first group";
            if (!keys.insert(key).second)
                return where + "key " + std::string(key) + "= is there twice in " + std::string(group);
            const std::string_view value = line.substr(equals + 1);
            if (!escapesValid(value)) return where + "the value of " + std::string(key) + "= has a bad escape";
            if (group == entryGroup && key == "Encoding" && value != "UTF-8")
                return where + "its encoding is not UTF-8";
            if (group == entryGroup && key == "Exec") {
                exec = at + equals + 1;
                execEnd = end;
            }
        }
        at = end + 1;
    }
    if (exec == std::string_view::npos) return "it has no Exec= line";
    return parseCommand(text, exec, execEnd, command);
}

// What lxrandr writes after an --output NAME, and whether a value follows.
struct Option {
    std::string_view name;
    bool hasValue;
};
constexpr Option options[] = {{"--mode", true},     {"--rate", true},     {"--auto", false},   {"--off", false},
                              {"--primary", false}, {"--pos", true},      {"--left-of", true}, {"--right-of", true},
                              {"--above", true},    {"--below", true},    {"--same-as", true}, {"--rotate", true},
                              {"--reflect", true},  {"--scale", true}};

// The changed output's arguments: from its --output NAME to the next --output.
struct Arguments {
    bool found = false, off = false;
    std::size_t mode = 0, rate = 0, automatic = 0;  // word numbers; 0 for none
    std::string why;  // they are not lxrandr's: xrandr would take them otherwise than they are read here
};

Arguments argumentsOf(const Command& command, const std::string& output) {
    Arguments a;
    const std::size_t n = command.words.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (command.word(i) != "--output") continue;
        if (i + 1 == n || command.word(i + 1).starts_with("--")) {
            a.why = "its command has an --output without a name";
            return a;
        }
        if (command.word(i + 1) != output) continue;
        if (a.found) {
            a.why = "its command names " + output + " twice";
            return a;
        }
        a.found = true;
        for (std::size_t k = i + 2; k < n && command.word(k) != "--output"; ++k) {
            const std::string_view w = command.word(k);
            const auto known = std::find_if(std::begin(options), std::end(options),
                                            [&](const Option& o) { return o.name == w; });
            if (known == std::end(options)) {
                a.why = "its command gives " + output + " an argument lxrandr does not write (" + std::string(w) + ")";
                return a;
            }
            if (w == "--off") a.off = true;
            if (w == "--auto") a.automatic = k;
            if (!known->hasValue) continue;
            std::size_t dummy = 0;
            std::size_t* value = w == "--mode" ? &a.mode : w == "--rate" ? &a.rate : &dummy;
            if (*value || k + 1 == n || command.word(k + 1).starts_with("--")) {
                a.why = "its command gives " + output + " a " + std::string(w) + " twice or without a value";
                return a;
            }
            *value = ++k;
        }
        // --auto stands for a mode and its rate.
        if (a.automatic && (a.mode || a.rate)) {
            a.why = "its command gives " + output + " both --auto and a mode or rate";
            return a;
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

}  // namespace

FileEdit editLxdeEntry(std::string_view text, const OutputChange& change) {
    FileEdit edit;
    Command command;
    if (!(edit.why = parse(text, command)).empty()) return edit;
    const Arguments a = argumentsOf(command, change.output);
    if (!(edit.why = a.why).empty()) return edit;
    // The entry leaves the output alone at login: nothing of LXDE's to keep in step.
    if (!a.found) return edit;
    if (a.off) {
        edit.why = "it turns " + change.output + " off";
        return edit;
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
        edit.why = "it names no mode for " + change.output;
        return edit;
    }
    edit.concerned = true;
    edit.text = withReplaced(std::string(text), edits);
    edit.mark = "lxde " + mode + " " + rate;
    return edit;
}

std::optional<std::string> lxdeEntryMark(std::string_view text, const std::string& output) {
    Command command;
    if (!parse(text, command).empty()) return std::nullopt;
    const Arguments a = argumentsOf(command, output);
    if (!a.found || !a.why.empty()) return std::nullopt;
    return markOf(command, a);
}

std::string keepLxdeInStep(const OutputChange& change) {
    return keepFileInStep(place, [&](std::string_view text) { return editLxdeEntry(text, change); });
}

std::optional<std::string> lxdeMark(const std::string& output, const std::string&, const std::vector<std::string>&) {
    return markOfFile(place, [&](std::string_view text) { return lxdeEntryMark(text, output); });
}

// The entry names the mode and its rate to a thousandth of a hertz, and xrandr takes the nearest.
bool lxdeRatesAlike(double stored, double refresh) {
    return stored - refresh < 0.0005 && refresh - stored < 0.0005;
}

}  // namespace winuser
