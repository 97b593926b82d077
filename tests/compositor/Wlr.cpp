// wlroots' output management on the test compositor's model. The events and their order are wlroots'
// (types/wlr_output_management_v1.c, and sway 1.7 as WAYLAND_DEBUG=1 shows it): on bind, for each head
// its name, description, make and model (version 2 on), each mode (the mode, then its size, refresh
// and preferred), enabled, and while it is on current_mode, position, transform and scale; then one
// done with a serial for all heads. A head without modes gets one mode object with no size of its own,
// as wlroots sends for a virtual output; while the head is on, its custom mode comes in that object with
// the head's state. After a change only what changed is sent, then one done; for
// a client's configuration succeeded comes first, as sway sends it. A configuration made against an
// old serial is cancelled; one that leaves a head out, names one twice or sets a property twice is a
// protocol error. A head without modes takes only the custom mode it has.
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Protocols.h"
#include "wlr-output-management-unstable-v1-server-protocol.h"
#include "xdg-shell-server-protocol.h"

namespace testcompositor {

namespace {

std::string modeText(std::int32_t width, std::int32_t height, std::int32_t refresh) {
    return std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(refresh);
}

class Wlr final : public Model::Observer {
public:
    Wlr(wl_display* display, Model& model) : display_(display), model_(model) {
        wl_global_create(display, &zwlr_output_manager_v1_interface, 4, this, bindManager);
        for (const Output& o : model.outputs()) sent_[o.id] = o;
        serial_ = wl_display_next_serial(display);
        model.addObserver(this);
    }

    void outputAdded(const Output& output) override {
        sent_[output.id] = output;
        for (Manager* m : managers_) sendHead(m, output);
        structural_ = true;
        scheduleDone();
    }

    void outputRemoved(const Output& output) override {
        sent_.erase(output.id);
        for (Manager* m : managers_)
            for (Head* h : std::vector<Head*>(m->heads))
                if (h->output == output.id) {
                    for (ModeRef* ref : h->modes) {
                        zwlr_output_mode_v1_send_finished(ref->resource);
                        ref->head = nullptr;
                    }
                    h->modes.clear();
                    zwlr_output_head_v1_send_finished(h->resource);
                    h->manager = nullptr;
                    std::erase(m->heads, h);
                }
        structural_ = true;
        scheduleDone();
    }

    void outputChanged(const Output&) override {
        // Sent as one batch once the change is complete (several outputs may change at once).
        if (!flushing_) scheduleDone();
    }

private:
    struct Head;
    struct ModeRef {
        Head* head = nullptr;    // null once the head object or its output is gone
        std::uint32_t mode = 0;  // a Mode::id; 0 for the stand-in of an output without modes
        wl_resource* resource = nullptr;
    };
    struct Manager;
    struct Head {
        Manager* manager = nullptr;
        std::uint32_t output = 0;
        wl_resource* resource = nullptr;
        std::vector<ModeRef*> modes;
        wl_resource* modeOf(std::uint32_t id) const {
            for (ModeRef* ref : modes)
                if (ref->mode == id) return ref->resource;
            return nullptr;
        }
    };
    struct Manager {
        Wlr* wlr = nullptr;
        wl_resource* resource = nullptr;
        std::vector<Head*> heads;
    };

    // What one configuration says of one head.
    struct Entry {
        std::uint32_t output = 0;
        bool enabled = false;
        std::optional<std::uint32_t> mode;
        std::optional<std::tuple<std::int32_t, std::int32_t, std::int32_t>> customMode;
        std::optional<std::pair<std::int32_t, std::int32_t>> position;
        std::optional<std::int32_t> transform;
        std::optional<double> scale;
        bool adaptiveSync = false;
    };
    struct Configuration;
    struct EntryRef {
        Configuration* config = nullptr;  // null once the configuration is gone
        std::size_t index = 0;
    };
    struct Configuration {
        Wlr* wlr = nullptr;
        std::uint32_t serial = 0;
        bool used = false;
        std::vector<Entry> entries;
        std::vector<EntryRef*> refs;
    };

    static Wlr* of(wl_resource* manager) {
        return static_cast<Manager*>(wl_resource_get_user_data(manager))->wlr;
    }

    void scheduleDone() {
        if (!idle_) idle_ = wl_event_loop_add_idle(wl_display_get_event_loop(display_), onIdle, this);
    }
    static void onIdle(void* self) {
        auto* w = static_cast<Wlr*>(self);
        w->idle_ = nullptr;
        w->flush(std::exchange(w->structural_, false));
    }

