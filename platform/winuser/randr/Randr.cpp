#include "winuser/randr/Randr.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "winuser/Record.h"
#include "winuser/StoreFile.h"
#include "winuser/desktops/DesktopStore.h"

namespace winuser {

namespace {

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

using Clock = std::chrono::steady_clock;

// How long a snapshot that was checked against the server is trusted without asking again: far longer
// than one listing takes (well under a millisecond for a thousand modes, so a listing pays for one
// check whatever its length and wherever it starts counting), far shorter than anything outside this
// process needs to change the configuration and have a person or a program ask again. Events the
// server sent, and our own changes, make the snapshot stale at once.
constexpr auto trustFor = std::chrono::milliseconds(2);

using Mode = xcb_randr_mode_info_t;

struct Output {
    xcb_randr_output_t id = 0;
    bool connected = false;
    xcb_randr_crtc_t crtc = 0;
    std::vector<xcb_randr_mode_t> modeIds;  // in the output's order: mode number k is entry k
    // As the output's info gave them; a desktop's store may name the output by them.
    std::uint32_t mmWidth = 0, mmHeight = 0;
    std::uint16_t crtcCount = 0, cloneCount = 0;
};

// What one GetScreenResourcesCurrent and the infos of every output and of the CRTCs they are on said,
// and the model made of it; reused while the server's configuration is unchanged (the rule is in read()).
struct Snapshot {
    xcb_timestamp_t configTimestamp = 0;
    xcb_randr_output_t primary = 0;
    // The modes and their names are read where the reply has them, not copied.
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources;
    const Mode* modes = nullptr;
    std::size_t modeCount = 0;
    std::string_view names;
    std::vector<std::uint32_t> nameOffsets;  // nameOffsets[i] is where the name of modes[i] starts
    // (mode id, index into modes), sorted by id: found in logarithmic time, built without an
    // allocation per mode.
    std::vector<std::pair<xcb_randr_mode_t, std::uint32_t>> modeById;
    std::vector<Output> outputs;          // outputs[i] is config.devices[i]
    std::vector<xcb_randr_crtc_t> crtcs;  // the CRTCs the outputs are on: every one that shows a mode
    std::vector<Reply<xcb_randr_get_crtc_info_reply_t>> crtcInfos;  // crtcInfos[i] is crtcs[i]'s
    DisplayConfig config;

    const Mode* modeOf(xcb_randr_mode_t id) const {
        auto it = std::lower_bound(modeById.begin(), modeById.end(), std::make_pair(id, std::uint32_t{0}));
        return it != modeById.end() && it->first == id ? &modes[it->second] : nullptr;
    }

    // The same for ids asked for one after another, next being where the last one found was plus 1:
    // an output lists its modes in the resources' order, as servers make them, so this seldom searches.
    const Mode* modeOf(xcb_randr_mode_t id, std::size_t& next) const {
        const Mode* m = next < modeCount && modes[next].id == id ? &modes[next] : modeOf(id);
        if (m) next = std::size_t(m - modes) + 1;
        return m;
    }

    const xcb_randr_get_crtc_info_reply_t* crtcInfo(xcb_randr_crtc_t crtc) const {
        for (std::size_t i = 0; i < crtcs.size(); ++i)
            if (crtcs[i] == crtc) return crtcInfos[i].get();
        return nullptr;
    }

