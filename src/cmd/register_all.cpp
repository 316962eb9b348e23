#include "cmd/register_all.h"

#include "kiv/feed/register.h"
#include "kiv/manage/register.h"
#include "kiv/register.h"

namespace cmd {

void RegisterAll() {
  kiv::RegisterService();
  kiv::manage::Register();
  kiv::feed::Register();
}

}  // namespace cmd