    // Sends every head's changes since it was last sent, then one done with a new serial (always after
    // an output came or went, which the caller says with force).
    void flush(bool force) {
        flushing_ = true;
        bool changed = force;
        for (const Output& now : model_.outputs()) {
            Output& was = sent_[now.id];
            for (Manager* m : managers_)
                for (Head* h : m->heads)
                    if (h->output == now.id) changed |= sendChanges(h, was, now);
            changed |= was.enabled != now.enabled || was.currentMode != now.currentMode || was.x != now.x ||
                       was.y != now.y || was.transform != now.transform || was.scale != now.scale;
            was = now;
        }
        if (changed) {
            serial_ = wl_display_next_serial(display_);
            for (Manager* m : managers_) zwlr_output_manager_v1_send_done(m->resource, serial_);
        }
        flushing_ = false;
    }

    // As wlroots' head_send_state: enabled when it changed, and while the head is on the properties
    // that changed (all of them with all set).
    static bool sendChanges(Head* h, const Output& was, const Output& now, bool all = false) {
        bool sent = false;
        if (all || was.enabled != now.enabled) {
            zwlr_output_head_v1_send_enabled(h->resource, now.enabled);
            sent = true;
        }
        if (!now.enabled) return sent;
        if (all || was.currentMode != now.currentMode || was.enabled != now.enabled)
            if (wl_resource* mode = h->modeOf(now.modes.empty() ? 0 : now.currentMode)) {
                // The stand-in of an output without modes gets its size only now, as wlroots sends it.
                if (now.modes.empty() && now.customWidth > 0) {
                    zwlr_output_mode_v1_send_size(mode, now.customWidth, now.customHeight);
                    if (now.customRefresh > 0) zwlr_output_mode_v1_send_refresh(mode, now.customRefresh);
                }
                zwlr_output_head_v1_send_current_mode(h->resource, mode);
                sent = true;
            }
        if (all || was.x != now.x || was.y != now.y) {
            zwlr_output_head_v1_send_position(h->resource, now.x, now.y);
            sent = true;
        }
        if (all || was.transform != now.transform) {
            zwlr_output_head_v1_send_transform(h->resource, now.transform);
            sent = true;
        }
        if (all || was.scale != now.scale) {
            zwlr_output_head_v1_send_scale(h->resource, wl_fixed_from_double(now.scale));
            sent = true;
        }
        return sent;
    }

    void sendHead(Manager* m, const Output& o) {
        wl_client* client = wl_resource_get_client(m->resource);
        const int version = wl_resource_get_version(m->resource);
        wl_resource* r = wl_resource_create(client, &zwlr_output_head_v1_interface, version, 0);
        if (!r) {
            wl_client_post_no_memory(client);
            return;
        }
        auto* h = new Head;
        h->manager = m;
        h->output = o.id;
        h->resource = r;
        wl_resource_set_implementation(r, &headImplementation, h, destroyHead);
        m->heads.push_back(h);
        zwlr_output_manager_v1_send_head(m->resource, r);
        zwlr_output_head_v1_send_name(r, o.name.c_str());
        zwlr_output_head_v1_send_description(r, ("screenmodes test output " + o.name).c_str());
        if (version >= ZWLR_OUTPUT_HEAD_V1_MAKE_SINCE_VERSION) {
            zwlr_output_head_v1_send_make(r, o.make.c_str());
            zwlr_output_head_v1_send_model(r, o.model.c_str());
            // A serial of its own, as a monitor's EDID gives one: clients that tell monitors apart by
            // make, model and serial (Budgie's display daemon) see two outputs, not one twice.
            zwlr_output_head_v1_send_serial_number(r, o.name.c_str());
        }
        auto sendMode = [&](std::uint32_t id) -> wl_resource* {
            wl_resource* mr = wl_resource_create(client, &zwlr_output_mode_v1_interface, version, 0);
            if (!mr) return nullptr;
            auto* ref = new ModeRef{h, id, mr};
            wl_resource_set_implementation(mr, &modeImplementation, ref, destroyMode);
            h->modes.push_back(ref);
            zwlr_output_head_v1_send_mode(r, mr);
            return mr;
        };
        for (const Mode& mode : o.modes) {
            wl_resource* mr = sendMode(mode.id);
            if (!mr) return wl_client_post_no_memory(client);
            zwlr_output_mode_v1_send_size(mr, mode.width, mode.height);
            if (mode.refresh > 0) zwlr_output_mode_v1_send_refresh(mr, mode.refresh);
            if (mode.preferred) zwlr_output_mode_v1_send_preferred(mr);
        }
        if (o.modes.empty() && !sendMode(0)) return wl_client_post_no_memory(client);
        sendChanges(h, o, o, true);
    }