    std::string_view nameOf(const Mode& m) const {
        const std::uint32_t offset = nameOffsets[std::size_t(&m - modes)];
        // A reply whose names are shorter than its modes say gives empty names, not a read past it.
        return offset + m.name_len <= names.size() ? names.substr(offset, m.name_len) : std::string_view();
    }
};

bool swapsAxes(std::uint16_t rotation) {
    return rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270);
}

DWORD orientationOf(std::uint16_t rotation) {
    return (rotation & XCB_RANDR_ROTATION_ROTATE_90)    ? DMDO_90
           : (rotation & XCB_RANDR_ROTATION_ROTATE_180) ? DMDO_180
           : (rotation & XCB_RANDR_ROTATION_ROTATE_270) ? DMDO_270
                                                        : DMDO_DEFAULT;
}

std::string keyOf(xcb_randr_mode_t id) {
    return std::to_string(id);
}

xcb_randr_mode_t idOf(const std::string& key) {
    return static_cast<xcb_randr_mode_t>(std::strtoul(key.c_str(), nullptr, 10));
}

// The requests a snapshot starts with. Never GetScreenResources, which probes every monitor and can
// take hundreds of milliseconds.
struct ResourcesRequest {
    xcb_randr_get_output_primary_cookie_t primary;
    xcb_randr_get_screen_resources_current_cookie_t resources;
};

ResourcesRequest requestResources(xcb_connection_t* c, xcb_window_t root) {
    return {xcb_randr_get_output_primary(c, root), xcb_randr_get_screen_resources_current(c, root)};
}

class Randr final : public RandrService {
public:
    Randr(xcb_connection_t* c, xcb_screen_t* screen, std::uint8_t eventBase, DWORD bitsPerPel)
        : c_(c),
          root_(screen->root),
          eventBase_(eventBase),
          bitsPerPel_(bitsPerPel),
          screenWidth_(screen->width_in_pixels),
          screenHeight_(screen->height_in_pixels),
          screenMmWidth_(screen->width_in_millimeters),
          screenMmHeight_(screen->height_in_millimeters) {}

    ~Randr() override { xcb_disconnect(c_); }

    // The first snapshot, from requests that went out with the opening ones, so that it costs no round
    // trip of its own; the opening's waits (roundTrips, replies) are counted as the connection's.
    const DisplayConfig* firstRead(ResourcesRequest requested, std::uint64_t roundTrips,
                                   std::uint64_t replies) {
        roundTrips_ = roundTrips;
        replies_ = replies;
        return (takeSnapshot(requested) || refresh()) ? &snapshot_->config : nullptr;
    }

    // The cache rule, all of it: a snapshot is used as it is while it was checked against the server
    // less than trustFor ago and no event said it changed; after that one round trip checks it, and
    // only a difference pays for a new one.
    const DisplayConfig* read() override {
        if (xcb_connection_has_error(c_)) return nullptr;
        // xcb queues events only while it reads the socket, that is while waiting for a reply: with
        // no wait since the last look there is nothing new to look at.
        if (replies_ != eventsTakenAt_) takeQueuedEvents();
        if (!snapshot_ || stale_) return refresh() ? &snapshot_->config : nullptr;
        if (Clock::now() - checkedAt_ >= trustFor && !check()) return nullptr;
        return &snapshot_->config;
    }

    LONG apply(const DisplayConfig& config, std::size_t device, std::size_t mode, bool persist) override {
        if (xcb_connection_has_error(c_)) return DISP_CHANGE_FAILED;
        if (device >= config.devices.size() || mode >= config.devices[device].modes.size())
            return DISP_CHANGE_BADMODE;
        // config belongs to the snapshot that the change replaces.
        const std::string output = config.devices[device].name;
        const std::string key = config.devices[device].modes[mode].key;
        // Nobody else may change the configuration between reading it and setting the new mode.
        xcb_grab_server(c_);
        StoredSetting setting;
        OutputChange change;
        LONG result = changeGrabbed(output, key, setting, change);
        xcb_ungrab_server(c_);
        xcb_flush(c_);
        stale_ = true;
        // The store is written once the server is free again: a slow disk must not freeze the display.
        // The session's desktop may keep a store of its own, which must agree with ours.
        if (result != DISP_CHANGE_SUCCESSFUL || !persist) return result;
        change.edid = edidOf(changedOutput_);
        return storeChangedSetting(setting, recordInDesktopStore(change));
    }

