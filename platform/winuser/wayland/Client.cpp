#include "winuser/wayland/Client.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace winuser::wayland {

namespace {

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
constexpr wl_callback_listener syncListener{onSyncDone};

}  // namespace

std::string displaySocket(std::string& why) {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string socket = display && *display ? display : "wayland-0";
    // As libwayland finds it: a relative name lives in XDG_RUNTIME_DIR.
    if (socket[0] != '/' && !(runtime && *runtime)) {
        why = "no Wayland display (XDG_RUNTIME_DIR is not set)";
        return {};
    }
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

Wait dispatch(wl_display* display, const bool* flag, Clock::time_point deadline) {
    const int fd = wl_display_get_fd(display);
    for (;;) {
        if (wl_display_dispatch_pending(display) < 0) return Wait::broken;
        if (flag && *flag) return Wait::done;
        // What we asked for goes out first; a full socket is waited on like an answer.
        while (wl_display_flush(display) < 0) {
            if (errno != EAGAIN) return Wait::broken;
            pollfd out{fd, POLLOUT, 0};
            const Wait w = pollUntil(out, flag ? deadline : Clock::now());
            if (w != Wait::done) return flag ? w : Wait::done;
        }
        if (wl_display_prepare_read(display) != 0) continue;
        pollfd in{fd, POLLIN, 0};
        const Wait w = pollUntil(in, flag ? deadline : Clock::now());
        if (w != Wait::done) {
            wl_display_cancel_read(display);
            // Without a flag this was a look at what is there, and nothing is.
            return flag ? w : Wait::done;
        }
        if (wl_display_read_events(display) < 0) return Wait::broken;
    }
}

Wait sync(wl_display* display, Clock::time_point deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &syncListener, &done);
    const Wait result = dispatch(display, &done, deadline);
    wl_callback_destroy(callback);
    return result;
}

bool connect(const std::string& socket, const wl_registry_listener& listener, void* data,
             wl_display*& display, wl_registry*& registry, std::string& why) {
    display = wl_display_connect(socket.c_str());
    if (!display) {
        why = "no Wayland display " + socket + " (" + std::strerror(errno) + ")";
        return false;
    }
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, data);
    for (int i = 0; i < 2; ++i)
        if (sync(display, Clock::now() + waitLimit) != Wait::done) {
            why = "the Wayland display " + socket + " does not answer";
            return false;
        }
    return true;
}

}  // namespace winuser::wayland