    static void bindManager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        auto* w = static_cast<Wlr*>(data);
        wl_resource* r = wl_resource_create(client, &zwlr_output_manager_v1_interface, int(version), id);
        if (!r) {
            wl_client_post_no_memory(client);
            return;
        }
        auto* m = new Manager{w, r, {}};
        wl_resource_set_implementation(r, &managerImplementation, m, destroyManager);
        w->managers_.push_back(m);
        for (const Output& o : w->model_.outputs()) w->sendHead(m, w->sent_[o.id]);
        zwlr_output_manager_v1_send_done(r, w->serial_);
    }

    static void destroyManager(wl_resource* r) {
        auto* m = static_cast<Manager*>(wl_resource_get_user_data(r));
        for (Head* h : m->heads) h->manager = nullptr;
        std::erase(m->wlr->managers_, m);
        delete m;
    }
    static void destroyHead(wl_resource* r) {
        auto* h = static_cast<Head*>(wl_resource_get_user_data(r));
        if (h->manager) std::erase(h->manager->heads, h);
        for (ModeRef* ref : h->modes) ref->head = nullptr;
        delete h;
    }
    static void destroyMode(wl_resource* r) {
        auto* ref = static_cast<ModeRef*>(wl_resource_get_user_data(r));
        if (ref->head) std::erase(ref->head->modes, ref);
        delete ref;
    }

    static void createConfiguration(wl_client* client, wl_resource* manager, std::uint32_t id,
                                    std::uint32_t serial) {
        wl_resource* r = wl_resource_create(client, &zwlr_output_configuration_v1_interface,
                                            wl_resource_get_version(manager), id);
        if (!r) {
            wl_client_post_no_memory(client);
            return;
        }
        auto* c = new Configuration{of(manager), serial, false, {}, {}};
        wl_resource_set_implementation(r, &configurationImplementation, c, [](wl_resource* r) {
            auto* c = static_cast<Configuration*>(wl_resource_get_user_data(r));
            for (EntryRef* ref : c->refs) ref->config = nullptr;
            delete c;
        });
    }
    static void stop(wl_client*, wl_resource* manager) {
        zwlr_output_manager_v1_send_finished(manager);
        wl_resource_destroy(manager);
    }

    static Configuration* config(wl_resource* r) {
        return static_cast<Configuration*>(wl_resource_get_user_data(r));
    }

    // The entry of a head new to the configuration; null after a protocol error (a used configuration,
    // a head named twice) or for a head whose output is gone.
    static Entry* add(wl_resource* r, wl_resource* head, bool enabled) {
        Configuration* c = config(r);
        if (c->used) {
            wl_resource_post_error(r, ZWLR_OUTPUT_CONFIGURATION_V1_ERROR_ALREADY_USED,
                                   "configuration already used");
            return nullptr;
        }
        auto* h = static_cast<Head*>(wl_resource_get_user_data(head));
        if (!h->manager) return nullptr;
        for (const Entry& e : c->entries)
            if (e.output == h->output) {
                wl_resource_post_error(r, ZWLR_OUTPUT_CONFIGURATION_V1_ERROR_ALREADY_CONFIGURED_HEAD,
                                       "head configured twice");
                return nullptr;
            }
        c->entries.push_back(Entry{});
        c->entries.back().output = h->output;
        c->entries.back().enabled = enabled;
        return &c->entries.back();
    }
    static void enableHead(wl_client* client, wl_resource* r, std::uint32_t id, wl_resource* head) {
        const bool added = add(r, head, true) != nullptr;
        wl_resource* settings = wl_resource_create(client, &zwlr_output_configuration_head_v1_interface,
                                                   wl_resource_get_version(r), id);
        if (!settings) {
            wl_client_post_no_memory(client);
            return;
        }
        // A head gone, or refused, gets an inert object: its requests change nothing.
        auto* ref = new EntryRef{added ? config(r) : nullptr, config(r)->entries.size() - 1};
        if (added) config(r)->refs.push_back(ref);
        wl_resource_set_implementation(settings, &settingsImplementation, ref, [](wl_resource* s) {
            auto* ref = static_cast<EntryRef*>(wl_resource_get_user_data(s));
            if (ref->config) std::erase(ref->config->refs, ref);
            delete ref;
        });
    }
    static void disableHead(wl_client*, wl_resource* r, wl_resource* head) { add(r, head, false); }

