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
#include <filesystem>
#include <memory>
#include <string>

#include "CompositorBench.h"
#include "wlr-output-management-unstable-v1-client-protocol.h"

namespace {

using namespace compositorbench;

// Two heads; the first with modes modes, and a head without modes that is off.
std::string description(int modes) {
    std::string text = "output DP-1 x=0 y=0\nmode 1920x1080@60000 current\n";
    for (int i = 1; i < modes; ++i)
        text += "mode " + std::to_string(800 + (i % 100) * 8) + "x" + std::to_string(600 + (i / 100) * 8) +
                "@" + std::to_string(i % 2 ? 59940 : 60000) + "\n";
    return text + "output DP-2 x=1920 y=0\nmode 1024x768@60000 current\noutput VIRTUAL-1 enabled=0\n";
}

// The baseline: connect, bind the manager, wait for its first done, counting the first head's modes
// with their sizes; nothing kept beyond that.
struct Baseline {
    zwlr_output_manager_v1* manager = nullptr;
    zwlr_output_head_v1* first = nullptr;
    int modes = 0;
    bool done = false;

    static void global(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* b = static_cast<Baseline*>(self);
        if (std::strcmp(interface, zwlr_output_manager_v1_interface.name) != 0) return;
        b->manager = static_cast<zwlr_output_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_output_manager_v1_interface, std::min(version, 4u)));
        zwlr_output_manager_v1_add_listener(b->manager, &managerListener, b);
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    static void head(void* self, zwlr_output_manager_v1*, zwlr_output_head_v1* h) {
        auto* b = static_cast<Baseline*>(self);
        if (!b->first) b->first = h;
        zwlr_output_head_v1_add_listener(h, &headListener, b);
    }
    static void managerDone(void* self, zwlr_output_manager_v1*, std::uint32_t) {
        static_cast<Baseline*>(self)->done = true;
    }
    static void finished(void*, zwlr_output_manager_v1*) {}
    static void mode(void* self, zwlr_output_head_v1* h, zwlr_output_mode_v1* m) {
        auto* b = static_cast<Baseline*>(self);
        if (h == b->first) zwlr_output_mode_v1_add_listener(m, &modeListener, b);
    }
    static void size(void* self, zwlr_output_mode_v1*, std::int32_t, std::int32_t) {
        ++static_cast<Baseline*>(self)->modes;
    }
    static void string(void*, zwlr_output_head_v1*, const char*) {}
    static void ints(void*, zwlr_output_head_v1*, std::int32_t, std::int32_t) {}
    static void integer(void*, zwlr_output_head_v1*, std::int32_t) {}
    static void object(void*, zwlr_output_head_v1*, zwlr_output_mode_v1*) {}
    static void fixed(void*, zwlr_output_head_v1*, wl_fixed_t) {}
    static void none(void*, zwlr_output_head_v1*) {}
    static void uinteger(void*, zwlr_output_head_v1*, std::uint32_t) {}
    static void modeInt(void*, zwlr_output_mode_v1*, std::int32_t) {}
    static void modeNone(void*, zwlr_output_mode_v1*) {}

    static constexpr wl_registry_listener registryListener{global, globalRemove};
    static constexpr zwlr_output_manager_v1_listener managerListener{head, managerDone, finished};
    static constexpr zwlr_output_head_v1_listener headListener{string, string, ints,    mode,    integer,
                                                               object, ints,   integer, fixed,   none,
                                                               string, string, string,  uinteger};
    static constexpr zwlr_output_mode_v1_listener modeListener{size, modeInt, modeNone, modeNone};
};

void baseline(benchmark::State& state) {
    const int modes = int(state.range(0));
    Bed bed("wlr", modes, description(modes));
    int read = 0;
    for (auto _ : state) {
        wl_display* display = wl_display_connect(bed.socket.c_str());
        if (!display) {
            state.SkipWithError("cannot connect");
            break;
        }
        Baseline b;
        wl_registry* registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &Baseline::registryListener, &b);
        while (!b.done && wl_display_roundtrip(display) >= 0) {
        }
        read = b.modes;
        benchmark::DoNotOptimize(b);
        // Leaving takes every object with it.
        wl_display_disconnect(display);
    }
    check(state, DWORD(read), modes);
    state.counters["modes"] = modes;
}

}  // namespace

int main(int argc, char** argv) {
    return compositorbench::run(argc, argv, {"wlroots", "wlr", description, "DP-1", baseline, "wlroots"});
}
