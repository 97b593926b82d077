// MATE's display settings: $XDG_CONFIG_HOME/monitors.xml, which its settings daemon's xrandr plugin
// reads with GLib's markup reader (GMarkup) and applies when the session starts. The file holds one
// <configuration> per set of connected outputs; the one whose outputs are those connected now is
// applied, each <output name="..."> of it with a mode set to its <width>, <height> and whole-hertz
// <rate>. The file is rewritten only where the whole of it is markup that GMarkup reads as it is read
// here, and of the shape MATE writes: <monitors version="1"> holding configurations, each output once in
// its configuration, each value once in its output, no DOCTYPE (nor any entity but XML's own), no CDATA,
// UTF-8 throughout. Then only the changed output's entry in that configuration is rewritten, in place,
// so that everything else in the file stays byte for byte.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "winuser/SdBus.h"
#include "winuser/desktops/DesktopFile.h"
#include "winuser/desktops/DesktopStore.h"

namespace winuser {

namespace {

constexpr DesktopFilePlace place{"", "monitors.xml", "MATE's display settings (monitors.xml)", 1 << 20};

// The values of an output's entry, as MATE writes them.
constexpr std::string_view outputValues[] = {"vendor", "product", "serial",    "width",     "height",  "rate",
                                             "x",      "y",       "rotation",  "reflect_x", "reflect_y", "primary"};

// An element of the file: what GMarkup hands its reader, and where it is.
struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;  // values with their entities decoded
    std::vector<Element> children;
    std::size_t at = 0;        // its start tag
    Span content;              // between its start and end tags
    std::string text;          // the text directly in it, decoded
    bool hasMarkup = false;    // a comment or processing instruction directly in it
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool nameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool nameChar(char c) {
    return nameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

void appendUtf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// A reader of the markup MATE writes, which GMarkup reads the same way.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The document's one element; why it cannot be read so, or empty.
    std::string read(Element& root) {
        if (!isUtf8Text(text_)) return "it is not UTF-8 text throughout";
        // GMarkup makes a line feed of each carriage return; MATE writes none.
        if (const std::size_t cr = text_.find('\r'); cr != std::string_view::npos) {
            fail(cr, "it has a carriage return");
            return why_;
        }
        if (!skipOutside() || !why_.empty()) return why_;
        if (at_ >= text_.size() || text_[at_] != '<') return "it has no <monitors> element";
        if (element(root, 0) && skipOutside() && at_ < text_.size()) fail(at_, "there is more after its element");
        return why_;
    }

private:
    bool fail(std::size_t at, const std::string& why) {
        why_ = lineOf(text_, at) + why;
        return false;
    }

    bool startsWith(std::string_view s) const { return text_.substr(at_).starts_with(s); }

    // A comment or processing instruction at at_, skipped; false at anything else, or with why_ set.
    bool skipMarkup() {
        if (startsWith("<!--")) {
            const std::size_t end = text_.find("-->", at_ + 4);
            if (end == std::string_view::npos) return fail(at_, "a comment is not closed");
            at_ = end + 3;
            return true;
        }
        if (startsWith("<?")) {
            const std::size_t end = text_.find("?>", at_ + 2);
            if (end == std::string_view::npos) return fail(at_, "a processing instruction is not closed");
            at_ = end + 2;
            return true;
        }
        if (startsWith("<!")) return fail(at_, "it has a DOCTYPE or CDATA section, which MATE never writes");
        return false;
    }

    // White space, comments and processing instructions outside the element; false with why_ set.
    bool skipOutside() {
        for (;;) {
            while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
            if (at_ >= text_.size() || !skipMarkup()) return why_.empty();
        }
    }

    // Text or an attribute's value from begin to end, its entities decoded into out.
    bool decode(std::size_t begin, std::size_t end, std::string& out) {
        for (std::size_t i = begin; i < end; ++i) {
            if (text_[i] != '&') {
                out += text_[i];
                continue;
            }
            const std::size_t semi = text_.find(';', i);
            if (semi == std::string_view::npos || semi >= end) return fail(i, "a '&' starts no entity");
            const std::string_view entity = text_.substr(i + 1, semi - i - 1);
            static const std::pair<std::string_view, char> named[] = {
                {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
            bool known = false;
            for (const auto& [n, c] : named)
                if (entity == n) {
                    out += c;
                    known = true;
                }
            if (!known) {
                const bool hex = entity.starts_with("#x");
                const std::string_view digits = entity.substr(std::min<std::size_t>(entity.size(), hex ? 2 : 1));
                unsigned long c = 0;
                bool ok = entity.starts_with('#') && !digits.empty() && digits.size() <= 8;
                for (char d : digits) {
                    const int v = d >= '0' && d <= '9'               ? d - '0'
                                  : hex && d >= 'a' && d <= 'f'      ? d - 'a' + 10
                                  : hex && d >= 'A' && d <= 'F'      ? d - 'A' + 10
                                                                     : -1;
                    ok = ok && v >= 0;
                    c = c * (hex ? 16 : 10) + unsigned(std::max(v, 0));
                }
                // XML's characters only: no NUL nor other control characters, no surrogates.
                ok = ok && (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') && !(c >= 0xd800 && c <= 0xdfff) &&
                     c != 0xfffe && c != 0xffff && c <= 0x10ffff;
                if (!ok) return fail(i, "an entity that is not XML's own (" + std::string(entity) + ")");
                appendUtf8(out, c);
            }
            i = semi;
        }
        return true;
    }

    std::string_view name() {
        const std::size_t begin = at_;
        if (at_ < text_.size() && nameStart(text_[at_]))
            while (++at_ < text_.size() && nameChar(text_[at_])) {
            }
        return text_.substr(begin, at_ - begin);
    }

    // The element at at_ ('<'), with all that is in it.
    bool element(Element& e, int depth) {
        if (depth > 8) return fail(at_, "its elements are nested deeper than MATE's");
        e.at = at_++;
        e.name = name();
        if (e.name.empty()) return fail(e.at, "an element has no name GMarkup reads");
        for (;;) {
            const std::size_t before = at_;
            while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
            if (startsWith(">")) break;
            if (startsWith("/>")) return fail(e.at, "<" + e.name + "/> is empty, which MATE never writes");
            const std::string_view attribute = name();
            if (attribute.empty() || before == at_ - attribute.size() || (!startsWith("=\"") && !startsWith("='")))
                return fail(before, "<" + e.name + "> has an attribute GMarkup reads otherwise");
            const char quote = text_[at_ + 1];
            const std::size_t value = at_ + 2, end = text_.find(quote, value);
            if (end == std::string_view::npos || text_.substr(value, end - value).find('<') != std::string_view::npos)
                return fail(before, "an attribute of <" + e.name + "> is not closed");
            if (text_.substr(value, end - value).find_first_of("\t\n") != std::string_view::npos)
                return fail(before, "an attribute of <" + e.name + "> spans lines or has a tab");
            std::string decoded;
            if (!decode(value, end, decoded)) return false;
            for (const auto& [n, v] : e.attributes)
                if (n == attribute) return fail(before, "<" + e.name + "> has attribute " + n + " twice");
            e.attributes.emplace_back(attribute, std::move(decoded));
            at_ = end + 1;
        }
        e.content.begin = ++at_;
        for (;;) {
            const std::size_t lt = text_.find('<', at_);
            if (lt == std::string_view::npos) return fail(e.at, "<" + e.name + "> is not closed");
            if (!decode(at_, lt, e.text)) return false;
            at_ = lt;
            if (startsWith("</")) {
                e.content.end = at_;
                at_ += 2;
                const std::size_t close = at_;
                if (name() != e.name || !startsWith(">"))
                    return fail(close, "</" + e.name + "> does not close <" + e.name + ">");
                ++at_;
                return true;
            }
            if (skipMarkup()) {
                e.hasMarkup = true;
                continue;
            }
            if (!why_.empty()) return false;
            e.children.emplace_back();
            if (!element(e.children.back(), depth + 1)) return false;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string why_;
};

bool blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), isSpace);
}

struct Value {
    Span content;
    std::string text;
};

struct Output {
    std::string name;
    std::map<std::string, Value, std::less<>> values;
    bool connected = false;  // it names its display (vendor, product or serial)
};

struct Configuration {
    std::vector<Output> outputs;
};

// Why e is not an element of MATE's holding only text, or empty.
std::string leafFault(std::string_view text, const Element& e) {
    if (!e.attributes.empty() || !e.children.empty() || e.hasMarkup)
        return lineOf(text, e.at) + "<" + e.name + "> holds more than its value";
    return {};
}

// The configurations of the file, or why it is not MATE's file or cannot be read as GMarkup reads it.
std::string parse(std::string_view text, std::vector<Configuration>& configurations) {
    Element root;
    std::string why = Reader(text).read(root);
    if (!why.empty()) return why;
    if (root.name != "monitors") return "it has no <monitors> element";
    if (root.attributes.size() != 1 || root.attributes[0].first != "version" || root.attributes[0].second != "1")
        return "it is not MATE's (its version is not 1; GNOME and Cinnamon write version 2)";
    if (!blank(root.text)) return lineOf(text, root.at) + "<monitors> holds text";
    for (const Element& c : root.children) {
        if (c.name != "configuration" || !c.attributes.empty() || !blank(c.text))
            return lineOf(text, c.at) + "<" + c.name + "> is not a configuration as MATE writes it";
        Configuration configuration;
        bool clone = false;
        for (const Element& o : c.children) {
            if (o.name == "clone") {
                if (clone) return lineOf(text, o.at) + "a configuration has <clone> twice";
                clone = true;
                if (!(why = leafFault(text, o)).empty()) return why;
                continue;
            }
            if (o.name != "output" || o.attributes.size() != 1 || o.attributes[0].first != "name" ||
                o.attributes[0].second.empty() || !blank(o.text))
                return lineOf(text, o.at) + "<" + o.name + "> is not an output as MATE writes it";
            Output output{o.attributes[0].second, {}, false};
            for (const Output& other : configuration.outputs)
                if (other.name == output.name)
                    return lineOf(text, o.at) + "output " + shown(output.name) + " is there twice in one configuration";
            for (const Element& v : o.children) {
                if (std::find(std::begin(outputValues), std::end(outputValues), v.name) == std::end(outputValues))
                    return lineOf(text, v.at) + "<" + v.name + "> is not a value MATE writes";
                if (!(why = leafFault(text, v)).empty()) return why;
                if (!output.values.emplace(v.name, Value{v.content, v.text}).second)
                    return lineOf(text, v.at) + "output " + shown(output.name) + " has <" + v.name + "> twice";
                output.connected = output.connected || v.name == "vendor" || v.name == "product" || v.name == "serial";
            }
            configuration.outputs.push_back(std::move(output));
        }
        configurations.push_back(std::move(configuration));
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

std::string value(const Output& o, const char* name) {
    auto it = o.values.find(name);
    return it == o.values.end() ? std::string("-") : it->second.text;
}

std::string markOf(const Output& o) {
    return "mate " + value(o, "width") + "x" + value(o, "height") + " " + value(o, "rate");
}

}  // namespace

FileEdit editMateMonitors(std::string_view text, const OutputChange& change) {
    FileEdit edit;
    std::vector<Configuration> configurations;
    if (!(edit.why = parse(text, configurations)).empty()) return edit;
    const Configuration* c = applied(configurations, change.output, change.connected);
    const Output* o = c ? entryOf(*c, change.output) : nullptr;
    // No configuration for the outputs connected now: MATE applies none of them at login.
    if (!o) return edit;
    if (!o->values.count("width") || !o->values.count("height") || !o->values.count("rate")) {
        edit.why = "the entry of " + change.output + " names no mode (the output is off there)";
        return edit;
    }
    // MATE's names of the rotations, as its reader takes them.
    static const char* const rotations[] = {"normal", "left", "upside_down", "right"};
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
    for (const auto& [name, v] : values)
        if (auto it = o->values.find(name); it != o->values.end()) edits.push_back({it->second.content, v});
    edit.concerned = true;
    edit.text = withReplaced(std::string(text), edits);
    std::vector<Configuration> after;
    parse(edit.text, after);
    const Configuration* ca = applied(after, change.output, change.connected);
    edit.mark = ca ? markOf(*entryOf(*ca, change.output)) : std::string();
    return edit;
}

std::optional<std::string> mateMonitorsMark(std::string_view text, const std::string& output,
                                            const std::vector<std::string>& connected, std::string& why) {
    std::vector<Configuration> configurations;
    if (!(why = parse(text, configurations)).empty()) return std::nullopt;
    const Configuration* c = applied(configurations, output, connected);
    if (!c) return std::nullopt;
    return markOf(*entryOf(*c, output));
}

std::string keepMateInStep(const OutputChange& change) {
    return keepFileInStep(place, [&](std::string_view text) { return editMateMonitors(text, change); });
}

std::optional<std::string> mateMark(const std::string& output, const std::string&,
                                    const std::vector<std::string>& connected) {
    DesktopFile file;
    std::string why = readDesktopFile(place, file);
    // Without the file, or without a configuration for the outputs connected now (another monitor
    // plugged in), MATE applies nothing of its own: nothing says the user chose otherwise.
    if (file.missing) return std::nullopt;
    std::optional<std::string> mark;
    if (why.empty()) mark = mateMonitorsMark(file.text, output, connected, why);
    if (!why.empty())
        std::fprintf(stderr, "screenmodes: MATE's display settings cannot be read: %s: %s\n", file.path().c_str(),
                     why.c_str());
    return mark;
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