    bool storedMode(const DisplayConfig& config, std::size_t device, DisplayMode& mode) override {
        if (!snapshot_ || &snapshot_->config != &config || device >= snapshot_->outputs.size()) return false;
        StoredSetting stored;
        if (!findStoredSetting(config.devices[device].name, stored)) return false;
        // Mode ids change when the server restarts; the timings and the name do not.
        const Mode* match = nullptr;
        for (int pass = 0; pass < 2 && !match; ++pass)
            for (xcb_randr_mode_t id : snapshot_->outputs[device].modeIds) {
                const Mode* m = snapshot_->modeOf(id);
                if (m && m->width == stored.width && m->height == stored.height &&
                    m->dot_clock == stored.dotClock && m->htotal == stored.hTotal &&
                    m->vtotal == stored.vTotal && m->mode_flags == stored.modeFlags &&
                    (pass == 1 || snapshot_->nameOf(*m) == stored.modeName)) {
                    match = m;
                    break;
                }
            }
        mode = storedModeOf(stored);
        if (match) mode.key = keyOf(match->id);
        return true;
    }

    std::uint64_t roundTrips() const override { return roundTrips_; }
    std::uint64_t replies() const override { return replies_; }

private:
    // Waits for the reply of a request: the one place a reply is waited for. The first wait of a
    // batch of requests sent together is the round trip; each batch calls startBatch() first.
    template <typename R, typename Cookie>
    Reply<R> wait(R* (*replyOf)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie,
                  std::uint8_t* errorCode = nullptr) {
        ++replies_;
        xcb_generic_error_t* error = nullptr;
        Reply<R> reply(replyOf(c_, cookie, &error));
        if (errorCode) *errorCode = error ? error->error_code : 0;
        std::free(error);
        return reply;
    }

    void startBatch() { ++roundTrips_; }

    bool succeeded(xcb_void_cookie_t cookie) {
        startBatch();
        ++replies_;
        xcb_generic_error_t* error = xcb_request_check(c_, cookie);
        std::free(error);
        return !error && !xcb_connection_has_error(c_);
    }

