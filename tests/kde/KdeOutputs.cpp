/*
 * Reads the monitor layout from a KDE Wayland compositor and sends it changes, each call over a
 * connection of its own. A Client connects, waits out two round trips, the first for the globals
 * and the second for what the bound objects report, and fills its Device and ModeObject records
 * from event handlers. readState copies those records into a State; apply turns Change entries
 * into requests on one configuration and dispatches until an answer arrives. Listeners hold raw
 * pointers to the Client and its records, so these must keep their addresses while events can
 * arrive. describe and the stream operator need no connection.
 */
#include "KdeOutputs.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"
#include "kde-output-order-v1-client-protocol.h"
#include "winuser/wayland/Listener.h"

namespace kdetest {

namespace {

struct Device;

// Its address is the listener data of the mode proxy, so Device holds it through a unique_ptr:
// when the vector grows, only the pointers move.
struct ModeObject {
    // Lets the mode's removed handler, which is given nothing but the mode, reach the list that
    // owns it.
    Device* device = nullptr;
    kde_output_device_mode_v2* proxy = nullptr;
    ModeState state;
};

struct Device {
    kde_output_device_v2* proxy = nullptr;
    OutputState state;
    std::vector<std::unique_ptr<ModeObject>> modes;
    // Points into modes without owning; null before the first current_mode event and again once
    // that mode is removed.
    ModeObject* current = nullptr;
    bool removed = false;  // the compositor said it is gone (version 21 on)

    ~Device() {
        // An entry still in the list has a live proxy, because the removed handler destroys the
        // proxy and drops the entry together.
        for (auto& m : modes) kde_output_device_mode_v2_destroy(m->proxy);
#ifdef KDE_OUTPUT_DEVICE_V2_RELEASE_SINCE_VERSION
        // Release is a request to the compositor, which an object bound at a lower version must
        // not send; there only the client side proxy is freed.
        if (kde_output_device_v2_get_version(proxy) >= KDE_OUTPUT_DEVICE_V2_RELEASE_SINCE_VERSION) {
            kde_output_device_v2_release(proxy);
            return;
        }
#endif
        kde_output_device_v2_destroy(proxy);
    }
};

// The newest device version this client knows every event of: with the registry in the protocol file
// (KWin 6.7's, bound at 21 at least) 21, else 2.
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
constexpr std::uint32_t deviceVersion = 21;
#else
// Used as an upper bound when binding: a global offered at 5 is bound at 2, one offered at 1 stays
// at 1.
constexpr std::uint32_t deviceVersion = 2;
#endif

struct Client {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    kde_output_management_v2* management = nullptr;
    kde_output_order_v1* order = nullptr;
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
    kde_output_device_registry_v2* deviceRegistry = nullptr;
#endif
    // The devices' globals (name, version), bound once the first round trip said whether a registry is
    // there; a compositor with one is read through it alone.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> deviceGlobals;
    // Set only by the global handler; while it is false, open() binds the devices from
    // deviceGlobals.
    bool viaRegistry = false;
    std::vector<std::unique_ptr<Device>> devices;
    // Names gather in pendingOrder and replace orderNames at the done event, so a half-sent list
    // never shows.
    std::vector<std::string> orderNames, pendingOrder;

    ~Client() {
        // The devices' proxies belong to the connection, so they go before the display is
        // disconnected at the end.
        devices.clear();
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        if (deviceRegistry) kde_output_device_registry_v2_destroy(deviceRegistry);
#endif
        if (order) kde_output_order_v1_destroy(order);
        if (management) kde_output_management_v2_destroy(management);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }

