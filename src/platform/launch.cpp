/*
 * Reports how the program started; this build never detects file-manager launches.
 */
#include "platform/launch.h"

namespace platform {

bool StartedFromFileManager() { return false; }

}  // namespace platform
