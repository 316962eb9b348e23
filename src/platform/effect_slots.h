// Plumbing of the effects bundle: the slots behind Stdin(), Now(),
// SleepFor(), Processes(), HttpDo(), RandomBytes() and HomeDir(). Only
// src/effects/ (and the files defining them) include this; everything else
// installs effects through effects::Install or effects::Override.
// Each Exchange puts in the new value (null or empty restores the system's)
// and returns the one it replaces.
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"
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
// The home folder that HomeDir() reports in place of $HOME.
std::optional<std::string> ExchangeHome(std::optional<std::string> home);
std::optional<std::string> HomeOverride();

}  // namespace platform::slots
