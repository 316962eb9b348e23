// An in-memory credential store for tests: behaves like the system store
// and can be told to fail.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "keychain/keychain.h"

namespace keychain {

class MemoryKeyStore : public KeyStore {
 public:
  core::Result<std::string> Get(const std::string& service, const std::string& account) override;
  core::Error Set(const std::string& service, const std::string& account, const std::string& value) override;
  core::Error Delete(const std::string& service, const std::string& account) override;

  // While set, every call fails with this text.
  void FailWith(std::string text);
  void Heal() { FailWith(""); }
  // Current entries (service, account) -> value.
  std::map<std::pair<std::string, std::string>, std::string> Entries() const;

 private:
  mutable std::mutex mu_;
  std::string fail_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace keychain