    // RandR events (we ask for nothing else) say the configuration changed; errors of requests whose
    // reply nobody waits for are dropped here too. Reads nothing from the socket.
    void takeQueuedEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c_)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == eventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
                auto* e = reinterpret_cast<xcb_randr_screen_change_notify_event_t*>(event);
                screenMmWidth_ = e->mwidth;
                screenMmHeight_ = e->mheight;
            }
            if (type != 0) stale_ = true;
            std::free(event);
        }
        eventsTakenAt_ = replies_;
    }

    // One round trip: the primary output, and the infos of the outputs and CRTCs that take part (a
    // connected output, one with a CRTC, a CRTC showing a mode), compared with the snapshot. An output
    // that gets connected, or anything else that changes, also sends an event, which is queued by then.
    // Adding or removing a mode of an output does not always send one, so mode lists are compared too.
    bool check() {
        Snapshot& s = *snapshot_;
        startBatch();
        auto primaryCookie = xcb_randr_get_output_primary(c_, root_);
        std::vector<std::pair<const Output*, xcb_randr_get_output_info_cookie_t>> outputs;
        for (const Output& o : s.outputs)
            if (o.connected || o.crtc)
                outputs.emplace_back(&o, xcb_randr_get_output_info(c_, o.id, s.configTimestamp));
        std::vector<std::pair<const xcb_randr_get_crtc_info_reply_t*, xcb_randr_get_crtc_info_cookie_t>>
            crtcs;
        for (std::size_t i = 0; i < s.crtcs.size(); ++i)
            if (s.crtcInfos[i]->mode || s.crtcInfos[i]->num_outputs)
                crtcs.emplace_back(s.crtcInfos[i].get(),
                                   xcb_randr_get_crtc_info(c_, s.crtcs[i], s.configTimestamp));
        bool same = true;
        auto primary = wait(xcb_randr_get_output_primary_reply, primaryCookie);
        same = primary && primary->output == s.primary;
        for (auto& [output, cookie] : outputs) {
            auto info = wait(xcb_randr_get_output_info_reply, cookie);
            same =
                same && info && info->status == XCB_RANDR_SET_CONFIG_SUCCESS &&
                (info->connection == XCB_RANDR_CONNECTION_CONNECTED) == output->connected &&
                info->crtc == output->crtc &&
                std::size_t(xcb_randr_get_output_info_modes_length(info.get())) == output->modeIds.size() &&
                std::equal(output->modeIds.begin(), output->modeIds.end(),
                           xcb_randr_get_output_info_modes(info.get()));
        }
        for (auto& [old, cookie] : crtcs) {
            auto info = wait(xcb_randr_get_crtc_info_reply, cookie);
            same = same && info && info->status == XCB_RANDR_SET_CONFIG_SUCCESS && info->mode == old->mode &&
                   info->x == old->x && info->y == old->y && info->rotation == old->rotation;
        }
        takeQueuedEvents();
        if (!same || stale_) return refresh();
        checkedAt_ = Clock::now();
        return true;
    }

    // Takes a new snapshot; a configuration that changed while it was read is read once more.
    bool refresh() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            startBatch();
            if (takeSnapshot(requestResources(c_, root_))) return true;
        }
        stale_ = true;  // the next call starts afresh
        return false;
    }

    // Three round trips: the primary output with the screen's resources (requested by the caller, so
    // that the first ones can go out with the opening requests), the info of every output at once, then
    // that of the CRTCs they are on.
    bool takeSnapshot(ResourcesRequest requested) {
        snapshot_.reset();
        // Events that arrive from here on may or may not be in the snapshot; they mark it stale again.
        takeQueuedEvents();
        stale_ = false;
        auto primary = wait(xcb_randr_get_output_primary_reply, requested.primary);
        auto resources = wait(xcb_randr_get_screen_resources_current_reply, requested.resources);
        if (!primary || !resources) return false;

        auto s = std::make_unique<Snapshot>();
        s->configTimestamp = resources->config_timestamp;
        s->primary = primary->output;
        const auto* r = resources.get();
        s->resources = std::move(resources);
        const Mode* infos = xcb_randr_get_screen_resources_current_modes(r);
        s->modes = infos;
        s->modeCount =
            static_cast<std::size_t>(std::max(xcb_randr_get_screen_resources_current_modes_length(r), 0));
        s->names = std::string_view(
            reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(r)),
            static_cast<std::size_t>(std::max(xcb_randr_get_screen_resources_current_names_length(r), 0)));
        s->nameOffsets.resize(s->modeCount);
        s->modeById.resize(s->modeCount);
        std::uint32_t nameOffset = 0;
        for (std::size_t i = 0; i < s->modeCount; ++i) {
            s->nameOffsets[i] = nameOffset;
            nameOffset += infos[i].name_len;
            s->modeById[i] = {infos[i].id, static_cast<std::uint32_t>(i)};
        }
        // Servers hand modes out in id order, so this is usually a check only.
        if (!std::is_sorted(s->modeById.begin(), s->modeById.end()))
            std::sort(s->modeById.begin(), s->modeById.end());
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(r);
        const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(r);

        startBatch();
        std::vector<xcb_randr_get_output_info_cookie_t> outputCookies;
        for (int i = 0; i < outputCount; ++i)
            outputCookies.push_back(xcb_randr_get_output_info(c_, outputs[i], s->configTimestamp));
        std::vector<Reply<xcb_randr_get_output_info_reply_t>> outputInfos;
        bool ok = true;
        for (auto cookie : outputCookies) {
            outputInfos.push_back(wait(xcb_randr_get_output_info_reply, cookie));
            ok = ok && outputInfos.back() && outputInfos.back()->status == XCB_RANDR_SET_CONFIG_SUCCESS;
            // A CRTC shows a mode only with an output on it, so the CRTCs the outputs name are all
            // that take part; a server has many more (16 on the dummy driver).
            if (ok && outputInfos.back()->crtc &&
                std::find(s->crtcs.begin(), s->crtcs.end(), outputInfos.back()->crtc) == s->crtcs.end())
                s->crtcs.push_back(outputInfos.back()->crtc);
        }
        if (!ok) return false;
        startBatch();
        std::vector<xcb_randr_get_crtc_info_cookie_t> crtcCookies;
        for (xcb_randr_crtc_t crtc : s->crtcs)
            crtcCookies.push_back(xcb_randr_get_crtc_info(c_, crtc, s->configTimestamp));
        for (auto cookie : crtcCookies) {
            s->crtcInfos.push_back(wait(xcb_randr_get_crtc_info_reply, cookie));
            ok = ok && s->crtcInfos.back() && s->crtcInfos.back()->status == XCB_RANDR_SET_CONFIG_SUCCESS;
        }
        if (!ok) return false;

        s->outputs.resize(outputCount);
        s->config.devices.resize(outputCount);
        for (int i = 0; i < outputCount; ++i) {
            const xcb_randr_get_output_info_reply_t& info = *outputInfos[i];
            Output& o = s->outputs[i];
            DisplayDevice& device = s->config.devices[i];
            o.id = outputs[i];
            o.connected = info.connection == XCB_RANDR_CONNECTION_CONNECTED;
            o.crtc = info.crtc;
            o.mmWidth = info.mm_width;
            o.mmHeight = info.mm_height;
            o.crtcCount = info.num_crtcs;
            o.cloneCount = info.num_clones;
            const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(&info);
            o.modeIds.assign(ids, ids + xcb_randr_get_output_info_modes_length(&info));
            device.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(&info)),
                               xcb_randr_get_output_info_name_length(&info));
            device.connected = o.connected;
            device.primary = o.id == s->primary;
            device.modes.reserve(o.modeIds.size());
            std::size_t next = 0;
            for (xcb_randr_mode_t id : o.modeIds) {
                const Mode* m = s->modeOf(id, next);
                if (!m) return false;  // made after the resources were read
                const std::uint16_t flags = m->mode_flags;
                const bool interlace = flags & XCB_RANDR_MODE_FLAG_INTERLACE;
                const bool doubleScan = flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN;
                // A zero dot clock is a mode without a rate of its own (0 Hz, and listed); a zero total
                // gives no rate at all, which admitModes leaves out.
                DisplayMode& mode = device.modes.emplace_back();
                mode.width = m->width;
                mode.height = m->height;
                mode.bitsPerPel = bitsPerPel_;
                mode.refresh = m->htotal && m->vtotal
                                   ? timingsRefresh(m->dot_clock, m->htotal, m->vtotal, doubleScan, interlace)
                                   : std::numeric_limits<double>::quiet_NaN();
                mode.interlaced = interlace;
                mode.doubleScan = doubleScan;
                mode.key = keyOf(id);
            }
            if (const auto* crtc = o.crtc ? s->crtcInfo(o.crtc) : nullptr; crtc && crtc->mode) {
                auto it = std::find(o.modeIds.begin(), o.modeIds.end(), crtc->mode);
                if (it != o.modeIds.end())
                    device.currentMode = static_cast<std::int32_t>(it - o.modeIds.begin());
                device.position = {crtc->x, crtc->y};
                device.orientation = orientationOf(crtc->rotation);
            }
        }
        admitModes(s->config, "randr");
        snapshot_ = std::move(s);
        checkedAt_ = Clock::now();
        return true;
    }

    void pixelsToMm(std::uint16_t width, std::uint16_t height, std::uint32_t& mmWidth,
                    std::uint32_t& mmHeight) const {
        // Keep the screen's physical size per pixel; 96 dpi when the server knows none.
        auto scale = [](std::uint32_t px, std::uint32_t oldPx, std::uint32_t oldMm) -> std::uint32_t {
            if (oldPx && oldMm)
                return static_cast<std::uint32_t>((std::uint64_t(px) * oldMm + oldPx / 2) / oldPx);
            return static_cast<std::uint32_t>((std::uint64_t(px) * 254 + 480) / 960);
        };
        mmWidth = scale(width, screenWidth_, screenMmWidth_);
        mmHeight = scale(height, screenHeight_, screenMmHeight_);
    }

    bool setScreenSize(std::uint16_t width, std::uint16_t height) {
        std::uint32_t mmWidth, mmHeight;
        pixelsToMm(width, height, mmWidth, mmHeight);
        if (!succeeded(xcb_randr_set_screen_size_checked(c_, root_, width, height, mmWidth, mmHeight)))
            return false;
        screenWidth_ = width;
        screenHeight_ = height;
        screenMmWidth_ = mmWidth;
        screenMmHeight_ = mmHeight;
        return true;
    }

    // Sets output to the mode of that key, on a snapshot taken under the grab. On any failure the
    // screen is left as it was: its size, and the CRTC's mode.
    LONG changeGrabbed(const std::string& outputName, const std::string& key, StoredSetting& setting,
                       OutputChange& change) {
        if (!refresh()) return DISP_CHANGE_FAILED;
        const Snapshot& s = *snapshot_;
        std::size_t device = 0;
        while (device < s.outputs.size() && s.config.devices[device].name != outputName) ++device;
        if (device == s.outputs.size()) return DISP_CHANGE_BADMODE;
        const Output* output = &s.outputs[device];
        // The very mode the query returned, or none: a mode removed since must not be replaced by a
        // look-alike.
        const xcb_randr_mode_t modeId = idOf(key);
        const auto listed = std::find(output->modeIds.begin(), output->modeIds.end(), modeId);
        const Mode* mode = listed != output->modeIds.end() ? s.modeOf(modeId) : nullptr;
        if (!mode) return DISP_CHANGE_BADMODE;
        if (!output->crtc) return DISP_CHANGE_FAILED;

        startBatch();
        auto geometryCookie = xcb_get_geometry(c_, root_);
        // Asked for here, not when connecting: no listing needs it.
        auto rangeCookie = xcb_randr_get_screen_size_range(c_, root_);
        auto geometry = wait(xcb_get_geometry_reply, geometryCookie);
        auto range = wait(xcb_randr_get_screen_size_range_reply, rangeCookie);
        if (!geometry || !range) return DISP_CHANGE_FAILED;
        screenWidth_ = geometry->width;
        screenHeight_ = geometry->height;

        // The screen must hold every CRTC, the changed one at its new size.
        const xcb_randr_get_crtc_info_reply_t* target = nullptr;
        std::uint32_t needWidth = 0, needHeight = 0;
        for (std::size_t i = 0; i < s.crtcs.size(); ++i) {
            const auto& crtc = *s.crtcInfos[i];
            std::uint32_t width = crtc.width, height = crtc.height;
            if (s.crtcs[i] == output->crtc) {
                target = &crtc;
                width = mode->width;
                height = mode->height;
                if (swapsAxes(crtc.rotation)) std::swap(width, height);
            } else if (!crtc.mode) {
                continue;
            }
            needWidth = std::max<std::uint32_t>(needWidth, std::uint32_t(std::max<int>(crtc.x, 0)) + width);
            needHeight =
                std::max<std::uint32_t>(needHeight, std::uint32_t(std::max<int>(crtc.y, 0)) + height);
        }
        if (!target) return DISP_CHANGE_FAILED;
        if (needWidth > range->max_width || needHeight > range->max_height) return DISP_CHANGE_BADMODE;
        needWidth = std::max<std::uint32_t>(needWidth, range->min_width);
        needHeight = std::max<std::uint32_t>(needHeight, range->min_height);

        const std::uint16_t oldWidth = screenWidth_, oldHeight = screenHeight_;
        const std::uint16_t growWidth = std::max<std::uint32_t>(oldWidth, needWidth);
        const std::uint16_t growHeight = std::max<std::uint32_t>(oldHeight, needHeight);
        bool grown = false;
        if (growWidth != oldWidth || growHeight != oldHeight) {
            if (!setScreenSize(growWidth, growHeight)) return DISP_CHANGE_FAILED;
            grown = true;
        }
        auto restoreSize = [&] {
            if (grown || screenWidth_ != oldWidth || screenHeight_ != oldHeight)
                setScreenSize(oldWidth, oldHeight);
        };

        const xcb_randr_output_t* crtcOutputs = xcb_randr_get_crtc_info_outputs(target);
        const int crtcOutputCount = xcb_randr_get_crtc_info_outputs_length(target);
        const std::vector<xcb_randr_output_t> oldOutputs(crtcOutputs, crtcOutputs + crtcOutputCount);
        std::vector<xcb_randr_output_t> outputs = oldOutputs;
        if (std::find(outputs.begin(), outputs.end(), output->id) == outputs.end())
            outputs.push_back(output->id);
        std::uint8_t errorCode = 0;
        startBatch();
        // Stamped with the time it is made (nothing can come between under the grab): the server takes
        // the request's time as the configuration's last change, and desktops' daemons (MATE's) take a
        // change older than the server's last probe of its outputs for a hotplug and apply their own
        // store over it.
        auto set = wait(xcb_randr_set_crtc_config_reply,
                        xcb_randr_set_crtc_config(c_, output->crtc, XCB_CURRENT_TIME, s.configTimestamp,
                                                  target->x, target->y, mode->id, target->rotation,
                                                  static_cast<std::uint32_t>(outputs.size()), outputs.data()),
                        &errorCode);
        if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
            restoreSize();
            // A mode the output or CRTC cannot take is refused with BadMatch or BadValue.
            return (!set && (errorCode == XCB_MATCH || errorCode == XCB_VALUE)) ? DISP_CHANGE_BADMODE
                                                                                : DISP_CHANGE_FAILED;
        }
        if (needWidth != growWidth || needHeight != growHeight) {
            if (!setScreenSize(static_cast<std::uint16_t>(needWidth),
                               static_cast<std::uint16_t>(needHeight))) {
                // Put the old mode back, so that a failure leaves the screen as it was.
                startBatch();
                wait(xcb_randr_set_crtc_config_reply,
                     xcb_randr_set_crtc_config(c_, output->crtc, set->timestamp, s.configTimestamp, target->x,
                                               target->y, target->mode, target->rotation,
                                               static_cast<std::uint32_t>(oldOutputs.size()),
                                               oldOutputs.data()));
                restoreSize();
                return DISP_CHANGE_FAILED;
            }
        }
        // What the store records of the mode, should the caller ask for it: its fields as listed, and its
        // timings and name, which outlast a server restart where its id does not.
        setting = storedSettingOf(
            outputName,
            fieldsOf(s.config.devices[device].modes[std::size_t(listed - output->modeIds.begin())]));
        setting.dotClock = mode->dot_clock;
        setting.hTotal = mode->htotal;
        setting.vTotal = mode->vtotal;
        setting.modeFlags = mode->mode_flags;
        setting.modeName = s.nameOf(*mode);
        // ... and what a desktop's own store records of the output.
        change.output = outputName;
        change.width = setting.width;
        change.height = setting.height;
        change.refresh =
            s.config.devices[device].modes[std::size_t(listed - output->modeIds.begin())].refresh;
        change.x = target->x;
        change.y = target->y;
        change.rotation = (target->rotation & XCB_RANDR_ROTATION_ROTATE_90)    ? 90
                          : (target->rotation & XCB_RANDR_ROTATION_ROTATE_180) ? 180
                          : (target->rotation & XCB_RANDR_ROTATION_ROTATE_270) ? 270
                                                                               : 0;
        change.reflectX = target->rotation & XCB_RANDR_ROTATION_REFLECT_X;
        change.reflectY = target->rotation & XCB_RANDR_ROTATION_REFLECT_Y;
        change.primary = s.primary == output->id;
        change.modeId = modeId;
        change.modeFlags = mode->mode_flags;
        change.modeName = setting.modeName;
        change.mmWidth = output->mmWidth;
        change.mmHeight = output->mmHeight;
        change.crtcCount = output->crtcCount;
        change.cloneCount = output->cloneCount;
        change.modeCount = std::uint32_t(output->modeIds.size());
        for (const DisplayDevice& d : s.config.devices)
            if (d.connected) change.connected.push_back(d.name);
        changedOutput_ = output->id;
        return DISP_CHANGE_SUCCESSFUL;
    }

    // The output's EDID as the server holds it (its first block is the monitor's identity), or empty.
    // Asked for only when a change is stored, for the desktop's store that names monitors by it.
    std::string edidOf(xcb_randr_output_t output) {
        if (!edidAtom_) {
            static constexpr char name[] = "EDID";
            startBatch();
            auto atom = wait(xcb_intern_atom_reply, xcb_intern_atom(c_, 1, sizeof name - 1, name));
            if (!atom || atom->atom == XCB_ATOM_NONE) return {};
            edidAtom_ = atom->atom;
        }
        startBatch();
        auto property =
            wait(xcb_randr_get_output_property_reply,
                 xcb_randr_get_output_property(c_, output, edidAtom_, XCB_ATOM_ANY, 0, 256, 0, 0));
        if (!property || property->type != XCB_ATOM_INTEGER || property->format != 8) return {};
        return std::string(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(property.get())),
                           std::size_t(xcb_randr_get_output_property_data_length(property.get())));
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_randr_output_t changedOutput_ = 0;
    xcb_atom_t edidAtom_ = XCB_ATOM_NONE;
    std::uint8_t eventBase_;
    DWORD bitsPerPel_;
    std::uint16_t screenWidth_, screenHeight_;
    std::uint32_t screenMmWidth_, screenMmHeight_;
    std::unique_ptr<Snapshot> snapshot_;
    bool stale_ = true;
    Clock::time_point checkedAt_;
    std::uint64_t roundTrips_ = 0;
    std::uint64_t replies_ = 0;
    std::uint64_t eventsTakenAt_ = ~std::uint64_t{0};  // replies_ when the queue was last emptied
};

}  // namespace

