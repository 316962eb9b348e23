// The program's effects as one bundle: where output goes and input comes
// from, what time it is and how waiting loops sleep, how child processes
// are run, how requests and tool calls go out, where credentials are kept,
// what the environment's variables say, where random bytes come from, and
// the terminal that prompts and pictures use.
//
// Each effect's interface belongs to the layer that owns it (platform for
// the clock, sleeper, standard input, processes, HTTP, random bytes and the
// configuration; core for the output streams; keychain for the store; mcp for
// the tool caller; ui for the terminal), and code there calls it through
// that layer's own functions (platform::Now(), platform::Stdin(),
// core::Stdout(), mcp::DefaultCaller(), ...). This module is the one place
// that installs them; no lower module includes it.
//
// The program installs the real bundle once at start:
//   effects::Install(effects::System());
// A test replaces what it needs for one scope:
//   effects::Override fx;
//   fx.stdin_text(R"({"guild_id":"7"})").clock(fake).sleeper(fake).out(captured);
//   ...  // everything is put back when fx goes out of scope
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keychain/keychain.h"
#include "mcp/client.h"
#include "platform/clock.h"
#include "platform/config.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/stdin.h"
#include "ui/image.h"
#include "ui/loop.h"
#include "ui/style.h"

namespace effects {

// Every effect; a member left empty (null, empty function, nullopt) means
// the system's own, made when first used.
struct Effects {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  platform::InputSource* input = nullptr;
  platform::Clock* clock = nullptr;
  platform::Sleeper* sleeper = nullptr;
  platform::ProcessControl* processes = nullptr;
  platform::HttpTransport http;
  std::shared_ptr<mcp::Caller> caller;
  std::shared_ptr<keychain::KeyStore> key_store;
  std::shared_ptr<const platform::Config> config;  // the environment's variables
  platform::Random* random = nullptr;
  ui::TerminalFactory terminal;
  ui::ImageFetcher images;
  std::optional<ui::ImageProtocol> image_protocol;
  std::optional<ui::ColorProfile> color;
};

// The process's real effects, with the configuration read from the
// environment now (the ones costly to make, such as the HTTP
// tool client and the credential store, stay empty: made when first used).
// Opens the null device on any closed standard descriptor first.
Effects System();
// Installs every member of `e`.
void Install(const Effects& e);

// Standard input holding a fixed text (as a pipe, or any other kind).
class TextInput : public platform::InputSource {
 public:
  explicit TextInput(std::string text, platform::InputKind kind = platform::InputKind::Pipe)
      : text_(std::move(text)), kind_(kind) {}
  platform::InputKind Kind() override { return kind_; }
  bool ShouldRead() override;
  base::Result<std::string> ReadAll() override;

 private:
  std::string text_;
  platform::InputKind kind_;
};

// Replaces effects for one scope: each call installs its replacement at
// once; the destructor puts back everything it replaced, in reverse order.
// Objects passed by reference must outlive the override.
class Override {
 public:
  Override() = default;
  ~Override();
  Override(const Override&) = delete;
  Override& operator=(const Override&) = delete;

  Override& out(std::ostream& s);
  Override& err(std::ostream& s);
  Override& input(platform::InputSource& in);
  // Standard input holding `text` (a pipe unless told otherwise).
  Override& stdin_text(std::string text, platform::InputKind kind = platform::InputKind::Pipe);
  // Standard input of that kind with nothing to read (a terminal, closed).
  Override& stdin_kind(platform::InputKind kind);
  Override& clock(platform::Clock& c);
  Override& sleeper(platform::Sleeper& s);
  Override& processes(platform::ProcessControl& p);
  Override& http(platform::HttpTransport t);
  Override& caller(std::shared_ptr<mcp::Caller> c);
  Override& key_store(std::shared_ptr<keychain::KeyStore> s);
  // The whole configuration, or one field of it. A field is put back on
  // its own, so overrides of different fields nest in any order.
  Override& config(platform::Config c);
  template <typename T, typename V>
  Override& config(T platform::Config::*field, V&& value) {
    T v(std::forward<V>(value));
    T old = platform::GetConfig().get()->*field;
    return EditConfig([field, v](platform::Config& c) { c.*field = v; },
                      [field, old](platform::Config& c) { c.*field = old; });
  }
  // The home folder ($HOME).
  Override& home(std::string path);
  // A variable set in (or, with nullopt, removed from) the environment
  // handed on to child processes.
  Override& child_env(const std::string& name, std::optional<std::string> value);
  Override& random(platform::Random& r);
  Override& terminal(ui::TerminalFactory f);
  Override& images(ui::ImageFetcher f);
  Override& image_protocol(ui::ImageProtocol p);
  Override& color(ui::ColorProfile p);

 private:
  // Installs `value` through `exchange` and keeps the step that puts the
  // replaced value back.
  template <typename Fn, typename T>
  Override& Put(Fn exchange, T value) {
    auto old = exchange(std::move(value));
    undo_.push_back([exchange, old = std::move(old)]() mutable { exchange(std::move(old)); });
    return *this;
  }

  Override& EditConfig(std::function<void(platform::Config&)> set, std::function<void(platform::Config&)> undo);

  std::vector<std::function<void()>> undo_;
  std::vector<std::unique_ptr<platform::InputSource>> owned_;
};

}  // namespace effects