    // Meant for one call per Client. On false, error holds the reason and the destructor cleans up
    // whatever was created so far. A null name leaves the choice to libwayland, which looks at
    // WAYLAND_DISPLAY.
    bool open(const char* name, std::string& error) {
        display = wl_display_connect(name);
        if (!display) {
            error = std::string("cannot connect: ") + std::strerror(errno);
            return false;
        }
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        // The globals arrive in here, and the handler binds management, order and the registry as
        // they come.
        if (wl_display_roundtrip(display) < 0) {
            error = "the compositor went away";
            return false;
        }
        if (!viaRegistry)
            for (auto [name, version] : deviceGlobals)
                addDevice(static_cast<kde_output_device_v2*>(wl_registry_bind(
                    registry, name, &kde_output_device_v2_interface, std::min(version, deviceVersion))));
        // Objects bound since the last sync send their first events now: names, geometry, modes
        // and the output order. Without this wait the records would still be blank.
        if (wl_display_roundtrip(display) < 0) {
            error = "the compositor went away";
            return false;
        }
        // Management is required even for a plain read. The order object is not: without it
        // orderNames stays empty.
        if (devices.empty() || !management) {
            error = "no KDE output devices or management";
            return false;
        }
        return true;
    }

    // Builds a snapshot from the records, leaving out devices flagged as removed.
    State state() const {
        State s;
        for (auto& d : devices) {
            if (d->removed) continue;
            OutputState o = d->state;
            // The handlers keep modes in ModeObjects and not in the OutputState, so the list is
            // rebuilt here.
            o.modes.clear();
            for (std::size_t i = 0; i < d->modes.size(); ++i) {
                o.modes.push_back(d->modes[i]->state);
                // Turns the pointer into an index: if current is the second ModeObject, o.current
                // becomes 1. With no current mode the field keeps its initial value.
                if (d->modes[i].get() == d->current) o.current = int(i);
            }
            s.outputs.push_back(o);
        }
        s.order = orderNames;
        return s;
    }

    static void global(void* data, wl_registry* r, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* c = static_cast<Client*>(data);
        if (!std::strcmp(interface, kde_output_device_v2_interface.name)) {
            c->deviceGlobals.emplace_back(name, version);
        }
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        else if (!std::strcmp(interface, kde_output_device_registry_v2_interface.name) && version >= 21) {
            // A registry offered below 21 does not get here, so viaRegistry stays false and the
            // devices are bound from their own globals.
            c->viaRegistry = true;
            c->deviceRegistry = static_cast<kde_output_device_registry_v2*>(
                wl_registry_bind(r, name, &kde_output_device_registry_v2_interface, 21));
            kde_output_device_registry_v2_add_listener(c->deviceRegistry, &deviceRegistryListener, c);
        }
#endif
        else if (!std::strcmp(interface, kde_output_management_v2_interface.name)) {
            c->management = static_cast<kde_output_management_v2*>(
                wl_registry_bind(r, name, &kde_output_management_v2_interface, std::min(version, 3u)));
        } else if (!std::strcmp(interface, kde_output_order_v1_interface.name)) {
            c->order = static_cast<kde_output_order_v1*>(
                wl_registry_bind(r, name, &kde_output_order_v1_interface, 1));
            kde_output_order_v1_add_listener(c->order, &orderListener, c);
        }
    }
    // Does nothing but has to exist, since libwayland aborts when an event meets a null handler.
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}

    // The listener goes on before any further event is dispatched, so none of the device's events
    // is missed.
    void addDevice(kde_output_device_v2* proxy) {
        auto d = std::make_unique<Device>();
        d->proxy = proxy;
        kde_output_device_v2_add_listener(d->proxy, &deviceListener, d.get());
        devices.push_back(std::move(d));
    }
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
    static void registryOutput(void* c, kde_output_device_registry_v2*, kde_output_device_v2* proxy) {
        static_cast<Client*>(c)->addDevice(proxy);
    }
    static void registryFinished(void* c, kde_output_device_registry_v2* r) {
        kde_output_device_registry_v2_destroy(r);
        // Cleared so that ~Client does not destroy the same proxy twice.
        static_cast<Client*>(c)->deviceRegistry = nullptr;
    }
    static constexpr auto deviceRegistryListener =
        winuser::wayland::listener<kde_output_device_registry_v2_listener>([](auto& l) {
            l.output = registryOutput;
            l.finished = registryFinished;
        });
    // The one place that writes a priority; in a build without the registry protocol plasmaOrder()
    // has none to sort by.
    static void priority(void* d, kde_output_device_v2*, std::uint32_t p) { dev(d)->state.priority = p; }
#endif

