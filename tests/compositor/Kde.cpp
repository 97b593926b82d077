// KWin's output protocols on the test compositor's model. The events, their order and their split into
// done-framed groups are KWin 5.27's as WAYLAND_DEBUG=1 shows them: on bind geometry, scale, eisa_id,
// name, serial_number, each mode (size, refresh, preferred), current_mode, uuid, edid, enabled,
// capabilities, overscan, vrr_policy, rgb_range, done; after a change one group per property that
// changed (geometry, scale, current_mode, enabled), each closed by its own done; the order's new list
// and the outputs' events before the configuration's applied.
//
// Three shapes of KWin, one per protocol name (main.cpp):
//   kde           each device a global of its own at version 2 and kde_output_order_v1 (KWin 5.27, 6.3);
//   kde-priority  each device a global at version 20, which sends every event of its version, its
//                 priority too, and no kde_output_order_v1: Plasma's order is the priorities alone;
//   kde-registry  the devices handed out by kde_output_device_registry_v2 (version 23, refused below
//                 21), with their priorities, and an order that names the enabled outputs only (KWin 6.7).
// The last two need a protocol file that has them (Debian testing's).
#include <wayland-server-core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Protocols.h"
#include "kde-output-device-v2-server-protocol.h"
#include "kde-output-management-v2-server-protocol.h"
#include "kde-output-order-v1-server-protocol.h"

namespace testcompositor {

namespace {

// Presents the model to Wayland clients as KDE output objects and turns their requests back into
// model changes. A Kde observes the model and keeps a Device with its own global for each output;
// each client that binds the global adds a Binding to that Device. Requests on a configuration
// object gather in its Configuration and reach the model only at apply. The model calls the
// observer methods from inside that apply, so clients hear the new state before the result.
// Bindings and Configurations hang on their Wayland resources as user data and are freed by the
// resources' destructors.
std::string modeText(const Mode& m) {
    return std::to_string(m.width) + "x" + std::to_string(m.height) + "@" + std::to_string(m.refresh);
}

enum class Shape { globals, priority, registry };

#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
constexpr bool shapesKnown = true;
#else
constexpr bool shapesKnown = false;
#endif

class Kde final : public Model::Observer {
public:
    Kde(wl_display* display, Model& model, Shape shape) : display_(display), model_(model), shape_(shape) {
        wl_global_create(display, &kde_output_management_v2_interface, 3, this, bindManagement);
        if (shape != Shape::priority) wl_global_create(display, &kde_output_order_v1_interface, 1, this, bindOrder);
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        if (shape == Shape::registry)
            wl_global_create(display, &kde_output_device_registry_v2_interface, 23, this, bindRegistry);
#endif
        for (const Output& o : model.outputs()) outputAdded(o);
        model.addObserver(this);
    }

    void outputAdded(const Output& output) override {
        auto device = std::make_unique<Device>();
        device->kde = this;
        device->output = output.id;
        device->sent = output;
        if (shape_ != Shape::registry)
            device->global = wl_global_create(display_, &kde_output_device_v2_interface,
                                              shape_ == Shape::priority ? 20 : 2, device.get(), bindDevice);
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        for (wl_resource* registry : registries_) handOut(registry, *device);
#endif
        devices_.push_back(std::move(device));
    }

    void outputRemoved(const Output& output) override {
        Device* device = deviceOf(output.id);
        if (!device) return;
        // Clients still holding the output get no more of its events; the global goes at once for new
        // clients, and is destroyed once the clients have had time to see it gone.
        // A device handed out by the registry is told it is gone.
        for (Binding* b : device->bindings) {
            b->device = nullptr;
#ifdef KDE_OUTPUT_DEVICE_V2_REMOVED_SINCE_VERSION
            if (wl_resource_get_version(b->resource) >= KDE_OUTPUT_DEVICE_V2_REMOVED_SINCE_VERSION)
                kde_output_device_v2_send_removed(b->resource);
#endif
        }
        if (device->global) {
            wl_global_remove(device->global);
            wl_event_source* timer =
                wl_event_loop_add_timer(wl_display_get_event_loop(display_), destroyGlobal, device->global);
            wl_event_source_timer_update(timer, 5000);
            timers_.push_back(timer);
        }
        devices_.erase(
            std::find_if(devices_.begin(), devices_.end(), [&](auto& d) { return d.get() == device; }));
    }

