#include "winuser/Randr.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "winuser/Record.h"
#include "winuser/StoreFile.h"

namespace winuser {

namespace {

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

struct Mode {
    xcb_randr_mode_info_t info;
    std::uint32_t nameOffset;  // into Snapshot::names
    ModeFields fields;
};

struct Output {
    xcb_randr_output_t id = 0;
    bool loaded = false;  // its info is asked for only when needed
    std::string name;
    bool connected = false;
    xcb_randr_crtc_t crtc = 0;
    // Indexes into Snapshot::modes, in the order the output lists its modes: mode number k is entry k.
    std::vector<std::uint32_t> modes;
};

// What one GetScreenResourcesCurrent and the output infos said; reused while the server's
// configuration is unchanged.
struct Snapshot {
    xcb_timestamp_t configTimestamp = 0;
    xcb_randr_output_t primary = 0;
    std::vector<Mode> modes;
    std::string names;
    // (mode id, index into modes), sorted by id: found in logarithmic time, built without an
    // allocation per mode.
    std::vector<std::pair<xcb_randr_mode_t, std::uint32_t>> modeById;
    std::vector<Output> outputs;
    std::vector<xcb_randr_crtc_t> crtcs;

    // The index into modes of the mode with that id, or -1.
    std::int64_t indexOf(xcb_randr_mode_t id) const {
        auto it = std::lower_bound(modeById.begin(), modeById.end(), std::make_pair(id, std::uint32_t{0}));
        return it != modeById.end() && it->first == id ? std::int64_t(it->second) : -1;
    }

    std::string_view nameOf(const Mode& m) const {
        return std::string_view(names).substr(m.nameOffset, m.info.name_len);
    }
};

DWORD refreshRate(const xcb_randr_mode_info_t& m) {
    return winuser::refreshRate(m.dot_clock, m.htotal, m.vtotal,
                                m.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN,
                                m.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE);
}

bool swapsAxes(std::uint16_t rotation) {
    return rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270);
}

class Randr final : public RandrBackend {
public:
    Randr(xcb_connection_t* c, xcb_screen_t* screen, std::uint8_t eventBase, DWORD bitsPerPel,
          std::uint16_t maxWidth, std::uint16_t maxHeight, std::uint16_t minWidth, std::uint16_t minHeight)
        : c_(c),
          root_(screen->root),
          eventBase_(eventBase),
          bitsPerPel_(bitsPerPel),
          minWidth_(minWidth),
          minHeight_(minHeight),
          maxWidth_(maxWidth),
          maxHeight_(maxHeight),
          screenWidth_(screen->width_in_pixels),
          screenHeight_(screen->height_in_pixels),
          screenMmWidth_(screen->width_in_millimeters),
          screenMmHeight_(screen->height_in_millimeters) {}

    ~Randr() override { xcb_disconnect(c_); }

    BOOL enumDisplaySettings(LPCSTR deviceName, DWORD modeNum, DEVMODEA* devMode) override {
        if (xcb_connection_has_error(c_)) return FALSE;
        // xcb queues events only while it reads the socket, that is while waiting for a reply: with
        // no wait since the last look there is nothing new, and a listing's later queries skip it.
        if (roundTrips_ != eventsTakenAt_) takeQueuedEvents();
        // A listing starts at mode 0: make sure then that the snapshot is still the server's
        // configuration. Later numbers of the same listing reuse it unless an event said otherwise.
        if ((modeNum == 0 || modeNum == ENUM_CURRENT_SETTINGS || modeNum == ENUM_REGISTRY_SETTINGS ||
             !snapshot_) &&
            !ensureCurrentSnapshot(deviceName))
            return FALSE;
        if (stale_ && !refresh()) return FALSE;
        const Output* output = findOutput(deviceName);
        if (!output) return FALSE;

        if (modeNum == ENUM_CURRENT_SETTINGS) return currentSettings(*output, *devMode);
        if (modeNum == ENUM_REGISTRY_SETTINGS) return registrySettings(*output, *devMode);
        if (modeNum >= output->modes.size()) return FALSE;
        const Mode& mode = snapshot_->modes[output->modes[modeNum]];
        fillRecord(*devMode, output->name, mode.fields, mode.info.id, output->id);
        return TRUE;
    }

