// What every backend on a Wayland output protocol does alike with libwayland-client: find the session's
// display as libwayland would, and wait for the compositor with a deadline, so that a stuck compositor
// never hangs the caller.
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <string>

namespace winuser::wayland {

using Clock = std::chrono::steady_clock;

// No wait for a compositor is longer than this.
inline constexpr std::chrono::milliseconds waitLimit{5000};

enum class Wait { done, timedOut, broken };

// The socket to connect to: WAYLAND_DISPLAY, else wayland-0 when it exists in XDG_RUNTIME_DIR and the
// session is not an X11 one (whose wayland-0 is another session's). Empty, with why set to one line for
// the user, when there is none: an X11 session must not wait on a socket nobody listens on.
std::string displaySocket(std::string& why);

// Handles events until *flag is true, the connection breaks or the deadline passes. With flag null it
// handles what the socket holds now without waiting, and says done unless the connection broke.
Wait dispatch(wl_display* display, const bool* flag, Clock::time_point deadline);

// One round trip: every event the compositor sent before it saw this request has been handled.
Wait sync(wl_display* display, Clock::time_point deadline);

// Connects to socket, hands the registry's events to listener (with data), and makes two round trips:
// the first brings the globals (and sends the binds the listener makes), the second the bound objects'
// first state. False with why set otherwise; display and registry are set as far as it got, for the
// caller to destroy with the rest of what it bound.
bool connect(const std::string& socket, const wl_registry_listener& listener, void* data,
             wl_display*& display, wl_registry*& registry, std::string& why);

}  // namespace winuser::wayland
