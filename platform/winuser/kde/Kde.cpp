// KWin's output management through libwayland-client. Each kde_output_device_v2 is an output with its
// modes in the order KWin sends them: a global of its own up to KWin 6.6, handed out by the one
// kde_output_device_registry_v2 from KWin 6.7 on. Plasma's order, whose first output is the primary one,
// is the devices' priorities where they send one (from version 18 on), else kde_output_order_v1's list;
// a change is one kde_output_configuration_v2 that sets one output's mode and names every output's
// turn, scale and place as they are.
//
// The state is kept by KWin's own events: a read takes what the socket holds without waiting, and
// builds the model again only when an event changed something. Every wait (the first read of the
// globals, a change's answer) has a deadline, and a connection that timed out or broke is dropped and
// made again at the next call, so that a KWin started again on the same display is used again.
#include "winuser/kde/Kde.h"

#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"
#include "kde-output-order-v1-client-protocol.h"
#include "winuser/wayland/Client.h"
#include "winuser/wayland/Listener.h"
#include "winuser/wayland/ModeKeys.h"
#include "winuser/wayland/Modes.h"

namespace winuser {

namespace {

using wayland::Clock;
using wayland::waitLimit;
using Wait = wayland::Wait;

// The newest versions this file was written for; a newer KWin is bound at these, so it sends nothing
// we do not know. Debian's protocol file says which the build can speak: with the registry (KWin 6.7's,
// which refuses a version below 21) a device is bound at 21 at most, and every event up to 21 has its
// slot below; without it (Debian 12's and 13's files) at 2.
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
constexpr std::uint32_t registryVersion = 21;
constexpr std::uint32_t deviceVersion = 21;
#else
constexpr std::uint32_t deviceVersion = 2;
#endif
constexpr std::uint32_t managementVersion = 3;
constexpr std::uint32_t orderVersion = 1;

struct Output;

struct Mode : wayland::ModeObject<Output, kde_output_device_mode_v2> {};

// What an output's events say, taken as a whole at its done event.
struct OutputState {
    std::string name;
    std::int32_t x = 0, y = 0;
    std::int32_t transform = 0;
    wl_fixed_t scale = wl_fixed_from_int(1);  // as KWin sent it, so that it goes back unrounded
    bool enabled = false;
    std::optional<std::uint32_t> priority;  // lower first; sent from version 18 on
    Mode* current = nullptr;
};

class Connection;

struct Output {
    Connection* connection = nullptr;
    std::uint32_t global = 0;
    kde_output_device_v2* proxy = nullptr;
    bool complete = false;      // its first done has come
    bool stateChanged = false;  // its place, turn or current mode since the model was built
    std::size_t device = 0;     // its place among the model's devices
    OutputState state, pending;
    std::vector<Mode*> modes, newModes;  // owned; newModes come in with the next done

    ~Output() {
        wayland::destroyModes(*this, kde_output_device_mode_v2_destroy);
#ifdef KDE_OUTPUT_DEVICE_V2_RELEASE_SINCE_VERSION
        // From version 21 on KWin is told, and lets the device go.
        if (kde_output_device_v2_get_version(proxy) >= KDE_OUTPUT_DEVICE_V2_RELEASE_SINCE_VERSION) {
            kde_output_device_v2_release(proxy);
            return;
        }
#endif
        kde_output_device_v2_destroy(proxy);
    }
};

using wayland::modeKeys;

// One connection to KWin and what its events said.
class Connection final : public wayland::Connection {
public:
    ~Connection() override {
        outputs_.clear();
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        if (registry_) kde_output_device_registry_v2_destroy(registry_);
#endif
        if (order_) kde_output_order_v1_destroy(order_);
        if (management_) kde_output_management_v2_destroy(management_);
    }

    // KWin's connection on display, if it offers KWin's output management.
    static std::unique_ptr<wayland::Connection> make(std::unique_ptr<wayland::Display>& display,
                                                     std::string& why) {
        if (!display->offers(kde_output_management_v2_interface.name)) {
            why = "the Wayland display " + display->socket() +
                  " offers no KDE output management (kde_output_management_v2)";
            return nullptr;
        }
        auto c = std::make_unique<Connection>();
        // A KWin that hands out its devices through the registry is read through it alone.
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        c->viaRegistry_ = display->offers(kde_output_device_registry_v2_interface.name);
#else
        // A build on a protocol file without it cannot read KWin 6.7, which offers no device globals.
        if (!display->offers(kde_output_device_v2_interface.name) &&
            display->offers("kde_output_device_registry_v2")) {
            why = "the Wayland display " + display->socket() +
                  " hands out its outputs through kde_output_device_registry_v2 (KWin 6.7), which this "
                  "build of the program does not know (built with an older plasma-wayland-protocols)";
            return nullptr;
        }
#endif
        if (!c->open(std::move(display), why)) return nullptr;
        return c;
    }