std::unique_ptr<RandrService> openRandrService(std::string& why) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why = "DISPLAY is not set, so there is no X server to ask";
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        why = std::string("cannot connect to the X server at DISPLAY=") + display;
        return nullptr;
    }
    auto fail = [&](std::string what) -> std::unique_ptr<RandrService> {
        xcb_disconnect(c);
        why = std::move(what);
        return nullptr;
    };
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return fail("the X server has no screen " + std::to_string(screenNumber));
    xcb_screen_t* screen = screens.data;

    // Four round trips in all up to the first listing, each sending all it can before it waits. The
    // first asks whether there is RandR (every RandR request needs its answer) and whether this is
    // Xwayland.
    static const char xwayland[] = "XWAYLAND";
    xcb_prefetch_extension_data(c, &xcb_randr_id);
    auto xwaylandCookie = xcb_query_extension(c, sizeof xwayland - 1, xwayland);
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    Reply<xcb_query_extension_reply_t> isXwayland(xcb_query_extension_reply(c, xwaylandCookie, nullptr));
    if (!extension || !extension->present) return fail("the X server has no RandR extension");
    // Xwayland's RandR shows modes it emulates by scaling one full-screen client: a change there
    // changes no monitor, and storing it would only repeat that at every login.
    const char* xwaylandReason =
        "the X server is Xwayland, whose RandR modes are emulated (a change there changes no monitor); "
        "the Wayland desktop's own display configuration is needed";
    if (isXwayland && isXwayland->present) return fail(xwaylandReason);

    // The second sends RandR's version and the first snapshot's requests together (the server takes
    // them in order, so the version is settled before the rest); the snapshot's outputs and CRTCs are
    // the last two.
    auto versionCookie = xcb_randr_query_version(c, 1, 6);
    // Every change of the configuration from here on is told to us, so a snapshot of it can be reused
    // until one arrives.
    xcb_randr_select_input(c, screen->root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE);
    const ResourcesRequest first = requestResources(c, screen->root);
    Reply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(c, versionCookie, nullptr));
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 2))
        return fail("the X server's RandR is older than 1.2");

    DWORD bitsPerPel = 0;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == screen->root_depth) bitsPerPel = formats.data->bits_per_pixel;

    auto service = std::make_unique<Randr>(c, screen, extension->first_event, bitsPerPel);
    // The first snapshot, which the first call uses: an Xwayland too old for its extension still
    // names its outputs XWAYLAND<n>. Two round trips so far, three replies.
    const DisplayConfig* config = service->firstRead(first, 2, 3);
    if (!config) {
        why = "the X server's RandR configuration could not be read";
        return nullptr;
    }
    for (const DisplayDevice& d : config->devices)
        if (d.name.starts_with("XWAYLAND")) {
            why = xwaylandReason;
            return nullptr;
        }
    return service;
}

}  // namespace winuser