    // The entry behind a head configuration, or null (inert); a property set twice is a protocol error.
    template <typename T>
    static Entry* settable(wl_resource* s, std::optional<T> Entry::*field) {
        auto* ref = static_cast<EntryRef*>(wl_resource_get_user_data(s));
        if (!ref->config || ref->config->used) return nullptr;
        Entry* e = &ref->config->entries[ref->index];
        if ((e->*field).has_value()) {
            wl_resource_post_error(s, ZWLR_OUTPUT_CONFIGURATION_HEAD_V1_ERROR_ALREADY_SET,
                                   "property set twice");
            return nullptr;
        }
        return e;
    }
    static void setMode(wl_client*, wl_resource* s, wl_resource* mode) {
        Entry* e = settable(s, &Entry::mode);
        if (!e) return;
        auto* ref = static_cast<ModeRef*>(wl_resource_get_user_data(mode));
        if (e->customMode || !ref->head || ref->head->output != e->output) {
            wl_resource_post_error(s, ZWLR_OUTPUT_CONFIGURATION_HEAD_V1_ERROR_INVALID_MODE,
                                   "not a mode of this head");
            return;
        }
        e->mode = ref->mode;
    }
    static void setCustomMode(wl_client*, wl_resource* s, std::int32_t w, std::int32_t h,
                              std::int32_t refresh) {
        Entry* e = settable(s, &Entry::customMode);
        if (!e) return;
        if (e->mode || w <= 0 || h <= 0 || refresh < 0) {
            wl_resource_post_error(s, ZWLR_OUTPUT_CONFIGURATION_HEAD_V1_ERROR_INVALID_CUSTOM_MODE,
                                   "invalid custom mode");
            return;
        }
        e->customMode = {w, h, refresh};
    }
    static void setPosition(wl_client*, wl_resource* s, std::int32_t x, std::int32_t y) {
        if (Entry* e = settable(s, &Entry::position)) e->position = {x, y};
    }
    static void setTransform(wl_client*, wl_resource* s, std::int32_t t) {
        Entry* e = settable(s, &Entry::transform);
        if (!e) return;
        if (t < 0 || t > 7) {
            wl_resource_post_error(s, ZWLR_OUTPUT_CONFIGURATION_HEAD_V1_ERROR_INVALID_TRANSFORM,
                                   "invalid transform");
            return;
        }
        e->transform = t;
    }
    static void setScale(wl_client*, wl_resource* s, wl_fixed_t scale) {
        Entry* e = settable(s, &Entry::scale);
        if (!e) return;
        if (scale <= 0) {
            wl_resource_post_error(s, ZWLR_OUTPUT_CONFIGURATION_HEAD_V1_ERROR_INVALID_SCALE, "invalid scale");
            return;
        }
        e->scale = wl_fixed_to_double(scale);
    }
    static void setAdaptiveSync(wl_client*, wl_resource* s, std::uint32_t) {
        auto* ref = static_cast<EntryRef*>(wl_resource_get_user_data(s));
        if (ref->config) ref->config->entries[ref->index].adaptiveSync = true;
    }

    // "enable NAME mode WxH@R position X,Y transform T scale S" (what was set) or "disable NAME".
    std::string describe(const Entry& e) const {
        const Output* o = model_.output(e.output);
        std::string line = (e.enabled ? "enable " : "disable ") + (o ? o->name : "(gone)");
        if (e.mode) {
            const Mode* m = o ? o->mode(*e.mode) : nullptr;
            line += " mode " + (m ? modeText(m->width, m->height, m->refresh) : std::string("(stand-in)"));
        }
        if (e.customMode)
            line += " custom " + modeText(std::get<0>(*e.customMode), std::get<1>(*e.customMode),
                                          std::get<2>(*e.customMode));
        if (e.position)
            line +=
                " position " + std::to_string(e.position->first) + "," + std::to_string(e.position->second);
        if (e.transform) line += " transform " + std::to_string(*e.transform);
        if (e.scale) {
            char text[32];
            std::snprintf(text, sizeof text, " scale %g", *e.scale);
            line += text;
        }
        if (e.adaptiveSync) line += " adaptive_sync";
        return line;
    }