    void outputChanged(const Output& now) override {
        Device* device = deviceOf(now.id);
        if (!device) return;
        const Output was = std::exchange(device->sent, now);
        for (Binding* b : device->bindings) {
            wl_resource* r = b->resource;
            if (was.x != now.x || was.y != now.y || was.transform != now.transform) {
                sendGeometry(r, now);
                kde_output_device_v2_send_done(r);
            }
            if (was.scale != now.scale) {
                kde_output_device_v2_send_scale(r, wl_fixed_from_double(now.scale));
                kde_output_device_v2_send_done(r);
            }
            if (was.currentMode != now.currentMode) {
                if (wl_resource* mode = b->modes[now.currentMode])
                    kde_output_device_v2_send_current_mode(r, mode);
                kde_output_device_v2_send_done(r);
            }
            if (was.enabled != now.enabled) {
                kde_output_device_v2_send_enabled(r, now.enabled);
                kde_output_device_v2_send_done(r);
            }
#ifdef KDE_OUTPUT_DEVICE_V2_PRIORITY_SINCE_VERSION
            if (was.priority != now.priority &&
                wl_resource_get_version(r) >= KDE_OUTPUT_DEVICE_V2_PRIORITY_SINCE_VERSION) {
                kde_output_device_v2_send_priority(r, now.priority);
                kde_output_device_v2_send_done(r);
            }
#endif
        }
        // KWin 6.7's order names the enabled outputs only.
        if (was.enabled != now.enabled) orderChanged();
    }

    void orderChanged() override {
        // The priorities that changed with the order, each output's in a group of its own.
        for (auto& d : devices_)
            if (const Output* now = model_.output(d->output); now && now->priority != d->sent.priority)
                outputChanged(*now);
        std::vector<std::string> order = orderNow();
        if (order == sentOrder_) return;
        sentOrder_ = std::move(order);
        for (wl_resource* r : orders_) sendOrder(r);
    }

private:
    // One client's kde_output_device_v2, and its modes' objects by Mode::id.
    struct Device;
    // One is created per bind and deleted by unbindDevice; the Device's list only points to it.
    // The mode objects are kept per client because an event can name only objects of the client
    // that receives it.
    struct Binding {
        Device* device = nullptr;  // null once the output is gone
        wl_resource* resource = nullptr;
        std::map<std::uint32_t, wl_resource*> modes;
    };
    // Held by unique_ptr because the global and the Bindings keep its address, which must not move
    // when devices_ grows.
    struct Device {
        Kde* kde = nullptr;
        std::uint32_t output = 0;
        wl_global* global = nullptr;
        Output sent;  // the output as its clients last heard of it
        std::vector<Binding*> bindings;
    };
    // Lives as long as the client's configuration object. It refers to outputs by id, so it can
    // outlast one that is removed; applying a change for such an output then fails.
    struct Configuration {
        Kde* kde = nullptr;
        std::vector<OutputChange> changes;
        bool applied = false;
    };

    Device* deviceOf(std::uint32_t output) {
        for (auto& d : devices_)
            if (d->output == output) return d.get();
        return nullptr;
    }

    // Is handed the global itself rather than the Device, which is already freed when the timer
    // fires.
    static int destroyGlobal(void* global) {
        wl_global_destroy(static_cast<wl_global*>(global));
        return 0;
    }

    static void sendGeometry(wl_resource* r, const Output& o) {
        kde_output_device_v2_send_geometry(r, o.x, o.y, -1, -1, 0, o.make.c_str(), o.model.c_str(),
                                           o.transform);
    }

    std::vector<std::string> orderNow() const {
        std::vector<std::string> order = model_.order();
        if (shape_ == Shape::registry)
            std::erase_if(order, [&](const std::string& name) { return !model_.outputNamed(name)->enabled; });
        return order;
    }

