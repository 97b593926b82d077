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
#include "winuser/desktops/DesktopStore.h"
#include "winuser/wayland/Client.h"
#include "winuser/wayland/Listener.h"
#include "winuser/wayland/ModeKeys.h"
#include "winuser/wayland/Modes.h"
#include "wlr-output-management-unstable-v1-client-protocol.h"

namespace winuser {

namespace {

using wayland::Clock;
using wayland::Wait;

// The newest version this file was written for; a newer compositor is bound at it, so it sends nothing
// we do not know. Heads, modes and configurations take the manager's version.
constexpr std::uint32_t managerVersion = 4;

struct Head;

struct Mode : wayland::ModeObject<Head, zwlr_output_mode_v1> {
    bool preferred = false;
    // wlroots gives a head without modes (a virtual output with a custom mode) one mode object of no
    // size of its own: its size comes with the head's state, after the head's enabled event. Such a
    // mode is the head's custom mode, not one of its modes.
    bool standIn = false;
    std::uint32_t enabledEventsBefore = 0;  // the head's enabled events before this mode was announced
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
        wayland::destroyModes(*this, [&](zwlr_output_mode_v1* m) { release(m, !closing); });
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
class Connection final : public wayland::Connection {
public:
    ~Connection() override {
        for (auto& h : heads_) h->closing = true;
        heads_.clear();
        if (manager_) zwlr_output_manager_v1_destroy(manager_);
    }

    // The compositor's connection on display, if it offers wlroots' output management and is not KWin.
    // The last backend on a Wayland display: a display it does not take is no other's.
    static std::unique_ptr<wayland::Connection> make(std::unique_ptr<wayland::Display>& display,
                                                     std::string& why) {
        const std::string socket = display->socket();
        if (display->offers("kde_output_management_v2"))
            why = "the Wayland display " + socket +
                  " is KWin's (it offers kde_output_management_v2), which the kde backend serves";
        else if (!display->offers(zwlr_output_manager_v1_interface.name))
            why = "the Wayland display " + socket +
                  " offers no wlroots output management (zwlr_output_manager_v1)";
        else if (auto c = std::make_unique<Connection>(); c->open(std::move(display), why))
            return c;
        display.reset();
        return nullptr;
    }

    bool alive() const override { return manager_ != nullptr; }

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
    void fill(DisplayConfig& config) override {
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
        // Each head's listed modes and their keys, made once: after admitModes they say where each
        // mode went.
        std::vector<std::pair<std::vector<Mode*>, std::vector<std::string>>> listed;
        listed.reserve(complete);
        // Once per head and process: the list is empty for a reason the user should learn.
        static std::set<std::string> toldWithoutModes;
        bool primaryTaken = false;
        for (auto& h : heads_) {
            if (!h->complete) continue;
            DisplayDevice device;
            device.name = h->name;
            device.connected = true;
            const auto& [modes, keys] = listed.emplace_back(h->listed(), std::vector<std::string>{});
            listed.back().second = modeKeys(modes);
            wayland::addModes(device, modes, keys);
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
            const auto& [modes, keys] = listed[d];
            DisplayDevice& device = config.devices[d++];
            wayland::noteAdmitted(device, modes, keys);
            place(*h, device, primaryTaken);
        }
    }

private:
    // The manager's first done carries the serial every configuration is made against.
    bool usable(const std::string& socket, std::string& why) override {
        if (manager_ && haveSerial_) return true;
        why = "the Wayland display " + socket + " sent no output configuration";
        return false;
    }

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

    void global(wl_registry* registry, std::uint32_t name, std::string_view i,
                std::uint32_t version) override {
        if (i != zwlr_output_manager_v1_interface.name || manager_) return;
        managerGlobal_ = name;
        manager_ = static_cast<zwlr_output_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_output_manager_v1_interface, std::min(version, managerVersion)));
        zwlr_output_manager_v1_add_listener(manager_, &managerListener, this);
    }

    void globalRemove(std::uint32_t name) override {
        if (manager_ && name == managerGlobal_) lost();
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
        m->output = head(data);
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
        if (m->width == 0 && m->height == 0 && m->output->enabledEvents != m->enabledEventsBefore)
            m->standIn = true;
        m->width = w;
        m->height = h;
        m->output->connection->rebuild_ = true;
    }
    static void onModeRefresh(void* data, zwlr_output_mode_v1*, std::int32_t refresh) {
        mode(data)->refresh = refresh;
        mode(data)->output->connection->rebuild_ = true;
    }
    static void onModePreferred(void* data, zwlr_output_mode_v1*) { mode(data)->preferred = true; }
    static void onModeFinished(void* data, zwlr_output_mode_v1*) {
        Head* h = mode(data)->output;
        wayland::forgetMode(*h, mode(data), [](zwlr_output_mode_v1* m) { release(m); });
        h->connection->changed_ = h->connection->rebuild_ = true;
    }

