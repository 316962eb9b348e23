// How the program was started.
#pragma once

namespace platform {

// True when the program was started by double-clicking it in the desktop's
// file manager rather than from a console. Only the Windows build can tell;
// elsewhere a console program is always started from a shell.
bool StartedFromFileManager();

}  // namespace platform