    static Device* dev(void* d) { return static_cast<Device*>(d); }
    static void geometry(void* d, kde_output_device_v2*, std::int32_t x, std::int32_t y, std::int32_t,
                         std::int32_t, std::int32_t, const char*, const char*, std::int32_t transform) {
        dev(d)->state.x = x;
        dev(d)->state.y = y;
        dev(d)->state.transform = transform;
    }
    static void currentMode(void* d, kde_output_device_v2*, kde_output_device_mode_v2* m) {
        // The user data is the ModeObject that mode() passed as listener data, so the mode must
        // have been announced first.
        dev(d)->current = m ? static_cast<ModeObject*>(kde_output_device_mode_v2_get_user_data(m)) : nullptr;
    }
    static void mode(void* d, kde_output_device_v2*, kde_output_device_mode_v2* proxy) {
        auto m = std::make_unique<ModeObject>();
        m->device = dev(d);
        m->proxy = proxy;
        kde_output_device_mode_v2_add_listener(proxy, &modeListener, m.get());
        dev(d)->modes.push_back(std::move(m));
    }
    // Handlers write straight into the state instead of waiting for this event; the round trip in
    // open() ensures the first batch is in before anyone reads.
    static void done(void*, kde_output_device_v2*) {}
    static void scale(void* d, kde_output_device_v2*, wl_fixed_t s) {
        // Wayland fixed point counts in 1/256 steps: 384 becomes 1.5.
        dev(d)->state.scale = wl_fixed_to_double(s);
    }
    static void enabled(void* d, kde_output_device_v2*, std::int32_t on) { dev(d)->state.enabled = on != 0; }
    static void name(void* d, kde_output_device_v2*, const char* n) { dev(d)->state.name = n; }

    static ModeObject* mo(void* m) { return static_cast<ModeObject*>(m); }
    static void size(void* m, kde_output_device_mode_v2*, std::int32_t w, std::int32_t h) {
        mo(m)->state.width = w;
        mo(m)->state.height = h;
    }
    static void refresh(void* m, kde_output_device_mode_v2*, std::int32_t r) { mo(m)->state.refresh = r; }
    static void preferred(void* m, kde_output_device_mode_v2*) { mo(m)->state.preferred = true; }
    static void removed(void* m, kde_output_device_mode_v2*) {
        Device* d = mo(m)->device;
        // Must come before the erase, which frees the ModeObject and would leave current dangling.
        // Modes after the erased one move down an index.
        if (d->current == mo(m)) d->current = nullptr;
        kde_output_device_mode_v2_destroy(mo(m)->proxy);
        std::erase_if(d->modes, [&](auto& p) { return p.get() == mo(m); });
    }

#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
    static void deviceRemoved(void* d, kde_output_device_v2*) {
        // Only flagged, not erased: the proxy and its modes live on until the Client goes, while
        // state() and apply() pass over the device.
        dev(d)->removed = true;
    }
#endif
    static void orderOutput(void* c, kde_output_order_v1*, const char* n) {
        // Stored as a std::string because libwayland owns the text only for the length of the
        // call.
        static_cast<Client*>(c)->pendingOrder.push_back(n);
    }
    static void orderDone(void* c, kde_output_order_v1*) {
        auto* client = static_cast<Client*>(c);
        // The exchange also empties pendingOrder, so the next list starts afresh.
        client->orderNames = std::exchange(client->pendingOrder, {});
    }

