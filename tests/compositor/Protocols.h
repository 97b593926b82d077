// The protocols the test compositor can speak, each in a file of its own, each showing the one Model.
// main offers the ones its command line names; a new protocol is one more entry in its table.
#pragma once

#include <wayland-server-core.h>

#include "Model.h"

namespace testcompositor {

// KWin's output management: kde_output_device_v2, kde_output_management_v2, kde_output_order_v1, in
// one of KWin's shapes (Kde.cpp): as KWin 5.27 and 6.3; devices with their priorities and no order;
// devices handed out by kde_output_device_registry_v2, as KWin 6.7.
void addKdeProtocols(wl_display* display, Model& model);
void addKdePriorityProtocols(wl_display* display, Model& model);
void addKdeRegistryProtocols(wl_display* display, Model& model);
// wlroots' output management: zwlr_output_manager_v1.
void addWlrProtocols(wl_display* display, Model& model);

}  // namespace testcompositor
