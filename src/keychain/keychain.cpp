/*
 * Sends every credential read, write and delete through one process-wide KeyStore. That store is
 * created from SystemKeyStore on first use, unless ExchangeKeyStore has put another in its place.
 * The token, device-id and probe functions fix the service and account and call the Platform
 * functions, and PlatformSet adds a size check before writing. MemoryKeyStore keeps a map keyed by
 * (service, account) behind its own mutex, and while a failure text is set every call to it fails.
 */
#include "keychain/keychain.h"

#include <mutex>

#include "keychain/effect_slots.h"
#include "keychain/memory_store.h"

namespace keychain {
namespace {

// g_mu guards g_store in both Store and ExchangeKeyStore. Store hands back a shared_ptr copy, so a
// swap during a call leaves the caller's store alive.
std::mutex g_mu;
std::shared_ptr<KeyStore> g_store;

std::shared_ptr<KeyStore> Store() {
  std::lock_guard<std::mutex> lock(g_mu);
  // Reinstalls the system store whenever g_store is null: on first use, or after ExchangeKeyStore
  // was given null.
  if (!g_store) g_store = SystemKeyStore();
  return g_store;
}

}  // namespace

namespace slots {
std::shared_ptr<KeyStore> ExchangeKeyStore(std::shared_ptr<KeyStore> store) {
  std::lock_guard<std::mutex> lock(g_mu);
  // After the swap, `store` holds the previous store, which is returned to the caller; it is null
  // if none had been created yet.
  std::swap(g_store, store);
  return store;
}
}  // namespace slots

core::Result<std::string> PlatformGet(const std::string& service, const std::string& account) {
  return Store()->Get(service, account);
}

core::Error PlatformSet(const std::string& service, const std::string& account, const std::string& value) {
  // Checked before any store is touched: a 2561-byte value is refused, and a 2560-byte value is
  // passed on.
  if (value.size() > kMaxValueBytes) {
    return core::Error::Plain("credential too long for the credential store (" + std::to_string(value.size()) +
                              " bytes, at most " + std::to_string(kMaxValueBytes) + ")");
  }
  return Store()->Set(service, account, value);
}

core::Error PlatformDelete(const std::string& service, const std::string& account) {
  return Store()->Delete(service, account);
}

core::Result<std::string> Get() { return PlatformGet(kService, kAccountToken); }
core::Error Set(const std::string& value) { return PlatformSet(kService, kAccountToken, value); }
core::Error Delete() { return PlatformDelete(kService, kAccountToken); }

core::Result<std::string> GetDeviceID() { return PlatformGet(kService, kAccountDeviceID); }
core::Error SetDeviceID(const std::string& value) { return PlatformSet(kService, kAccountDeviceID, value); }
core::Error DeleteDeviceID() { return PlatformDelete(kService, kAccountDeviceID); }

core::Error Probe() {
  // Only the write decides the result; the cleanup delete's error is discarded.
  if (auto err = PlatformSet(kService, kAccountProbe, "probe")) return err;
  (void)PlatformDelete(kService, kAccountProbe);
  return {};
}

// MemoryKeyStore

core::Result<std::string> MemoryKeyStore::Get(const std::string& service, const std::string& account) {
  std::lock_guard<std::mutex> lock(mu_);
  // Any non-empty fail_ makes all three calls fail before entries_ is read; Heal clears fail_ by
  // setting it to "".
  if (!fail_.empty()) return core::Error::Plain(fail_);
  auto it = entries_.find({service, account});
  // A missing entry yields an empty string and no error.
  return it == entries_.end() ? std::string() : it->second;
}

core::Error MemoryKeyStore::Set(const std::string& service, const std::string& account, const std::string& value) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!fail_.empty()) return core::Error::Plain(fail_);
  entries_[{service, account}] = value;
  return {};
}

core::Error MemoryKeyStore::Delete(const std::string& service, const std::string& account) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!fail_.empty()) return core::Error::Plain(fail_);
  entries_.erase({service, account});
  return {};
}

void MemoryKeyStore::FailWith(std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  fail_ = std::move(text);
}

std::map<std::pair<std::string, std::string>, std::string> MemoryKeyStore::Entries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_;
}

}  // namespace keychain
