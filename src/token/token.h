// The bearer token: where it is found (credential store, .env file, the
// external mcporter tool), the .env file format, and storing a new token.
#pragma once

#include <string>

#include "core/error.h"
#include "core/value.h"

namespace token {

inline constexpr const char* kDotenvTokenKey = "MIVO_ORBIX_TOKEN";
inline constexpr const char* kDotenvDeviceIDKey = "MIVO_ORBIX_DEVICE_ID";
inline constexpr const char* kDotenvHeader = "# MIVO Orbix 凭证 — 敏感信息，勿提交到 git。";

// Source labels.
inline constexpr const char* kSourceKeychain = "keychain";
inline constexpr const char* kSourceDotenv = "dotenv";
inline constexpr const char* kSourceMCPorter = "mcporter";

struct Resolved {
  std::string token;
  std::string source;  // one of the labels above
};

// First non-empty token of: credential store, .env read path, mcporter.
// Nothing is cached. Without a token: the error TokenMissingMessage().
core::Result<Resolved> Resolve();

// The not-signed-in text (with the login commands and the .env read path).
std::string TokenMissingMessage();

// .env files. ReadDotenvKey: value of the first assignment of the key, ""
// when the file is unreadable, has none, or the value is empty.
std::string ReadDotenvKey(const std::string& path, const std::string& key);
// Writes or replaces one key (folders created 0700, the file written 0600
// through a temporary file and a rename).
core::Error WriteDotenvKey(const std::string& path, const std::string& key, const std::string& value);
// The same two on the read and write paths for MIVO_ORBIX_TOKEN.
std::string ReadTokenFromDotenv();
core::Error WriteDotenvToken(const std::string& token);

// Read path: $MIVO_ORBIX_DOTENV (trimmed, "~" expanded, made absolute),
// else ~/.mivocli/.env, else ~/.openclaw/.env when only that one exists.
std::string GetDotenvPath();
// Write path: always ~/.mivocli/.env.
std::string GetWriteDotenvPath();

// mcporter: `mcporter config get <service>` (20 s deadline); the token of
// its Authorization line, or "".
std::string TokenFromMCPorter();
std::string ParseAuthorizationFromOutput(const std::string& output);
// $BRIVANT_CHANNEL_MCPORTER_SERVICE trimmed, or "brivant-channel-mcp".
std::string GetMCPorterServiceName();

// Where PersistToken put the token.
struct StoredToken {
  bool keychain_ok = false;
  std::string keychain_message;
  bool dotenv_fallback = false;  // written to the .env file instead
  std::string dotenv_path;
  // {"keychainOk", "keychainMessage"} plus "dotenvFallback" and
  // "dotenvPath" for the fallback.
  core::Object ToJSON() const;
};

// Stores the token in the credential store, or in the .env write path when
// the store fails. An error (its text naming both failures) when neither
// could be written.
core::Result<StoredToken> PersistToken(const std::string& token);

}  // namespace token
