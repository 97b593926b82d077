// GNOME's display configuration on the nested Wayland bed: one full listing of the current device's
// modes through EnumDisplaySettingsA, as the first button does it, beside a baseline measured on the
// same mutter in the same run: one raw GetCurrentState through sd-bus with its reply decoded. The first
// listing of a process, beside a client that connects to the bus and makes that call. The D-Bus calls
// the listing makes are counted on the bus itself, by a monitor connection.
//
//   scripts/with-gnome-wayland <build>/bench/gnome/gnome_bench              (the stock modes)
//   MUTTER_DEBUG_DUMMY_MODE_SPECS=... scripts/with-gnome-wayland ...          (any others)
// or `cmake --build <dir> --target bench-gnome` for both, the second with 500 modes per monitor.
#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "winuser/Services.h"
#include "winuser/winuser.h"

namespace {

constexpr const char* name = "org.gnome.Mutter.DisplayConfig";
constexpr const char* path = "/org/gnome/Mutter/DisplayConfig";

sd_bus* raw;      // the baseline's own connection, and the switch's observer
sd_bus* monitor;  // sees every call to mutter's display configuration
std::string rawName;
std::uint64_t calls;  // to the display configuration, by anyone but raw

void countCall(sd_bus_message* m) {
    std::uint8_t type = 0;
    sd_bus_message_get_type(m, &type);
    const char* sender = sd_bus_message_get_sender(m);
    const char* destination = sd_bus_message_get_destination(m);
    if (type == SD_BUS_MESSAGE_METHOD_CALL && destination && std::strcmp(destination, name) == 0 && sender &&
        rawName != sender)
        ++calls;
}

// The calls seen so far; everything already sent has reached the monitor by the time a round trip of
// its own comes back.
std::uint64_t callsSoFar() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    sd_bus_call_method(raw, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer",
                       "Ping", &error, &reply, "");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    // A monitor connection hands each message it sees back to the caller of sd_bus_process.
    for (;;) {
        sd_bus_message* m = nullptr;
        if (sd_bus_process(monitor, &m) <= 0) break;
        if (m) countCall(m);
        sd_bus_message_unref(m);
    }
    return calls;
}

bool openMonitor() {
    if (sd_bus_new(&monitor) < 0) return false;
    sd_bus_set_monitor(monitor, true);
    sd_bus_set_bus_client(monitor, true);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || sd_bus_set_address(monitor, address) < 0 || sd_bus_start(monitor) < 0) return false;
    sd_bus_message* m = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::string rule = std::string("type='method_call',destination='") + name + "'";
    int r = sd_bus_message_new_method_call(monitor, &m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
    if (r >= 0) r = sd_bus_message_append(m, "asu", 1, rule.c_str(), 0u);
    if (r >= 0) r = sd_bus_call(monitor, m, 5'000'000, &error, nullptr);
    sd_bus_message_unref(m);
    sd_bus_error_free(&error);
    return r >= 0;
}

// Walks a whole message, reading every basic value: what decoding the reply costs at least.
std::uint64_t decode(sd_bus_message* m) {
    std::uint64_t sum = 0;
    for (;;) {
        char type;
        const char* contents;
        int r = sd_bus_message_peek_type(m, &type, &contents);
        if (r < 0) return sum;
        if (r == 0) {
            if (sd_bus_message_exit_container(m) < 0) return sum;
            continue;
        }
        if (type == 'a' || type == 'r' || type == 'e' || type == 'v') {
            sd_bus_message_enter_container(m, type, contents);
            continue;
        }
        union {
            std::uint64_t u;
            double d;
            const char* s;
            int b;
        } value{};
        sd_bus_message_read_basic(m, type, &value);
        sum += type == 's' ? std::strlen(value.s) : type == 'd' ? std::uint64_t(value.d) : value.u;
    }
}

