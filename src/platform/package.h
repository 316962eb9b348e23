// Installing third-party software with the system's package manager.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"

namespace platform {

// Installs the package `id` (waiting at most `limit`). This platform has
// no package manager the program may drive, so it always reports that the
// software cannot be installed automatically.
base::Error InstallPackage(const std::string& id, std::chrono::milliseconds limit);

}  // namespace platform
