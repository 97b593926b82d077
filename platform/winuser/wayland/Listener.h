// Listeners for the protocols' generated glue, set by event name.
#pragma once

namespace winuser::wayland {

// A protocol file newer than the one a listener was written for adds events at the end of the
// listener (Debian 13's plasma-wayland-protocols has a dozen more for an output device than
// Debian 12's). Set by name, every event we do not handle stays null, and that is safe: each global is
// bound at no later version than the one we know, and a compositor sends no event of a later version
// than the object's, so a null slot is never called.
template <typename Listener, typename Set>
constexpr Listener listener(Set set) {
    Listener l{};
    set(l);
    return l;
}

// For an event whose arguments do not matter: set into a slot, it takes that slot's arguments.
template <typename... Args>
void ignore(void*, Args...) {}

}  // namespace winuser::wayland