    const std::vector<std::unique_ptr<Output>>& outputs() const { return outputs_; }

    Output* outputNamed(const std::string& name) {
        for (auto& o : outputs_)
            if (o->complete && o->state.name == name) return o.get();
        return nullptr;
    }

    // Builds the model. After a change of an output's place, turn or current mode only, the
    // devices are brought up to date where they are, so that a listing after a mode switch costs the
    // same whatever the number of modes; anything else (outputs, their modes, names, an output switched
    // on or off, the order) builds
    // it anew, modes checked by admitModes.
    void fill(DisplayConfig& config) override {
        if (!rebuild_) {
            for (auto& o : outputs_)
                if (o->complete && std::exchange(o->stateChanged, false))
                    place(*o, config.devices[o->device]);
            return;
        }
        rebuild_ = false;
        config.devices.clear();
        std::string primary;
        // The enabled output of the lowest priority, the first announced of equals.
        const Output* first = nullptr;
        for (auto& o : outputs_)
            if (o->complete && o->state.enabled && o->state.priority &&
                (!first || *o->state.priority < *first->state.priority))
                first = o.get();
        if (first) primary = first->state.name;
        // Else the order's: KWin keeps an output it switched off in the order, and the first output on
        // is the primary one.
        for (std::size_t n = 0; !first && n < order_names_.size() && primary.empty(); ++n)
            if (std::any_of(outputs_.begin(), outputs_.end(), [&](auto& o) {
                    return o->complete && o->state.enabled && o->state.name == order_names_[n];
                }))
                primary = order_names_[n];
        std::vector<std::vector<std::string>> keys;
        for (auto& o : outputs_) {
            if (!o->complete) continue;
            DisplayDevice device;
            device.name = o->state.name;
            device.connected = true;
            device.primary = !primary.empty() && device.name == primary;
            keys.push_back(modeKeys(o->modes));
            wayland::addModes(device, o->modes, keys.back());
            config.devices.push_back(std::move(device));
        }
        admitModes(config, "kde");
        // Where each mode went: admitModes keeps the modes it does not leave out in their order.
        std::size_t d = 0;
        for (auto& o : outputs_) {
            if (!o->complete) continue;
            o->device = d;
            o->stateChanged = false;
            DisplayDevice& device = config.devices[d];
            wayland::noteAdmitted(device, o->modes, keys[d]);
            place(*o, device);
            ++d;
        }
    }

    kde_output_management_v2* management() const { return management_; }

private:
    bool usable(const std::string& socket, std::string& why) override {
        if (management_) return true;
        why = "the Wayland display " + socket + " took back its KDE output management";
        return false;
    }

    static void place(const Output& o, DisplayDevice& device) {
        device.position = POINTL{o.state.x, o.state.y};
        // KWin's transforms 0-3 turn by 0, 90, 180 and 270 degrees, 4-7 likewise after a flip,
        // which the record cannot say.
        device.orientation = DWORD(o.state.transform & 3);
        device.currentMode = o.state.enabled && o.state.current ? o.state.current->admitted : -1;
    }

    void global(wl_registry* registry, std::uint32_t name, std::string_view i,
                std::uint32_t version) override {
        Connection* c = this;
        if (i == kde_output_device_v2_interface.name && !viaRegistry_) {
            addOutput(static_cast<kde_output_device_v2*>(wl_registry_bind(
                          registry, name, &kde_output_device_v2_interface, std::min(version, deviceVersion))),
                      name);
        } else if (i == kde_output_management_v2_interface.name && !c->management_) {
            c->managementGlobal_ = name;
            c->management_ = static_cast<kde_output_management_v2*>(wl_registry_bind(
                registry, name, &kde_output_management_v2_interface, std::min(version, managementVersion)));
        } else if (i == kde_output_order_v1_interface.name && !c->order_) {
            c->orderGlobal_ = name;
            c->order_ = static_cast<kde_output_order_v1*>(wl_registry_bind(
                registry, name, &kde_output_order_v1_interface, std::min(version, orderVersion)));
            kde_output_order_v1_add_listener(c->order_, &orderListener, c);
        }
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        else if (i == kde_output_device_registry_v2_interface.name && viaRegistry_ && !registry_ &&
                 version >= registryVersion) {
            registryGlobal_ = name;
            registry_ = static_cast<kde_output_device_registry_v2*>(
                wl_registry_bind(registry, name, &kde_output_device_registry_v2_interface, registryVersion));
            kde_output_device_registry_v2_add_listener(registry_, &registryListener, this);
        }
#endif
    }

