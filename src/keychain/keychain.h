// The operating system's credential store, reduced to what the program
// keeps there: entries under the service "mivo-cli" (accounts "token" and
// "device-id", and "__probe__" while probing).
//
// A missing entry reads as "" with no error; deleting a missing entry is no
// error. Any other failure (no store reachable, locked, time-out) is an
// error, and callers fall back to the .env file. Calls never prompt and
// give up after a few seconds.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/error.h"

namespace keychain {

inline constexpr const char* kService = "mivo-cli";
inline constexpr const char* kAccountToken = "token";
inline constexpr const char* kAccountDeviceID = "device-id";
inline constexpr const char* kAccountProbe = "__probe__";
// Longest value the store accepts (bytes).
inline constexpr size_t kMaxValueBytes = 2560;

// The account "token".
core::Result<std::string> Get();
core::Error Set(const std::string& value);
core::Error Delete();

// The account "device-id".
core::Result<std::string> GetDeviceID();
core::Error SetDeviceID(const std::string& value);
core::Error DeleteDeviceID();

// Writes "__probe__" = "probe" and deletes it again; the write's error, or
// none when the store works.
core::Error Probe();

// Direct access by service and account. PlatformSet refuses values longer
// than kMaxValueBytes.
core::Result<std::string> PlatformGet(const std::string& service, const std::string& account);
core::Error PlatformSet(const std::string& service, const std::string& account, const std::string& value);
core::Error PlatformDelete(const std::string& service, const std::string& account);

// The backing store. The program uses the system store; unit tests put a
// MemoryKeyStore in its place (see src/effects/).
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // "" and no error for a missing entry.
  virtual core::Result<std::string> Get(const std::string& service, const std::string& account) = 0;
  virtual core::Error Set(const std::string& service, const std::string& account, const std::string& value) = 0;
  // No error for a missing entry.
  virtual core::Error Delete(const std::string& service, const std::string& account) = 0;
};

// The system store (Secret Service over the session bus).
std::shared_ptr<KeyStore> SystemKeyStore();
}  // namespace keychain
