// Xfce's display settings: the displays channel of xfconf, through its D-Bus service. Xfce's settings
// daemon applies the Default scheme (/Default/<output>/...) when the session starts; its display
// settings write each output's keys there as below.
#include <cmath>
#include <cstdio>
#include <string_view>

#include "winuser/SdBus.h"
#include "winuser/desktops/DesktopStore.h"

namespace winuser {

namespace {

constexpr const char* service = "org.xfce.Xfconf";
constexpr const char* path = "/org/xfce/Xfconf";
constexpr const char* channel = "displays";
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

std::string markOf(std::string_view resolution, double rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", rate);
    return "xfce " + std::string(resolution) + " " + text;
}

class Xfconf {
public:
    // False, with why set, when there is no session bus.
    bool open(std::string& why) {
        int r = sd_bus_open_user(&bus_.bus);
        if (r < 0) {
            why = "no session bus";
            return false;
        }
        sd_bus_set_method_call_timeout(bus_.bus, timeoutUsec);
        return true;
    }

    // Property under /Default/<output>; r < 0 on failure, with error set.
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

    int exists(const std::string& property, bool& there, BusError& error) {
        Message reply;
        int r = sd_bus_call_method(bus_.bus, service, path, service, "PropertyExists", &error.error, &reply.m,
                                   "ss", channel, property.c_str());
        int value = 0;
        if (r >= 0) r = sd_bus_message_read(reply.m, "b", &value);
        there = value != 0;
        return r;
    }

    // The value of property: a string into text, a double into number. found is false when it is of
    // another type or not there, so that it reads as something else than what we wrote.
    int get(const std::string& property, std::string* text, double* number, bool& found, BusError& error) {
        Message reply;
        found = false;
        int r = sd_bus_call_method(bus_.bus, service, path, service, "GetProperty", &error.error, &reply.m,
                                   "ss", channel, property.c_str());
        if (r < 0) return error.is("org.xfce.Xfconf.Error.PropertyNotFound") ? 0 : r;
        if (sd_bus_message_enter_container(reply.m, 'v', text ? "s" : "d") <= 0) return 0;
        const char* value = nullptr;
        found = text ? sd_bus_message_read_basic(reply.m, 's', &value) > 0
                     : sd_bus_message_read_basic(reply.m, 'd', number) > 0;
        if (found && text) *text = value;
        return 0;
    }

private:
    Bus bus_;
};

bool absent(const BusError& error) {
    return error.is(SD_BUS_ERROR_SERVICE_UNKNOWN) || error.is(SD_BUS_ERROR_NAME_HAS_NO_OWNER);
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
    const std::string base = "/Default/" + change.output;
    BusError error;
    bool named = false;
    int r = xfconf.exists(base, named, error);
    if (r < 0) {
        // No xfconf on this bus at all: nothing of Xfce's to keep in step.
        if (!absent(error)) say(errorText(error, r));
        return {};
    }
    const std::string resolution = std::to_string(change.width) + "x" + std::to_string(change.height);
    const char* reflection = change.reflectX ? (change.reflectY ? "XY" : "X") : change.reflectY ? "Y" : "0";
    const int active = 1, primary = change.primary;
    const std::int32_t rotation = std::int32_t(change.rotation), x = change.x, y = change.y;
    struct Key {
        const char* name;
        char type;
        const void* value;
    };
    const Key keys[] = {
        {"/Resolution", 's', resolution.c_str()},
        {"/RefreshRate", 'd', &change.refresh},
        {"/Active", 'b', &active},
        {"/Rotation", 'i', &rotation},
        {"/Reflection", 's', reflection},
        {"/Position/X", 'i', &x},
        {"/Position/Y", 'i', &y},
        {"/Primary", 'b', &primary},
    };
    // Xfce names the output's entry with the display's name; an entry of its own keeps the one it has.
    if (!named && (r = xfconf.set(base, 's', change.output.c_str(), error)) < 0) {
        say(errorText(error, r));
        return {};
    }
    for (const Key& key : keys)
        if ((r = xfconf.set(base + key.name, key.type, key.value, error)) < 0) {
            say(errorText(error, r));
            return {};
        }
    return markOf(resolution, change.refresh);
}

std::optional<std::string> xfceMark(const std::string& output) {
    if (!safeName(output)) return std::nullopt;
    Xfconf xfconf;
    std::string why;
    if (!xfconf.open(why)) return std::nullopt;
    const std::string base = "/Default/" + output;
    BusError error;
    std::string resolution;
    double rate = 0;
    bool hasResolution = false, hasRate = false;
    int r = xfconf.get(base + "/Resolution", &resolution, nullptr, hasResolution, error);
    if (r >= 0) r = xfconf.get(base + "/RefreshRate", nullptr, &rate, hasRate, error);
    if (r < 0) {
        std::fprintf(stderr, "screenmodes: Xfce's display settings (xfconf) cannot be read: %s\n",
                     errorText(error, r).c_str());
        return std::nullopt;
    }
    return markOf(hasResolution ? resolution : "-", hasRate ? rate : std::nan(""));
}

}  // namespace winuser