    // A device bound or handed out (global 0): its events come to it from now on.
    void addOutput(kde_output_device_v2* proxy, std::uint32_t global) {
        auto o = std::make_unique<Output>();
        o->connection = this;
        o->global = global;
        o->proxy = proxy;
        kde_output_device_v2_add_listener(o->proxy, &deviceListener, o.get());
        outputs_.push_back(std::move(o));
    }

    void removeOutput(const Output* output) {
        std::erase_if(outputs_, [&](auto& o) { return o.get() == output; });
        changed_ = rebuild_ = true;
    }

    void globalRemove(std::uint32_t name) override {
        Connection* c = this;
        const auto gone = std::remove_if(c->outputs_.begin(), c->outputs_.end(),
                                         [&](auto& o) { return name && o->global == name; });
        if (gone != c->outputs_.end()) {
            c->outputs_.erase(gone, c->outputs_.end());
            c->changed_ = c->rebuild_ = true;
        }
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        // The devices it handed out stay until each says it is removed.
        if (registry_ && name == registryGlobal_) {
            kde_output_device_registry_v2_destroy(registry_);
            registry_ = nullptr;
        }
#endif
        if (c->management_ && name == c->managementGlobal_) {
            kde_output_management_v2_destroy(c->management_);
            c->management_ = nullptr;
        }
        if (c->order_ && name == c->orderGlobal_) {
            kde_output_order_v1_destroy(c->order_);
            c->order_ = nullptr;
            c->order_names_.clear();
            c->changed_ = c->rebuild_ = true;
        }
    }

    static Output* out(void* data) { return static_cast<Output*>(data); }

    static void onGeometry(void* data, kde_output_device_v2*, std::int32_t x, std::int32_t y, std::int32_t,
                           std::int32_t, std::int32_t, const char*, const char*, std::int32_t transform) {
        out(data)->pending.x = x;
        out(data)->pending.y = y;
        out(data)->pending.transform = transform;
    }
    static void onScale(void* data, kde_output_device_v2*, wl_fixed_t scale) { out(data)->pending.scale = scale; }
    static void onCurrentMode(void* data, kde_output_device_v2*, kde_output_device_mode_v2* mode) {
        out(data)->pending.current =
            mode ? static_cast<Mode*>(kde_output_device_mode_v2_get_user_data(mode)) : nullptr;
    }
    static void onMode(void* data, kde_output_device_v2*, kde_output_device_mode_v2* proxy) {
        auto* m = new Mode;
        m->output = out(data);
        m->proxy = proxy;
        kde_output_device_mode_v2_add_listener(proxy, &modeListener, m);
        out(data)->newModes.push_back(m);
    }
    static void onDone(void* data, kde_output_device_v2*) {
        Output* o = out(data);
        if (!o->complete || !o->newModes.empty() || o->pending.name != o->state.name ||
            o->pending.enabled != o->state.enabled || o->pending.priority != o->state.priority)
            o->connection->rebuild_ = true;
        else
            o->stateChanged = true;
        o->modes.insert(o->modes.end(), o->newModes.begin(), o->newModes.end());
        o->newModes.clear();
        o->state = o->pending;
        o->complete = true;
        o->connection->changed_ = true;
    }
    static void onEnabled(void* data, kde_output_device_v2*, std::int32_t enabled) {
        out(data)->pending.enabled = enabled != 0;
    }
    static void onName(void* data, kde_output_device_v2*, const char* name) {
        out(data)->pending.name = name;
    }
    static void onUuid(void* data, kde_output_device_v2*, const char* uuid) {
        // Version 1 sends no name: the uuid names the output then.
        if (out(data)->pending.name.empty()) out(data)->pending.name = uuid;
    }
    static void onPriority(void* data, kde_output_device_v2*, std::uint32_t priority) {
        out(data)->pending.priority = priority;
    }
    // A device handed out by the registry says so when it goes; it sends nothing more.
    static void onRemoved(void* data, kde_output_device_v2*) {
        out(data)->connection->removeOutput(out(data));
    }