    // One client's object of device (id 0: one the compositor makes, for the registry's output event),
    // its first state not yet sent. Null when out of memory.
    static Binding* bindingOf(wl_client* client, Device* device, std::uint32_t version, std::uint32_t id) {
        wl_resource* r = wl_resource_create(client, &kde_output_device_v2_interface, int(version), id);
        if (!r) {
            wl_client_post_no_memory(client);
            return nullptr;
        }
        auto* b = new Binding;
        b->device = device;
        b->resource = r;
        wl_resource_set_implementation(r, deviceImplementation(), b, unbindDevice);
        device->bindings.push_back(b);
        return b;
    }

    static void bindDevice(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        auto* device = static_cast<Device*>(data);
        if (Binding* b = bindingOf(client, device, version, id)) sendDevice(client, *b);
    }

    // A device's whole state, as KWin sends it at bind, and every event of the object's version.
    static void sendDevice(wl_client* client, Binding& binding) {
        Binding* b = &binding;
        wl_resource* r = b->resource;
        const int version = wl_resource_get_version(r);
        const Output& o = b->device->sent;
        sendGeometry(r, o);
        kde_output_device_v2_send_scale(r, wl_fixed_from_double(o.scale));
        kde_output_device_v2_send_eisa_id(r, "");
        if (version >= 2) kde_output_device_v2_send_name(r, o.name.c_str());
        kde_output_device_v2_send_serial_number(r, "");
        for (const Mode& m : o.modes) {
            wl_resource* mode = wl_resource_create(client, &kde_output_device_mode_v2_interface, version, 0);
            if (!mode) {
                wl_client_post_no_memory(client);
                return;
            }
            wl_resource_set_implementation(mode, nullptr, reinterpret_cast<void*>(std::uintptr_t(m.id)),
                                           nullptr);
            b->modes[m.id] = mode;
            kde_output_device_v2_send_mode(r, mode);
            kde_output_device_mode_v2_send_size(mode, m.width, m.height);
            kde_output_device_mode_v2_send_refresh(mode, m.refresh);
            if (m.preferred) kde_output_device_mode_v2_send_preferred(mode);
#ifdef KDE_OUTPUT_DEVICE_MODE_V2_FLAGS_SINCE_VERSION
            if (version >= KDE_OUTPUT_DEVICE_MODE_V2_FLAGS_SINCE_VERSION) kde_output_device_mode_v2_send_flags(mode, 0);
#endif
        }
        // KWin 5.27 names the mode of an output switched off too.
        if (o.currentMode) kde_output_device_v2_send_current_mode(r, b->modes[o.currentMode]);
        kde_output_device_v2_send_uuid(r, o.uuid.c_str());
        kde_output_device_v2_send_edid(r, "");
        kde_output_device_v2_send_enabled(r, o.enabled);
        kde_output_device_v2_send_capabilities(r, 0);
        kde_output_device_v2_send_overscan(r, 0);
        kde_output_device_v2_send_vrr_policy(r, 0);
        kde_output_device_v2_send_rgb_range(r, 0);
        sendNewerEvents(r, o);
        kde_output_device_v2_send_done(r);
    }

    // Each event of a version after 2 once, so that a client bound at that version must handle them all.
    static void sendNewerEvents([[maybe_unused]] wl_resource* r, [[maybe_unused]] const Output& o) {
#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
        const int v = wl_resource_get_version(r);
        if (v >= 3) {
            kde_output_device_v2_send_high_dynamic_range(r, 0);
            kde_output_device_v2_send_sdr_brightness(r, 200);
            kde_output_device_v2_send_wide_color_gamut(r, 0);
        }
        if (v >= 4) kde_output_device_v2_send_auto_rotate_policy(r, 1);
        if (v >= 5) kde_output_device_v2_send_icc_profile_path(r, "");
        if (v >= 6) {
            kde_output_device_v2_send_brightness_metadata(r, 0, 0, 0);
            kde_output_device_v2_send_brightness_overrides(r, -1, -1, -1);
            kde_output_device_v2_send_sdr_gamut_wideness(r, 0);
        }
        if (v >= 7) kde_output_device_v2_send_color_profile_source(r, 0);
        if (v >= 8) kde_output_device_v2_send_brightness(r, 10000);
        if (v >= 10) kde_output_device_v2_send_color_power_tradeoff(r, 0);
        if (v >= 11) kde_output_device_v2_send_dimming(r, 10000);
        if (v >= 13) kde_output_device_v2_send_replication_source(r, "");
        if (v >= 14) kde_output_device_v2_send_ddc_ci_allowed(r, 1);
        if (v >= 15) {
            kde_output_device_v2_send_max_bits_per_color(r, 0);
            kde_output_device_v2_send_max_bits_per_color_range(r, 0, 0);
            kde_output_device_v2_send_automatic_max_bits_per_color_limit(r, 0);
        }
        if (v >= 16) kde_output_device_v2_send_edr_policy(r, 1);
        if (v >= 17) kde_output_device_v2_send_sharpness(r, 0);
        if (v >= 18) kde_output_device_v2_send_priority(r, o.priority);
        if (v >= 20) kde_output_device_v2_send_auto_brightness(r, 0);
        if (v >= 22) {
            kde_output_device_v2_send_hdr_icc_profile_path(r, "");
            kde_output_device_v2_send_hdr_color_profile_source(r, 0);
        }
        if (v >= 23) kde_output_device_v2_send_abm_level(r, 0);
#endif
    }

