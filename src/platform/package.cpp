/*
 * Refuses every package installation, returning an error that names the package.
 */
#include "platform/package.h"

namespace platform {

base::Error InstallPackage(const std::string& id, std::chrono::milliseconds) {
  return base::Error::Plain(id + " cannot be installed automatically on linux");
}

}  // namespace platform