    static constexpr auto registryListener = [] {
        wl_registry_listener l{};
        l.global = global;
        l.global_remove = globalRemove;
        return l;
    }();
    // Set by name: events of a newer protocol file than ours stay null, and are never sent at the
    // version we bind.
    static constexpr auto deviceListener = winuser::wayland::listener<kde_output_device_v2_listener>([](auto& l) {
        l.geometry = geometry;
        l.current_mode = currentMode;
        l.mode = mode;
        l.done = done;
        l.scale = scale;
        l.edid = winuser::wayland::ignore;
        l.enabled = enabled;
        l.uuid = winuser::wayland::ignore;
        l.serial_number = winuser::wayland::ignore;
        l.eisa_id = winuser::wayland::ignore;
        l.capabilities = winuser::wayland::ignore;
        l.overscan = winuser::wayland::ignore;
        l.vrr_policy = winuser::wayland::ignore;
        l.rgb_range = winuser::wayland::ignore;
        l.name = name;
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        // Every event up to deviceVersion: a newer compositor sends each of them.
        l.high_dynamic_range = winuser::wayland::ignore;
        l.sdr_brightness = winuser::wayland::ignore;
        l.wide_color_gamut = winuser::wayland::ignore;
        l.auto_rotate_policy = winuser::wayland::ignore;
        l.icc_profile_path = winuser::wayland::ignore;
        l.brightness_metadata = winuser::wayland::ignore;
        l.brightness_overrides = winuser::wayland::ignore;
        l.sdr_gamut_wideness = winuser::wayland::ignore;
        l.color_profile_source = winuser::wayland::ignore;
        l.brightness = winuser::wayland::ignore;
        l.color_power_tradeoff = winuser::wayland::ignore;
        l.dimming = winuser::wayland::ignore;
        l.replication_source = winuser::wayland::ignore;
        l.ddc_ci_allowed = winuser::wayland::ignore;
        l.max_bits_per_color = winuser::wayland::ignore;
        l.max_bits_per_color_range = winuser::wayland::ignore;
        l.automatic_max_bits_per_color_limit = winuser::wayland::ignore;
        l.edr_policy = winuser::wayland::ignore;
        l.sharpness = winuser::wayland::ignore;
        l.priority = priority;
        l.auto_brightness = winuser::wayland::ignore;
        l.removed = deviceRemoved;
#endif
    });
    static constexpr auto modeListener = winuser::wayland::listener<kde_output_device_mode_v2_listener>([](auto& l) {
        l.size = size;
        l.refresh = refresh;
        l.preferred = preferred;
        l.removed = removed;
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        l.flags = winuser::wayland::ignore;
#endif
    });
    static constexpr auto orderListener = winuser::wayland::listener<kde_output_order_v1_listener>([](auto& l) {
        l.output = orderOutput;
        l.done = orderDone;
    });
};

// data is the string local to apply(); making it non-empty is what ends the dispatch loop there.
void answered(void* data, kde_output_configuration_v2*) {
    *static_cast<std::string*>(data) = "applied";
}
void refused(void* data, kde_output_configuration_v2*) {
    *static_cast<std::string*>(data) = "failed";
}
constexpr auto answerListener = winuser::wayland::listener<kde_output_configuration_v2_listener>([](auto& l) {
    l.applied = answered;
    l.failed = refused;
});

}  // namespace

// The pointer leads into outputs and is good only until that vector changes; null when no output
// has the name.
const OutputState* State::output(const std::string& name) const {
    for (const OutputState& o : outputs)
        if (o.name == name) return &o;
    return nullptr;
}

// Sorts by priority only if every output has one; a single gap, or no outputs at all, falls back
// to the order the compositor sent.
std::vector<std::string> State::plasmaOrder() const {
    if (outputs.empty() || std::any_of(outputs.begin(), outputs.end(), [](auto& o) { return !o.priority; }))
        return order;
    std::vector<const OutputState*> all;
    for (const OutputState& o : outputs) all.push_back(&o);
    // Stable, so equal priorities keep their place in outputs: A=2, B=1, C=2 gives B, A, C.
    std::stable_sort(all.begin(), all.end(), [](auto* a, auto* b) { return *a->priority < *b->priority; });
    std::vector<std::string> names;
    for (const OutputState* o : all) names.push_back(o->name);
    return names;
}

// On failure state is left untouched and error says why.
bool readState(const char* display, State& state, std::string& error) {
    Client c;
    if (!c.open(display, error)) return false;
    state = c.state();
    return true;
}

