#include "platform/package.h"

namespace platform {

core::Error InstallPackage(const std::string& id, std::chrono::milliseconds) {
  return core::Error::Plain(id + " cannot be installed automatically on linux");
}

}  // namespace platform
