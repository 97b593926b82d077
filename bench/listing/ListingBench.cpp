// One full listing of the current output's modes, as the first button does it, beside a baseline
// measured on the same server in the same run. For a listing of a process that has listed before, the
// baseline is one GetScreenResourcesCurrent with its reply decoded. For a process's first listing it
// is a minimal xcb client that reads the same facts as the layer in as few round trips (readFacts).
// Each with the test server's stock modes and with 1,000 more added to the output. A listing of a
// process that has listed before starts as a press of the button does, after a pause longer than the
// layer trusts its snapshot unchecked, so each pays for the check a real press pays for.
//
// A first listing is made as the program makes it, its backend chosen, and also with RandR named; on a
// session bus, as every X11 desktop has, its baseline asks the bus what the program's choice needs to
// know too.
//
// Run on the test X server with a private session bus:
//   scripts/with-xserver bench/startup/with-session-bus <build>/bench/listing/listing_bench
// or `cmake --build <build> --target bench-listing`.
#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "winuser/Services.h"
#include "winuser/randr/Randr.h"
#include "winuser/winuser.h"

namespace {

xcb_connection_t* connection;
xcb_window_t root;
winuser::RandrService* randr;  // owned by the layer once installed

// Longer than the layer trusts a snapshot without checking it (2 ms); the listing benchmarks run a
// fixed number of listings, so that the pauses do not multiply the run's length.
void pauseLikeAPerson(benchmark::State& state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    state.ResumeTiming();
}

// Decodes what a listing needs of the resources: each mode's size, timings and name.
void decode(const xcb_randr_get_screen_resources_current_reply_t* reply) {
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(reply);
    const int count = xcb_randr_get_screen_resources_current_modes_length(reply);
    const char* names = reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(reply));
    std::uint64_t sum = 0;
    for (int i = 0, offset = 0; i < count; offset += modes[i].name_len, ++i) {
        std::string name(names + offset, modes[i].name_len);
        sum += modes[i].width + modes[i].height +
               modes[i].dot_clock / (modes[i].htotal * modes[i].vtotal + 1) + name.size();
    }
    benchmark::DoNotOptimize(sum);
}

void baseline(benchmark::State& state) {
    for (auto _ : state) {
        pauseLikeAPerson(state);
        auto* reply = xcb_randr_get_screen_resources_current_reply(
            connection, xcb_randr_get_screen_resources_current(connection, root), nullptr);
        decode(reply);
        std::free(reply);
    }
    state.counters["round_trips"] = 1;
    state.counters["replies"] = 1;
}

void listing(benchmark::State& state) {
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    DWORD modes = 0;
    const std::uint64_t before = randr->roundTrips(), repliesBefore = randr->replies();
    for (auto _ : state) {
        pauseLikeAPerson(state);
        for (modes = 0;; ++modes) {
            mode.dmSize = sizeof mode;
            mode.dmDriverExtra = 0;
            if (!EnumDisplaySettingsA(nullptr, modes, &mode)) break;
            benchmark::DoNotOptimize(mode);
        }
    }
    state.counters["modes"] = modes;
    state.counters["round_trips"] = double(randr->roundTrips() - before) / double(state.iterations());
    state.counters["replies"] = double(randr->replies() - repliesBefore) / double(state.iterations());
}

// The same listing by a process that has not listed before, as the program makes it: the layer chooses
// its backend (the rows of the table before RandR's ask first: GNOME's and Cinnamon's ask the session
// bus, where there is one), connects to the server and takes its snapshot from scratch, all outputs
// and CRTCs included. With named, SCREENMODES_BACKEND=randr leaves the other rows out.
void coldListing(benchmark::State& state, bool named) {
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    DWORD modes = 0;
    std::uint64_t roundTrips = 0, replies = 0;
    if (named) ::setenv("SCREENMODES_BACKEND", "randr", 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto previous = winuser::replaceDisplayService(nullptr);  // the next call chooses anew
        state.ResumeTiming();
        for (modes = 0;; ++modes) {
            mode.dmSize = sizeof mode;
            mode.dmDriverExtra = 0;
            if (!EnumDisplaySettingsA(nullptr, modes, &mode)) break;
            benchmark::DoNotOptimize(mode);
        }
        state.PauseTiming();
        auto* counted = dynamic_cast<winuser::RandrService*>(winuser::displayService());
        if (!counted) {
            winuser::replaceDisplayService(std::move(previous));
            state.SkipWithError("the layer did not choose RandR");
            break;
        }
        // All of a fresh connection's waits, its own opening requests among them.
        roundTrips += counted->roundTrips();
        replies += counted->replies();
        winuser::replaceDisplayService(std::move(previous));
        // Let the server finish with the connection just closed, so that its clean-up is not timed
        // as part of the next listing.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        state.ResumeTiming();
    }
    ::unsetenv("SCREENMODES_BACKEND");
    state.counters["modes"] = modes;
    state.counters["round_trips"] = double(roundTrips) / double(state.iterations());
    state.counters["replies"] = double(replies) / double(state.iterations());
}