    // Set by event name (wayland/Listener.h): every event of the version we bind has its slot.
    static constexpr auto managerListener = wayland::listener<zwlr_output_manager_v1_listener>([](auto& l) {
        l.head = onHead;
        l.done = onDone;
        l.finished = onFinished;
    });
    static constexpr auto headListener = wayland::listener<zwlr_output_head_v1_listener>([](auto& l) {
        l.name = onName;
        l.description = ignoreString;
        l.physical_size = ignoreSize;
        l.mode = onMode;
        l.enabled = onEnabled;
        l.current_mode = onCurrentMode;
        l.position = onPosition;
        l.transform = onTransform;
        l.scale = onScale;
        l.finished = onHeadFinished;
        l.make = ignoreString;
        l.model = ignoreString;
        l.serial_number = ignoreString;
        l.adaptive_sync = ignoreUint;
    });
    static constexpr auto modeListener = wayland::listener<zwlr_output_mode_v1_listener>([](auto& l) {
        l.size = onModeSize;
        l.refresh = onModeRefresh;
        l.preferred = onModePreferred;
        l.finished = onModeFinished;
    });

    zwlr_output_manager_v1* manager_ = nullptr;
    std::uint32_t managerGlobal_ = 0;
    std::vector<std::unique_ptr<Head>> heads_;  // in the order the compositor announced them
    std::uint32_t serial_ = 0;
    bool haveSerial_ = false;
    bool doneSince_ = false;
    bool rebuild_ = true;  // heads or modes came, went or changed since the model was built
};

class WlrootsService final : public wayland::Service {
public:
    WlrootsService(std::string socket, std::unique_ptr<wayland::Connection> connection)
        : Service(std::move(socket), Connection::make, std::move(connection)) {}

    LONG apply(const DisplayConfig& config, std::size_t device, std::size_t mode, bool persist) override {
        if (!names(config, device, mode)) return DISP_CHANGE_BADMODE;
        const std::string name = config.devices[device].name;
        const DisplayMode wanted = config.devices[device].modes[mode];
        if (!current()) return DISP_CHANGE_FAILED;
        const auto deadline = Clock::now() + wayland::waitLimit;
        // A configuration cancelled because the compositor's changed meanwhile is made once more
        // against the new one, if the exact mode is still there.
        LONG result = DISP_CHANGE_FAILED;
        for (int attempt = 0; attempt < 2; ++attempt) {
            Outcome outcome = applyOnce(name, wanted.key, deadline, result);
            if (outcome != Outcome::cancelled) break;
            result = DISP_CHANGE_FAILED;
            if (attempt == 0 && wlr()->sync(deadline) != Wait::done) {
                drop();
                return DISP_CHANGE_FAILED;
            }
        }
        if (result != DISP_CHANGE_SUCCESSFUL || !persist) return result;
        // The key names the exact mode across sessions, where the rounded rate would not tell two 60 Hz
        // modes of one size apart.
        StoredSetting setting = storedSettingOf(name, fieldsOf(wanted));
        setting.modeName = wanted.key;
        // A desktop on the compositor may record the change itself (Budgie's display daemon): then
        // nothing of ours is written.
        Recording recording;
        recording.ours = !desktopRecordsChanges();
        return storeChangedSetting(setting, recording);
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

    Connection* wlr() const { return static_cast<Connection*>(connection()); }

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
    static constexpr auto answerListener = wayland::listener<zwlr_output_configuration_v1_listener>([](auto& l) {
        l.succeeded = onSucceeded;
        l.failed = onFailed;
        l.cancelled = onCancelled;
    });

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
        Connection* connection = wlr();
        Head* target = connection->headNamed(name);
        const Mode* mode = target ? modeKeyed(*target, key) : nullptr;
        if (!mode) {
            result = DISP_CHANGE_BADMODE;
            return Outcome::answered;
        }
        zwlr_output_configuration_v1* change =
            zwlr_output_manager_v1_create_configuration(connection->manager(), connection->serial());
        Answer answer;
        zwlr_output_configuration_v1_add_listener(change, &answerListener, &answer);
        std::vector<zwlr_output_configuration_head_v1*> settings;
        // Every head is named: leaving one out is a protocol error.
        for (auto& h : connection->heads()) {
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
        connection->watchDone();
        const Wait wait = connection->waitFor(answer.given, deadline);
        for (auto* set : settings) zwlr_output_configuration_head_v1_destroy(set);
        zwlr_output_configuration_v1_destroy(change);
        result = DISP_CHANGE_FAILED;
        if (wait != Wait::done) {
            drop();
            return Outcome::answered;
        }
        if (answer.cancelled) return Outcome::cancelled;
        if (!answer.succeeded) return Outcome::answered;
        // The compositor sends the heads' new state after succeeded, closed by a done: the change
        // happened only if the head shows the mode then (a compositor may accept a change and not
        // make it).
        if (connection->sync(deadline) != Wait::done ||
            (!shows(name, key) && !connection->doneSince() &&
             connection->waitFor(connection->doneSince(), deadline) != Wait::done)) {
            drop();
            return Outcome::answered;
        }
        result = shows(name, key) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
        return Outcome::answered;
    }

    bool shows(const std::string& name, const std::string& key) const {
        const Head* h = connection() ? wlr()->headNamed(name) : nullptr;
        return h && h->state.enabled && h->state.current && h->state.current == modeKeyed(*h, key);
    }
};

}  // namespace

std::unique_ptr<DisplayService> openWlrootsService(std::string& why) {
    return wayland::openService<WlrootsService>(Connection::make, why);
}

}  // namespace winuser
