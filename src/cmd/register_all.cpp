/*
 * Runs the channel service's registration, then the shortcuts' registration.
 */
#include "cmd/register_all.h"

#include "channel/register.h"
#include "commands/shortcuts/register.h"

namespace cmd {

void RegisterAll() {
  channel::RegisterService();
  commands::shortcuts::Register();
}

}  // namespace cmd