void coldListingChosen(benchmark::State& state) {
    coldListing(state, false);
}

void coldListingNamed(benchmark::State& state) {
    coldListing(state, true);
}

// What a listing shows of an output: each of its modes' size and rate (looked up by id in the
// resources' table, sorted once), and which one its CRTC shows.
void listModes(const xcb_randr_get_screen_resources_current_reply_t* resources,
               const xcb_randr_get_output_info_reply_t* output, const xcb_randr_get_crtc_info_reply_t* crtc) {
    const xcb_randr_mode_info_t* infos = xcb_randr_get_screen_resources_current_modes(resources);
    const int count = xcb_randr_get_screen_resources_current_modes_length(resources);
    std::vector<std::pair<xcb_randr_mode_t, int>> byId(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) byId[std::size_t(i)] = {infos[i].id, i};
    if (!std::is_sorted(byId.begin(), byId.end())) std::sort(byId.begin(), byId.end());
    const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(output);
    std::uint64_t sum = 0;
    for (int k = 0, n = xcb_randr_get_output_info_modes_length(output); k < n; ++k) {
        auto it = std::lower_bound(byId.begin(), byId.end(), std::make_pair(ids[k], 0));
        if (it == byId.end() || it->first != ids[k]) continue;
        const xcb_randr_mode_info_t& m = infos[it->second];
        double lines = double(m.vtotal) * (m.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN ? 2 : 1) /
                       (m.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE ? 2 : 1);
        const double hertz = m.htotal && m.vtotal ? double(m.dot_clock) / (double(m.htotal) * lines) : 0;
        sum += m.width + m.height + static_cast<std::uint64_t>(std::lround(hertz)) +
               (crtc && crtc->mode == ids[k] ? 1 : 0);
    }
    benchmark::DoNotOptimize(sum);
}

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// The facts a first listing is made of.
struct Facts {
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources;
    Reply<xcb_randr_get_output_primary_reply_t> primary;
    std::vector<Reply<xcb_randr_get_output_info_reply_t>> outputs;  // outputs[i] is the resources' output i
    std::vector<xcb_randr_crtc_t> crtcs;                            // the CRTCs the outputs are on
    std::vector<Reply<xcb_randr_get_crtc_info_reply_t>> crtcInfos;  // crtcInfos[i] is crtcs[i]'s

    const xcb_randr_get_crtc_info_reply_t* crtcOf(const xcb_randr_get_output_info_reply_t& output) const {
        for (std::size_t i = 0; output.crtc && i < crtcs.size(); ++i)
            if (crtcs[i] == output.crtc) return crtcInfos[i].get();
        return nullptr;
    }
};

// The fair baseline's reading: a minimal xcb client that reads the same facts as the layer in the
// fewest round trips xcb allows, each batch sending every request that waits on no earlier reply.
// After connecting, four: RandR's presence (its opcode, which every RandR request needs) with the
// Xwayland check; RandR's version, the screen's resources and the primary output; the info of every
// output; that of the CRTCs they are on. Its waits are counted as the layer counts its own: one round
// trip a batch, one reply a request waited for. False when a reply is missing.
bool readFacts(xcb_connection_t* c, Facts& f, std::uint64_t& roundTrips, std::uint64_t& replies) {
    static const char xwayland[] = "XWAYLAND";
    xcb_prefetch_extension_data(c, &xcb_randr_id);
    auto xwaylandCookie = xcb_query_extension(c, sizeof xwayland - 1, xwayland);
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    Reply<xcb_query_extension_reply_t> isXwayland(xcb_query_extension_reply(c, xwaylandCookie, nullptr));
    roundTrips += 1;
    replies += 2;
    if (!extension || !extension->present || !isXwayland || isXwayland->present) return false;

    auto versionCookie = xcb_randr_query_version(c, 1, 6);
    auto resourcesCookie = xcb_randr_get_screen_resources_current(c, root);
    auto primaryCookie = xcb_randr_get_output_primary(c, root);
    Reply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(c, versionCookie, nullptr));
    f.resources.reset(xcb_randr_get_screen_resources_current_reply(c, resourcesCookie, nullptr));
    f.primary.reset(xcb_randr_get_output_primary_reply(c, primaryCookie, nullptr));
    roundTrips += 1;
    replies += 3;
    if (!version || !f.resources || !f.primary) return false;

    const xcb_timestamp_t timestamp = f.resources->config_timestamp;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(f.resources.get());
    const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(f.resources.get());
    std::vector<xcb_randr_get_output_info_cookie_t> outputCookies;
    for (int i = 0; i < outputCount; ++i)
        outputCookies.push_back(xcb_randr_get_output_info(c, outputs[i], timestamp));
    for (auto cookie : outputCookies) {
        f.outputs.emplace_back(xcb_randr_get_output_info_reply(c, cookie, nullptr));
        if (!f.outputs.back()) return false;
        const xcb_randr_crtc_t crtc = f.outputs.back()->crtc;
        if (crtc && std::find(f.crtcs.begin(), f.crtcs.end(), crtc) == f.crtcs.end()) f.crtcs.push_back(crtc);
    }
    roundTrips += 1;
    replies += outputCookies.size();

    std::vector<xcb_randr_get_crtc_info_cookie_t> crtcCookies;
    for (xcb_randr_crtc_t crtc : f.crtcs) crtcCookies.push_back(xcb_randr_get_crtc_info(c, crtc, timestamp));
    for (auto cookie : crtcCookies) {
        f.crtcInfos.emplace_back(xcb_randr_get_crtc_info_reply(c, cookie, nullptr));
        if (!f.crtcInfos.back()) return false;
    }
    roundTrips += 1;
    replies += crtcCookies.size();
    return true;
}

