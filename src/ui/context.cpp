#include <unistd.h>

#include "platform/terminal.h"
#include "ui/context.h"

namespace ui {

RunContext NewRunContext(OutputMode mode, const std::string& version) {
  RunContext ctx;
  ctx.mode = mode;
  ctx.is_tty = platform::IsTerminal(STDOUT_FILENO);
  int w = ctx.is_tty ? platform::TerminalWidth(STDOUT_FILENO) : 0;
  ctx.width = w > 0 ? w : 80;
  ctx.version = version;
  return ctx;
}

}  // namespace ui
