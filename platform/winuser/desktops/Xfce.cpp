// Xfce's display settings: the displays channel of xfconf, through its D-Bus service. Xfce's settings
// daemon applies the Default scheme (/Default/<entry>/...) when the session starts; its display settings
// write each output's keys there as below. From Xfce 4.20.3 the daemon finds an output's entry by the
// output's EDID key (a SHA-1 of the monitor's EDID, or of a stand-in without one), by name only where
// the entry says the EDID is not unique; from 4.20.2 it takes the mode whose flags are the entry's
// ModeFlags, and refuses the entry when none has them. The entry is found and written here as the
// daemon reads it, so that every release applies what was stored.
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <variant>
#include <vector>

#include "winuser/SdBus.h"
#include "winuser/desktops/DesktopStore.h"

namespace winuser {

namespace {

constexpr const char* service = "org.xfce.Xfconf";
constexpr const char* path = "/org/xfce/Xfconf";
constexpr const char* channel = "displays";
constexpr const char* scheme = "/Default/";
// xfconf answers at once; one that does not must not hold up the change.
constexpr std::uint64_t timeoutUsec = 3'000'000;

void say(const std::string& what) {
    std::fprintf(stderr, "screenmodes: Xfce's display settings (xfconf) not updated: %s\n", what.c_str());
}

// An output's name goes into a property path: one that could name another path is not written.
bool safeName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.'))
            return false;
    return true;
}

std::string errorText(const BusError& error, int r) {
    return error.error.message ? error.error.message : std::string("error ") + std::to_string(-r);
}

// Xfce's name for the monitor on an output: the SHA-1 of the EDID's first block, or, for an output
// without one, of "mm_width-mm_height-crtcs-clones-modes". Empty where OpenSSL cannot digest.
std::string edidKey(const OutputChange& change) {
    std::string data;
    if (change.edid.size() >= 128) {
        data = change.edid.substr(0, 128);
    } else {
        char text[96];
        std::snprintf(text, sizeof text, "%u-%u-%u-%u-%u", unsigned(change.mmWidth), unsigned(change.mmHeight),
                      unsigned(change.crtcCount), unsigned(change.cloneCount), unsigned(change.modeCount));
        data = text;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
    static const char hex[] = "0123456789abcdef";
    std::string key;
    for (unsigned i = 0; i < length; ++i) key.append({hex[digest[i] >> 4], hex[digest[i] & 15]});
    return key;
}

using Value = std::variant<std::monostate, std::string, bool, double>;

class Xfconf {
public:
    // False, with why set, when there is no session bus.
    bool open(std::string& why) {
        if (sd_bus_open_user(&bus_.bus) < 0) {
            why = "no session bus";
            return false;
        }
        sd_bus_set_method_call_timeout(bus_.bus, timeoutUsec);
        return true;
    }

    int set(const std::string& property, char type, const void* value, BusError& error) {
        Message call, reply;
        int r = sd_bus_message_new_method_call(bus_.bus, &call.m, service, path, service, "SetProperty");
        if (r >= 0) r = sd_bus_message_append(call.m, "ss", channel, property.c_str());
        const char contents[] = {type, 0};
        if (r >= 0) r = sd_bus_message_open_container(call.m, 'v', contents);
        if (r >= 0) r = sd_bus_message_append_basic(call.m, type, value);
        if (r >= 0) r = sd_bus_message_close_container(call.m);
        if (r >= 0) r = sd_bus_call(bus_.bus, call.m, timeoutUsec, &error.error, &reply.m);
        return r;
    }

    // Every property of the scheme, the strings, booleans and doubles with their values, the others
    // (ModeFlags, Rotation, ...) as present. No scheme yet is an empty map.
    int readScheme(std::map<std::string, Value>& properties, BusError& error) {
        Message reply;
        BusError failure;
        int r = sd_bus_call_method(bus_.bus, service, path, service, "GetAllProperties", &failure.error,
                                   &reply.m, "ss", channel, "/Default");
        if (r < 0) {
            if (failure.is("org.xfce.Xfconf.Error.PropertyNotFound")) return 0;
            sd_bus_error_move(&error.error, &failure.error);
            return r;
        }
        if ((r = sd_bus_message_enter_container(reply.m, 'a', "{sv}")) < 0) return r;
        while ((r = sd_bus_message_enter_container(reply.m, 'e', "sv")) > 0) {
            const char* name = nullptr;
            char type = 0;
            const char* contents = nullptr;
            if ((r = sd_bus_message_read_basic(reply.m, 's', &name)) < 0 ||
                (r = sd_bus_message_peek_type(reply.m, &type, &contents)) < 0 ||
                (r = sd_bus_message_enter_container(reply.m, 'v', contents)) < 0)
                return r;
            Value& value = properties[name];
            const char* text = nullptr;
            int flag = 0;
            double number = 0;
            if (contents[0] == 's' && sd_bus_message_read_basic(reply.m, 's', &text) > 0)
                value = std::string(text);
            else if (contents[0] == 'b' && sd_bus_message_read_basic(reply.m, 'b', &flag) > 0)
                value = flag != 0;
            else if (contents[0] == 'd' && sd_bus_message_read_basic(reply.m, 'd', &number) > 0)
                value = number;
            else if ((r = sd_bus_message_skip(reply.m, contents)) < 0)
                return r;
            if ((r = sd_bus_message_exit_container(reply.m)) < 0 || (r = sd_bus_message_exit_container(reply.m)) < 0)
                return r;
        }
        return r < 0 ? r : 0;
    }

private:
    Bus bus_;
};

bool absent(const BusError& error) {
    return error.is(SD_BUS_ERROR_SERVICE_UNKNOWN) || error.is(SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

const std::string* textOf(const std::map<std::string, Value>& properties, const std::string& name) {
    auto it = properties.find(name);
    return it != properties.end() ? std::get_if<std::string>(&it->second) : nullptr;
}

// The entry the daemon applies to the output, as 4.20.3 and later find it: by name where the entry of
// that name says its EDID is not unique, else the one whose EDID key is the monitor's. Without one,
// the output's own name, which earlier releases go by (and which the EDID key written with it makes
// the later ones find).
std::string entryOf(const std::map<std::string, Value>& properties, const std::string& output,
                    const std::string& edid, bool& byEdid) {
    byEdid = false;
    auto duplicate = properties.find(scheme + output + "/DuplicateEDID");
    if (duplicate != properties.end() && std::get_if<bool>(&duplicate->second) &&
        std::get<bool>(duplicate->second))
        return output;
    for (const auto& [name, value] : properties) {
        // /Default/<entry>/EDID
        const std::string_view n = name;
        if (!n.starts_with(scheme) || !n.ends_with("/EDID")) continue;
        const std::string_view entry = n.substr(9, n.size() - 9 - 5);
        const std::string* key = std::get_if<std::string>(&value);
        if (!entry.empty() && entry.find('/') == std::string_view::npos && key && *key == edid && safeName(entry)) {
            byEdid = true;
            return std::string(entry);
        }
    }
    return output;
}

std::string markOf(const std::map<std::string, Value>& properties, const std::string& entry) {
    const std::string* resolution = textOf(properties, scheme + entry + "/Resolution");
    auto rate = properties.find(scheme + entry + "/RefreshRate");
    const double* hz = rate != properties.end() ? std::get_if<double>(&rate->second) : nullptr;
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", hz ? *hz : std::nan(""));
    // The entry's name last: at login the output's EDID is not at hand to find it again.
    return "xfce " + (resolution ? *resolution : std::string("-")) + " " + text + " " + entry;
}

}  // namespace

std::string keepXfceInStep(const OutputChange& change) {
    if (!safeName(change.output)) {
        say("the output's name \"" + change.output + "\" is not one xfconf can take");
        return {};
    }
    Xfconf xfconf;
    std::string why;
    if (!xfconf.open(why)) {
        say(why);
        return {};
    }
    BusError error;
    std::map<std::string, Value> properties;
    int r = xfconf.readScheme(properties, error);
    if (r < 0) {
        // No xfconf on this bus at all: nothing of Xfce's to keep in step.
        if (!absent(error)) say(errorText(error, r));
        return {};
    }
    const std::string edid = edidKey(change);
    bool byEdid = false;
    const std::string entry = entryOf(properties, change.output, edid, byEdid);
    const std::string base = scheme + entry;
    const std::string resolution = std::to_string(change.width) + "x" + std::to_string(change.height);
    const char* reflection = change.reflectX ? (change.reflectY ? "XY" : "X") : change.reflectY ? "Y" : "0";
    const int active = 1, primary = change.primary, notDuplicate = 0;
    const std::int32_t rotation = std::int32_t(change.rotation), x = change.x, y = change.y;
    const std::uint64_t flags = change.modeFlags;
    struct Key {
        std::string name;
        char type;
        const void* value;
    };
    std::vector<Key> keys;
    // Xfce names the entry with the display's name; an entry of its own keeps the one it has.
    if (!textOf(properties, base)) keys.push_back({"", 's', change.output.c_str()});
    keys.push_back({"/Active", 'b', &active});
    if (!byEdid && properties.find(base + "/DuplicateEDID") == properties.end()) {
        // The output's name is what found the entry: the monitor's EDID key makes 4.20.3 and later
        // find it too, as Xfce's own settings would have written it.
        if (!edid.empty()) keys.push_back({"/EDID", 's', edid.c_str()});
        keys.push_back({"/DuplicateEDID", 'b', &notDuplicate});
    }
    keys.push_back({"/Resolution", 's', resolution.c_str()});
    keys.push_back({"/RefreshRate", 'd', &change.refresh});
    keys.push_back({"/ModeFlags", 't', &flags});
    keys.push_back({"/Rotation", 'i', &rotation});
    keys.push_back({"/Reflection", 's', reflection});
    keys.push_back({"/Position/X", 'i', &x});
    keys.push_back({"/Position/Y", 'i', &y});
    keys.push_back({"/Primary", 'b', &primary});
    for (const Key& key : keys)
        if ((r = xfconf.set(base + key.name, key.type, key.value, error)) < 0) {
            say(errorText(error, r));
            return {};
        }
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.17g", change.refresh);
    return "xfce " + resolution + " " + rate + " " + entry;
}

std::optional<std::string> xfceMark(const std::string& output, const std::string& mark,
                                    const std::vector<std::string>&) {
    // The entry the mark was taken of (an older mark names none: the output's own).
    std::string entry = output;
    const std::size_t space = mark.rfind(' ');
    if (std::count(mark.begin(), mark.end(), ' ') >= 3 && space != std::string::npos)
        entry = mark.substr(space + 1);
    if (!safeName(entry)) return std::nullopt;
    Xfconf xfconf;
    std::string why;
    if (!xfconf.open(why)) return std::nullopt;
    BusError error;
    std::map<std::string, Value> properties;
    const int r = xfconf.readScheme(properties, error);
    if (r < 0) {
        std::fprintf(stderr, "screenmodes: Xfce's display settings (xfconf) cannot be read: %s\n",
                     errorText(error, r).c_str());
        return std::nullopt;
    }
    std::string now = markOf(properties, entry);
    // A mark of before the entry's name was kept compares without it.
    if (std::count(mark.begin(), mark.end(), ' ') < 3) now.resize(now.rfind(' '));
    return now;
}

// 4.18 matches the stored rate to a tenth of a hertz, 4.20 to a hundredth.
bool xfceRatesAlike(double stored, double refresh) {
    return std::rint(stored * 10) == std::rint(refresh * 10) || std::rint(stored * 100) == std::rint(refresh * 100);
}

// The daemon applies its store before it takes its name on the bus.
bool xfceApplied(sd_bus* bus) {
    return busNameOwned(bus, "org.xfce.SettingsDaemon");
}

}  // namespace winuser