// What a program has to ask the session bus before it may take RandR on X11: whether GNOME's or
// Cinnamon's display configuration has an owner (there a RandR change would go behind the desktop's
// back). A minimal sd-bus client: a new connection, both questions sent at once, both answers awaited,
// the connection closed. False when the bus did not answer, or one of them is there.
bool noDesktopConfiguration() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    struct Answers {
        int count = 0;
        bool owned = false;
    } answers;
    auto onAnswer = [](sd_bus_message* m, void* to, sd_bus_error*) {
        auto* a = static_cast<Answers*>(to);
        int owned = 1;
        if (!sd_bus_message_is_method_error(m, nullptr)) sd_bus_message_read(m, "b", &owned);
        ++a->count;
        a->owned = a->owned || owned;
        return 0;
    };
    bool ok = true;
    for (const char* name : {"org.gnome.Mutter.DisplayConfig", "org.cinnamon.Muffin.DisplayConfig"})
        ok = ok && sd_bus_call_method_async(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", onAnswer, &answers, "s",
                                            name) >= 0;
    while (ok && answers.count < 2) {
        int r = sd_bus_process(bus, nullptr);
        if (r == 0) r = sd_bus_wait(bus, UINT64_MAX);
        ok = r >= 0;
    }
    sd_bus_flush_close_unref(bus);
    return ok && !answers.owned;
}

// The fair baseline of a process's first listing: connecting, reading the facts, then listing the
// current output's modes (the primary output, else the first connected one on a CRTC that shows a
// mode). With askBus, first the session bus's question the program asks too (noDesktopConfiguration).
void coldBaseline(benchmark::State& state, bool askBus) {
    std::uint64_t roundTrips = 0, replies = 0;
    for (auto _ : state) {
        if (askBus && !noDesktopConfiguration()) {
            state.SkipWithError("the session bus did not answer, or has a desktop's display configuration");
            break;
        }
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        auto facts = std::make_unique<Facts>();
        if (!readFacts(c, *facts, roundTrips, replies)) {
            xcb_disconnect(c);
            state.SkipWithError("the server's RandR facts could not be read");
            break;
        }
        const xcb_randr_output_t* outputs =
            xcb_randr_get_screen_resources_current_outputs(facts->resources.get());
        const std::size_t outputCount = facts->outputs.size();
        std::size_t current = outputCount;
        for (std::size_t i = 0; i < outputCount && current == outputCount; ++i)
            if (outputs[i] == facts->primary->output) current = i;
        for (std::size_t i = 0; i < outputCount && current == outputCount; ++i) {
            const auto* crtc = facts->crtcOf(*facts->outputs[i]);
            if (facts->outputs[i]->connection == XCB_RANDR_CONNECTION_CONNECTED && crtc && crtc->mode)
                current = i;
        }
        if (current < outputCount)
            listModes(facts->resources.get(), facts->outputs[current].get(),
                      facts->crtcOf(*facts->outputs[current]));
        // The listing ends here; what a process lets go of after it is not timed, for the layer either.
        state.PauseTiming();
        facts.reset();
        xcb_disconnect(c);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        state.ResumeTiming();
    }
    state.counters["round_trips"] = double(roundTrips) / double(state.iterations());
    state.counters["replies"] = double(replies) / double(state.iterations());
}

