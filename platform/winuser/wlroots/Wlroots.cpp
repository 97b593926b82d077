// wlroots' output management through libwayland-client. The manager announces each head (an output,
// on or off) with its modes in the compositor's order; head and mode events count only once the
// manager's done closes their batch, and that done carries the serial a configuration is made against.
// A change is one zwlr_output_configuration_v1 naming every head: the device with its new mode, every
// other head exactly as it is.
//
// The state is kept by the compositor's own events: a read takes what the socket holds without waiting
// and builds the model again only after a done. Every wait has a deadline, and a connection that timed
// out or broke is dropped and made again at the next call, so that a compositor started again on the
// same display is used again.
#include "winuser/wlroots/Wlroots.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "winuser/Record.h"
#include "winuser/StoreFile.h"
#include "winuser/wayland/Client.h"
#include "winuser/wayland/ModeKeys.h"
#include "wlr-output-management-unstable-v1-client-protocol.h"

namespace winuser {

namespace {

using wayland::Clock;
using wayland::Wait;

// The newest version this file was written for; a newer compositor is bound at it, so it sends nothing
// we do not know. Heads, modes and configurations take the manager's version.
constexpr std::uint32_t managerVersion = 4;

struct Head;

struct Mode {
    Head* head = nullptr;
    zwlr_output_mode_v1* proxy = nullptr;
    std::int32_t width = 0, height = 0;
    std::int32_t refresh = 0;  // millihertz; 0 when the compositor sent none (no fixed rate)
    bool preferred = false;
    // wlroots gives a head without modes (a virtual output with a custom mode) one mode object of no
    // size of its own: its size comes with the head's state, after the head's enabled event. Such a
    // mode is the head's custom mode, not one of its modes.
    bool standIn = false;
    std::uint32_t enabledEventsBefore = 0;  // the head's enabled events before this mode was announced
    std::int32_t admitted = -1;             // its place among the device's modes in the model; -1 if left out
};

// What a head's events say, taken as a whole at the manager's done.
struct HeadState {
    bool enabled = false;
    Mode* current = nullptr;
    std::int32_t x = 0, y = 0;
    std::int32_t transform = 0;  // wl_output's transform, 0-7
    wl_fixed_t scale = wl_fixed_from_int(1);
};

class Connection;

// Lets a mode object go: told to the compositor where its version can hear it, else only here (as
// when the whole connection is about to close, which lets everything go at once).
void release(zwlr_output_mode_v1* mode, bool tell = true) {
    if (tell && zwlr_output_mode_v1_get_version(mode) >= ZWLR_OUTPUT_MODE_V1_RELEASE_SINCE_VERSION)
        zwlr_output_mode_v1_release(mode);
    else
        zwlr_output_mode_v1_destroy(mode);
}

struct Head {
    Connection* connection = nullptr;
    zwlr_output_head_v1* proxy = nullptr;
    std::string name;
    HeadState state, pending;
    std::vector<Mode*> modes, newModes;  // owned; newModes come in with the next done
    std::uint32_t enabledEvents = 0;
    bool complete = false;  // a done has come since it was announced
    bool closing = false;   // the connection closes: nothing is told to the compositor one by one

    ~Head() {
        for (auto* list : {&modes, &newModes})
            for (Mode* m : *list) {
                release(m->proxy, !closing);
                delete m;
            }
        if (!closing && zwlr_output_head_v1_get_version(proxy) >= ZWLR_OUTPUT_HEAD_V1_RELEASE_SINCE_VERSION)
            zwlr_output_head_v1_release(proxy);
        else
            zwlr_output_head_v1_destroy(proxy);
    }