    LONG changeDisplaySettings(DEVMODEA* devMode, DWORD flags) override {
        if (xcb_connection_has_error(c_)) return DISP_CHANGE_FAILED;
        // Nobody else may change the configuration between reading it and setting the new mode.
        xcb_grab_server(c_);
        StoredSetting setting;
        LONG result = changeGrabbed(*devMode, setting);
        xcb_ungrab_server(c_);
        xcb_flush(c_);
        stale_ = true;
        // The store is written once the server is free again: a slow disk must not freeze the display.
        if (result != DISP_CHANGE_SUCCESSFUL || !(flags & CDS_UPDATEREGISTRY)) return result;
        return storeChangedSetting(setting);
    }

    std::vector<std::string> connectedOutputs() override {
        std::vector<std::string> names;
        if (xcb_connection_has_error(c_) || !refresh() || !loadOutputs()) return names;
        for (const Output& o : snapshot_->outputs)
            if (o.connected) names.push_back(o.name);
        return names;
    }

    std::uint64_t roundTrips() const override { return roundTrips_; }

private:
    // Waits for the reply of a request: the one place a round trip is paid.
    template <typename R, typename Cookie>
    Reply<R> wait(R* (*replyOf)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie,
                  std::uint8_t* errorCode = nullptr) {
        ++roundTrips_;
        xcb_generic_error_t* error = nullptr;
        Reply<R> reply(replyOf(c_, cookie, &error));
        if (errorCode) *errorCode = error ? error->error_code : 0;
        std::free(error);
        return reply;
    }

    bool check(xcb_void_cookie_t cookie) {
        ++roundTrips_;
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
        eventsTakenAt_ = roundTrips_;
    }

    // One round trip for two small requests: the primary output and the mode list of the output asked
    // for. Every event the server sent before answering is then queued too. Adding or removing a mode
    // of an output does not always send an event, so the output's list itself is compared.
    bool ensureCurrentSnapshot(LPCSTR deviceName) {
        if (!snapshot_ || stale_) return refresh();
        Output* output = findOutput(deviceName);
        if (!output) return refresh();
        auto primaryCookie = xcb_randr_get_output_primary(c_, root_);
        auto infoCookie = xcb_randr_get_output_info(c_, output->id, snapshot_->configTimestamp);
        auto primary = wait(xcb_randr_get_output_primary_reply, primaryCookie);
        auto info = wait(xcb_randr_get_output_info_reply, infoCookie);
        takeQueuedEvents();
        if (!primary || stale_ || primary->output != snapshot_->primary ||
            !takeOutputInfo(*output, info.get()))
            return refresh();
        return true;
    }

    // Fills output from its info; false when the info names a mode the snapshot does not know.
    bool takeOutputInfo(Output& output, const xcb_randr_get_output_info_reply_t* info) {
        if (!info || info->status != XCB_RANDR_SET_CONFIG_SUCCESS) return false;
        const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(info);
        const int idCount = xcb_randr_get_output_info_modes_length(info);
        std::vector<std::uint32_t> modes;
        modes.reserve(idCount);
        for (int k = 0; k < idCount; ++k) {
            const std::int64_t index = snapshot_->indexOf(ids[k]);
            if (index < 0) return false;
            modes.push_back(static_cast<std::uint32_t>(index));
        }
        output.modes = std::move(modes);
        output.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                           xcb_randr_get_output_info_name_length(info));
        output.connected = info->connection == XCB_RANDR_CONNECTION_CONNECTED;
        output.crtc = info->crtc;
        output.loaded = true;
        return true;
    }

    // Asks for the info of every output not loaded yet, all at once.
    bool loadOutputs() {
        std::vector<std::pair<Output*, xcb_randr_get_output_info_cookie_t>> pending;
        for (Output& o : snapshot_->outputs)
            if (!o.loaded)
                pending.emplace_back(&o, xcb_randr_get_output_info(c_, o.id, snapshot_->configTimestamp));
        bool ok = true;
        for (auto& [output, cookie] : pending)
            ok = takeOutputInfo(*output, wait(xcb_randr_get_output_info_reply, cookie).get()) && ok;
        return ok;
    }

    Output* outputById(xcb_randr_output_t id) {
        for (Output& o : snapshot_->outputs)
            if (o.id == id) return (o.loaded || loadOutputs()) ? &o : nullptr;
        return nullptr;
    }

