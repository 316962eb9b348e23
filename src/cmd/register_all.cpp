#include "cmd/register_all.h"

#include "kiv/register.h"
#if __has_include("kiv/manage/register.h")
#include "kiv/manage/register.h"
#define BCLI_HAVE_MANAGE 1
#endif
#if __has_include("kiv/feed/register.h")
#include "kiv/feed/register.h"
#define BCLI_HAVE_FEED 1
#endif

namespace cmd {

void RegisterAll() {
  kiv::RegisterService();
#ifdef BCLI_HAVE_MANAGE
  kiv::manage::Register();
#endif
#ifdef BCLI_HAVE_FEED
  kiv::feed::Register();
#endif
}

}  // namespace cmd
