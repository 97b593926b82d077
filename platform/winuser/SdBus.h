// Small owners for sd-bus's C objects, for the code of this layer that speaks D-Bus.
#pragma once

#include <systemd/sd-bus.h>

namespace winuser {

struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
    bool is(const char* name) const { return sd_bus_error_has_name(&error, name); }
};

struct Message {
    sd_bus_message* m = nullptr;
    ~Message() { sd_bus_message_unref(m); }
};

// A connection to the session bus, closed when it goes.
struct Bus {
    sd_bus* bus = nullptr;
    ~Bus() { sd_bus_flush_close_unref(bus); }
};

}  // namespace winuser
