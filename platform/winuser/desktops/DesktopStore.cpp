#include "winuser/desktops/DesktopStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "winuser/SdBus.h"

namespace winuser {

namespace {

// The desktops whose own store is kept in step with a RandR change, each in a file of its own.
const DesktopKind desktops[] = {
    {"XFCE", "xfce", keepXfceInStep, xfceMark, xfceRatesAlike, xfceApplied},
    {"MATE", "mate", keepMateInStep, mateMark, mateRatesAlike, mateApplied},
    {"LXDE", "lxde", keepLxdeInStep, lxdeMark, lxdeRatesAlike, nullptr},
    {"LXQt", "lxqt", keepLxqtInStep, lxqtMark, lxqtRatesAlike, nullptr},
};

const DesktopKind* sessionDesktop() {
    for (const DesktopKind& d : desktops)
        if (sessionIs(d.session)) return &d;
    return nullptr;
}

// The desktop whose store mark was taken of.
const DesktopKind* desktopOf(const std::string& mark) {
    const std::string_view word = std::string_view(mark).substr(0, mark.find(' '));
    for (const DesktopKind& d : desktops)
        if (word == d.word) return &d;
    return nullptr;
}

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

// Budgie 10.10's display daemon, started by the session (budgie-desktop) before anything else of it.
bool budgieDisplayDaemonRuns() {
    Bus bus;
    if (sd_bus_open_user(&bus.bus) < 0) return false;
    sd_bus_set_method_call_timeout(bus.bus, 5'000'000);
    return busNameOwned(bus.bus, "org.buddiesofbudgie.Services");
}

// The desktops that record every display change themselves, whatever program makes it, and apply it
// when they start: there we keep no store of our own. Each is known by its session name and by its
// recording service running.
struct RecordingDesktop {
    const char* session;
    bool (*runs)();
};
const RecordingDesktop recordingDesktops[] = {
    {"KDE", kscreenRuns},                  // Plasma on X11: kscreen's daemon saves what RandR set
    {"Budgie", budgieDisplayDaemonRuns},  // Budgie 10.10: what wlroots' output management set
};

}  // namespace

bool busNameOwned(sd_bus* bus, const char* name) {
    BusError error;
    Message reply;
    int owned = 0;
    return sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", &error.error, &reply.m, "s", name) >= 0 &&
           sd_bus_message_read(reply.m, "b", &owned) >= 0 && owned;
}

bool waitForDesktopDaemon(const std::string& mark, int timeoutMs) {
    const DesktopKind* desktop = desktopOf(mark);
    if (!desktop || !desktop->appliedAtLogin) return false;
    Bus bus;
    if (sd_bus_open_user(&bus.bus) < 0) return false;
    sd_bus_set_method_call_timeout(bus.bus, 2'000'000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!desktop->appliedAtLogin(bus.bus) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

bool desktopWouldApply(const std::string& mark, std::uint32_t width, std::uint32_t height, double refresh) {
    const DesktopKind* desktop = desktopOf(mark);
    unsigned w = 0, h = 0;
    double rate = 0;
    if (!desktop || std::sscanf(mark.c_str() + std::strlen(desktop->word), " %ux%u %lf", &w, &h, &rate) != 3)
        return false;
    return w == width && h == height && desktop->ratesAlike(rate, refresh);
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

bool desktopRecordsChanges() {
    for (const RecordingDesktop& d : recordingDesktops)
        if (sessionIs(d.session) && d.runs()) return true;
    return false;
}

Recording recordInDesktopStore(const OutputChange& change) {
    Recording recording;
    if (const DesktopKind* desktop = sessionDesktop())
        recording.desktopMark = desktop->keepInStep(change);
    else if (desktopRecordsChanges())
        recording.ours = false;
    return recording;
}

std::optional<bool> desktopChoseSince(const std::string& output, const std::string& mark,
                                      const std::vector<std::string>& connected) {
    const DesktopKind* desktop = desktopOf(mark);
    // Another session's desktop does not apply its store here.
    if (!desktop || !sessionIs(desktop->session)) return std::nullopt;
    const std::optional<std::string> now = desktop->markNow(output, mark, connected);
    if (!now) return std::nullopt;
    return *now != mark;
}

}  // namespace winuser