    static Mode* mode(void* data) { return static_cast<Mode*>(data); }
    static void onModeSize(void* data, kde_output_device_mode_v2*, std::int32_t w, std::int32_t h) {
        mode(data)->width = w;
        mode(data)->height = h;
        mode(data)->output->connection->changed_ = mode(data)->output->connection->rebuild_ = true;
    }
    static void onModeRefresh(void* data, kde_output_device_mode_v2*, std::int32_t refresh) {
        mode(data)->refresh = refresh;
        mode(data)->output->connection->changed_ = mode(data)->output->connection->rebuild_ = true;
    }
    static void onModePreferred(void*, kde_output_device_mode_v2*) {}
    static void onModeRemoved(void* data, kde_output_device_mode_v2*) {
        Output* o = mode(data)->output;
        wayland::forgetMode(*o, mode(data), kde_output_device_mode_v2_destroy);
        o->connection->changed_ = o->connection->rebuild_ = true;
    }

    static void onOrderOutput(void* self, kde_output_order_v1*, const char* name) {
        auto* c = static_cast<Connection*>(self);
        if (c->orderComplete_) c->pendingOrder_.clear();
        c->orderComplete_ = false;
        c->pendingOrder_.push_back(name);
    }
    static void onOrderDone(void* self, kde_output_order_v1*) {
        auto* c = static_cast<Connection*>(self);
        c->order_names_ = std::exchange(c->pendingOrder_, {});
        c->orderComplete_ = true;
        c->changed_ = c->rebuild_ = true;
    }

    static constexpr auto deviceListener = wayland::listener<kde_output_device_v2_listener>([](auto& l) {
        l.geometry = onGeometry;
        l.current_mode = onCurrentMode;
        l.mode = onMode;
        l.done = onDone;
        l.scale = onScale;
        l.edid = wayland::ignore;
        l.enabled = onEnabled;
        l.uuid = onUuid;
        l.serial_number = wayland::ignore;
        l.eisa_id = wayland::ignore;
        l.capabilities = wayland::ignore;
        l.overscan = wayland::ignore;
        l.vrr_policy = wayland::ignore;
        l.rgb_range = wayland::ignore;
        l.name = onName;
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        // Every event from version 3 up to deviceVersion: a newer KWin sends each of them.
        l.high_dynamic_range = wayland::ignore;
        l.sdr_brightness = wayland::ignore;
        l.wide_color_gamut = wayland::ignore;
        l.auto_rotate_policy = wayland::ignore;
        l.icc_profile_path = wayland::ignore;
        l.brightness_metadata = wayland::ignore;
        l.brightness_overrides = wayland::ignore;
        l.sdr_gamut_wideness = wayland::ignore;
        l.color_profile_source = wayland::ignore;
        l.brightness = wayland::ignore;
        l.color_power_tradeoff = wayland::ignore;
        l.dimming = wayland::ignore;
        l.replication_source = wayland::ignore;
        l.ddc_ci_allowed = wayland::ignore;
        l.max_bits_per_color = wayland::ignore;
        l.max_bits_per_color_range = wayland::ignore;
        l.automatic_max_bits_per_color_limit = wayland::ignore;
        l.edr_policy = wayland::ignore;
        l.sharpness = wayland::ignore;
        l.priority = onPriority;
        l.auto_brightness = wayland::ignore;
        l.removed = onRemoved;
#endif
    });
    static constexpr auto modeListener = wayland::listener<kde_output_device_mode_v2_listener>([](auto& l) {
        l.size = onModeSize;
        l.refresh = onModeRefresh;
        l.preferred = onModePreferred;
        l.removed = onModeRemoved;
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        l.flags = wayland::ignore;  // version 19
#endif
    });
    static constexpr auto orderListener = wayland::listener<kde_output_order_v1_listener>([](auto& l) {
        l.output = onOrderOutput;
        l.done = onOrderDone;
    });

#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
    static void onRegistryOutput(void* self, kde_output_device_registry_v2*, kde_output_device_v2* device) {
        static_cast<Connection*>(self)->addOutput(device, 0);
    }
    // Only an answer to stop, which we never send; the registry is gone then.
    static void onRegistryFinished(void* self, kde_output_device_registry_v2* registry) {
        kde_output_device_registry_v2_destroy(registry);
        static_cast<Connection*>(self)->registry_ = nullptr;
    }
    static constexpr auto registryListener =
        wayland::listener<kde_output_device_registry_v2_listener>([](auto& l) {
            l.output = onRegistryOutput;
            l.finished = onRegistryFinished;
        });
    kde_output_device_registry_v2* registry_ = nullptr;
    std::uint32_t registryGlobal_ = 0;
#endif
    bool viaRegistry_ = false;  // the devices come from the registry, not as globals
    kde_output_management_v2* management_ = nullptr;
    kde_output_order_v1* order_ = nullptr;
    std::uint32_t managementGlobal_ = 0, orderGlobal_ = 0;
    std::vector<std::unique_ptr<Output>> outputs_;  // in the order KWin announced them
    std::vector<std::string> order_names_, pendingOrder_;
    bool orderComplete_ = true;
    bool rebuild_ = true;  // more changed than outputs' places, turns and current modes
};

class KdeService final : public wayland::Service {
public:
    KdeService(std::string socket, std::unique_ptr<wayland::Connection> connection)
        : Service(std::move(socket), Connection::make, std::move(connection)) {}