// Mutter answers slowly for about a tenth of a second after a switch (it repaints); the listing after
// a change is timed against a mutter that is done with that.
void settle() {
    usleep(200'000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    sd_bus_call_method(raw, name, path, name, "GetCurrentState", &error, &reply, "");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

// Raw: one GetCurrentState with its reply decoded. False if mutter did not answer.
bool rawState(benchmark::State& state) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(raw, name, path, name, "GetCurrentState", &error, &reply, "") < 0) {
        state.SkipWithError(error.message ? error.message : "GetCurrentState failed");
        sd_bus_error_free(&error);
        return false;
    }
    benchmark::DoNotOptimize(decode(reply));
    sd_bus_message_unref(reply);
    return true;
}

// Presses of the button come after a pause: each baseline and each listing below starts after 3 ms,
// so both pay for waking mutter and the connection alike.
void pause(benchmark::State& state) {
    state.PauseTiming();
    usleep(3000);
    state.ResumeTiming();
}

void baseline(benchmark::State& state) {
    for (auto _ : state) {
        pause(state);
        if (!rawState(state)) break;
    }
    state.counters["dbus_calls"] = 1;
}

DWORD list() {
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    DWORD modes = 0;
    for (;; ++modes) {
        mode.dmSize = sizeof mode;
        mode.dmDriverExtra = 0;
        if (!EnumDisplaySettingsA(nullptr, modes, &mode)) break;
        benchmark::DoNotOptimize(mode);
    }
    return modes;
}

void requireGnome(benchmark::State& state, DWORD modes) {
    if (modes == 0)
        state.SkipWithError("the display layer lists nothing: is GNOME's display configuration chosen?");
}

// A listing with the state read before and nothing changed since: no call at all, one look at the
// connection for signals.
void listing(benchmark::State& state) {
    // A process's first state is trusted for 2 ms only (read before the layer's matches were in place),
    // and then read once more: the second listing here is the one whose state is kept.
    list();
    usleep(3000);
    DWORD modes = list();
    requireGnome(state, modes);
    const std::uint64_t before = callsSoFar();
    for (auto _ : state) {
        pause(state);
        modes = list();
    }
    state.counters["modes"] = modes;
    state.counters["dbus_calls"] = double(callsSoFar() - before) / double(state.iterations());
}

// The first listing of a process, as the program makes it: the layer chooses its backend anew (GNOME's
// row is the first of the table), connects to the session bus and reads the state. With named,
// SCREENMODES_BACKEND=gnome. What the last one left behind (its connection) goes untimed.
void firstListing(benchmark::State& state, bool named) {
    if (named) ::setenv("SCREENMODES_BACKEND", "gnome", 1);
    DWORD modes = 0;
    const std::uint64_t before = callsSoFar();
    for (auto _ : state) {
        state.PauseTiming();
        winuser::replaceDisplayService(nullptr);
        usleep(3000);
        state.ResumeTiming();
        modes = list();
    }
    winuser::replaceDisplayService(nullptr);
    ::unsetenv("SCREENMODES_BACKEND");
    requireGnome(state, modes);
    state.counters["modes"] = modes;
    state.counters["dbus_calls"] = double(callsSoFar() - before) / double(state.iterations());
}

int ignoreSignal(sd_bus_message*, void*, sd_bus_error*) {
    return 0;
}

// Its baseline: a minimal sd-bus client that connects to the session bus and makes one GetCurrentState,
// its reply decoded; closing the connection goes untimed. With watch, the client first subscribes to
// what a state kept for later listings needs to hear of, as the program does: MonitorsChanged and a new
// owner of the name (two matches sent before the call, not waited for).
void firstBaseline(benchmark::State& state, bool watch) {
    for (auto _ : state) {
        state.PauseTiming();
        usleep(3000);
        state.ResumeTiming();
        sd_bus* bus = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        bool ok = sd_bus_open_user(&bus) >= 0;
        if (ok && watch)
            ok = sd_bus_match_signal_async(bus, nullptr, name, path, name, "MonitorsChanged", ignoreSignal,
                                           nullptr, nullptr) >= 0 &&
                 sd_bus_add_match_async(bus, nullptr,
                                        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/"
                                        "DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                                        "arg0='org.gnome.Mutter.DisplayConfig'",
                                        ignoreSignal, nullptr, nullptr) >= 0;
        if (!ok || sd_bus_call_method(bus, name, path, name, "GetCurrentState", &error, &reply, "") < 0) {
            state.SkipWithError("GetCurrentState on a new connection failed");
            sd_bus_error_free(&error);
            sd_bus_flush_close_unref(bus);
            break;
        }
        benchmark::DoNotOptimize(decode(reply));
        sd_bus_message_unref(reply);
        state.PauseTiming();
        sd_bus_flush_close_unref(bus);
        state.ResumeTiming();
    }
    state.counters["dbus_calls"] = 1;
}

