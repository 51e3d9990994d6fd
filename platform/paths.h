// Where the program keeps its files on this system: the data, configuration
// and documents folders, the product's own files, and EnsureFolder. The
// rules live in the base library (baselib/wpaths.h, which documents each),
// below every layer that needs them; the platform layer, whose stand-ins
// are the system's folders, offers them under its own name.
#pragma once

#include "baselib/wpaths.h"

namespace platform {

using WBASELIB::ConfigFolder;
using WBASELIB::DataFolder;
using WBASELIB::DocumentsFolder;
using WBASELIB::EnsureFolder;
using WBASELIB::HomeFolder;
using WBASELIB::ResourceFolder;

}  // namespace platform