void coldBaselineX(benchmark::State& state) {
    coldBaseline(state, false);
}

void coldBaselineBus(benchmark::State& state) {
    coldBaseline(state, true);
}

// The 1,000 extra modes while they are on the output, and the output.
std::vector<xcb_randr_mode_t> extraModes;
xcb_randr_output_t extraOutput = 0;

// Adds the 1,000 extra modes to the output that the listing reads, or takes them off again and
// destroys them, pipelined: two requests per mode, one wait. Then one listing through the layer takes
// in the server's events, so that no timed listing pays for that.
bool setExtraModes(bool wanted) {
    if (wanted == !extraModes.empty()) return true;
    if (wanted) {
        auto* primary = xcb_randr_get_output_primary_reply(
            connection, xcb_randr_get_output_primary(connection, root), nullptr);
        if (!primary || !primary->output) return false;
        extraOutput = primary->output;
        std::free(primary);
        std::vector<xcb_randr_create_mode_cookie_t> cookies;
        for (int i = 0; i < 1000; ++i) {
            const std::string name = "bench" + std::to_string(i);
            xcb_randr_mode_info_t info{};
            info.width = static_cast<std::uint16_t>(640 + i);
            info.height = 480;
            info.dot_clock = 25175000;
            info.hsync_start = info.width + 16;
            info.hsync_end = info.width + 112;
            info.htotal = info.width + 160;
            info.vsync_start = 490;
            info.vsync_end = 492;
            info.vtotal = 525;
            info.name_len = static_cast<std::uint16_t>(name.size());
            cookies.push_back(xcb_randr_create_mode(connection, root, info, name.size(), name.data()));
        }
        for (auto cookie : cookies) {
            auto* reply = xcb_randr_create_mode_reply(connection, cookie, nullptr);
            if (!reply) return false;
            xcb_randr_add_output_mode(connection, extraOutput, reply->mode);
            extraModes.push_back(reply->mode);
            std::free(reply);
        }
    } else {
        for (xcb_randr_mode_t mode : extraModes) {
            xcb_randr_delete_output_mode(connection, extraOutput, mode);
            xcb_randr_destroy_mode(connection, mode);
        }
        extraModes.clear();
    }
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    for (DWORD n = 0; EnumDisplaySettingsA(nullptr, n, &mode); ++n) {
    }
    return !xcb_connection_has_error(connection);
}

// Runs body with the output's stock modes (extra false) or with 1,000 more. The repetitions of the
// benchmarks run in random order (see main), so each sets the modes it wants before it starts.
void withModes(benchmark::State& state, bool extra, void (*body)(benchmark::State&)) {
    if (!setExtraModes(extra)) {
        state.SkipWithError("could not change the output's modes");
        return;
    }
    body(state);
}

}  // namespace

int main(int argc, char** argv) {
    // Each repetition of each benchmark at a random place in the run, unless asked otherwise (a later
    // flag wins): on a shared machine the load changes within a run, and a program and its baseline
    // must meet the same.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    int screen = 0;
    connection = xcb_connect(nullptr, &screen);
    std::string why;
    auto backend = winuser::openRandrService(why);
    if (xcb_connection_has_error(connection) || !backend) {
        std::fprintf(stderr, "listing_bench: needs an X server with RandR (scripts/with-xserver): %s\n",
                     why.c_str());
        return 1;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen; ++i) xcb_screen_next(&roots);
    root = roots.data->root;
    randr = backend.get();
    winuser::replaceDisplayService(std::move(backend));

    const struct {
        const char* name;
        void (*body)(benchmark::State&);
        int iterations;  // 0: as many as the library wants
    } kinds[] = {{"listing", listing, 300},
                 {"listing_cold", coldListingChosen, 0},
                 {"listing_cold_named", coldListingNamed, 0},
                 {"baseline", baseline, 300},
                 {"baseline_cold", coldBaselineX, 0},
                 {"baseline_cold_bus", coldBaselineBus, 0}};
    // Every X11 desktop has a session bus; without one (the address unset), the program's GNOME and
    // Cinnamon rows see that there is none, and the baseline has nothing to ask.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const bool haveBus = bus && *bus;
    for (bool extra : {false, true})
        for (const auto& kind : kinds) {
            if (!haveBus && kind.body == coldBaselineBus) continue;
            auto* b = benchmark::RegisterBenchmark(
                          (std::string(kind.name) + (extra ? "/plus1000" : "/stock")).c_str(), withModes,
                          extra, kind.body)
                          ->Unit(benchmark::kMicrosecond);
            if (kind.iterations) b->Iterations(kind.iterations);
        }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setExtraModes(false);
    xcb_disconnect(connection);
    return 0;
}
