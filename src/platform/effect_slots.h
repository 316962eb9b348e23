// Plumbing of the effects bundle: the slots behind Stdin(), Now(),
// SleepFor(), Processes(), HttpDo(), RandomBytes() and GetConfig(). Only
// src/effects/ (and the files defining them) include this; everything else
// installs effects through effects::Install or effects::Override.
// Each Exchange puts in the new value (null or empty restores the system's)
// and returns the one it replaces.
#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/config.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/stdin.h"

namespace platform::slots {

InputSource* ExchangeStdin(InputSource* in);
Clock* ExchangeClock(Clock* c);
Sleeper* ExchangeSleeper(Sleeper* s);
ProcessControl* ExchangeProcesses(ProcessControl* p);
HttpTransport ExchangeHttpTransport(HttpTransport t);
Random* ExchangeRandom(Random* r);
// The configuration that GetConfig() reports in place of the one read
// from the process's environment.
std::shared_ptr<const Config> ExchangeConfig(std::shared_ptr<const Config> c);

}  // namespace platform::slots
