// Builds GetCurrentState replies of the right shape from any bytes, with whatever values the bytes
// give (sizes of either sign, NaN and infinite rates and scales, empty and repeated ids, positions at
// the ends of 32 bits, properties of the wrong type, parts left out), and feeds them to the decoder,
// the model made of it and the layout of a change. Whatever the reply says, the model holds only modes
// a record can show, and planning a change of any of them stays defined behaviour.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "winuser/Record.h"
#include "winuser/gnome/GnomeState.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// sd-bus makes messages only for a bus that has started; one that never gets past its handshake is
// enough, as nothing is sent.
sd_bus* offlineBus() {
    static sd_bus* bus = [] {
        int fds[2];
        sd_bus* b = nullptr;
        check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
        check(sd_bus_new(&b) >= 0 && sd_bus_set_fd(b, fds[0], fds[0]) >= 0 && sd_bus_start(b) >= 0);
        return b;
    }();
    return bus;
}

// A few short names, so that ids and connectors repeat and are sometimes empty.
std::string name(FuzzedDataProvider& in) {
    static const char* const names[] = {"", "DP-1", "HDMI-1", "1920x1080@60", "1280x720@59.940", "x"};
    return names[in.ConsumeIntegralInRange<std::size_t>(0, std::size(names) - 1)];
}

double anyDouble(FuzzedDataProvider& in) {
    std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
    double d;
    static_assert(sizeof d == sizeof bits);
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

int appendFlag(sd_bus_message* m, FuzzedDataProvider& in, const char* key) {
    // Mostly a boolean, as the interface says; sometimes a string in its place.
    if (in.ConsumeIntegralInRange(0, 7) == 0) return sd_bus_message_append(m, "{sv}", key, "s", "yes");
    return sd_bus_message_append(m, "{sv}", key, "b", int(in.ConsumeBool()));
}

int appendState(sd_bus_message* m, FuzzedDataProvider& in) {
    int r = sd_bus_message_append(m, "u", in.ConsumeIntegral<std::uint32_t>());
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "((ssss)a(siiddada{sv})a{sv})");
    for (int n = in.ConsumeIntegralInRange(0, 3); r >= 0 && n > 0; --n) {
        r = sd_bus_message_open_container(m, 'r', "(ssss)a(siiddada{sv})a{sv}");
        if (r >= 0) r = sd_bus_message_append(m, "(ssss)", name(in).c_str(), "v", "p", "s");
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(siiddada{sv})");
        for (int k = in.ConsumeIntegralInRange(0, 6); r >= 0 && k > 0; --k) {
            r = sd_bus_message_open_container(m, 'r', "siiddada{sv}");
            if (r >= 0)
                r = sd_bus_message_append(m, "siidd", name(in).c_str(), in.ConsumeIntegral<std::int32_t>(),
                                          in.ConsumeIntegral<std::int32_t>(), anyDouble(in), anyDouble(in));
            std::vector<double> scales(in.ConsumeIntegralInRange(0, 3));
            for (double& s : scales)
                s = in.ConsumeBool() ? anyDouble(in) : 1.0 + in.ConsumeIntegralInRange(0, 3);
            if (r >= 0)
                r = sd_bus_message_append_array(m, 'd', scales.data(), scales.size() * sizeof(double));
            if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
            if (r >= 0 && in.ConsumeBool()) r = appendFlag(m, in, "is-current");
            if (r >= 0 && in.ConsumeBool()) r = appendFlag(m, in, "is-interlaced");
            if (r >= 0 && in.ConsumeBool()) r = sd_bus_message_append(m, "{sv}", "is-preferred", "u", 7u);
            if (r >= 0) r = sd_bus_message_close_container(m);
            if (r >= 0) r = sd_bus_message_close_container(m);
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
        if (r >= 0 && in.ConsumeBool()) r = appendFlag(m, in, "is-underscanning");
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    // A reply cut short after the monitors: the decoder must refuse it, not read past it.
    if (r < 0 || in.ConsumeIntegralInRange(0, 15) == 0) return r;
    r = sd_bus_message_open_container(m, 'a', "(iiduba(ssss)a{sv})");
    for (int n = in.ConsumeIntegralInRange(0, 3); r >= 0 && n > 0; --n) {
        r = sd_bus_message_open_container(m, 'r', "iiduba(ssss)a{sv}");
        if (r >= 0)
            r = sd_bus_message_append(
                m, "iidub", in.ConsumeIntegral<std::int32_t>(), in.ConsumeIntegral<std::int32_t>(),
                in.ConsumeBool() ? anyDouble(in) : double(in.ConsumeIntegralInRange(1, 3)),
                in.ConsumeIntegral<std::uint32_t>(), int(in.ConsumeBool()));
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(ssss)");
        for (int k = in.ConsumeIntegralInRange(0, 2); r >= 0 && k > 0; --k)
            r = sd_bus_message_append(m, "(ssss)", name(in).c_str(), "v", "p", "s");
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 0);
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0 && in.ConsumeBool())
        r = in.ConsumeBool()
                ? sd_bus_message_append(m, "{sv}", "layout-mode", "u", in.ConsumeIntegral<std::uint32_t>())
                : sd_bus_message_append(m, "{sv}", "layout-mode", "s", "logical");
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace winuser;
    FuzzedDataProvider in(data, size);
    sd_bus_message* m = nullptr;
    check(sd_bus_message_new_method_call(offlineBus(), &m, "org.example.Fuzz", "/", "org.example.Fuzz",
                                         "X") >= 0);
    const bool built = appendState(m, in) >= 0 && sd_bus_message_seal(m, 1, 0) >= 0;
    gnome::State state;
    if (built && sd_bus_message_rewind(m, 1) >= 0 && gnome::readState(m, state) >= 0) {
        DisplayConfig config;
        gnome::modelOf(state, config, "fuzz");
        check(config.devices.size() == state.monitors.size());
        for (const DisplayDevice& device : config.devices) {
            check(device.currentMode >= -1 && device.currentMode < std::int32_t(device.modes.size()));
            std::set<std::string> keys;
            for (const DisplayMode& mode : device.modes) {
                check(mode.width >= 1 && mode.width <= 65535 && mode.height >= 1 && mode.height <= 65535);
                check(mode.refresh >= 0 && roundedRefresh(mode.refresh) <= 0xFFFFFFFFu);
                check(!mode.key.empty() && keys.insert(mode.key).second);
                gnome::Change change;
                if (gnome::planChange(state, device.name, mode.key, change) == DISP_CHANGE_SUCCESSFUL) {
                    check(change.layout.size() == state.logical.size());
                    check(change.target < state.monitors.size() && change.wanted);
                }
            }
        }
    }
    sd_bus_message_unref(m);
    return 0;
}
