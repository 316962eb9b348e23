/*
 * Builds the process's real effects, installs a bundle into each layer's slots, and replaces
 * effects for one scope. Each slot's Exchange function installs a value and returns the one it
 * replaced. Override::Put keeps a step that exchanges that old value back, and the destructor runs
 * those steps last-first, so repeated overrides of one slot unwind to the original. Configuration
 * fields are edited on a fresh copy of the current Config, so each field is put back on its own.
 */
#include "effects/effects.h"

#include <iostream>

#include "core/effect_slots.h"
#include "keychain/effect_slots.h"
#include "mcp/effect_slots.h"
#include "platform/effect_slots.h"
#include "platform/stdin.h"
#include "ui/effect_slots.h"

namespace effects {

// processes, http, caller, key_store, terminal, images, image_protocol and color stay empty here.
Effects System() {
  // Standard streams that were closed read and write the null device, so a
  // file opened later (the log file) never stands in for one of them.
  platform::OpenClosedStandardDescriptors();
  Effects e;
  e.out = &std::cout;
  e.err = &std::cerr;
  e.input = &platform::SystemStdin();
  e.clock = &platform::SystemClock();
  e.sleeper = &platform::SystemSleeper();
  e.random = &platform::SystemRandom();
  e.config = platform::SystemConfig();
  return e;
}

// Every member is installed, empty ones included, and the replaced values are discarded, so
// nothing here can be undone.
void Install(const Effects& e) {
  core::slots::ExchangeStdout(e.out);
  core::slots::ExchangeStderr(e.err);
  platform::slots::ExchangeStdin(e.input);
  platform::slots::ExchangeClock(e.clock);
  platform::slots::ExchangeSleeper(e.sleeper);
  platform::slots::ExchangeProcesses(e.processes);
  platform::slots::ExchangeHttpTransport(e.http);
  mcp::slots::ExchangeCaller(e.caller);
  keychain::slots::ExchangeKeyStore(e.key_store);
  platform::slots::ExchangeConfig(e.config);
  platform::slots::ExchangeRandom(e.random);
  ui::slots::ExchangeTerminalFactory(e.terminal);
  ui::slots::ExchangeImageFetcher(e.images);
  ui::slots::ExchangeImageProtocol(e.image_protocol);
  ui::slots::ExchangeColorProfile(e.color);
}

// A file always counts as readable; a pipe only when it holds text. stdin_kind with Pipe therefore
// reports nothing to read, and a terminal never does.
bool TextInput::ShouldRead() {
  return kind_ == platform::InputKind::File || (kind_ == platform::InputKind::Pipe && !text_.empty());
}

base::Result<std::string> TextInput::ReadAll() { return text_; }

// With out(a) then out(b), undoing b restores a, and undoing a restores the original stream.
Override::~Override() {
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
}

Override& Override::out(std::ostream& s) { return Put(core::slots::ExchangeStdout, &s); }
Override& Override::err(std::ostream& s) { return Put(core::slots::ExchangeStderr, &s); }
Override& Override::input(platform::InputSource& in) { return Put(platform::slots::ExchangeStdin, &in); }
// owned_ keeps the TextInput alive for the whole scope. The destructor body restores the slot
// before owned_ is destroyed, so the slot never points at a freed input.
Override& Override::stdin_text(std::string text, platform::InputKind kind) {
  owned_.push_back(std::make_unique<TextInput>(std::move(text), kind));
  return input(*owned_.back());
}
Override& Override::stdin_kind(platform::InputKind kind) { return stdin_text("", kind); }
Override& Override::clock(platform::Clock& c) { return Put(platform::slots::ExchangeClock, &c); }
Override& Override::sleeper(platform::Sleeper& s) { return Put(platform::slots::ExchangeSleeper, &s); }
Override& Override::processes(platform::ProcessControl& p) { return Put(platform::slots::ExchangeProcesses, &p); }
Override& Override::http(platform::HttpTransport t) {
  return Put(platform::slots::ExchangeHttpTransport, std::move(t));
}
Override& Override::caller(std::shared_ptr<mcp::Caller> c) { return Put(mcp::slots::ExchangeCaller, std::move(c)); }
Override& Override::key_store(std::shared_ptr<keychain::KeyStore> s) {
  return Put(keychain::slots::ExchangeKeyStore, std::move(s));
}
// The previous configuration pointer is put back whole, dropping field edits made after this call.
Override& Override::config(platform::Config c) {
  return Put(platform::slots::ExchangeConfig, std::make_shared<const platform::Config>(std::move(c)));
}
// apply copies whatever configuration is current when it runs, so undo changes only its own field.
// After home("/a") and then child_env, unwinding restores child_env on the current copy, then home
// on that result.
Override& Override::EditConfig(std::function<void(platform::Config&)> set,
                               std::function<void(platform::Config&)> undo) {
  auto apply = [](const std::function<void(platform::Config&)>& change) {
    auto c = std::make_shared<platform::Config>(*platform::GetConfig());
    change(*c);
    platform::slots::ExchangeConfig(std::move(c));
  };
  apply(set);
  undo_.push_back([apply, undo = std::move(undo)] { apply(undo); });
  return *this;
}
Override& Override::home(std::string path) { return config(&platform::Config::home, std::move(path)); }
// Starts from the current variable map and changes one entry. The whole map then goes through the
// field override, so undo restores the entire previous map.
Override& Override::child_env(const std::string& name, std::optional<std::string> value) {
  auto changes = platform::GetConfig()->child_env;
  changes[name] = std::move(value);
  return config(&platform::Config::child_env, std::move(changes));
}
Override& Override::random(platform::Random& r) { return Put(platform::slots::ExchangeRandom, &r); }
Override& Override::terminal(ui::TerminalFactory f) { return Put(ui::slots::ExchangeTerminalFactory, std::move(f)); }
Override& Override::images(ui::ImageFetcher f) { return Put(ui::slots::ExchangeImageFetcher, std::move(f)); }
// The slot holds an optional whose nullopt means the system's own. Wrapping the value here always
// installs an explicit protocol.
Override& Override::image_protocol(ui::ImageProtocol p) {
  return Put(ui::slots::ExchangeImageProtocol, std::optional<ui::ImageProtocol>(p));
}
Override& Override::color(ui::ColorProfile p) {
  return Put(ui::slots::ExchangeColorProfile, std::optional<ui::ColorProfile>(p));
}

}  // namespace effects