    static const void* deviceImplementation() {
#ifdef KDE_OUTPUT_DEVICE_V2_RELEASE_SINCE_VERSION
        static constexpr auto implementation = [] {
            struct kde_output_device_v2_interface i {};
            i.release = destroy;
            return i;
        }();
        return &implementation;
#else
        return nullptr;
#endif
    }

#ifdef KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION
    // KWin 6.7's registry: every device is handed out at bind, and each new one as it comes.
    static void bindRegistry(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        auto* kde = static_cast<Kde*>(data);
        wl_resource* r = wl_resource_create(client, &kde_output_device_registry_v2_interface, int(version), id);
        if (!r) {
            wl_client_post_no_memory(client);
            return;
        }
        if (version < KDE_OUTPUT_DEVICE_REGISTRY_V2_OUTPUT_SINCE_VERSION) {
            wl_resource_post_error(r, KDE_OUTPUT_DEVICE_REGISTRY_V2_ERROR_UNSUPPORTED_VERSION,
                                   "the registry needs version 21 or later");
            return;
        }
        static constexpr auto implementation = [] {
            struct kde_output_device_registry_v2_interface i {};
            i.stop = stopRegistry;
            return i;
        }();
        wl_resource_set_implementation(r, &implementation, kde, [](wl_resource* r) {
            std::erase(static_cast<Kde*>(wl_resource_get_user_data(r))->registries_, r);
        });
        kde->registries_.push_back(r);
        for (auto& device : kde->devices_) kde->handOut(r, *device);
    }
    void handOut(wl_resource* registry, Device& device) {
        wl_client* client = wl_resource_get_client(registry);
        Binding* b = bindingOf(client, &device, wl_resource_get_version(registry), 0);
        if (!b) return;
        kde_output_device_registry_v2_send_output(registry, b->resource);
        sendDevice(client, *b);
    }
    static void stopRegistry(wl_client*, wl_resource* r) {
        kde_output_device_registry_v2_send_finished(r);
        wl_resource_destroy(r);
    }
#endif

    // Leaves the Device's list first, so that outputChanged cannot send to a destroyed resource.
    static void unbindDevice(wl_resource* r) {
        auto* b = static_cast<Binding*>(wl_resource_get_user_data(r));
        if (b->device) std::erase(b->device->bindings, b);
        delete b;
    }

    // Sends the whole list each time, first output first; the done tells the client that the list
    // is complete.
    void sendOrder(wl_resource* r) {
        for (const std::string& name : sentOrder_) kde_output_order_v1_send_output(r, name.c_str());
        kde_output_order_v1_send_done(r);
    }

    static void bindOrder(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        auto* kde = static_cast<Kde*>(data);
        wl_resource* r = wl_resource_create(client, &kde_output_order_v1_interface, int(version), id);
        if (!r) {
            wl_client_post_no_memory(client);
            return;
        }
        wl_resource_set_implementation(r, &orderImplementation, kde, [](wl_resource* r) {
            auto* kde = static_cast<Kde*>(wl_resource_get_user_data(r));
            std::erase(kde->orders_, r);
        });
        kde->orders_.push_back(r);
        kde->sentOrder_ = kde->orderNow();
        kde->sendOrder(r);
    }

