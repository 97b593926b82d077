/*
 * Connects to a Wayland compositor, collects the globals it announces and keeps a display
 * configuration up to date from its events. Display owns the socket and the registry: open()
 * gathers globals in a list, and attach() hands them to a Connection, which receives later ones
 * directly. Waiting comes down to dispatch(), which alternates between running queued events,
 * flushing requests and reading the socket. Service sits on top, reconnecting when its connection
 * is gone and refilling its configuration when the connection reports a change. firstConnection()
 * makes the initial connection for a backend and can keep an unused display for the next one.
 */
#include "winuser/wayland/Client.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "winuser/wayland/Listener.h"

namespace winuser::wayland {

namespace {

// Rounds the time left up, so 0.4 ms becomes a 1 ms wait rather than a run of zero waits. A
// deadline already past gives a timeout of 0, a single look without blocking. A signal restarts
// the wait with only what is left of it. Done can also mean a hang-up, which the caller's next
// read or flush then reports.
Wait pollUntil(pollfd& p, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int r = ::poll(&p, 1, int(std::max<decltype(left)>(left, 0)));
        if (r > 0) return Wait::done;
        if (r == 0) return Wait::timedOut;
        if (errno != EINTR) return Wait::broken;
    }
}

void onSyncDone(void* flag, wl_callback*, std::uint32_t) {
    *static_cast<bool*>(flag) = true;
}
constexpr auto syncListener = listener<wl_callback_listener>([](auto& l) { l.done = onSyncDone; });

}  // namespace

std::string displaySocket(std::string& why) {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty WAYLAND_DISPLAY counts as unset.
    std::string socket = display && *display ? display : "wayland-0";
    // As libwayland finds it: a relative name lives in XDG_RUNTIME_DIR.
    if (socket[0] != '/' && !(runtime && *runtime)) {
        why = "no Wayland display (XDG_RUNTIME_DIR is not set)";
        return {};
    }
    // In this branch the name is the relative wayland-0, so the check above has already ensured
    // that runtime is not null. With /run/user/1000 the path tested is /run/user/1000/wayland-0.
    if (!display || !*display) {
        // An X11 session leaves WAYLAND_DISPLAY unset: a wayland-0 there is another session's
        // compositor, whose outputs are not this session's to change.
        const char* session = std::getenv("XDG_SESSION_TYPE");
        if (session && std::string_view(session) == "x11") {
            why = "no Wayland display (an X11 session, and WAYLAND_DISPLAY is not set)";
            return {};
        }
        // Nor is a socket nobody listens on waited on.
        const std::string path = std::string(runtime) + "/" + socket;
        if (::access(path.c_str(), F_OK) != 0) {
            why = "no Wayland display (WAYLAND_DISPLAY is not set, and there is no " + path + ")";
            return {};
        }
    }
    return socket;
}

// The registry is a proxy of the display, so it goes before the disconnect. Either can be null
// when open() gave up halfway.
Display::~Display() {
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
}

const wl_registry_listener Display::registryListener = listener<wl_registry_listener>([](auto& l) {
    l.global = Display::onGlobal;
    l.global_remove = Display::onGlobalRemove;
});

void Display::onGlobal(void* self, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
    auto* d = static_cast<Display*>(self);
    if (d->handler_)
        d->handler_->global(registry, name, interface, version);
    else
        d->globals_.push_back(Global{name, interface, version});
}

void Display::onGlobalRemove(void* self, wl_registry*, std::uint32_t name) {
    auto* d = static_cast<Display*>(self);
    if (d->handler_) return d->handler_->globalRemove(name);
    // A global withdrawn before attach() must leave the list, or the handler would be told of one
    // that no longer exists.
    std::erase_if(d->globals_, [&](const Global& g) { return g.name == name; });
}