bool monitorsChanged;
int onMonitorsChanged(sd_bus_message*, void*, sd_bus_error*) {
    monitorsChanged = true;
    return 0;
}

// Sets the current device to mode k (through the layer) and waits until mutter says MonitorsChanged.
bool switchTo(DWORD k) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsA(nullptr, k, &mode)) return false;
    monitorsChanged = false;
    if (ChangeDisplaySettingsA(&mode, 0) != DISP_CHANGE_SUCCESSFUL) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!monitorsChanged && std::chrono::steady_clock::now() < deadline) {
        if (sd_bus_process(raw, nullptr) > 0) continue;
        sd_bus_wait(raw, 100'000);
    }
    return monitorsChanged;
}

// The first listing after the configuration changed: one GetCurrentState, then the modes from it.
// Beside it, the baseline timed the same way: after the same switch, against the same settled mutter.
void afterChange(benchmark::State& state, bool baselineOnly) {
    DWORD modes = list();
    requireGnome(state, modes);
    std::uint64_t counted = 0;
    DWORD k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        k = (k + 1) % 2;
        if (!switchTo(k)) {
            state.SkipWithError("the switch between modes 0 and 1 did not happen");
            break;
        }
        settle();
        const std::uint64_t before = callsSoFar();
        state.ResumeTiming();
        if (baselineOnly) {
            if (!rawState(state)) break;
        } else {
            modes = list();
        }
        state.PauseTiming();
        counted += callsSoFar() - before;
        state.ResumeTiming();
    }
    state.counters["modes"] = modes;
    state.counters["dbus_calls"] = baselineOnly ? 1 : double(counted) / double(state.iterations());
}

// One switch, from the call to the MonitorsChanged that says it happened.
void switchMode(benchmark::State& state) {
    requireGnome(state, list());
    DWORD k = 0;
    for (auto _ : state) {
        k = (k + 1) % 2;
        if (!switchTo(k)) {
            state.SkipWithError("the switch between modes 0 and 1 did not happen");
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* unique = nullptr;
    if (sd_bus_open_user(&raw) < 0 || sd_bus_get_unique_name(raw, &unique) < 0 || !openMonitor()) {
        std::fprintf(stderr, "gnome_bench: no session bus with GNOME's display configuration\n");
        return 1;
    }
    rawName = unique;
    sd_bus_match_signal(raw, nullptr, name, path, name, "MonitorsChanged", onMonitorsChanged, nullptr);
    auto add = [](const char* name, auto function, benchmark::TimeUnit unit, int iterations, auto... args) {
        benchmark::RegisterBenchmark(name, function, args...)->Unit(unit)->Iterations(iterations);
    };
    add("gnome/baseline_GetCurrentState", baseline, benchmark::kMicrosecond, 200);
    add("gnome/listing", listing, benchmark::kMicrosecond, 200);
    add("gnome/baseline_after_change", afterChange, benchmark::kMicrosecond, 10, true);
    add("gnome/listing_after_change", afterChange, benchmark::kMicrosecond, 10, false);
    add("gnome/baseline_connect_GetCurrentState", firstBaseline, benchmark::kMicrosecond, 100, false);
    add("gnome/baseline_connect_watch_GetCurrentState", firstBaseline, benchmark::kMicrosecond, 100, true);
    add("gnome/first_listing", firstListing, benchmark::kMicrosecond, 100, false);
    add("gnome/first_listing_backend_named", firstListing, benchmark::kMicrosecond, 100, true);
    add("gnome/switch_to_MonitorsChanged", switchMode, benchmark::kMillisecond, 20);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sd_bus_flush_close_unref(monitor);
    sd_bus_flush_close_unref(raw);
    return 0;
}