    LONG apply(const DisplayConfig& config, std::size_t device, std::size_t mode, bool) override {
        if (!names(config, device, mode)) return DISP_CHANGE_BADMODE;
        const std::string name = config.devices[device].name;
        const std::string key = config.devices[device].modes[mode].key;
        auto* connection = static_cast<Connection*>(current());
        if (!connection) return DISP_CHANGE_FAILED;
        Output* output = connection->outputNamed(name);
        if (!output) return DISP_CHANGE_BADMODE;
        const std::vector<std::string> keys = modeKeys(output->modes);
        const auto at = std::find(keys.begin(), keys.end(), key);
        if (at == keys.end()) return DISP_CHANGE_BADMODE;
        if (!connection->management()) return DISP_CHANGE_FAILED;

        Answer answer;
        kde_output_configuration_v2* change =
            kde_output_management_v2_create_configuration(connection->management());
        kde_output_configuration_v2_add_listener(change, &answerListener, &answer);
        kde_output_configuration_v2_mode(change, output->proxy,
                                         output->modes[std::size_t(at - keys.begin())]->proxy);
        // Every output's turn, scale and place as they are, this one's too, as Plasma's own settings send
        // a whole configuration: KWin 6.3 stores every output whose turn a configuration leaves out as
        // unturned, so that it would come back unturned at the next login though it is turned now.
        for (const auto& o : connection->outputs()) {
            if (!o->complete) continue;
            kde_output_configuration_v2_transform(change, o->proxy, o->state.transform);
            kde_output_configuration_v2_scale(change, o->proxy, o->state.scale);
            kde_output_configuration_v2_position(change, o->proxy, o->state.x, o->state.y);
        }
        kde_output_configuration_v2_apply(change);
        const Wait wait = connection->waitFor(answer.given, Clock::now() + waitLimit);
        kde_output_configuration_v2_destroy(change);
        if (wait != Wait::done) {
            drop();
            return DISP_CHANGE_FAILED;
        }
        if (!answer.applied) return DISP_CHANGE_FAILED;
        // KWin updates the output before it says applied, so its events are in: the change happened
        // only if the output shows the mode now (KWin says applied also to a mode it could not set).
        output = connection->outputNamed(name);
        if (!output || !output->state.enabled || !output->state.current) return DISP_CHANGE_FAILED;
        const std::vector<std::string> now = modeKeys(output->modes);
        for (std::size_t i = 0; i < output->modes.size(); ++i)
            if (output->modes[i] == output->state.current)
                return now[i] == key ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
        return DISP_CHANGE_FAILED;
    }

    // Plasma keeps every configuration change itself (kscreen's daemon on 5.27, KWin on 6) and applies
    // it again at login; the protocol does not say what it stored.
    bool storedMode(const DisplayConfig&, std::size_t, DisplayMode&) override { return false; }
    bool desktopRestoresSettings() const override { return true; }

private:
    struct Answer {
        bool given = false, applied = false;
    };
    static void onApplied(void* data, kde_output_configuration_v2*) {
        static_cast<Answer*>(data)->given = static_cast<Answer*>(data)->applied = true;
    }
    static void onFailed(void* data, kde_output_configuration_v2*) {
        static_cast<Answer*>(data)->given = true;
    }
    static constexpr auto answerListener = wayland::listener<kde_output_configuration_v2_listener>([](auto& l) {
        l.applied = onApplied;
        l.failed = onFailed;
    });
};

}  // namespace

std::unique_ptr<DisplayService> openKdeService(std::string& why) {
    return wayland::openService<KdeService>(Connection::make, why);
}

}  // namespace winuser
