// The application's icon, from the program's icon resource. Internal to the application object.
#pragma once

#include <QIcon>

namespace vcl {

// The picture of the icon resource (vcl::MainIconResource, an XPM); an empty icon where there is no
// such resource or it does not decode.
QIcon applicationIcon();

}  // namespace vcl