    // The output of that name; with none, the current display device: the primary output, else the
    // first connected one that has a CRTC.
    Output* findOutput(LPCSTR name) {
        if (name) {
            if (!loadOutputs()) return nullptr;
            for (Output& o : snapshot_->outputs)
                if (o.name == name) return &o;
            return nullptr;
        }
        if (Output* o = snapshot_->primary ? outputById(snapshot_->primary) : nullptr) return o;
        if (!loadOutputs()) return nullptr;
        for (Output& o : snapshot_->outputs)
            if (o.connected && o.crtc) return &o;
        return nullptr;
    }

    // Takes a new snapshot: the primary output first, then the screen's resources together with the
    // primary output's info, which is all a listing needs; other outputs are asked for when needed.
    bool refresh() {
        snapshot_.reset();
        // Events that arrive from here on may or may not be in the snapshot; they mark it stale again.
        takeQueuedEvents();
        stale_ = false;
        // The resources go out with the primary-output request: the server is busy with them (the
        // longest request by far) while the primary's reply travels here and its info request goes out.
        auto primaryOutputCookie = xcb_randr_get_output_primary(c_, root_);
        auto resourcesCookie = xcb_randr_get_screen_resources_current(c_, root_);
        auto primary = wait(xcb_randr_get_output_primary_reply, primaryOutputCookie);
        if (!primary) {
            xcb_discard_reply(c_, resourcesCookie.sequence);
            return false;
        }
        xcb_randr_get_output_info_cookie_t primaryCookie{};
        if (primary->output) primaryCookie = xcb_randr_get_output_info(c_, primary->output, XCB_CURRENT_TIME);
        auto resources = wait(xcb_randr_get_screen_resources_current_reply, resourcesCookie);
        Reply<xcb_randr_get_output_info_reply_t> primaryInfo;
        if (primary->output) primaryInfo = wait(xcb_randr_get_output_info_reply, primaryCookie);
        if (!resources) return false;

        auto s = std::make_unique<Snapshot>();
        s->configTimestamp = resources->config_timestamp;
        s->primary = primary->output;
        const xcb_randr_mode_info_t* infos = xcb_randr_get_screen_resources_current_modes(resources.get());
        const int modeCount = xcb_randr_get_screen_resources_current_modes_length(resources.get());
        const char* names =
            reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(resources.get()));
        const int namesLength = xcb_randr_get_screen_resources_current_names_length(resources.get());
        s->names.assign(names, static_cast<std::size_t>(std::max(namesLength, 0)));
        s->modes.reserve(modeCount);
        s->modeById.reserve(modeCount);
        std::uint32_t nameOffset = 0;
        for (int i = 0; i < modeCount; ++i) {
            Mode m{infos[i], nameOffset, {}};
            // A reply whose names are shorter than its modes say gets empty names, not a read past it.
            if (nameOffset + m.info.name_len > s->names.size()) m.info.name_len = 0;
            nameOffset += m.info.name_len;
            m.fields = {m.info.width, m.info.height, bitsPerPel_, refreshRate(m.info),
                        (m.info.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0};
            s->modeById.emplace_back(m.info.id, static_cast<std::uint32_t>(i));
            s->modes.push_back(m);
        }
        // Servers hand modes out in id order, so this is usually a check only.
        if (!std::is_sorted(s->modeById.begin(), s->modeById.end()))
            std::sort(s->modeById.begin(), s->modeById.end());
        const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
        s->crtcs.assign(crtcs, crtcs + xcb_randr_get_screen_resources_current_crtcs_length(resources.get()));
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
        s->outputs.resize(outputCount);
        for (int i = 0; i < outputCount; ++i) s->outputs[i].id = outputs[i];
        snapshot_ = std::move(s);
        for (Output& o : snapshot_->outputs)
            if (o.id == primary->output && !takeOutputInfo(o, primaryInfo.get())) {
                // Changed between the two replies (a mode made in between): try once more, and have
                // the next call start afresh should that fail too.
                if (loadOutputs()) return true;
                stale_ = true;
                return false;
            }
        return true;
    }

