#include "winuser/desktops/DesktopStore.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "winuser/SdBus.h"

namespace winuser {

namespace {

// Plasma's kscreen daemon is a module of kded, loaded into it once the session runs: kded6 on Plasma 6,
// kded5 on 5.27. The question starts no kded that is not running (both have a bus activation file,
// and a kded5 started in a Plasma 6 session, or either one outside Plasma, is not what the user runs).
bool kscreenLoadedIn(sd_bus* bus, const char* kded) {
    const std::string service = std::string("org.kde.") + kded;
    Message call, reply;
    BusError error;
    if (sd_bus_message_new_method_call(bus, &call.m, service.c_str(), "/kded", service.c_str(),
                                       "loadedModules") < 0 ||
        sd_bus_message_set_auto_start(call.m, 0) < 0 || sd_bus_call(bus, call.m, 0, &error.error, &reply.m) < 0)
        return false;
    if (sd_bus_message_enter_container(reply.m, 'a', "s") < 0) return false;
    const char* module = nullptr;
    while (sd_bus_message_read_basic(reply.m, 's', &module) > 0)
        if (std::strcmp(module, "kscreen") == 0) return true;
    return false;
}

bool kscreenRuns() {
    Bus bus;
    if (sd_bus_open_user(&bus.bus) < 0) return false;
    sd_bus_set_method_call_timeout(bus.bus, 5'000'000);
    return kscreenLoadedIn(bus.bus, "kded6") || kscreenLoadedIn(bus.bus, "kded5");
}

bool hasOwner(sd_bus* bus, const char* name) {
    BusError error;
    Message reply;
    int owned = 0;
    return sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", &error.error, &reply.m, "s", name) >= 0 &&
           sd_bus_message_read(reply.m, "b", &owned) >= 0 && owned;
}

// Xfce's daemon applies its store before it takes its name on the bus; MATE's xrandr plugin applies
// it before it offers its object.
bool daemonReady(sd_bus* bus, bool xfce) {
    if (xfce) return hasOwner(bus, "org.xfce.SettingsDaemon");
    if (!hasOwner(bus, "org.mate.SettingsDaemon")) return false;
    BusError error;
    Message reply;
    const char* xml = nullptr;
    return sd_bus_call_method(bus, "org.mate.SettingsDaemon", "/org/mate/SettingsDaemon/XRANDR",
                              "org.freedesktop.DBus.Introspectable", "Introspect", &error.error, &reply.m,
                              "") >= 0 &&
           sd_bus_message_read(reply.m, "s", &xml) >= 0 && std::strstr(xml, "org.mate.SettingsDaemon.XRANDR");
}

}  // namespace

void waitForDesktopDaemon(const std::string& mark, int timeoutMs) {
    const bool xfce = mark.starts_with("xfce ");
    if (!xfce && !mark.starts_with("mate ")) return;
    Bus bus;
    if (sd_bus_open_user(&bus.bus) < 0) return;
    sd_bus_set_method_call_timeout(bus.bus, 2'000'000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!daemonReady(bus.bus, xfce) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool desktopWouldApply(const std::string& mark, std::uint32_t width, std::uint32_t height, double refresh) {
    unsigned w = 0, h = 0;
    double rate = 0;
    char desktop[8] = {};
    if (std::sscanf(mark.c_str(), "%7s %ux%u %lf", desktop, &w, &h, &rate) != 4 || w != width || h != height)
        return false;
    // Xfce matches rates to a tenth of a hertz, MATE stores and matches whole hertz.
    if (std::strcmp(desktop, "xfce") == 0) return std::fabs(refresh - rate) < 0.1 + 1e-9;
    if (std::strcmp(desktop, "mate") == 0) return std::lround(refresh) == std::lround(rate);
    return false;
}

bool sessionIs(const char* desktop) {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view names = value ? value : "";
    while (!names.empty()) {
        const std::size_t colon = names.find(':');
        if (names.substr(0, colon) == desktop) return true;
        if (colon == std::string_view::npos) break;
        names.remove_prefix(colon + 1);
    }
    return false;
}

// Budgie 10.10's display daemon, started by the session (budgie-desktop) before anything else of it.
bool budgieDisplayDaemonRuns() {
    Bus bus;
    if (sd_bus_open_user(&bus.bus) < 0) return false;
    sd_bus_set_method_call_timeout(bus.bus, 5'000'000);
    return hasOwner(bus.bus, "org.buddiesofbudgie.Services");
}

bool desktopRecordsChanges() {
    return (sessionIs("KDE") && kscreenRuns()) || (sessionIs("Budgie") && budgieDisplayDaemonRuns());
}

Recording recordInDesktopStore(const OutputChange& change) {
    Recording recording;
    if (sessionIs("XFCE"))
        recording.desktopMark = keepXfceInStep(change);
    else if (sessionIs("MATE"))
        recording.desktopMark = keepMateInStep(change);
    else if (desktopRecordsChanges())
        recording.ours = false;
    return recording;
}

std::optional<bool> desktopChoseSince(const std::string& output, const std::string& mark,
                                      const std::vector<std::string>& connected) {
    std::optional<std::string> now;
    if (mark.starts_with("xfce ") && sessionIs("XFCE"))
        now = xfceMark(output);
    else if (mark.starts_with("mate ") && sessionIs("MATE"))
        now = mateMark(output, connected);
    if (!now) return std::nullopt;
    return *now != mark;
}

}  // namespace winuser
