// MATE's display settings: $XDG_CONFIG_HOME/monitors.xml, which its settings daemon's xrandr plugin
// applies when the session starts. The file holds one <configuration> per set of connected outputs;
// the one whose outputs are those connected now is applied, each <output name="..."> of it with a mode
// set to its <width>, <height> and whole-hertz <rate>. Only the changed output's entry in that
// configuration is rewritten here, in place, so that everything else in the file stays byte for byte.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "winuser/SdBus.h"
#include "winuser/desktops/DesktopFile.h"
#include "winuser/desktops/DesktopStore.h"

namespace winuser {

namespace {

constexpr DesktopFilePlace place{"", "monitors.xml", "MATE's display settings (monitors.xml)", 1 << 20};

void say(const std::string& what) {
    sayNotUpdated(place, what);
}

// The element <tag>...</tag> inside within, without nesting of the same tag: its contents' span.
std::optional<Span> element(std::string_view text, Span within, std::string_view tag, std::size_t from) {
    std::string open = "<", close = "</";
    open.append(tag).append(">");
    close.append(tag).append(">");
    const std::size_t b = text.substr(0, within.end).find(open, std::max(from, within.begin));
    if (b == std::string_view::npos) return std::nullopt;
    const std::size_t e = text.substr(0, within.end).find(close, b + open.size());
    if (e == std::string_view::npos) return std::nullopt;
    return Span{b + open.size(), e};
}

struct Output {
    std::string name;
    Span body;
    bool connected = false;  // it names its display (vendor, product, serial)
};

struct Configuration {
    Span body;
    std::vector<Output> outputs;
};

// The configurations of the file, or why it is not MATE's file or cannot be understood.
std::string parse(std::string_view text, std::vector<Configuration>& configurations) {
    std::size_t root = text.find("<monitors");
    if (root == std::string_view::npos) return "it has no <monitors> element";
    const std::size_t rootEnd = text.find('>', root);
    if (rootEnd == std::string_view::npos) return "its <monitors> element is cut short";
    const std::string_view head = text.substr(root, rootEnd - root);
    if (head.find("version=\"1\"") == std::string_view::npos)
        return "it is not MATE's (its version is not 1; GNOME and Cinnamon write version 2)";
    const std::size_t last = text.rfind("</monitors>");
    if (last == std::string_view::npos || last < rootEnd) return "it ends without </monitors>";
    const Span all{rootEnd + 1, last};
    std::size_t at = all.begin;
    while (auto c = element(text, all, "configuration", at)) {
        Configuration configuration{*c, {}};
        const std::string_view body = text.substr(c->begin, c->end - c->begin);
        if (body.find("<configuration>") != std::string_view::npos) return "a <configuration> is not closed";
        std::size_t o = c->begin;
        while ((o = text.substr(0, c->end).find("<output name=\"", o)) != std::string_view::npos) {
            const std::size_t nameBegin = o + 14, nameEnd = text.find('"', nameBegin);
            if (nameEnd == std::string_view::npos || nameEnd >= c->end || text.substr(nameEnd, 2) != "\">")
                return "an <output> element is badly written";
            const std::size_t close = text.substr(0, c->end).find("</output>", nameEnd);
            if (close == std::string_view::npos) return "an <output> element is not closed";
            Output output{
                std::string(text.substr(nameBegin, nameEnd - nameBegin)), {nameEnd + 2, close}, false};
            const std::string_view outputBody = text.substr(output.body.begin, close - output.body.begin);
            if (outputBody.find("<output") != std::string_view::npos)
                return "an <output> element is not closed";
            output.connected = outputBody.find("<vendor>") != std::string_view::npos;
            configuration.outputs.push_back(std::move(output));
            o = close;
        }
        configurations.push_back(std::move(configuration));
        at = c->end;
    }
    return {};
}

// The configuration MATE applies with these outputs connected (in any order), or null. Without the
// list, the first with output connected.
const Configuration* applied(const std::vector<Configuration>& configurations, const std::string& output,
                             const std::vector<std::string>& connected) {
    for (const Configuration& c : configurations) {
        std::vector<std::string> names;
        bool has = false;
        for (const Output& o : c.outputs)
            if (o.connected) {
                names.push_back(o.name);
                has = has || o.name == output;
            }
        std::vector<std::string> wanted = connected;
        std::sort(names.begin(), names.end());
        std::sort(wanted.begin(), wanted.end());
        if (has && (connected.empty() || names == wanted)) return &c;
    }
    return nullptr;
}

const Output* entryOf(const Configuration& c, const std::string& output) {
    for (const Output& o : c.outputs)
        if (o.name == output) return &o;
    return nullptr;
}

std::string value(std::string_view text, Span body, const char* tag) {
    auto e = element(text, body, tag, body.begin);
    return e ? std::string(text.substr(e->begin, e->end - e->begin)) : std::string("-");
}

std::string markOf(std::string_view text, const Output& o) {
    return "mate " + value(text, o.body, "width") + "x" + value(text, o.body, "height") + " " +
           value(text, o.body, "rate");
}

}  // namespace

std::string keepMateInStep(const OutputChange& change) {
    DesktopFile file;
    std::string why = readDesktopFile(place, file);
    // No file: MATE applies nothing at login, and there is nothing to keep in step.
    if (file.missing) return {};
    const std::string& text = file.text;
    const std::string path = file.path();
    std::vector<Configuration> configurations;
    if (why.empty()) why = parse(text, configurations);
    if (!why.empty()) {
        say(path + ": " + why);
        return {};
    }
    const Configuration* c = applied(configurations, change.output, change.connected);
    const Output* o = c ? entryOf(*c, change.output) : nullptr;
    // No configuration for the outputs connected now: MATE applies none of them at login.
    if (!o) return {};

    static const char* const rotations[] = {"normal", "left", "inverted", "right"};
    char rate[32];
    std::snprintf(rate, sizeof rate, "%ld", std::lround(change.refresh));
    const std::pair<const char*, std::string> values[] = {
        {"width", std::to_string(change.width)},
        {"height", std::to_string(change.height)},
        {"rate", rate},
        {"x", std::to_string(change.x)},
        {"y", std::to_string(change.y)},
        {"rotation", rotations[(change.rotation / 90) % 4]},
        {"reflect_x", change.reflectX ? "yes" : "no"},
        {"reflect_y", change.reflectY ? "yes" : "no"},
        {"primary", change.primary ? "yes" : "no"},
    };
    std::vector<std::pair<Span, std::string>> edits;
    for (const auto& [tag, v] : values)
        if (auto e = element(text, o->body, tag, o->body.begin)) edits.push_back({*e, v});
    if (edits.size() < 3 || !element(text, o->body, "width", o->body.begin) ||
        !element(text, o->body, "rate", o->body.begin)) {
        say(path + ": the entry of " + change.output + " names no mode (the output is off there)");
        return {};
    }
    const std::string updated = withReplaced(text, edits);

    if (updated != text && !(why = replaceDesktopFile(file, updated)).empty()) {
        say(why);
        return {};
    }
    std::vector<Configuration> after;
    parse(updated, after);
    const Configuration* ca = applied(after, change.output, change.connected);
    return ca ? markOf(updated, *entryOf(*ca, change.output)) : std::string();
}

std::optional<std::string> mateMark(const std::string& output, const std::string&,
                                    const std::vector<std::string>& connected) {
    DesktopFile file;
    std::vector<Configuration> configurations;
    std::string why = readDesktopFile(place, file);
    // Without the file, or without a configuration for the outputs connected now (another monitor
    // plugged in), MATE applies nothing of its own: nothing says the user chose otherwise.
    if (file.missing) return std::nullopt;
    if (why.empty()) why = parse(file.text, configurations);
    if (!why.empty()) {
        std::fprintf(stderr, "screenmodes: MATE's display settings cannot be read: %s: %s\n", file.path().c_str(),
                     why.c_str());
        return std::nullopt;
    }
    const Configuration* c = applied(configurations, output, connected);
    if (!c) return std::nullopt;
    return markOf(file.text, *entryOf(*c, output));
}

// MATE stores and matches whole hertz.
bool mateRatesAlike(double stored, double refresh) {
    return std::lround(stored) == std::lround(refresh);
}

// Its xrandr plugin applies the store before it offers its object.
bool mateApplied(sd_bus* bus) {
    if (!busNameOwned(bus, "org.mate.SettingsDaemon")) return false;
    BusError error;
    Message reply;
    const char* xml = nullptr;
    return sd_bus_call_method(bus, "org.mate.SettingsDaemon", "/org/mate/SettingsDaemon/XRANDR",
                              "org.freedesktop.DBus.Introspectable", "Introspect", &error.error, &reply.m,
                              "") >= 0 &&
           sd_bus_message_read(reply.m, "s", &xml) >= 0 && std::strstr(xml, "org.mate.SettingsDaemon.XRANDR");
}

}  // namespace winuser