    static void bindManagement(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        wl_resource* r = wl_resource_create(client, &kde_output_management_v2_interface, int(version), id);
        if (!r) {
            wl_client_post_no_memory(client);
            return;
        }
        // No destructor, as the user data is the shared Kde and not something made for this
        // client.
        wl_resource_set_implementation(r, &managementImplementation, data, nullptr);
    }

    static void createConfiguration(wl_client* client, wl_resource* management, std::uint32_t id) {
        wl_resource* r = wl_resource_create(client, &kde_output_configuration_v2_interface,
                                            wl_resource_get_version(management), id);
        if (!r) {
            wl_client_post_no_memory(client);
            return;
        }
        auto* c = new Configuration;
        // Copied from the management object, so the configuration does not need that object
        // afterwards.
        c->kde = static_cast<Kde*>(wl_resource_get_user_data(management));
        wl_resource_set_implementation(r, &configurationImplementation, c, [](wl_resource* r) {
            delete static_cast<Configuration*>(wl_resource_get_user_data(r));
        });
    }

    static Configuration* config(wl_resource* r) {
        return static_cast<Configuration*>(wl_resource_get_user_data(r));
    }

    // The change of the output behind a client's device object, logged as "<request> <output> <what>";
    // null (and nothing logged) for an output gone.
    static OutputChange* change(wl_resource* configuration, wl_resource* device, const std::string& request,
                                const std::string& what) {
        auto* b = static_cast<Binding*>(wl_resource_get_user_data(device));
        if (!b->device) return nullptr;
        Configuration* c = config(configuration);
        // Not null here: the model reports a removal before it erases the output, and
        // outputRemoved then clears the Binding's device, which was checked above.
        const Output* o = c->kde->model_.output(b->device->output);
        c->kde->model_.logRequest(request + " " + o->name + (what.empty() ? "" : " " + what));
        // Repeated requests for one output share one OutputChange, so a later value replaces an
        // earlier one. The returned pointer lasts only until the next output is added to the
        // vector, so callers use it at once.
        for (OutputChange& ch : c->changes)
            if (ch.output == o->id) return &ch;
        c->changes.push_back(OutputChange{});
        c->changes.back().output = o->id;
        return &c->changes.back();
    }

    static void enable(wl_client*, wl_resource* r, wl_resource* device, std::int32_t on) {
        if (OutputChange* ch = change(r, device, "enable", std::to_string(on))) ch->enabled = on != 0;
    }
    static void mode(wl_client*, wl_resource* r, wl_resource* device, wl_resource* mode) {
        const auto id = std::uint32_t(reinterpret_cast<std::uintptr_t>(wl_resource_get_user_data(mode)));
        auto* b = static_cast<Binding*>(wl_resource_get_user_data(device));
        // Mode ids are unique across all outputs, so looking the id up in this output's own modes
        // is enough to tell a foreign mode. It gives id 0 below, which no mode has, as the model
        // numbers from 1.
        const Output* o = b->device ? config(r)->kde->model_.output(b->device->output) : nullptr;
        const Mode* m = o ? o->mode(id) : nullptr;
        // A mode of another output is no mode of this one: the apply fails, as KWin's does.
        if (OutputChange* ch = change(r, device, "mode", m ? modeText(*m) : "(not its mode)"))
            ch->mode = m ? id : 0;
    }
    static void transform(wl_client*, wl_resource* r, wl_resource* device, std::int32_t t) {
        if (OutputChange* ch = change(r, device, "transform", std::to_string(t))) ch->transform = t;
    }
    static void position(wl_client*, wl_resource* r, wl_resource* device, std::int32_t x, std::int32_t y) {
        if (OutputChange* ch = change(r, device, "position", std::to_string(x) + "," + std::to_string(y)))
            ch->position = {x, y};
    }
    // The wire value counts 1/256 steps: 282 becomes 1.1015625 in the model and is logged as
    // 1.10156, since %g keeps six digits.
    static void scale(wl_client*, wl_resource* r, wl_resource* device, wl_fixed_t s) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", wl_fixed_to_double(s));
        if (OutputChange* ch = change(r, device, "scale", text)) ch->scale = wl_fixed_to_double(s);
    }
    static void apply(wl_client*, wl_resource* r) {
        Configuration* c = config(r);
        if (c->applied) {
            wl_resource_post_error(r, KDE_OUTPUT_CONFIGURATION_V2_ERROR_ALREADY_APPLIED, "already applied");
            return;
        }
        // Set before the outcome is known, so a configuration that failed cannot be applied again
        // either; the client has to create a new one.
        c->applied = true;
        // The observers run inside this call, so every output and order event is queued before the
        // applied event below.
        const bool ok = c->kde->model_.apply(c->changes);
        c->kde->model_.logRequest(ok ? "apply applied" : "apply failed");
        if (ok)
            kde_output_configuration_v2_send_applied(r);
        else
            kde_output_configuration_v2_send_failed(r);
    }
    static void destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
    // The model has no such property: the request is logged and leaves an OutputChange with no
    // field set by it. The same holds for vrrPolicy, rgbRange and primary.
    static void overscan(wl_client*, wl_resource* r, wl_resource* device, std::uint32_t v) {
        change(r, device, "overscan", std::to_string(v));
    }
    static void vrrPolicy(wl_client*, wl_resource* r, wl_resource* device, std::uint32_t v) {
        change(r, device, "vrr_policy", std::to_string(v));
    }
    static void rgbRange(wl_client*, wl_resource* r, wl_resource* device, std::uint32_t v) {
        change(r, device, "rgb_range", std::to_string(v));
    }
    static void primary(wl_client*, wl_resource* r, wl_resource* device) { change(r, device, "primary", ""); }
    // Model::apply wants the numbers 1, 2, ... once each, so a client must send every priority
    // that moves. With outputs at 1 and 2, setting only the second to 1 gives 1 and 1, and the
    // apply fails.
    static void priority(wl_client*, wl_resource* r, wl_resource* device, std::uint32_t p) {
        if (OutputChange* ch = change(r, device, "priority", std::to_string(p))) ch->priority = p;
    }

