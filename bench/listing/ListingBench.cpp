// One full listing of the current output's modes, as the first button does it, beside a baseline
// measured on the same server in the same run: one GetScreenResourcesCurrent with its reply decoded
// (for a process's first listing: a new connection, RandR's version and that request).
// First with the test server's stock modes, then with 1,000 more added to the output. Each listing
// starts as a press of the button does, after a pause longer than the layer trusts its snapshot
// unchecked, so each pays for the check a real press pays for.
//
// Run on the test X server: scripts/with-xserver <build>/bench/listing/listing_bench
#include <benchmark/benchmark.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "winuser/randr/Randr.h"
#include "winuser/Services.h"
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

// The same listing by a process that has not listed before: the layer connects to the server and takes
// its snapshot from scratch, all outputs and CRTCs included, as the first call of a process does.
void coldListing(benchmark::State& state) {
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    DWORD modes = 0;
    std::uint64_t roundTrips = 0, replies = 0;
    for (auto _ : state) {
        std::string why;
        auto fresh = winuser::openRandrService(why);
        winuser::RandrService* counted = fresh.get();
        if (!fresh) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.PauseTiming();
        auto previous = winuser::replaceDisplayService(std::move(fresh));
        state.ResumeTiming();
        for (modes = 0;; ++modes) {
            mode.dmSize = sizeof mode;
            mode.dmDriverExtra = 0;
            if (!EnumDisplaySettingsA(nullptr, modes, &mode)) break;
            benchmark::DoNotOptimize(mode);
        }
        state.PauseTiming();
        // All of a fresh connection's waits, its own opening requests among them.
        roundTrips += counted->roundTrips();
        replies += counted->replies();
        winuser::replaceDisplayService(std::move(previous));
        // Let the server finish with the connection just closed, so that its clean-up is not timed
        // as part of the next listing.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        state.ResumeTiming();
    }
    state.counters["modes"] = modes;
    state.counters["round_trips"] = double(roundTrips) / double(state.iterations());
    state.counters["replies"] = double(replies) / double(state.iterations());
}

// What a process that lists for the first time cannot do with less: connect, ask for RandR's
// version, and one GetScreenResourcesCurrent, decoded as the baseline decodes it.
void coldBaseline(benchmark::State& state) {
    for (auto _ : state) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 6), nullptr));
        auto* reply = xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr);
        decode(reply);
        std::free(reply);
        xcb_disconnect(c);
        state.PauseTiming();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        state.ResumeTiming();
    }
    state.counters["round_trips"] = 2;
}

// Adds count modes to the output that the listing reads, pipelined: two requests per mode, one wait.
bool addModes(int count) {
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        connection, xcb_randr_get_screen_resources_current(connection, root), nullptr);
    auto* primary = xcb_randr_get_output_primary_reply(
        connection, xcb_randr_get_output_primary(connection, root), nullptr);
    if (!resources || !primary || !primary->output) return false;
    const xcb_randr_output_t output = primary->output;
    std::free(resources);
    std::free(primary);
    std::vector<xcb_randr_create_mode_cookie_t> cookies;
    for (int i = 0; i < count; ++i) {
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
        xcb_randr_add_output_mode(connection, output, reply->mode);
        std::free(reply);
    }
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return !xcb_connection_has_error(connection);
}

// The 1,000 extra modes are added once, just before the first benchmark that wants them; the stock
// benchmarks are registered first and so run before.
void withExtraModes(benchmark::State& state, void (*body)(benchmark::State&)) {
    static const bool added = addModes(1000);
    if (!added) {
        state.SkipWithError("could not add the extra modes");
        return;
    }
    body(state);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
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

    benchmark::RegisterBenchmark("listing/stock", listing)->Unit(benchmark::kMicrosecond)->Iterations(300);
    benchmark::RegisterBenchmark("listing_cold/stock", coldListing)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("baseline/stock", baseline)->Unit(benchmark::kMicrosecond)->Iterations(300);
    benchmark::RegisterBenchmark("baseline_cold/stock", coldBaseline)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("listing/plus1000", withExtraModes, listing)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(300);
    benchmark::RegisterBenchmark("listing_cold/plus1000", withExtraModes, coldListing)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("baseline/plus1000", withExtraModes, baseline)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(300);
    benchmark::RegisterBenchmark("baseline_cold/plus1000", withExtraModes, coldBaseline)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xcb_disconnect(connection);
    return 0;
}