    static void apply(wl_client*, wl_resource* r) {
        Configuration* c = config(r);
        Wlr* w = c->wlr;
        if (c->used) {
            wl_resource_post_error(r, ZWLR_OUTPUT_CONFIGURATION_V1_ERROR_ALREADY_USED,
                                   "configuration already used");
            return;
        }
        c->used = true;
        for (const Entry& e : c->entries) w->model_.logRequest(w->describe(e));
        // A change someone else makes just now, when the test asked for one.
        w->model_.runBeforeApply();
        if (w->idle_) {
            wl_event_source_remove(w->idle_);
            w->idle_ = nullptr;
            w->flush(std::exchange(w->structural_, false));
        }
        if (c->serial != w->serial_) {
            w->model_.logRequest("apply cancelled");
            zwlr_output_configuration_v1_send_cancelled(r);
            return;
        }
        for (const Output& o : w->model_.outputs())
            if (std::none_of(c->entries.begin(), c->entries.end(),
                             [&](const Entry& e) { return e.output == o.id; })) {
                wl_resource_post_error(r, ZWLR_OUTPUT_CONFIGURATION_V1_ERROR_UNCONFIGURED_HEAD, "head %s not configured",
                                       o.name.c_str());
                return;
            }
        std::vector<OutputChange> changes;
        bool ok = true;
        for (const Entry& e : c->entries) {
            const Output* o = w->model_.output(e.output);
            OutputChange ch;
            ch.output = e.output;
            ch.enabled = e.enabled;
            if (e.mode && *e.mode) ch.mode = *e.mode;
            if (e.customMode) {
                // A custom mode that is one of the head's modes is that mode; on a head without modes it
                // is the head's own; on other heads this compositor cannot show it.
                // (Not a structured binding: clang 14 cannot capture one in the lambda.)
                const auto cw = std::get<0>(*e.customMode), chh = std::get<1>(*e.customMode),
                           cr = std::get<2>(*e.customMode);
                const auto m = std::find_if(o->modes.begin(), o->modes.end(), [&](const Mode& m) {
                    return m.width == cw && m.height == chh && m.refresh == cr;
                });
                if (m != o->modes.end())
                    ch.mode = m->id;
                else if (!o->modes.empty() || cw != o->customWidth || chh != o->customHeight ||
                         cr != o->customRefresh)
                    ok = false;
            }
            ch.position = e.position;
            ch.transform = e.transform;
            ch.scale = e.scale;
            changes.push_back(ch);
        }
        ok = ok && w->model_.apply(changes);
        w->model_.logRequest(ok ? "apply succeeded" : "apply failed");
        if (!ok) {
            zwlr_output_configuration_v1_send_failed(r);
            return;
        }
        zwlr_output_configuration_v1_send_succeeded(r);
        w->flush(false);
    }
    static void test(wl_client*, wl_resource* r) {
        Configuration* c = config(r);
        if (c->used) {
            wl_resource_post_error(r, ZWLR_OUTPUT_CONFIGURATION_V1_ERROR_ALREADY_USED,
                                   "configuration already used");
            return;
        }
        c->used = true;
        if (c->serial != c->wlr->serial_)
            zwlr_output_configuration_v1_send_cancelled(r);
        else
            zwlr_output_configuration_v1_send_succeeded(r);
    }
    static void destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

    // Request tables set by name, as the KDE module's: a request a newer protocol file adds stays null.
    static constexpr auto managerImplementation = [] {
        struct zwlr_output_manager_v1_interface i {};
        i.create_configuration = createConfiguration;
        i.stop = stop;
        return i;
    }();
    static constexpr auto headImplementation = [] {
        struct zwlr_output_head_v1_interface i {};
        i.release = destroy;
        return i;
    }();
    static constexpr auto modeImplementation = [] {
        struct zwlr_output_mode_v1_interface i {};
        i.release = destroy;
        return i;
    }();
    static constexpr auto configurationImplementation = [] {
        struct zwlr_output_configuration_v1_interface i {};
        i.enable_head = enableHead;
        i.disable_head = disableHead;
        i.apply = apply;
        i.test = test;
        i.destroy = destroy;
        return i;
    }();
    static constexpr auto settingsImplementation = [] {
        struct zwlr_output_configuration_head_v1_interface i {};
        i.set_mode = setMode;
        i.set_custom_mode = setCustomMode;
        i.set_position = setPosition;
        i.set_transform = setTransform;
        i.set_scale = setScale;
        i.set_adaptive_sync = setAdaptiveSync;
        return i;
    }();

