#include "KdeOutputs.h"

#include <wayland-client.h>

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

struct ModeObject {
    Device* device = nullptr;
    kde_output_device_mode_v2* proxy = nullptr;
    ModeState state;
};

struct Device {
    kde_output_device_v2* proxy = nullptr;
    OutputState state;
    std::vector<std::unique_ptr<ModeObject>> modes;
    ModeObject* current = nullptr;
};

struct Client {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    kde_output_management_v2* management = nullptr;
    kde_output_order_v1* order = nullptr;
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<std::string> orderNames, pendingOrder;

    ~Client() {
        for (auto& d : devices) {
            for (auto& m : d->modes) kde_output_device_mode_v2_destroy(m->proxy);
            kde_output_device_v2_destroy(d->proxy);
        }
        if (order) kde_output_order_v1_destroy(order);
        if (management) kde_output_management_v2_destroy(management);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }

    bool open(const char* name, std::string& error) {
        display = wl_display_connect(name);
        if (!display) {
            error = std::string("cannot connect: ") + std::strerror(errno);
            return false;
        }
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
            error = "the compositor went away";
            return false;
        }
        if (devices.empty() || !management) {
            error = "no KDE output devices or management";
            return false;
        }
        return true;
    }

    State state() const {
        State s;
        for (auto& d : devices) {
            OutputState o = d->state;
            o.modes.clear();
            for (std::size_t i = 0; i < d->modes.size(); ++i) {
                o.modes.push_back(d->modes[i]->state);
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
            auto d = std::make_unique<Device>();
            d->proxy = static_cast<kde_output_device_v2*>(
                wl_registry_bind(r, name, &kde_output_device_v2_interface, std::min(version, 2u)));
            kde_output_device_v2_add_listener(d->proxy, &deviceListener, d.get());
            c->devices.push_back(std::move(d));
        } else if (!std::strcmp(interface, kde_output_management_v2_interface.name)) {
            c->management = static_cast<kde_output_management_v2*>(
                wl_registry_bind(r, name, &kde_output_management_v2_interface, std::min(version, 3u)));
        } else if (!std::strcmp(interface, kde_output_order_v1_interface.name)) {
            c->order = static_cast<kde_output_order_v1*>(
                wl_registry_bind(r, name, &kde_output_order_v1_interface, 1));
            kde_output_order_v1_add_listener(c->order, &orderListener, c);
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}

    static Device* dev(void* d) { return static_cast<Device*>(d); }
    static void geometry(void* d, kde_output_device_v2*, std::int32_t x, std::int32_t y, std::int32_t,
                         std::int32_t, std::int32_t, const char*, const char*, std::int32_t transform) {
        dev(d)->state.x = x;
        dev(d)->state.y = y;
        dev(d)->state.transform = transform;
    }
    static void currentMode(void* d, kde_output_device_v2*, kde_output_device_mode_v2* m) {
        dev(d)->current = m ? static_cast<ModeObject*>(kde_output_device_mode_v2_get_user_data(m)) : nullptr;
    }
    static void mode(void* d, kde_output_device_v2*, kde_output_device_mode_v2* proxy) {
        auto m = std::make_unique<ModeObject>();
        m->device = dev(d);
        m->proxy = proxy;
        kde_output_device_mode_v2_add_listener(proxy, &modeListener, m.get());
        dev(d)->modes.push_back(std::move(m));
    }
    static void done(void*, kde_output_device_v2*) {}
    static void scale(void* d, kde_output_device_v2*, wl_fixed_t s) {
        dev(d)->state.scale = wl_fixed_to_double(s);
    }
    static void enabled(void* d, kde_output_device_v2*, std::int32_t on) { dev(d)->state.enabled = on != 0; }
    static void name(void* d, kde_output_device_v2*, const char* n) { dev(d)->state.name = n; }
    static void string(void*, kde_output_device_v2*, const char*) {}
    static void uint(void*, kde_output_device_v2*, std::uint32_t) {}

    static ModeObject* mo(void* m) { return static_cast<ModeObject*>(m); }
    static void size(void* m, kde_output_device_mode_v2*, std::int32_t w, std::int32_t h) {
        mo(m)->state.width = w;
        mo(m)->state.height = h;
    }
    static void refresh(void* m, kde_output_device_mode_v2*, std::int32_t r) { mo(m)->state.refresh = r; }
    static void preferred(void* m, kde_output_device_mode_v2*) { mo(m)->state.preferred = true; }
    static void removed(void* m, kde_output_device_mode_v2*) {
        Device* d = mo(m)->device;
        if (d->current == mo(m)) d->current = nullptr;
        kde_output_device_mode_v2_destroy(mo(m)->proxy);
        std::erase_if(d->modes, [&](auto& p) { return p.get() == mo(m); });
    }

    static void orderOutput(void* c, kde_output_order_v1*, const char* n) {
        static_cast<Client*>(c)->pendingOrder.push_back(n);
    }
    static void orderDone(void* c, kde_output_order_v1*) {
        auto* client = static_cast<Client*>(c);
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
        l.edid = string;
        l.enabled = enabled;
        l.uuid = string;
        l.serial_number = string;
        l.eisa_id = string;
        l.capabilities = uint;
        l.overscan = uint;
        l.vrr_policy = uint;
        l.rgb_range = uint;
        l.name = name;
    });
    static constexpr auto modeListener = winuser::wayland::listener<kde_output_device_mode_v2_listener>([](auto& l) {
        l.size = size;
        l.refresh = refresh;
        l.preferred = preferred;
        l.removed = removed;
    });
    static constexpr auto orderListener = winuser::wayland::listener<kde_output_order_v1_listener>([](auto& l) {
        l.output = orderOutput;
        l.done = orderDone;
    });
};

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

