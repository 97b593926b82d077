// KWin's output management through libwayland-client. Each kde_output_device_v2 is an output with its
// modes in the order KWin sends them; kde_output_order_v1 names the outputs in Plasma's order, whose
// first is the primary one; a change is one kde_output_configuration_v2 that sets one output's mode
// and names every output's turn, scale and place as they are.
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
#include <string_view>
#include <tuple>
#include <utility>

#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"
#include "kde-output-order-v1-client-protocol.h"
#include "winuser/wayland/Client.h"
#include "winuser/wayland/Listener.h"
#include "winuser/wayland/ModeKeys.h"

namespace winuser {

namespace {

using wayland::Clock;
using wayland::waitLimit;
using Wait = wayland::Wait;

// The newest versions this file was written for; a newer KWin is bound at these, so it sends nothing
// we do not know.
constexpr std::uint32_t deviceVersion = 2;
constexpr std::uint32_t managementVersion = 3;
constexpr std::uint32_t orderVersion = 1;

struct Output;

struct Mode {
    Output* output = nullptr;
    kde_output_device_mode_v2* proxy = nullptr;
    std::int32_t width = 0, height = 0;
    std::int32_t refresh = 0;    // millihertz; 0 when KWin sent none (no fixed rate)
    std::int32_t admitted = -1;  // its place among the device's modes in the model; -1 if left out
};

// What an output's events say, taken as a whole at its done event.
struct OutputState {
    std::string name;
    std::int32_t x = 0, y = 0;
    std::int32_t transform = 0;
    wl_fixed_t scale = wl_fixed_from_int(1);  // as KWin sent it, so that it goes back unrounded
    bool enabled = false;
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
        for (auto* list : {&modes, &newModes})
            for (Mode* m : *list) {
                kde_output_device_mode_v2_destroy(m->proxy);
                delete m;
            }
        kde_output_device_v2_destroy(proxy);
    }
};

using wayland::modeKeys;

// One connection to the compositor and what its events said.
class Connection {
public:
    ~Connection() {
        outputs_.clear();
        if (order_) kde_output_order_v1_destroy(order_);
        if (management_) kde_output_management_v2_destroy(management_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }

    // Connects, binds KWin's globals and reads their first state. False with why set otherwise.
    bool open(const std::string& socket, std::string& why) {
        if (!wayland::connect(socket, registryListener, this, display_, registry_, why)) return false;
        if (!management_) {
            why = "the Wayland display " + socket +
                  " offers no KDE output management (kde_output_management_v2)";
            return false;
        }
        return true;
    }

    // Handles what the socket holds now, without waiting. False when the connection is gone.
    bool pump() { return wayland::dispatch(display_, nullptr, Clock::now()) == Wait::done; }

    // Waits until *flag is true, KWin's connection breaks, or the deadline passes.
    Wait waitFor(const bool& flag, Clock::time_point deadline) {
        return wayland::dispatch(display_, &flag, deadline);
    }

    Wait sync() { return wayland::sync(display_, Clock::now() + waitLimit); }

    // True once since the model was last built: an event changed what it would show.
    bool takeChanged() { return std::exchange(changed_, false); }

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
    void fill(DisplayConfig& config) {
        if (!rebuild_) {
            for (auto& o : outputs_)
                if (o->complete && std::exchange(o->stateChanged, false))
                    place(*o, config.devices[o->device]);
            return;
        }
        rebuild_ = false;
        config.devices.clear();
        std::string primary;
        // KWin keeps an output it switched off in the order: the first output on is the primary one.
        for (const std::string& name : order_names_) {
            const auto o = std::find_if(outputs_.begin(), outputs_.end(), [&](auto& o) {
                return o->complete && o->state.enabled && o->state.name == name;
            });
            if (o != outputs_.end()) {
                primary = name;
                break;
            }
        }
        std::vector<std::vector<std::string>> keys;
        for (auto& o : outputs_) {
            if (!o->complete) continue;
            DisplayDevice device;
            device.name = o->state.name;
            device.connected = true;
            device.primary = !primary.empty() && device.name == primary;
            keys.push_back(modeKeys(o->modes));
            device.modes.reserve(o->modes.size());
            for (std::size_t i = 0; i < o->modes.size(); ++i) {
                const Mode* m = o->modes[i];
                if (o->state.enabled && m == o->state.current) device.currentMode = std::int32_t(i);
                device.modes.push_back(DisplayMode{std::uint32_t(m->width), std::uint32_t(m->height), 32,
                                                   m->refresh / 1000.0, false, false, keys.back()[i]});
            }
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
            std::size_t j = 0;
            for (std::size_t i = 0; i < o->modes.size(); ++i)
                o->modes[i]->admitted =
                    j < device.modes.size() && device.modes[j].key == keys[d][i] ? std::int32_t(j++) : -1;
            place(*o, device);
            ++d;
        }
    }

    kde_output_management_v2* management() const { return management_; }

private:
    static void place(const Output& o, DisplayDevice& device) {
        device.position = POINTL{o.state.x, o.state.y};
        // KWin's transforms 0-3 turn by 0, 90, 180 and 270 degrees, 4-7 likewise after a flip,
        // which the record cannot say.
        device.orientation = DWORD(o.state.transform & 3);
        device.currentMode = o.state.enabled && o.state.current ? o.state.current->admitted : -1;
    }

    static void onGlobal(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) {
        auto* c = static_cast<Connection*>(self);
        const std::string_view i = interface;
        if (i == kde_output_device_v2_interface.name) {
            auto o = std::make_unique<Output>();
            o->connection = c;
            o->global = name;
            o->proxy = static_cast<kde_output_device_v2*>(wl_registry_bind(
                registry, name, &kde_output_device_v2_interface, std::min(version, deviceVersion)));
            kde_output_device_v2_add_listener(o->proxy, &deviceListener, o.get());
            c->outputs_.push_back(std::move(o));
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
    }

    static void onGlobalRemove(void* self, wl_registry*, std::uint32_t name) {
        auto* c = static_cast<Connection*>(self);
        const auto gone = std::remove_if(c->outputs_.begin(), c->outputs_.end(),
                                         [&](auto& o) { return o->global == name; });
        if (gone != c->outputs_.end()) {
            c->outputs_.erase(gone, c->outputs_.end());
            c->changed_ = c->rebuild_ = true;
        }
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
            o->pending.enabled != o->state.enabled)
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
    static void ignoreString(void*, kde_output_device_v2*, const char*) {}
    static void ignoreUint(void*, kde_output_device_v2*, std::uint32_t) {}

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
        Mode* m = mode(data);
        Output* o = m->output;
        for (auto* list : {&o->modes, &o->newModes})
            list->erase(std::remove(list->begin(), list->end(), m), list->end());
        if (o->state.current == m) o->state.current = nullptr;
        if (o->pending.current == m) o->pending.current = nullptr;
        kde_output_device_mode_v2_destroy(m->proxy);
        delete m;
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

    static constexpr wl_registry_listener registryListener{onGlobal, onGlobalRemove};
    static constexpr auto deviceListener = wayland::listener<kde_output_device_v2_listener>([](auto& l) {
        l.geometry = onGeometry;
        l.current_mode = onCurrentMode;
        l.mode = onMode;
        l.done = onDone;
        l.scale = onScale;
        l.edid = ignoreString;
        l.enabled = onEnabled;
        l.uuid = onUuid;
        l.serial_number = ignoreString;
        l.eisa_id = ignoreString;
        l.capabilities = ignoreUint;
        l.overscan = ignoreUint;
        l.vrr_policy = ignoreUint;
        l.rgb_range = ignoreUint;
        l.name = onName;
    });
    static constexpr auto modeListener = wayland::listener<kde_output_device_mode_v2_listener>([](auto& l) {
        l.size = onModeSize;
        l.refresh = onModeRefresh;
        l.preferred = onModePreferred;
        l.removed = onModeRemoved;
    });
    static constexpr auto orderListener = wayland::listener<kde_output_order_v1_listener>([](auto& l) {
        l.output = onOrderOutput;
        l.done = onOrderDone;
    });

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    kde_output_management_v2* management_ = nullptr;
    kde_output_order_v1* order_ = nullptr;
    std::uint32_t managementGlobal_ = 0, orderGlobal_ = 0;
    std::vector<std::unique_ptr<Output>> outputs_;  // in the order KWin announced them
    std::vector<std::string> order_names_, pendingOrder_;
    bool orderComplete_ = true;
    bool changed_ = true;
    bool rebuild_ = true;  // more changed than outputs' places, turns and current modes
};

class KdeService final : public DisplayService {
public:
    KdeService(std::string socket, std::unique_ptr<Connection> connection)
        : socket_(std::move(socket)), connection_(std::move(connection)) {}

    // The cache rule: the model is built again only after an event changed what it shows. The socket
    // is looked at once a millisecond at most while nothing changed, as a listing reads once per mode;
    // an event of the last millisecond is as good as one still on its way.
    const DisplayConfig* read() override {
        if (!connected()) return nullptr;
        const auto now = Clock::now();
        if (now - lastPump_ >= std::chrono::milliseconds(1)) {
            lastPump_ = now;
            if (!connection_->pump()) {
                // KWin went away: a new one on the same display is taken at once, or at the next call.
                connection_.reset();
                if (!connected()) return nullptr;
            }
        }
        if (connection_->takeChanged()) connection_->fill(config_);
        return &config_;
    }

    LONG apply(const DisplayConfig& config, std::size_t device, std::size_t mode, bool) override {
        if (device >= config.devices.size() || mode >= config.devices[device].modes.size())
            return DISP_CHANGE_BADMODE;
        const std::string name = config.devices[device].name;
        const std::string key = config.devices[device].modes[mode].key;
        if (!connected() || !connection_->pump()) {
            connection_.reset();
            return DISP_CHANGE_FAILED;
        }
        lastPump_ = {};  // whatever happens, the next read looks at the socket
        Output* output = connection_->outputNamed(name);
        if (!output) return DISP_CHANGE_BADMODE;
        const std::vector<std::string> keys = modeKeys(output->modes);
        const auto at = std::find(keys.begin(), keys.end(), key);
        if (at == keys.end()) return DISP_CHANGE_BADMODE;
        if (!connection_->management()) return DISP_CHANGE_FAILED;

        Answer answer;
        kde_output_configuration_v2* change =
            kde_output_management_v2_create_configuration(connection_->management());
        kde_output_configuration_v2_add_listener(change, &answerListener, &answer);
        kde_output_configuration_v2_mode(change, output->proxy,
                                         output->modes[std::size_t(at - keys.begin())]->proxy);
        // Every output's turn, scale and place as they are, this one's too, as Plasma's own settings send
        // a whole configuration: KWin 6.3 stores every output whose turn a configuration leaves out as
        // unturned, so that it would come back unturned at the next login though it is turned now.
        for (const auto& o : connection_->outputs()) {
            if (!o->complete) continue;
            kde_output_configuration_v2_transform(change, o->proxy, o->state.transform);
            kde_output_configuration_v2_scale(change, o->proxy, o->state.scale);
            kde_output_configuration_v2_position(change, o->proxy, o->state.x, o->state.y);
        }
        kde_output_configuration_v2_apply(change);
        const Wait wait = connection_->waitFor(answer.given, Clock::now() + waitLimit);
        kde_output_configuration_v2_destroy(change);
        if (wait != Wait::done) {
            // Dropped rather than kept: a compositor reads nothing more of a client gone, so a change
            // that timed out does not happen behind a failure reported.
            connection_.reset();
            return DISP_CHANGE_FAILED;
        }
        if (!answer.applied) return DISP_CHANGE_FAILED;
        // KWin updates the output before it says applied, so its events are in: the change happened
        // only if the output shows the mode now (KWin says applied also to a mode it could not set).
        output = connection_->outputNamed(name);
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

    bool connected() {
        if (connection_) return true;
        auto c = std::make_unique<Connection>();
        std::string why;
        if (!c->open(socket_, why)) return false;
        connection_ = std::move(c);
        lastPump_ = Clock::now();
        return true;
    }

    std::string socket_;
    std::unique_ptr<Connection> connection_;
    Clock::time_point lastPump_;
    DisplayConfig config_;
};

}  // namespace

std::unique_ptr<DisplayService> openKdeService(std::string& why) {
    std::string socket = wayland::displaySocket(why);
    if (socket.empty()) return nullptr;
    auto connection = std::make_unique<Connection>();
    if (!connection->open(socket, why)) return nullptr;
    return std::make_unique<KdeService>(std::move(socket), std::move(connection));
}

}  // namespace winuser