    wl_display* display_;
    Model& model_;
    std::map<std::uint32_t, Output> sent_;  // each output as its clients last heard of it
    std::vector<Manager*> managers_;
    std::uint32_t serial_ = 0;
    wl_event_source* idle_ = nullptr;
    bool flushing_ = false;
    bool structural_ = false;  // an output came or went since the last done
};

}  // namespace

// A wlroots compositor also offers surfaces and a shell, which a Qt client (Budgie's display daemon)
// binds before it looks at the outputs, even one that shows no window. Surfaces here are inert: they
// show nothing and no frame callback ever comes; a client that asks for a window of the shell is told
// that this compositor shows none.
class Surfaces {
public:
    explicit Surfaces(wl_display* display) {
        wl_global_create(display, &wl_compositor_interface, 4, nullptr, bindCompositor);
        wl_global_create(display, &xdg_wm_base_interface, 1, nullptr, bindShell);
    }

private:
    static void destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

    template <typename Implementation>
    static void make(wl_client* client, const wl_interface* interface, int version, std::uint32_t id,
                     const Implementation* implementation) {
        wl_resource* r = wl_resource_create(client, interface, version, id);
        if (!r) return wl_client_post_no_memory(client);
        wl_resource_set_implementation(r, implementation, nullptr, nullptr);
    }

    // Request tables set by name, as the output manager's: a request a newer protocol file adds stays
    // null, and is never called at the versions bound here.
    static constexpr auto regionImplementation = [] {
        struct wl_region_interface i {};
        i.destroy = destroy;
        i.add = [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {};
        i.subtract = [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {};
        return i;
    }();
    static constexpr auto surfaceImplementation = [] {
        struct wl_surface_interface i {};
        i.destroy = destroy;
        i.attach = [](wl_client*, wl_resource*, wl_resource*, std::int32_t, std::int32_t) {};
        i.damage = [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {};
        i.frame = [](wl_client* client, wl_resource*, std::uint32_t id) {
            if (!wl_resource_create(client, &wl_callback_interface, 1, id)) wl_client_post_no_memory(client);
        };
        i.set_opaque_region = [](wl_client*, wl_resource*, wl_resource*) {};
        i.set_input_region = [](wl_client*, wl_resource*, wl_resource*) {};
        i.commit = [](wl_client*, wl_resource*) {};
        i.set_buffer_transform = [](wl_client*, wl_resource*, std::int32_t) {};
        i.set_buffer_scale = [](wl_client*, wl_resource*, std::int32_t) {};
        i.damage_buffer = [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t,
                             std::int32_t) {};
        return i;
    }();
    static constexpr auto compositorImplementation = [] {
        struct wl_compositor_interface i {};
        i.create_surface = [](wl_client* client, wl_resource* r, std::uint32_t id) {
            make(client, &wl_surface_interface, wl_resource_get_version(r), id, &surfaceImplementation);
        };
        i.create_region = [](wl_client* client, wl_resource*, std::uint32_t id) {
            make(client, &wl_region_interface, 1, id, &regionImplementation);
        };
        return i;
    }();
    static void noWindows(wl_resource* r) {
        wl_resource_post_error(r, XDG_WM_BASE_ERROR_ROLE, "the test compositor shows no windows");
    }
    static constexpr auto shellImplementation = [] {
        struct xdg_wm_base_interface i {};
        i.destroy = destroy;
        i.create_positioner = [](wl_client*, wl_resource* r, std::uint32_t) { noWindows(r); };
        i.get_xdg_surface = [](wl_client*, wl_resource* r, std::uint32_t, wl_resource*) { noWindows(r); };
        i.pong = [](wl_client*, wl_resource*, std::uint32_t) {};
        return i;
    }();

    static void bindCompositor(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
        make(client, &wl_compositor_interface, int(version), id, &compositorImplementation);
    }
    static void bindShell(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
        make(client, &xdg_wm_base_interface, int(version), id, &shellImplementation);
    }
};

void addWlrProtocols(wl_display* display, Model& model) {
    // Lives as long as the display: the compositor ends with it.
    static std::vector<std::unique_ptr<Wlr>> modules;
    static std::vector<std::unique_ptr<Surfaces>> surfaces;
    modules.push_back(std::make_unique<Wlr>(display, model));
    surfaces.push_back(std::make_unique<Surfaces>(display));
}

}  // namespace testcompositor