    // Every request table is set by name: requests that a newer protocol file adds stay null. We
    // advertise the version we implement, and libwayland-server refuses a request of a later version
    // than the object's.
    static constexpr auto managementImplementation = [] {
        struct kde_output_management_v2_interface i {};
        i.create_configuration = createConfiguration;
        return i;
    }();
    static constexpr auto orderImplementation = [] {
        struct kde_output_order_v1_interface i {};
        i.destroy = destroy;
        return i;
    }();
    static constexpr auto configurationImplementation = [] {
        struct kde_output_configuration_v2_interface i {};
        i.enable = enable;
        i.mode = mode;
        i.transform = transform;
        i.position = position;
        i.scale = scale;
        i.apply = apply;
        i.destroy = destroy;
        i.overscan = overscan;
        i.set_vrr_policy = vrrPolicy;
        i.set_rgb_range = rgbRange;
        i.set_primary_output = primary;
        i.set_priority = priority;
        return i;
    }();

    wl_display* display_;
    Model& model_;
    Shape shape_;
    std::vector<wl_resource*> registries_;
    std::vector<std::unique_ptr<Device>> devices_;
    // The bound order objects, not owned; the destructor set in bindOrder takes each one out.
    std::vector<wl_resource*> orders_;
    // One copy serves all clients, since each bound client is sent every change of it.
    std::vector<std::string> sentOrder_;
    std::vector<wl_event_source*> timers_;
};

}  // namespace

namespace {

void add(wl_display* display, Model& model, Shape shape) {
    if (shape != Shape::globals && !shapesKnown) {
        std::fprintf(stderr, "test-compositor: this build's protocol file has no output device registry or "
                             "priority (plasma-wayland-protocols too old)\n");
        std::exit(2);
    }
    // Lives as long as the display: the compositor ends with it.
    static std::vector<std::unique_ptr<Kde>> modules;
    modules.push_back(std::make_unique<Kde>(display, model, shape));
}

}  // namespace

void addKdeProtocols(wl_display* display, Model& model) { add(display, model, Shape::globals); }
void addKdePriorityProtocols(wl_display* display, Model& model) { add(display, model, Shape::priority); }
void addKdeRegistryProtocols(wl_display* display, Model& model) { add(display, model, Shape::registry); }

}  // namespace testcompositor