const OutputState* State::output(const std::string& name) const {
    for (const OutputState& o : outputs)
        if (o.name == name) return &o;
    return nullptr;
}

bool readState(const char* display, State& state, std::string& error) {
    Client c;
    if (!c.open(display, error)) return false;
    state = c.state();
    return true;
}

std::string apply(const char* display, const std::vector<Change>& changes) {
    Client c;
    std::string error;
    if (!c.open(display, error)) return error;
    kde_output_configuration_v2* config = kde_output_management_v2_create_configuration(c.management);
    std::string answer;
    kde_output_configuration_v2_add_listener(config, &answerListener, &answer);
    for (const Change& ch : changes) {
        Device* d = nullptr;
        for (auto& device : c.devices)
            if (device->state.name == ch.output) d = device.get();
        if (!d) return "no output " + ch.output;
        if (ch.mode) {
            if (*ch.mode < 0 || std::size_t(*ch.mode) >= d->modes.size()) return "no such mode";
            kde_output_configuration_v2_mode(config, d->proxy, d->modes[std::size_t(*ch.mode)]->proxy);
        }
        if (ch.enabled) kde_output_configuration_v2_enable(config, d->proxy, *ch.enabled);
        if (ch.position)
            kde_output_configuration_v2_position(config, d->proxy, ch.position->first, ch.position->second);
        if (ch.scale) kde_output_configuration_v2_scale(config, d->proxy, wl_fixed_from_double(*ch.scale));
        if (ch.transform) kde_output_configuration_v2_transform(config, d->proxy, *ch.transform);
        if (ch.priority) kde_output_configuration_v2_set_priority(config, d->proxy, *ch.priority);
    }
    kde_output_configuration_v2_apply(config);
    while (answer.empty())
        if (wl_display_dispatch(c.display) < 0) return "the compositor went away";
    kde_output_configuration_v2_destroy(config);
    return answer;
}

std::string describe(const State& state) {
    std::string out;
    auto mode = [](const ModeState& m) {
        char text[64];
        std::snprintf(text, sizeof text, "%dx%d@%d%s", int(m.width), int(m.height), int(m.refresh),
                      m.preferred ? "!" : "");
        return std::string(text);
    };
    for (const OutputState& o : state.outputs) {
        char text[128];
        std::snprintf(text, sizeof text, " %s %d,%d scale %g transform %d current ",
                      o.enabled ? "enabled" : "disabled", int(o.x), int(o.y), o.scale, int(o.transform));
        out.append(o.name).append(text);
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
    return out << text.substr(0, text.find('\n'));
}

}  // namespace kdetest