    BOOL currentSettings(const Output& output, DEVMODEA& record) {
        if (!output.crtc) return FALSE;
        const std::string name = output.name;  // output belongs to a snapshot a refresh replaces
        const xcb_randr_output_t id = output.id;
        auto crtc = wait(xcb_randr_get_crtc_info_reply,
                         xcb_randr_get_crtc_info(c_, output.crtc, snapshot_->configTimestamp));
        if (!crtc || !crtc->mode) return FALSE;
        std::int64_t index = snapshot_->indexOf(crtc->mode);
        // A mode made since the snapshot was taken: take a new one, once.
        if (index < 0 && refresh()) index = snapshot_->indexOf(crtc->mode);
        if (index < 0) return FALSE;
        const Mode& mode = snapshot_->modes[index];
        fillRecord(record, name, mode.fields, mode.info.id, id);
        // Where the device sits and how it is turned: part of the current settings, not of a mode.
        record.dmFields |= DM_POSITION | DM_DISPLAYORIENTATION;
        record.dmPosition = {crtc->x, crtc->y};
        record.dmDisplayOrientation = (crtc->rotation & XCB_RANDR_ROTATION_ROTATE_90)    ? DMDO_90
                                      : (crtc->rotation & XCB_RANDR_ROTATION_ROTATE_180) ? DMDO_180
                                      : (crtc->rotation & XCB_RANDR_ROTATION_ROTATE_270) ? DMDO_270
                                                                                         : DMDO_DEFAULT;
        return TRUE;
    }

    BOOL registrySettings(const Output& output, DEVMODEA& record) {
        StoredSetting stored;
        if (!findStoredSetting(output.name, stored)) return FALSE;
        // Mode ids change when the server restarts; the timings and the name do not.
        const Mode* match = nullptr;
        for (int pass = 0; pass < 2 && !match; ++pass)
            for (std::uint32_t index : output.modes) {
                const Mode& m = snapshot_->modes[index];
                if (m.info.width == stored.width && m.info.height == stored.height &&
                    m.info.dot_clock == stored.dotClock && m.info.htotal == stored.hTotal &&
                    m.info.vtotal == stored.vTotal && m.info.mode_flags == stored.modeFlags &&
                    (pass == 1 || snapshot_->nameOf(m) == stored.modeName)) {
                    match = &m;
                    break;
                }
            }
        // Without the stored mode on the output the record names mode 0, which no change will set:
        // a look-alike is not the mode that was stored.
        fillRecord(record, output.name, fieldsOf(stored), match ? match->info.id : 0, output.id);
        return TRUE;
    }

    const Output* targetOutput(const DEVMODEA& record) {
        if (namesExactMode(record)) return outputById(record.dmLayerOutputId);
        const char* name = reinterpret_cast<const char*>(record.dmDeviceName);
        if (std::size_t length = strnlen(name, sizeof record.dmDeviceName); length > 0)
            return findOutput(std::string(name, length).c_str());
        return findOutput(nullptr);
    }

    const Mode* targetMode(const DEVMODEA& record, const Output& output) const {
        if (namesExactMode(record)) {
            // The very mode the query returned, or none: a mode removed since must not be replaced
            // by a look-alike.
            for (std::uint32_t index : output.modes)
                if (snapshot_->modes[index].info.id == record.dmLayerModeId) return &snapshot_->modes[index];
            return nullptr;
        }
        for (std::uint32_t index : output.modes)
            if (recordAsksFor(record, snapshot_->modes[index].fields)) return &snapshot_->modes[index];
        return nullptr;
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
        if (!check(xcb_randr_set_screen_size_checked(c_, root_, width, height, mmWidth, mmHeight)))
            return false;
        screenWidth_ = width;
        screenHeight_ = height;
        screenMmWidth_ = mmWidth;
        screenMmHeight_ = mmHeight;
        return true;
    }