std::unique_ptr<Display> Display::open(const std::string& socket, std::string& why) {
    std::unique_ptr<Display> d(new Display);
    d->socket_ = socket;
    d->display_ = wl_display_connect(socket.c_str());
    if (!d->display_) {
        why = "no Wayland display " + socket + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    d->registry_ = wl_display_get_registry(d->display_);
    // The listener keeps the raw address of the Display, which stays the same when the unique_ptr
    // is moved.
    wl_registry_add_listener(d->registry_, &registryListener, d.get());
    // The server answers requests in order, so once the sync is done the globals it announced for
    // the registry are in the list.
    if (d->sync(Clock::now() + waitLimit) != Wait::done) {
        why = "the Wayland display " + socket + " does not answer";
        return nullptr;
    }
    return d;
}

// Looks only at globals not yet handed over: attach() empties the list, so ask before it.
bool Display::offers(std::string_view interface) const {
    return std::any_of(globals_.begin(), globals_.end(),
                       [&](const Global& g) { return g.interface == interface; });
}

// The handler is kept as a plain pointer and must outlive any further dispatching. The closing
// sync returns after the server has processed the requests the handler made while taking the
// globals.
bool Display::attach(RegistryHandler& handler, std::string& why) {
    handler_ = &handler;
    for (const Global& g : std::exchange(globals_, {}))
        handler.global(registry_, g.name, g.interface, g.version);
    if (sync(Clock::now() + waitLimit) != Wait::done) {
        why = "the Wayland display " + socket_ + " does not answer";
        return false;
    }
    return true;
}

// With a flag, runs events until a listener sets it or the deadline passes. Without one, the
// deadline is ignored and only what has already arrived is handled.
Wait Display::dispatch(const bool* flag, Clock::time_point deadline) {
    const int fd = wl_display_get_fd(display_);
    for (;;) {
        if (wl_display_dispatch_pending(display_) < 0) return Wait::broken;
        if (flag && *flag) return Wait::done;
        // What we asked for goes out first; a full socket is waited on like an answer.
        while (wl_display_flush(display_) < 0) {
            if (errno != EAGAIN) return Wait::broken;
            pollfd out{fd, POLLOUT, 0};
            const Wait w = pollUntil(out, flag ? deadline : Clock::now());
            if (w != Wait::done) return flag ? w : Wait::done;
        }
        // Nonzero means events are already queued, and they must be run before reading. After a
        // zero, the read has to be either carried out or cancelled, as both ways out below do.
        if (wl_display_prepare_read(display_) != 0) continue;
        pollfd in{fd, POLLIN, 0};
        const Wait w = pollUntil(in, flag ? deadline : Clock::now());
        if (w != Wait::done) {
            wl_display_cancel_read(display_);
            // Without a flag this was a look at what is there, and nothing is.
            return flag ? w : Wait::done;
        }
        if (wl_display_read_events(display_) < 0) return Wait::broken;
    }
}

Wait Display::sync(Clock::time_point deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &syncListener, &done);
    const Wait result = dispatch(&done, deadline);
    // Also needed after a timeout: a late answer would otherwise write to done, which is gone once
    // this returns.
    wl_callback_destroy(callback);
    return result;
}

bool Connection::open(std::unique_ptr<Display> display, std::string& why) {
    display_ = std::move(display);
    // usable() is asked only after attach() has succeeded, when the globals have been delivered.
    return display_->attach(*this, why) && usable(display_->socket(), why);
}

const DisplayConfig* Service::read() {
    if (!connected()) return nullptr;
    const auto now = Clock::now();
    // Calls in quick succession share one pump: after a pump at 0 ms, a call at 0.4 ms gets the
    // configuration as it stands, and one at 1.2 ms pumps again. The pointer returned is to a
    // member that later calls refill.
    if (now - lastPump_ >= std::chrono::milliseconds(1)) {
        lastPump_ = now;
        if (!connection_->pump() || !connection_->alive()) {
            // The compositor went away: a new one on the same display is taken at once, or at the next
            // call.
            connection_.reset();
            if (!connected()) return nullptr;
        }
    }
    if (connection_->takeChanged()) connection_->fill(config_);
    return &config_;
}

Connection* Service::current() {
    // Cleared so that the next read() pumps even within the same millisecond, unless connected()
    // has to connect anew here and sets it again. The pointer returned stays owned by the service
    // and ends with the connection, which a later read() or current() may drop.
    lastPump_ = {};
    if (!connected() || !connection_->pump() || !connection_->alive()) {
        connection_.reset();
        return nullptr;
    }
    return connection_.get();
}

// Tries again on each call while there is no connection, and the reason for a failure is
// discarded.
bool Service::connected() {
    if (connection_) return true;
    std::string why;
    std::unique_ptr<Display> display = Display::open(socket_, why);
    if (!display) return false;
    connection_ = connect_(display, why);
    if (!connection_) return false;
    lastPump_ = Clock::now();
    return true;
}

namespace {

// The display a backend of the table left for the next one.
std::unique_ptr<Display> handedOn;

}  // namespace

std::unique_ptr<Connection> firstConnection(Connect connect, std::string& why, std::string& socket) {
    // Taken out at once, so a display left for a different socket is closed rather than kept.
    std::unique_ptr<Display> display = std::exchange(handedOn, nullptr);
    socket = displaySocket(why);
    if (socket.empty()) return nullptr;
    if (!display || display->socket() != socket) display = Display::open(socket, why);
    if (!display) return nullptr;
    std::unique_ptr<Connection> connection = connect(display, why);
    // Only while the table is tried as a whole does a next backend come.
    const char* named = std::getenv("SCREENMODES_BACKEND");
    // If connect has moved the display out, this stores null and the next backend opens its own.
    if (!connection && !(named && *named)) handedOn = std::move(display);
    return connection;
}

}  // namespace winuser::wayland
