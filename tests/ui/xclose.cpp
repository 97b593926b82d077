// Asks a top-level window to close, as a window manager's close button does: a WM_DELETE_WINDOW
// client message. The test X server runs no window manager, so the tests need this to close the
// program's window the way a person would.
//
//   e2e_xclose WINDOW-ID
//
// Exit code 0 when the message was sent, 1 when the window does not take WM_DELETE_WINDOW or does not
// exist, 2 on a usage or connection error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    unsigned long id = argc == 2 ? std::strtoul(argv[1], &end, 0) : 0;
    if (argc != 2 || !end || *end || id == 0) {
        std::fprintf(stderr, "usage: e2e_xclose WINDOW-ID\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "e2e_xclose: cannot connect to the X server\n");
        return 2;
    }
    const xcb_window_t window = xcb_window_t(id);
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), deleteWindow = atom(c, "WM_DELETE_WINDOW");

    bool takesDelete = false;
    xcb_get_property_reply_t* prop =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, protocols, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (prop) {
        auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(prop));
        for (int i = 0; i < xcb_get_property_value_length(prop) / 4; ++i) takesDelete |= atoms[i] == deleteWindow;
        std::free(prop);
    }
    if (!takesDelete) {
        std::fprintf(stderr, "e2e_xclose: window 0x%lx does not take WM_DELETE_WINDOW\n", id);
        xcb_disconnect(c);
        return 1;
    }

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return 0;
}