// Returns "applied" or "failed" as the compositor answered, or else the text of the error that
// stopped it earlier. Requests pile up on one configuration, so the changes are submitted
// together.
std::string apply(const char* display, const std::vector<Change>& changes) {
    Client c;
    std::string error;
    if (!c.open(display, error)) return error;
    kde_output_configuration_v2* config = kde_output_management_v2_create_configuration(c.management);
    std::string answer;
    kde_output_configuration_v2_add_listener(config, &answerListener, &answer);
    for (const Change& ch : changes) {
        Device* d = nullptr;
        // No break on a match, so the last device with that name is taken.
        for (auto& device : c.devices)
            if (!device->removed && device->state.name == ch.output) d = device.get();
        if (!d) return "no output " + ch.output;
        if (ch.mode) {
            // The index counts modes in the order they were announced, as in the list state()
            // builds: with three modes 2 is the last valid one and 3 is turned down.
            if (*ch.mode < 0 || std::size_t(*ch.mode) >= d->modes.size()) return "no such mode";
            kde_output_configuration_v2_mode(config, d->proxy, d->modes[std::size_t(*ch.mode)]->proxy);
        }
        if (ch.enabled) kde_output_configuration_v2_enable(config, d->proxy, *ch.enabled);
        if (ch.position)
            kde_output_configuration_v2_position(config, d->proxy, ch.position->first, ch.position->second);
        // Rounded to the nearest 1/256: 1.3 is sent as 333/256, about 1.3008, so a scale read back
        // may differ slightly from the one asked for.
        if (ch.scale) kde_output_configuration_v2_scale(config, d->proxy, wl_fixed_from_double(*ch.scale));
        if (ch.transform) kde_output_configuration_v2_transform(config, d->proxy, *ch.transform);
        if (ch.priority) kde_output_configuration_v2_set_priority(config, d->proxy, *ch.priority);
    }
    kde_output_configuration_v2_apply(config);
    // Dispatching also flushes the requests queued above, then blocks for events. It goes on until
    // a handler fills answer or the connection fails.
    while (answer.empty())
        if (wl_display_dispatch(c.display) < 0) return "the compositor went away";
    // Done while c still holds the connection open, as its destructor disconnects.
    kde_output_configuration_v2_destroy(config);
    return answer;
}

// Gives one line per output, in the order of outputs, then a final line with the order names,
// which is written even when there are none.
std::string describe(const State& state) {
    std::string out;
    // A preferred mode gets a trailing exclamation mark: 1920, 1080 and refresh 60000 give
    // "1920x1080@60000!".
    auto mode = [](const ModeState& m) {
        char text[64];
        std::snprintf(text, sizeof text, "%dx%d@%d%s", int(m.width), int(m.height), int(m.refresh),
                      m.preferred ? "!" : "");
        return std::string(text);
    };
    for (const OutputState& o : state.outputs) {
        char text[128];
        std::snprintf(text, sizeof text, " %s %d,%d scale %g transform %d ", o.enabled ? "enabled" : "disabled",
                      int(o.x), int(o.y), o.scale, int(o.transform));
        out.append(o.name).append(text);
        if (o.priority) out.append("priority ").append(std::to_string(*o.priority)).append(" ");
        out.append("current ");
        // A negative index means no current mode; any other must be within o.modes, as it is not
        // checked here.
        out.append(o.current >= 0 ? mode(o.modes[std::size_t(o.current)]) : "none").append(" modes");
        for (const ModeState& m : o.modes) out.append(" ").append(mode(m));
        out.append("\n");
    }
    out.append("order");
    for (const std::string& n : state.order) out.append(" ").append(n);
    return out.append("\n");
}

std::ostream& operator<<(std::ostream& out, const OutputState& output) {
    State one;
    one.outputs = {output};
    const std::string text = describe(one);
    // The text ends with the order line, so it is cut at the first newline to leave only the
    // output's own line, without a line break.
    return out << text.substr(0, text.find('\n'));
}

}  // namespace kdetest
