#include <unistd.h>

#include "platform/terminal.h"
#include "ui/context.h"
#include "ui/progress.h"

namespace ui {

RunContext NewRunContext(OutputMode mode, const std::string& version) {
  RunContext ctx;
  ctx.mode = mode;
  ctx.is_tty = platform::IsTerminal(STDOUT_FILENO);
  int w = ctx.is_tty ? platform::TerminalWidth(STDOUT_FILENO) : 0;
  ctx.width = w > 0 ? w : 80;
  ctx.version = version;
  // Progress lines of long transfers: only for a person at a terminal,
  // never in JSON mode.
  SetProgressVisible(ctx.IsHuman() && platform::IsTerminal(STDERR_FILENO));
  return ctx;
}

}  // namespace ui