    LONG changeGrabbed(const DEVMODEA& record, StoredSetting& setting) {
        if (!refresh()) return DISP_CHANGE_FAILED;
        const Output* output = targetOutput(record);
        if (!output) return DISP_CHANGE_BADMODE;
        const Mode* mode = targetMode(record, *output);
        if (!mode) return DISP_CHANGE_BADMODE;
        if (!output->crtc) return DISP_CHANGE_FAILED;

        auto geometry = wait(xcb_get_geometry_reply, xcb_get_geometry(c_, root_));
        std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
        for (xcb_randr_crtc_t crtc : snapshot_->crtcs)
            cookies.push_back(xcb_randr_get_crtc_info(c_, crtc, snapshot_->configTimestamp));
        std::vector<Reply<xcb_randr_get_crtc_info_reply_t>> crtcs;
        for (auto cookie : cookies) crtcs.push_back(wait(xcb_randr_get_crtc_info_reply, cookie));
        if (!geometry || std::any_of(crtcs.begin(), crtcs.end(), [](auto& r) { return !r; }))
            return DISP_CHANGE_FAILED;
        screenWidth_ = geometry->width;
        screenHeight_ = geometry->height;

        // The screen must hold every CRTC, the changed one at its new size.
        xcb_randr_get_crtc_info_reply_t* target = nullptr;
        std::uint32_t needWidth = 0, needHeight = 0;
        for (std::size_t i = 0; i < crtcs.size(); ++i) {
            auto& crtc = *crtcs[i];
            std::uint32_t width = crtc.width, height = crtc.height;
            if (snapshot_->crtcs[i] == output->crtc) {
                target = &crtc;
                width = mode->info.width;
                height = mode->info.height;
                if (swapsAxes(crtc.rotation)) std::swap(width, height);
            } else if (!crtc.mode) {
                continue;
            }
            needWidth = std::max<std::uint32_t>(needWidth, std::uint32_t(std::max<int>(crtc.x, 0)) + width);
            needHeight =
                std::max<std::uint32_t>(needHeight, std::uint32_t(std::max<int>(crtc.y, 0)) + height);
        }
        if (!target) return DISP_CHANGE_FAILED;
        if (needWidth > maxWidth_ || needHeight > maxHeight_) return DISP_CHANGE_BADMODE;
        needWidth = std::max<std::uint32_t>(needWidth, minWidth_);
        needHeight = std::max<std::uint32_t>(needHeight, minHeight_);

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
        auto set =
            wait(xcb_randr_set_crtc_config_reply,
                 xcb_randr_set_crtc_config(c_, output->crtc, target->timestamp, snapshot_->configTimestamp,
                                           target->x, target->y, mode->info.id, target->rotation,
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
                wait(xcb_randr_set_crtc_config_reply,
                     xcb_randr_set_crtc_config(c_, output->crtc, set->timestamp, snapshot_->configTimestamp,
                                               target->x, target->y, target->mode, target->rotation,
                                               static_cast<std::uint32_t>(oldOutputs.size()),
                                               oldOutputs.data()));
                restoreSize();
                return DISP_CHANGE_FAILED;
            }
        }
        // What the store records of the mode, should the caller ask for it: its fields, and its timings
        // and name, which outlast a server restart where its id does not.
        setting = storedSettingOf(output->name, mode->fields);
        StoredSetting& s = setting;
        s.dotClock = mode->info.dot_clock;
        s.hTotal = mode->info.htotal;
        s.vTotal = mode->info.vtotal;
        s.modeFlags = mode->info.mode_flags;
        s.modeName = snapshot_->nameOf(*mode);
        return DISP_CHANGE_SUCCESSFUL;
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    std::uint8_t eventBase_;
    DWORD bitsPerPel_;
    std::uint16_t minWidth_, minHeight_, maxWidth_, maxHeight_;
    std::uint16_t screenWidth_, screenHeight_;
    std::uint32_t screenMmWidth_, screenMmHeight_;
    std::unique_ptr<Snapshot> snapshot_;
    bool stale_ = true;
    std::uint64_t roundTrips_ = 0;
    std::uint64_t eventsTakenAt_ = ~std::uint64_t{0};  // roundTrips_ when the queue was last emptied
};

}  // namespace

std::unique_ptr<RandrBackend> openRandrBackend(std::string& why) {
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
    auto fail = [&](std::string what) -> std::unique_ptr<RandrBackend> {
        xcb_disconnect(c);
        why = std::move(what);
        return nullptr;
    };
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return fail("the X server has no screen " + std::to_string(screenNumber));
    xcb_screen_t* screen = screens.data;

    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present) return fail("the X server has no RandR extension");
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 6), &error));
    std::free(error);
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 2))
        return fail("the X server's RandR is older than 1.2");

    DWORD bitsPerPel = 0;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == screen->root_depth) bitsPerPel = formats.data->bits_per_pixel;

    error = nullptr;
    Reply<xcb_randr_get_screen_size_range_reply_t> range(
        xcb_randr_get_screen_size_range_reply(c, xcb_randr_get_screen_size_range(c, screen->root), &error));
    std::free(error);
    if (!range) return fail("the X server did not say how large its screen may be");

    // Every change of the configuration is then told to us, so a snapshot of it can be reused until
    // one arrives.
    xcb_randr_select_input(c, screen->root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE);
    return std::make_unique<Randr>(c, screen, extension->first_event, bitsPerPel, range->max_width,
                                   range->max_height, range->min_width, range->min_height);
}

}  // namespace winuser
