// The wlroots backend on the test compositor, at 1 and at 500 modes on the current head: a listing of
// its modes through EnumDisplaySettingsA with nothing changed since the last (it must cost no round
// trip), the listing after a change of its mode, and the first listing of a process (connect, bind,
// read the heads, list) beside a baseline client that connects, binds the output manager and reads the
// same heads with the same library.
// Requests sent to the compositor are counted by the compositor itself.
//
//   <build>/bench/wlroots/wlroots_bench [benchmark options]
// or `cmake --build <dir> --target bench-wlroots`.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CompositorBench.h"
#include "wlr-output-management-unstable-v1-client-protocol.h"

namespace {

using namespace compositorbench;

// The baseline: a client that reads the heads as the KDE benchmark's baseline reads KWin's outputs
// (tests/kde/KdeOutputs): connect, bind the manager, wait for its first done, keeping every head's state
// and modes as it goes; then the state copied out, and every object let go on leaving.
struct Baseline {
    struct ModeObject {
        zwlr_output_mode_v1* proxy = nullptr;
        std::int32_t width = 0, height = 0, refresh = 0;
        bool preferred = false;
    };
    struct HeadObject {
        zwlr_output_head_v1* proxy = nullptr;
        std::string name;
        bool enabled = false;
        std::int32_t x = 0, y = 0, transform = 0;
        wl_fixed_t scale = 0;
        std::vector<std::unique_ptr<ModeObject>> modes;
        ModeObject* current = nullptr;
    };
    struct HeadState {
        std::string name;
        bool enabled;
        std::int32_t x, y, transform;
        wl_fixed_t scale;
        std::vector<ModeObject> modes;
        int current = -1;
    };

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_output_manager_v1* manager = nullptr;
    std::vector<std::unique_ptr<HeadObject>> heads;
    bool done = false;

    ~Baseline() {
        for (auto& h : heads) {
            for (auto& m : h->modes) zwlr_output_mode_v1_destroy(m->proxy);
            zwlr_output_head_v1_destroy(h->proxy);
        }
        if (manager) zwlr_output_manager_v1_destroy(manager);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }

    bool read(const char* socket, std::vector<HeadState>& out) {
        display = wl_display_connect(socket);
        if (!display) return false;
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        while (!done)
            if (wl_display_roundtrip(display) < 0) return false;
        for (auto& h : heads) {
            HeadState state{h->name, h->enabled, h->x, h->y, h->transform, h->scale, {}, -1};
            for (std::size_t i = 0; i < h->modes.size(); ++i) {
                state.modes.push_back(*h->modes[i]);
                if (h->modes[i].get() == h->current) state.current = int(i);
            }
            out.push_back(std::move(state));
        }
        return true;
    }

    static void global(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* b = static_cast<Baseline*>(self);
        if (std::strcmp(interface, zwlr_output_manager_v1_interface.name) != 0) return;
        b->manager = static_cast<zwlr_output_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_output_manager_v1_interface, std::min(version, 4u)));
        zwlr_output_manager_v1_add_listener(b->manager, &managerListener, b);
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    static void head(void* self, zwlr_output_manager_v1*, zwlr_output_head_v1* proxy) {
        auto h = std::make_unique<HeadObject>();
        h->proxy = proxy;
        zwlr_output_head_v1_add_listener(proxy, &headListener, h.get());
        static_cast<Baseline*>(self)->heads.push_back(std::move(h));
    }
    static void managerDone(void* self, zwlr_output_manager_v1*, std::uint32_t) {
        static_cast<Baseline*>(self)->done = true;
    }
    static void finished(void*, zwlr_output_manager_v1*) {}

    static HeadObject* h(void* data) { return static_cast<HeadObject*>(data); }
    static void name(void* d, zwlr_output_head_v1*, const char* n) { h(d)->name = n; }
    static void mode(void* d, zwlr_output_head_v1*, zwlr_output_mode_v1* proxy) {
        auto m = std::make_unique<ModeObject>();
        m->proxy = proxy;
        zwlr_output_mode_v1_add_listener(proxy, &modeListener, m.get());
        h(d)->modes.push_back(std::move(m));
    }
    static void enabled(void* d, zwlr_output_head_v1*, std::int32_t on) { h(d)->enabled = on != 0; }
    static void currentMode(void* d, zwlr_output_head_v1*, zwlr_output_mode_v1* m) {
        h(d)->current = static_cast<ModeObject*>(zwlr_output_mode_v1_get_user_data(m));
    }
    static void position(void* d, zwlr_output_head_v1*, std::int32_t x, std::int32_t y) {
        h(d)->x = x;
        h(d)->y = y;
    }
    static void transform(void* d, zwlr_output_head_v1*, std::int32_t t) { h(d)->transform = t; }
    static void scale(void* d, zwlr_output_head_v1*, wl_fixed_t s) { h(d)->scale = s; }
    static void string(void*, zwlr_output_head_v1*, const char*) {}
    static void size(void*, zwlr_output_head_v1*, std::int32_t, std::int32_t) {}
    static void none(void*, zwlr_output_head_v1*) {}
    static void uinteger(void*, zwlr_output_head_v1*, std::uint32_t) {}

    static ModeObject* m(void* data) { return static_cast<ModeObject*>(data); }
    static void modeSize(void* d, zwlr_output_mode_v1*, std::int32_t w, std::int32_t hh) {
        m(d)->width = w;
        m(d)->height = hh;
    }
    static void modeRefresh(void* d, zwlr_output_mode_v1*, std::int32_t r) { m(d)->refresh = r; }
    static void modePreferred(void* d, zwlr_output_mode_v1*) { m(d)->preferred = true; }
    static void modeFinished(void*, zwlr_output_mode_v1*) {}

    // Set by event name, as the program's listeners are.
    static constexpr auto registryListener = [] {
        wl_registry_listener l{};
        l.global = global;
        l.global_remove = globalRemove;
        return l;
    }();
    static constexpr auto managerListener = [] {
        zwlr_output_manager_v1_listener l{};
        l.head = head;
        l.done = managerDone;
        l.finished = finished;
        return l;
    }();
    static constexpr auto headListener = [] {
        zwlr_output_head_v1_listener l{};
        l.name = name;
        l.description = string;
        l.physical_size = size;
        l.mode = mode;
        l.enabled = enabled;
        l.current_mode = currentMode;
        l.position = position;
        l.transform = transform;
        l.scale = scale;
        l.finished = none;
        l.make = string;
        l.model = string;
        l.serial_number = string;
        l.adaptive_sync = uinteger;
        return l;
    }();
    static constexpr auto modeListener = [] {
        zwlr_output_mode_v1_listener l{};
        l.size = modeSize;
        l.refresh = modeRefresh;
        l.preferred = modePreferred;
        l.finished = modeFinished;
        return l;
    }();
};

bool baseline(const char* display, std::size_t& modes, std::string& error) {
    std::vector<Baseline::HeadState> heads;
    if (!Baseline().read(display, heads)) {
        error = "cannot read the heads";
        return false;
    }
    modes = heads.front().modes.size();
    benchmark::DoNotOptimize(heads);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Three heads: the current one, another, and a head without modes that is off.
    return compositorbench::run(
        argc, argv,
        {"wlroots", "wlr", "output DP-1 x=0 y=0\nmode 1920x1080@60000 current\n",
         "output DP-2 x=1920 y=0\nmode 1024x768@60000 current\noutput VIRTUAL-1 enabled=0\n", "DP-1",
         baseline, "wlroots"});
}