    // The modes a person can choose: the stand-in and modes without a size are none.
    std::vector<Mode*> listed() const {
        std::vector<Mode*> out;
        for (Mode* m : modes)
            if (!m->standIn && m->width > 0 && m->height > 0) out.push_back(m);
        return out;
    }
};

using wayland::modeKeys;

// The name as it can go to a terminal: a compositor's bytes outside printable ASCII as \xNN.
std::string printable(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

// One connection to the compositor and what its events said.
class Connection {
public:
    ~Connection() {
        for (auto& h : heads_) h->closing = true;
        heads_.clear();
        if (manager_) zwlr_output_manager_v1_destroy(manager_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }

    // Connects, binds the output manager and reads its first state. False with why set otherwise.
    bool open(const std::string& socket, std::string& why) {
        // The second round trip brings the heads and the manager's first done.
        if (!wayland::connect(socket, registryListener, this, display_, registry_, why)) return false;
        if (kwin_) {
            why = "the Wayland display " + socket +
                  " is KWin's (it offers kde_output_management_v2), which the kde backend serves";
            return false;
        }
        if (!manager_) {
            why = "the Wayland display " + socket +
                  " offers no wlroots output management (zwlr_output_manager_v1)";
            return false;
        }
        if (!haveSerial_) {
            why = "the Wayland display " + socket + " sent no output configuration";
            return false;
        }
        return true;
    }

    // Handles what the socket holds now, without waiting. False when the connection is gone.
    bool pump() { return wayland::dispatch(display_, nullptr, Clock::now()) == Wait::done; }
    Wait waitFor(const bool& flag, Clock::time_point deadline) {
        return wayland::dispatch(display_, &flag, deadline);
    }
    Wait sync(Clock::time_point deadline) { return wayland::sync(display_, deadline); }

    // True once since the model was last built: a done said the configuration changed.
    bool takeChanged() { return std::exchange(changed_, false); }
    // Whether a done has come since watchDone(): a change's result is in once one has.
    void watchDone() { doneSince_ = false; }
    const bool& doneSince() const { return doneSince_; }
    std::uint32_t serial() const { return serial_; }
    zwlr_output_manager_v1* manager() const { return manager_; }
    const std::vector<std::unique_ptr<Head>>& heads() const { return heads_; }

    Head* headNamed(const std::string& name) const {
        for (auto& h : heads_)
            if (h->complete && h->name == name) return h.get();
        return nullptr;
    }

    // The model: every head in the order it was announced; the first one that is on is the current
    // device, as the protocol knows no primary output.
    void fill(DisplayConfig& config, std::set<std::string>& toldWithoutModes) {
        std::size_t complete = 0;
        for (auto& h : heads_) complete += h->complete;
        // Only where heads sit, how they are turned, which are on and in which mode changed: the
        // devices are brought up to date where they are, and their modes stay as they were admitted.
        if (!std::exchange(rebuild_, false) && complete == config.devices.size()) {
            bool primaryTaken = false;
            std::size_t d = 0;
            for (auto& h : heads_)
                if (h->complete) place(*h, config.devices[d++], primaryTaken);
            return;
        }
        config.devices.clear();
        bool primaryTaken = false;
        for (auto& h : heads_) {
            if (!h->complete) continue;
            DisplayDevice device;
            device.name = h->name;
            device.connected = true;
            const std::vector<Mode*> modes = h->listed();
            const std::vector<std::string> keys = modeKeys(modes);
            device.modes.reserve(modes.size());
            for (std::size_t i = 0; i < modes.size(); ++i) {
                const Mode* m = modes[i];
                device.modes.push_back(DisplayMode{std::uint32_t(m->width), std::uint32_t(m->height), 32,
                                                   m->refresh / 1000.0, false, false, keys[i]});
            }
            // Once per head and process: the list is empty for a reason the user should learn.
            if (modes.empty() && toldWithoutModes.insert(h->name).second)
                std::fprintf(
                    stderr,
                    "screenmodes: wlroots: %s lists no modes (a virtual output, or one with a custom "
                    "mode only), so its mode cannot be listed or changed\n",
                    printable(h->name).c_str());
            config.devices.push_back(std::move(device));
        }
        admitModes(config, "wlroots");
        // Where each mode is among the device's modes now: admitModes keeps the order of those it keeps.
        std::size_t d = 0;
        for (auto& h : heads_) {
            if (!h->complete) continue;
            DisplayDevice& device = config.devices[d++];
            const std::vector<Mode*> modes = h->listed();
            const std::vector<std::string> keys = modeKeys(modes);
            std::size_t k = 0;
            for (std::size_t i = 0; i < modes.size(); ++i)
                modes[i]->admitted =
                    k < device.modes.size() && device.modes[k].key == keys[i] ? std::int32_t(k++) : -1;
            place(*h, device, primaryTaken);
        }
    }

private:
    // What may change of a device without a change of its modes.
    static void place(const Head& h, DisplayDevice& device, bool& primaryTaken) {
        device.primary = h.state.enabled && !primaryTaken;
        primaryTaken = primaryTaken || device.primary;
        device.position = POINTL{h.state.x, h.state.y};
        // The transforms 0-3 turn by 0, 90, 180 and 270 degrees, 4-7 likewise after a flip, which the
        // record cannot say.
        device.orientation = DWORD(h.state.transform & 3);
        const Mode* current = h.state.current;
        device.currentMode = h.state.enabled && current && !current->standIn ? current->admitted : -1;
    }

    static void onGlobal(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) {
        auto* c = static_cast<Connection*>(self);
        const std::string_view i = interface;
        if (i == zwlr_output_manager_v1_interface.name && !c->manager_) {
            c->managerGlobal_ = name;
            c->manager_ = static_cast<zwlr_output_manager_v1*>(wl_registry_bind(
                registry, name, &zwlr_output_manager_v1_interface, std::min(version, managerVersion)));
            zwlr_output_manager_v1_add_listener(c->manager_, &managerListener, c);
        } else if (i == "kde_output_management_v2") {
            c->kwin_ = true;
        }
    }

    static void onGlobalRemove(void* self, wl_registry*, std::uint32_t name) {
        auto* c = static_cast<Connection*>(self);
        if (c->manager_ && name == c->managerGlobal_) c->lost();
    }

    // The manager is gone: nothing it said holds any more.
    void lost() {
        heads_.clear();
        if (manager_) zwlr_output_manager_v1_destroy(manager_);
        manager_ = nullptr;
        changed_ = rebuild_ = true;
    }

    static Connection* conn(void* data) { return static_cast<Connection*>(data); }
    static void onHead(void* data, zwlr_output_manager_v1*, zwlr_output_head_v1* proxy) {
        auto h = std::make_unique<Head>();
        h->connection = conn(data);
        h->proxy = proxy;
        zwlr_output_head_v1_add_listener(proxy, &headListener, h.get());
        conn(data)->heads_.push_back(std::move(h));
        conn(data)->rebuild_ = true;
    }
    static void onDone(void* data, zwlr_output_manager_v1*, std::uint32_t serial) {
        Connection* c = conn(data);
        for (auto& h : c->heads_) {
            h->modes.insert(h->modes.end(), h->newModes.begin(), h->newModes.end());
            h->newModes.clear();
            h->state = h->pending;
            h->complete = true;
        }
        c->serial_ = serial;
        c->haveSerial_ = true;
        c->doneSince_ = true;
        c->changed_ = true;
    }
    static void onFinished(void* data, zwlr_output_manager_v1*) { conn(data)->lost(); }

    static Head* head(void* data) { return static_cast<Head*>(data); }
    static void onName(void* data, zwlr_output_head_v1*, const char* name) { head(data)->name = name; }
    static void onMode(void* data, zwlr_output_head_v1*, zwlr_output_mode_v1* proxy) {
        auto* m = new Mode;
        m->head = head(data);
        m->proxy = proxy;
        m->enabledEventsBefore = head(data)->enabledEvents;
        zwlr_output_mode_v1_add_listener(proxy, &modeListener, m);
        head(data)->newModes.push_back(m);
        head(data)->connection->rebuild_ = true;
    }
    static void onEnabled(void* data, zwlr_output_head_v1*, std::int32_t enabled) {
        head(data)->pending.enabled = enabled != 0;
        ++head(data)->enabledEvents;
    }
    static void onCurrentMode(void* data, zwlr_output_head_v1*, zwlr_output_mode_v1* mode) {
        head(data)->pending.current =
            mode ? static_cast<Mode*>(zwlr_output_mode_v1_get_user_data(mode)) : nullptr;
    }
    static void onPosition(void* data, zwlr_output_head_v1*, std::int32_t x, std::int32_t y) {
        head(data)->pending.x = x;
        head(data)->pending.y = y;
    }
    static void onTransform(void* data, zwlr_output_head_v1*, std::int32_t transform) {
        head(data)->pending.transform = transform;
    }
    static void onScale(void* data, zwlr_output_head_v1*, wl_fixed_t scale) {
        head(data)->pending.scale = scale;
    }
    static void onHeadFinished(void* data, zwlr_output_head_v1*) {
        Head* h = head(data);
        Connection* c = h->connection;
        c->heads_.erase(
            std::find_if(c->heads_.begin(), c->heads_.end(), [&](auto& p) { return p.get() == h; }));
        c->changed_ = c->rebuild_ = true;
    }
    static void ignoreString(void*, zwlr_output_head_v1*, const char*) {}
    static void ignoreSize(void*, zwlr_output_head_v1*, std::int32_t, std::int32_t) {}
    static void ignoreUint(void*, zwlr_output_head_v1*, std::uint32_t) {}

    static Mode* mode(void* data) { return static_cast<Mode*>(data); }
    static void onModeSize(void* data, zwlr_output_mode_v1*, std::int32_t w, std::int32_t h) {
        Mode* m = mode(data);
        // A mode's own size comes right after it is announced; wlroots' stand-in gets one only with the
        // head's state, after its enabled event.
        if (m->width == 0 && m->height == 0 && m->head->enabledEvents != m->enabledEventsBefore)
            m->standIn = true;
        m->width = w;
        m->height = h;
        m->head->connection->rebuild_ = true;
    }
    static void onModeRefresh(void* data, zwlr_output_mode_v1*, std::int32_t refresh) {
        mode(data)->refresh = refresh;
        mode(data)->head->connection->rebuild_ = true;
    }
    static void onModePreferred(void* data, zwlr_output_mode_v1*) { mode(data)->preferred = true; }
    static void onModeFinished(void* data, zwlr_output_mode_v1*) {
        Mode* m = mode(data);
        Head* h = m->head;
        for (auto* list : {&h->modes, &h->newModes})
            list->erase(std::remove(list->begin(), list->end(), m), list->end());
        if (h->state.current == m) h->state.current = nullptr;
        if (h->pending.current == m) h->pending.current = nullptr;
        release(m->proxy);
        delete m;
        h->connection->changed_ = h->connection->rebuild_ = true;
    }

    static constexpr wl_registry_listener registryListener{onGlobal, onGlobalRemove};
    static constexpr zwlr_output_manager_v1_listener managerListener{onHead, onDone, onFinished};
    static constexpr zwlr_output_head_v1_listener headListener{
        onName,      ignoreString, ignoreSize,     onMode,       onEnabled,    onCurrentMode, onPosition,
        onTransform, onScale,      onHeadFinished, ignoreString, ignoreString, ignoreString,  ignoreUint};
    static constexpr zwlr_output_mode_v1_listener modeListener{onModeSize, onModeRefresh, onModePreferred,
                                                               onModeFinished};

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_output_manager_v1* manager_ = nullptr;
    std::uint32_t managerGlobal_ = 0;
    std::vector<std::unique_ptr<Head>> heads_;  // in the order the compositor announced them
    std::uint32_t serial_ = 0;
    bool haveSerial_ = false;
    bool doneSince_ = false;
    bool kwin_ = false;
    bool changed_ = true;
    bool rebuild_ = true;  // heads or modes came, went or changed since the model was built
};

class WlrootsService final : public DisplayService {
public:
    WlrootsService(std::string socket, std::unique_ptr<Connection> connection)
        : socket_(std::move(socket)), connection_(std::move(connection)) {}

    // The cache rule: the model is built again only after a done said something changed. The socket is
    // looked at once a millisecond at most while nothing changed, as a listing reads once per mode; an
    // event of the last millisecond is as good as one still on its way.
    const DisplayConfig* read() override {
        if (!connected()) return nullptr;
        const auto now = Clock::now();
        if (now - lastPump_ >= std::chrono::milliseconds(1)) {
            lastPump_ = now;
            if (!connection_->pump() || !connection_->manager()) {
                // The compositor went away: a new one on the same display is taken at once, or at the
                // next call.
                connection_.reset();
                if (!connected()) return nullptr;
            }
        }
        if (connection_->takeChanged()) connection_->fill(config_, toldWithoutModes_);
        return &config_;
    }

    LONG apply(const DisplayConfig& config, std::size_t device, std::size_t mode, bool persist) override {
        if (device >= config.devices.size() || mode >= config.devices[device].modes.size())
            return DISP_CHANGE_BADMODE;
        const std::string name = config.devices[device].name;
        const DisplayMode wanted = config.devices[device].modes[mode];
        if (!connected() || !connection_->pump() || !connection_->manager()) {
            connection_.reset();
            return DISP_CHANGE_FAILED;
        }
        lastPump_ = {};  // whatever happens, the next read looks at the socket
        const auto deadline = Clock::now() + wayland::waitLimit;
        // A configuration cancelled because the compositor's changed meanwhile is made once more
        // against the new one, if the exact mode is still there.
        LONG result = DISP_CHANGE_FAILED;
        for (int attempt = 0; attempt < 2; ++attempt) {
            Outcome outcome = applyOnce(name, wanted.key, deadline, result);
            if (outcome != Outcome::cancelled) break;
            result = DISP_CHANGE_FAILED;
            if (attempt == 0 && connection_->sync(deadline) != Wait::done) {
                connection_.reset();
                return DISP_CHANGE_FAILED;
            }
        }
        if (result != DISP_CHANGE_SUCCESSFUL || !persist) return result;
        // The key names the exact mode across sessions, where the rounded rate would not tell two 60 Hz
        // modes of one size apart.
        StoredSetting setting = storedSettingOf(name, fieldsOf(wanted));
        setting.modeName = wanted.key;
        return storeChangedSetting(setting);
    }

    bool storedMode(const DisplayConfig& config, std::size_t device, DisplayMode& mode) override {
        if (device >= config.devices.size()) return false;
        StoredSetting stored;
        if (!findStoredSetting(config.devices[device].name, stored)) return false;
        mode = storedModeOf(stored);
        // The exact mode stored, else one of the same size and rate in millihertz (the key without which
        // of several such it was).
        const auto base = [](std::string_view key) { return key.substr(0, key.find('#')); };
        for (int pass = 0; pass < 2 && mode.key.empty(); ++pass)
            for (const DisplayMode& m : config.devices[device].modes)
                if (pass == 0 ? m.key == stored.modeName : base(m.key) == base(stored.modeName)) {
                    mode.key = m.key;
                    break;
                }
        return true;
    }

private:
    enum class Outcome { answered, cancelled };

    struct Answer {
        bool given = false, succeeded = false, cancelled = false;
    };
    static void onSucceeded(void* data, zwlr_output_configuration_v1*) {
        static_cast<Answer*>(data)->given = static_cast<Answer*>(data)->succeeded = true;
    }
    static void onFailed(void* data, zwlr_output_configuration_v1*) {
        static_cast<Answer*>(data)->given = true;
    }
    static void onCancelled(void* data, zwlr_output_configuration_v1*) {
        static_cast<Answer*>(data)->given = static_cast<Answer*>(data)->cancelled = true;
    }
    static constexpr zwlr_output_configuration_v1_listener answerListener{onSucceeded, onFailed, onCancelled};

    // The mode of head that key names now, or null.
    static const Mode* modeKeyed(const Head& head, const std::string& key) {
        const std::vector<Mode*> modes = head.listed();
        const std::vector<std::string> keys = modeKeys(modes);
        for (std::size_t i = 0; i < modes.size(); ++i)
            if (keys[i] == key) return modes[i];
        return nullptr;
    }

    // One configuration against the last serial: the named head in the mode key names, keeping its
    // place, transform and scale; every other head exactly as it is, or off. result is set unless the
    // compositor cancelled it.
    Outcome applyOnce(const std::string& name, const std::string& key, Clock::time_point deadline,
                      LONG& result) {
        Head* target = connection_->headNamed(name);
        const Mode* mode = target ? modeKeyed(*target, key) : nullptr;
        if (!mode) {
            result = DISP_CHANGE_BADMODE;
            return Outcome::answered;
        }
        zwlr_output_configuration_v1* change =
            zwlr_output_manager_v1_create_configuration(connection_->manager(), connection_->serial());
        Answer answer;
        zwlr_output_configuration_v1_add_listener(change, &answerListener, &answer);
        std::vector<zwlr_output_configuration_head_v1*> settings;
        // Every head is named: leaving one out is a protocol error.
        for (auto& h : connection_->heads()) {
            if (!h->complete) continue;
            const HeadState& s = h->state;
            if (h.get() != target && !s.enabled) {
                zwlr_output_configuration_v1_disable_head(change, h->proxy);
                continue;
            }
            zwlr_output_configuration_head_v1* set =
                zwlr_output_configuration_v1_enable_head(change, h->proxy);
            settings.push_back(set);
            if (h.get() == target) {
                zwlr_output_configuration_head_v1_set_mode(set, mode->proxy);
                // A head that was off has no place, transform or scale to keep: the compositor's own.
                if (!s.enabled) continue;
            } else if (s.current && !s.current->standIn) {
                zwlr_output_configuration_head_v1_set_mode(set, s.current->proxy);
            } else if (s.current) {
                zwlr_output_configuration_head_v1_set_custom_mode(set, s.current->width, s.current->height,
                                                                  s.current->refresh);
            }
            zwlr_output_configuration_head_v1_set_position(set, s.x, s.y);
            zwlr_output_configuration_head_v1_set_transform(set, s.transform);
            zwlr_output_configuration_head_v1_set_scale(set, s.scale);
        }
        zwlr_output_configuration_v1_apply(change);
        connection_->watchDone();
        const Wait wait = connection_->waitFor(answer.given, deadline);
        for (auto* set : settings) zwlr_output_configuration_head_v1_destroy(set);
        zwlr_output_configuration_v1_destroy(change);
        result = DISP_CHANGE_FAILED;
        if (wait != Wait::done) {
            // Dropped rather than kept: a compositor reads nothing more of a client gone, so a change
            // that timed out does not happen behind a failure reported.
            connection_.reset();
            return Outcome::answered;
        }
        if (answer.cancelled) return Outcome::cancelled;
        if (!answer.succeeded) return Outcome::answered;
        // The compositor sends the heads' new state after succeeded, closed by a done: the change
        // happened only if the head shows the mode then (a compositor may accept a change and not
        // make it).
        if (connection_->sync(deadline) != Wait::done) {
            connection_.reset();
            return Outcome::answered;
        }
        if (!shows(name, key) && !connection_->doneSince() &&
            connection_->waitFor(connection_->doneSince(), deadline) != Wait::done) {
            connection_.reset();
            return Outcome::answered;
        }
        result = shows(name, key) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
        return Outcome::answered;
    }

    bool shows(const std::string& name, const std::string& key) const {
        const Head* h = connection_ ? connection_->headNamed(name) : nullptr;
        return h && h->state.enabled && h->state.current && h->state.current == modeKeyed(*h, key);
    }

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
    std::set<std::string> toldWithoutModes_;
};

}  // namespace

std::unique_ptr<DisplayService> openWlrootsService(std::string& why) {
    std::string socket = wayland::displaySocket(why);
    if (socket.empty()) return nullptr;
    auto connection = std::make_unique<Connection>();
    if (!connection->open(socket, why)) return nullptr;
    return std::make_unique<WlrootsService>(std::move(socket), std::move(connection));
}

}  // namespace winuser
