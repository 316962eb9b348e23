#include "cmd/register_all.h"

#include "commands/shortcuts/register.h"
#include "kiv/register.h"

namespace cmd {

void RegisterAll() {
  kiv::RegisterService();
  commands::shortcuts::Register();
}

}  // namespace cmd
